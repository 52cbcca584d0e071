#pragma once

// Frames travel through a graph of named, reference-counted video sources:
// sinks register on a source and get every frame under its lock; a source
// can be a sink of another, and user counts travel up the chain so that a
// camera runs exactly while somebody downstream needs it.

#include <stdint.h>

#include <atomic>
#include <mutex>

#include "engine/media/vcodec/colour/picture_queue.h"

class tVideoSource;

class tiVideoSink {
 public:
  virtual int32_t AddRef() = 0;
  virtual int32_t Release() = 0;
  virtual int32_t GetRefCount() = 0;
  virtual void OnFrame(tFrameRef* frame) = 0;
  virtual void OnSourceEnd() = 0;
  virtual void SetSource(tVideoSource* source) = 0;
  virtual tVideoSource* GetSource() = 0;
  virtual tVideoSource* AsVideoSource() = 0;

 protected:
  virtual ~tiVideoSink() = default;
};

class tVideoSource : public tiVideoSink {
 public:
  explicit tVideoSource(const char* name) : m_name(name) {}

  int32_t AddRef() override { return m_refs.fetch_add(1) + 1; }
  int32_t Release() override;
  int32_t GetRefCount() override { return m_refs.load(); }

  // Registers the sink (once) with its users and, when it is a source, its
  // own users; a failed activation without force registers nothing.
  virtual int AddSink(tiVideoSink* sink, int32_t users, bool force);
  virtual void RemoveSink(tiVideoSink* sink, int32_t users);
  virtual int32_t GetUsers() { return m_users.load(); }
  virtual int AddUsers(bool add, int32_t count, bool force);
  virtual uint64_t GetHandle() { return 0; }
  // The engine's image preprocessing record changed (nothing to do here).
  virtual void OnPreprocessChanged() {}
  virtual void DeliverFrame(tFrameRef* frame);
  // Every sink's OnSourceEnd; the sinks stay registered.
  void EndSource();
  uint64_t GetSinkCount();
  const char* GetName() const { return m_name; }

  // The sink side: a relay of the upstream's frames.
  void OnFrame(tFrameRef* frame) override { DeliverFrame(frame); }
  void OnSourceEnd() override {}
  void SetSource(tVideoSource* source) override { m_upstream.store(source); }
  tVideoSource* GetSource() override { return m_upstream.load(); }
  tVideoSource* AsVideoSource() override { return this; }

  tVideoSource(const tVideoSource&) = delete;
  tVideoSource& operator=(const tVideoSource&) = delete;

 protected:
  ~tVideoSource() override;
  // The base's count change after the upstream agreed.
  int AddUsersBase(bool add, int32_t count, bool force);

  std::recursive_mutex m_lock;

 private:
  struct tNode {
    tiVideoSink* sink;
    tNode* prev;
    tNode* next;
  };
  std::atomic<int32_t> m_refs{1};
  const char* m_name;
  std::atomic<tVideoSource*> m_upstream{nullptr};
  std::atomic<int32_t> m_users{0};
  tNode* m_head = nullptr;
  tNode* m_tail = nullptr;
  uint64_t m_count = 0;
};

// What a capture source asks of the video engine.
class tiVideoSourceOwner {
 public:
  // Opens and starts (on) or stops and closes (off) the source's device.
  virtual int SetSourceActive(uint64_t handle, bool on) = 0;
  virtual int SetCameraOrientation(uint64_t handle, uint32_t value) = 0;

 protected:
  virtual ~tiVideoSourceOwner() = default;
};

class tFrameSource;

// The source of a capture device ("tCaptureImpl"): users switch its device
// on and off through the owner, and every frame also goes to the
// application's capture callbacks.
class tCaptureSource : public tVideoSource {
 public:
  tCaptureSource(tiVideoSourceOwner* owner, uint64_t handle, tFrameSource* callbacks)
      : tVideoSource("tCaptureImpl"), m_owner(owner), m_handle(handle), m_callbacks(callbacks) {}

  int AddUsers(bool add, int32_t count, bool force) override;
  uint64_t GetHandle() override { return m_handle; }
  void DeliverFrame(tFrameRef* frame) override;

 private:
  tiVideoSourceOwner* m_owner;
  uint64_t m_handle;
  tFrameSource* m_callbacks;
};
