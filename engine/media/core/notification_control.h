/*
 * Declares one object holding two independent services, a record queue and a timer list, each with
 * its own lock. m_queueLock guards the queue, the block pool and the callback pairs, m_timerLock
 * guards the timers, and m_startLock serializes Start and Stop, which take m_queueLock inside it.
 * Timers may be added before Start, but they wait until something calls RunTimers.
 */
#pragma once

// The engine's events back to the application: producers on any thread post
// records, "HX:NC" delivers them in order to the handler. Also the engine's
// timer service: timers run on the main thread from a 100 ms main-loop tick.

#include <stdint.h>

#include <atomic>

#include "engine/base/system/elapsed_timer.h"
#include "engine/base/log/engine_log.h"
#include "engine/base/system/lock_object.h"
#include "engine/base/tasks/thread_base.h"
#include "engine/media/audio/device/core_audio_device_set.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/core/hx.h"

class tiMainLoopTimer;

namespace hx {
struct tContext;
}

// Timers hold this pointer without owning it, so the object must live until its timers have ended
// or been removed.
class tiNotifyTimerCallback {
 public:
  // Answers true to keep the timer.
  virtual bool OnTimer(uint64_t id) = 0;

 protected:
  // Protected and non-virtual, so nothing can delete an implementation through this interface.
  ~tiNotifyTimerCallback() = default;
};

class tNotificationControl : public tiAudioNotificationSink, public tiTimerService, private tThread {
 public:
  // On a 64-bit build two links leave 496 data bytes in a block, and Queue admits at most 500 - 16
  // = 484. Change the sizes together so that the admitted amount still fits.
  enum : uint32_t { kBlockSize = 512, kBlockPayload = 500, kBlocksPerChunk = 16, kTextRecordSize = 40 };

  tNotificationControl(tLog* log, tElapsedTimer* clock, hx::tContext* context);
  ~tNotificationControl() override;

  bool Post(const _HX_tNotification* record);
  bool PostWithText(const _HX_tTextNotification* record);
  bool PostCaptureEvent(uint32_t kind);
  bool PostChannelEvent(uint32_t kind, uint64_t channel, uint64_t value);

  void SetHandler(HX_NotificationHandler handler, void* user);
  void SetVoiceDeviceListCallback(HX_DeviceListCallback callback, void* user);
  void SetVideoDeviceListCallback(HX_DeviceListCallback callback, void* user);

  uint64_t AddTimer(tiNotifyTimerCallback* callback, uint32_t periodMs, uint32_t delayMs);
  bool RemoveTimer(uint64_t id);
  uint32_t RemoveTimersOf(tiNotifyTimerCallback* callback);
  // The main-loop tick's procedure.
  void RunTimers();

  bool Start();
  void Stop();
  bool IsDelivering() const { return m_threadId.load() != 0; }
  bool HasMainLoopTimer() const { return m_mainToken != 0; }

  // tiAudioNotificationSink
  int Post(const void* record) override { return Post(static_cast<const _HX_tNotification*>(record)) ? 1 : 0; }
  // tiTimerService: one-shot timers
  uint32_t Schedule(uint32_t delayMs, tiTimerCallback* callback) override;
  void Cancel(uint32_t id) override { RemoveTimer(id); }

  tNotificationControl(const tNotificationControl&) = delete;
  tNotificationControl& operator=(const tNotificationControl&) = delete;

 private:
  struct tBlock {
    tBlock* prev;
    tBlock* next;
    uint8_t data[kBlockSize - 2 * sizeof(void*)];
  };
  struct tTimer;

  unsigned int ThreadProc() override;
  bool Queue(const void* record, uint32_t size, const char* text);
  tBlock* TakeBlock();  // under the queue lock
  void FreeBlock(tBlock* block);
  void Deliver();
  void Trim();
  void InsertTimer(tTimer* timer);  // under the timer lock
  void DropQueue();
  static void TickProc(void* self);

  tLog* m_log;
  // ThreadProc falls back on Time_GetMillisecond when this is null; the timer methods need it set.
  tElapsedTimer* m_clock;
  hx::tContext* m_context;
  // Non-zero while ThreadProc runs, which is what IsDelivering reports.
  std::atomic<uint64_t> m_threadId{0};
  Event_Handle m_stopEvent, m_queueEvent;
  tCriticalSection m_startLock, m_queueLock, m_timerLock;
  // queue and block cache
  tBlock* m_first = nullptr;
  tBlock* m_last = nullptr;
  uint32_t m_count = 0;
  // Written under both m_startLock and m_queueLock, so holding either is enough to read it.
  bool m_accepting = false;
  tBlock* m_free = nullptr;
  // m_blocksMade counts blocks both queued and free, while m_freeCount covers only those in
  // m_free.
  uint32_t m_freeCount = 0, m_freeLow = 0, m_blocksMade = 0;
  HX_NotificationHandler m_handler = nullptr;
  void* m_handlerUser = nullptr;
  HX_DeviceListCallback m_voiceDevices = nullptr;
  void* m_voiceUser = nullptr;
  HX_DeviceListCallback m_videoDevices = nullptr;
  void* m_videoUser = nullptr;
  // timers
  tTimer* m_timers = nullptr;
  uint64_t m_lastTimerId = 0;
  // The timer whose callback is running; it is not in m_timers, and null during a callback means
  // it was removed.
  tTimer* m_runningTimer = nullptr;
  std::atomic<uint64_t> m_timerThread{0};
  tiMainLoopTimer* m_mainLoop = nullptr;
  uint64_t m_mainToken = 0;
};
