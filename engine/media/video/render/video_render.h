#pragma once

// Render sinks: one video to one consumer outside the layout renderers.
// Frames arrive on the source's thread, are converted to what the consumer
// takes and handed over on the sink's own thread "HX:VR"; only the latest
// frame waits. Kind 1 calls the application's frame callback with BGR24 or
// BGR32 images, kind 2 draws into a view or layer.

#include <stdint.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/elapsed_timer.h"
#include "engine/base/system/lock_object.h"
#include "engine/media/core/hx.h"
#include "engine/media/vcodec/colour/image_converter.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/engine/render_sink.h"
#include "engine/media/video/render/window_renderer.h"
#include "engine/media/video/source/video_source.h"

class tVideoRender : public tiVideoSink, public tiRenderSink {
 public:
  enum : uint32_t { kCallback = 1, kWindow = 2 };

  // Null for a kind other than 1 and 2. The caller holds one reference.
  static tVideoRender* Create(tLog* log, tElapsedTimer* clock, tPictureQueue* pool,
                              const _HXVideo_tRenderParams* params);

  int32_t AddRef() override { return m_refs.fetch_add(1) + 1; }
  int32_t Release() override;
  int32_t GetRefCount() override { return m_refs.load(); }
  void OnFrame(tFrameRef* frame) override;
  // Closes the sink; it leaves the source's list at the next Close or Open.
  void OnSourceEnd() override { CloseSink(false); }
  void SetSource(tVideoSource*) override {}
  tVideoSource* GetSource() override { return nullptr; }
  tVideoSource* AsVideoSource() override { return nullptr; }

  // 0, 3 without a source, 1 when refused.
  int Open(const tVideoRenderOpen* record) override;
  // No callback runs after it returns. Inside a C call the wait for a
  // running callback of the application happens once the call has given its
  // lock back (RunOutsideLocks); the sink may be opened again meanwhile. On
  // the sink's own thread (a callback closing its render) it does not wait:
  // that callback is the last.
  void Close() override;
  int GetParams(_HXVideo_tRenderParams* out) override;
  virtual bool GetVideoSize(uint32_t* width, uint32_t* height);
  uint32_t Kind() const override { return m_kind; }
  bool IsOpen();
  // What the owner made for the sink (its pool, its clock): kept until the
  // sink's last thread has ended.
  void Keep(std::shared_ptr<void> owned) { m_keep = std::move(owned); }

 protected:
  // One open: its thread, the record it was opened with and what the
  // kind made for it; kept until the thread has ended.
  struct tRun {
    tVideoRenderOpen record = {};
    tiWindowControl* control = nullptr;
    std::mutex wakeLock;
    std::condition_variable wake;
    bool stop = false, ended = false;
    tFrameRef pending;  // under wakeLock
    std::thread thread;
    // The open before, whose last callback may still run: this one's wait
    // for it to end, so that callbacks come one at a time.
    std::shared_ptr<tRun> previous;
  };

  tVideoRender(uint32_t kind, tLog* log, tElapsedTimer* clock, tPictureQueue* pool);
  ~tVideoRender() override;
  virtual int OpenKind(tRun* run) = 0;
  // The open is no longer current (on the closing thread).
  virtual void LeaveKind() {}
  // Its thread has ended.
  virtual void CloseKind(tRun*) {}
  virtual int32_t ChooseFormat(int32_t format) { return format == 5 || format == 8 ? format : 5; }
  virtual void Draw(const tRun& run, tFrameRef* frame) = 0;

  // Destroyed last.
  std::shared_ptr<void> m_keep;
  // The stored record (under the lock once opened).
  tVideoRenderOpen m_record = {};
  tLog* m_log;
  tPictureQueue* m_pool;

 private:
  static void ThreadProc(tVideoRender* self, tRun* run);
  void CloseSink(bool detach);

  std::atomic<int32_t> m_refs{1};
  uint32_t m_kind;
  tElapsedTimer* m_clock;
  tCriticalSection m_lock;
  std::shared_ptr<tRun> m_run;  // the open one, under m_lock
  std::weak_ptr<tRun> m_closed;  // the last closed one, under m_lock
  bool m_opened = false;
  tVideoSource* m_undetached = nullptr;
  int32_t m_format = kPictureNoFormat;
  uint32_t m_width = 0, m_height = 0;
  tImageConverter m_converter;
  bool m_converterSet = false;
};

class tCallbackVideoRender : public tVideoRender {
 public:
  tCallbackVideoRender(tLog* log, tElapsedTimer* clock, tPictureQueue* pool) : tVideoRender(kCallback, log, clock, pool) {}

 protected:
  ~tCallbackVideoRender() override;
  int OpenKind(tRun* run) override { return run->record.params.kind == kCallback ? 0 : 1; }
  void Draw(const tRun& run, tFrameRef* frame) override;
};

class tWindowVideoRender : public tVideoRender {
 public:
  tWindowVideoRender(tLog* log, tElapsedTimer* clock, tPictureQueue* pool) : tVideoRender(kWindow, log, clock, pool) {}
  bool GetVideoSize(uint32_t* width, uint32_t* height) override;

 protected:
  int OpenKind(tRun* run) override;
  void LeaveKind() override;
  void CloseKind(tRun* run) override;
  int32_t ChooseFormat(int32_t format) override;
  void Draw(const tRun& run, tFrameRef* frame) override;

 private:
  std::mutex m_controlLock;
  tiWindowControl* m_control = nullptr;  // the open one's
};

// The centre of a w × h picture with the aspect of W × H: x, y, width, height.
void CallbackRenderCrop(uint32_t w, uint32_t h, uint32_t W, uint32_t H, uint32_t out[4]);
