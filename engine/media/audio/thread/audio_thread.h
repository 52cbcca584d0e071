#pragma once

// The audio thread "HX:A:M": owns the two device holders and the device
// set, polls both devices at least every 10 ms and runs, for every whole
// block, the capture path (high-pass, rate conversion to the engine rate,
// hook points, capture ring for readers) or the render path (10 ms pulled
// from the render mixer, hook points, device block).

#include <stdint.h>

#include <memory>

#include "engine/base/elapsed_timer.h"
#include "engine/base/engine_log.h"
#include "engine/base/ring_buffer.h"
#include "engine/base/system_layer.h"
#include "engine/base/thread_base.h"
#include "engine/media/audio/device/audio_device_notify.h"
#include "engine/media/audio/device/core_audio_device_set.h"
#include "engine/media/audio/hooks/audio_hook_point.h"
#include "engine/media/audio/resample/rate_converter.h"
#include "engine/media/audio/thread/audio_thread_device.h"

class tHighPassFilter;

class tiTimerCallback {
 public:
  virtual void OnTimer(uint32_t id) = 0;

 protected:
  ~tiTimerCallback() {}
};

// One-shot timers of the notification thread.
class tiAudioTimerService {
 public:
  // Answers the timer id, 0 when none could be made.
  virtual uint32_t Schedule(uint32_t delayMs, tiTimerCallback* callback) = 0;
  virtual void Cancel(uint32_t id) = 0;

 protected:
  ~tiAudioTimerService() {}
};

// Where render blocks come from: float samples in [-1, 1] at its render rate.
class tiAudioRenderMixer {
 public:
  virtual void SetRenderRate(uint32_t rateIndex) = 0;
  virtual uint32_t GetRenderRate() = 0;
  // Answers the samples delivered, at most count.
  virtual uint32_t PullRender(float* samples, uint32_t count) = 0;

 protected:
  ~tiAudioRenderMixer() {}
};

enum : uint32_t { kNotifyDeviceState = 7, kNotifyCaptureErrors = 11, kNotifyRenderErrors = 12 };

class tAudioThread : public tThread, public tiAudioDeviceNotify, public tiTimerCallback {
 public:
  enum : int { kStartOk = 0, kCleanedUp = 2, kNothingAsked = 3 };
  enum : uint32_t { kCaptureRingBytes = 32000, kPriorityClass = 6, kMaxEngineBlock = 320 };

  tAudioThread(tElapsedTimer* clock, tiAudioNotificationSink* sink, tiAudioTimerService* timers,
               int logLevel = LOG_LEVEL_NONE);
  ~tAudioThread() override;

  int Start();
  bool Stop();
  int StartEx(bool render, bool capture);
  void StopEx(bool render, bool capture);
  bool SetMicMute(bool mute);
  bool SetAecFreq(uint32_t rateIndex);
  uint32_t GetAecFreq() const { return m_engineRate; }
  // Takes up to count bytes (made even) of engine-rate capture samples.
  uint32_t ReadCapture(void* buffer, uint32_t count);
  void Cleanup();
  bool IsStarted() const { return m_started; }
  int GetLastError() { return m_log.GetError(); }

  // Set before the first start; null renders silence at the render
  // device's rate.
  void SetRenderMixer(tiAudioRenderMixer* mixer) { m_mixer = mixer; }
  tAudioHookPoint* GetHookPoint(int id) { return id >= 1 && id <= 5 ? m_hooks[id - 1].get() : nullptr; }
  tAudioThreadDevice& Render() { return m_render; }
  tAudioThreadDevice& Capture() { return m_capture; }
  tCoreAudioDeviceWrapper* GetDeviceSet() { return m_devices.get(); }
  Event_Handle GetCaptureEvent() const { return m_captureEvent; }
  // Whether "HX:A:M" runs with real-time scheduling.
  bool IsRealTime() const { return __atomic_load_n(&m_realTime, __ATOMIC_ACQUIRE); }
  bool IsThreadRunning() const { return tThread::IsThreadRunning(); }

  // tiAudioDeviceNotify
  int OnCaptureData(const int16_t* samples, uint32_t count, int32_t delayMs, int32_t skew) override;
  int OnRenderData(int16_t* samples, uint32_t count) override;
  void OnDefaultDeviceChange() override;
  void OnDeviceListChange() override;
  void OnDeviceGone(bool isCapture) override;
  void OnIOInterruption(bool flag) override;
  void OnTimer(uint32_t id) override;

 private:
  friend class tAudioThreadDevice;

  unsigned int ThreadProc() override;
  bool StartThread();
  void StopThread();
  void UpdateConverters();
  void OnCaptureStarted(bool started);
  void RequestResync();
  void OnDeviceOutOfSync();
  void SignalCapture();
  uint32_t NowMs() { return m_clock ? m_clock->GetElapsedMs() : 0; }
  tCriticalSection& AudioLock() { return m_logObject.GetLock(); }

  tElapsedTimer* m_clock;
  tiAudioNotificationSink* m_sink;
  tiAudioTimerService* m_timers;
  Event_Handle m_stopEvent;
  tLogObject m_logObject;
  tLog m_log;
  tCriticalSection m_rateLock, m_captureReadLock, m_threadStartLock;
  Event_Handle m_captureEvent, m_startedEvent;
  tRateConverter m_renderConverter, m_captureConverter;
  std::unique_ptr<tHighPassFilter> m_highPass;
  RingBuffer m_captureRing = {};
  uint32_t m_engineRate = 4;
  std::unique_ptr<tAudioHookPoint> m_hooks[5];
  uint32_t m_threadRefs = 0;
  tAudioThreadDevice m_render, m_capture;
  std::unique_ptr<tCoreAudioDeviceWrapper> m_devices;
  tiAudioRenderMixer* m_mixer = nullptr;
  bool m_started = false, m_cleanedUp = false, m_micMuted = false, m_realTime = false;
  int32_t m_captureUsers = 0;
  uint32_t m_resyncTimer = 0;
  int32_t m_resyncDelay = 0;
};

// Answers null when the thread object cannot be made.
tAudioThread* CreateAudioThread(tElapsedTimer* clock, tiAudioNotificationSink* sink, tiAudioTimerService* timers);
