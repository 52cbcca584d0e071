#pragma once

// Reference-counted video frames from one engine-wide pool: a released
// frame goes back to the queue and is reused for a later picture of a
// similar size; blocks left unused for more than 2000 ms are freed, one per
// returned frame.

#include <stdint.h>

#include <atomic>

#include "engine/base/system/elapsed_timer.h"
#include "engine/base/system/lock_object.h"
#include "engine/media/vcodec/colour/picture.h"

class tiVideoFrame {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual tPicture* GetPicture() = 0;
  virtual ~tiVideoFrame() = default;
};

// Intrusive reference to a frame.
class tFrameRef {
 public:
  tFrameRef() = default;
  tFrameRef(const tFrameRef& o) : f_(o.f_) {
    if (f_) f_->AddRef();
  }
  tFrameRef& operator=(const tFrameRef& o) {
    Reset(o.f_);
    return *this;
  }
  ~tFrameRef() { Reset(nullptr); }
  void Reset(tiVideoFrame* f) {
    if (f) f->AddRef();
    if (f_) f_->Release();
    f_ = f;
  }
  tiVideoFrame* get() const { return f_; }
  tiVideoFrame* operator->() const { return f_; }
  explicit operator bool() const { return f_ != nullptr; }

 private:
  tiVideoFrame* f_ = nullptr;
};

class tPictureQueue;

class tPooledFrame : public tiVideoFrame {
 public:
  static constexpr uint32_t kHeaderBytes = 136;
  int32_t AddRef() override { return refs_.fetch_add(1, std::memory_order_acq_rel) + 1; }
  int32_t Release() override;
  int32_t GetRefCount() override { return refs_.load(std::memory_order_acquire); }
  tPicture* GetPicture() override { return &picture_; }
  uint32_t Capacity() const { return capacity_; }
  uint8_t* Payload() { return reinterpret_cast<uint8_t*>(this) + kHeaderBytes; }

 private:
  friend class tPictureQueue;
  tPooledFrame(tPictureQueue* q, uint32_t capacity) : queue_(q), capacity_(capacity) {}
  std::atomic<int32_t> refs_{0};
  tPictureQueue* queue_;
  uint32_t capacity_;
  tPooledFrame* prev_ = nullptr;
  tPooledFrame* next_ = nullptr;
  uint32_t releaseTime_ = 0;
  tPicture picture_ = {};
};

class tPictureQueue {
 public:
  explicit tPictureQueue(tElapsedTimer* clock) : clock_(clock) {}
  virtual ~tPictureQueue();
  virtual bool Obtain(int32_t format, uint32_t width, uint32_t height, uint32_t captureTime, uint32_t timestamp,
                      tFrameRef* frame);
  void Clear();
  void Recycle(tPooledFrame* frame);

  // Block size for a payload of the given bytes.
  static uint32_t BlockSizeFor(uint32_t need);
  uint64_t FreeCount();
  uint64_t InUseCount();

 private:
  struct List {
    tPooledFrame* head = nullptr;
    tPooledFrame* tail = nullptr;
    uint64_t count = 0;
    void PushFront(tPooledFrame* f);
    void Unlink(tPooledFrame* f);
  };
  void Destroy(tPooledFrame* f);

  tElapsedTimer* clock_;
  tCriticalSection lock_;
  List free_, used_;
};
