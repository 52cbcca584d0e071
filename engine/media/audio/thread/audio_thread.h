#pragma once

// The audio thread "HX:A:M": owns the two device holders and the device
// set, the echo canceller and the voice changer, polls both devices at least
// every 10 ms and runs, for every whole block, the capture path (high-pass,
// rate conversion to the engine rate, hook points, echo canceller, voice
// changer, capture ring for readers) or the render path (10 ms pulled from
// the render mixer, the canceller's reference, hook points, device block).

#include <stdint.h>

#include <atomic>
#include <memory>

#include "engine/base/system/elapsed_timer.h"
#include "engine/base/log/engine_log.h"
#include "engine/base/log/log_file.h"
#include "engine/base/containers/ring_buffer.h"
#include "engine/base/system/system_layer.h"
#include "engine/base/tasks/thread_base.h"
#include "engine/media/audio/device/audio_device_notify.h"
#include "engine/media/audio/device/core_audio_device_set.h"
#include "engine/media/audio/hooks/audio_hook_point.h"
#include "engine/media/audio/resample/rate_converter.h"
#include "engine/media/audio/thread/audio_thread_device.h"
#include "engine/media/audio/voice_processing/echo/zeq.h"

class tHighPassFilter;
class tMicAutoDetect;
class tAudioThreadViews;
class tSpeechEnh;
class tVoiceChanger;
class tTraceFileManager;
class tTraceFile;

class tiTimerCallback {
 public:
  virtual void OnTimer(uint32_t id) = 0;

 protected:
  ~tiTimerCallback() {}
};

// One-shot timers of the notification thread.
class tiTimerService {
 public:
  // Answers the timer id, 0 when none could be made.
  virtual uint32_t Schedule(uint32_t delayMs, tiTimerCallback* callback) = 0;
  virtual void Cancel(uint32_t id) = 0;

 protected:
  ~tiTimerService() {}
};

struct tsAudioParams;

// Where render blocks come from: float samples in [-1, 1] at its render rate.
class tiAudioRenderMixer {
 public:
  virtual void SetRenderRate(uint32_t rateIndex) = 0;
  virtual uint32_t GetRenderRate() = 0;
  // Answers the samples delivered, at most count.
  virtual uint32_t PullRender(float* samples, uint32_t count) = 0;
  // The capture side: the engine-rate block before it enters the capture
  // ring, readers woken after (outside the capture-read lock, with the
  // samples the ring then held), the ring freed, the engine rate changed.
  virtual uint32_t ApplyMicGain(int16_t*, uint32_t n) { return n; }
  virtual void WakeConsumers(uint32_t /*heldSamples*/) {}
  virtual void ResetConsumers() {}
  virtual void SetMicrophoneRate(uint32_t) {}
  // The mixer's own settings: the record's fields under kParamMixerBits
  // (speaker and microphone mute and gain, loopback); false without them.
  virtual bool SetMixerParams(const tsAudioParams*) { return false; }
  virtual bool GetMixerParams(tsAudioParams*) { return false; }

 protected:
  ~tiAudioRenderMixer() {}
};

enum : uint32_t { kNotifyDeviceState = 7, kNotifyCaptureErrors = 11, kNotifyRenderErrors = 12 };

// The audio parameter record; mask in: fields asked, out: fields done.
struct tsAudioParams {
  int32_t mask;
  uint8_t speakerMute;
  uint16_t speakerGain;
  uint8_t micMute;
  uint16_t micGain;
  uint8_t mixSpkMute;
  float mixSpkGain;
  uint8_t mixMicMute;
  float mixMicGain;
  uint8_t mixLoopback;
  float mixLoopbackGain;
  int32_t recordingLine;
  int32_t reservedValue;
  int32_t micBoost;
  uint8_t renderDisabled;
  uint8_t captureDisabled;
};

enum : int32_t {
  kParamSpeakerMute = 0x1, kParamSpeakerGain = 0x2, kParamMicMute = 0x4, kParamMicGain = 0x8,
  kParamMixerBits = 0x3F0, kParamRecordingLine = 0x400, kParamReserved = 0x800, kParamMicBoost = 0x1000,
  kParamRenderDisabled = 0x10000, kParamCaptureDisabled = 0x20000
};

// The echo-canceller settings record; mask bits as the fields' enum below.
struct tsWexlanaParams {
  int32_t mask;
  uint8_t enabled;
  int32_t mode;
  int32_t echoPath;
  uint8_t autoMode;
  int16_t neVadThreshold;
  int32_t aecFreq;
  uint8_t nlp;
  uint8_t noiseSuppression;
  uint8_t comfortNoise;
  uint8_t gainControl;
};

enum : int32_t {
  kWexEnabled = 0x1, kWexMode = 0x2, kWexEchoPath = 0x4, kWexAutoMode = 0x8, kWexNeVadThr = 0x10,
  kWexAecFreq = 0x20, kWexNlp = 0x40, kWexNoiseSupp = 0x80, kWexComfortNoise = 0x200, kWexGainControl = 0x400
};

// Holder states asked by mask bit 0x1 (render) and 0x2 (capture).
struct tsAudioState {
  int32_t mask;
  int32_t render;
  int32_t capture;
};

class tAudioThread : public tThread, public tiAudioDeviceNotify, public tiTimerCallback {
 public:
  enum : int { kStartOk = 0, kCleanedUp = 2, kNothingAsked = 3 };
  enum : uint32_t { kCaptureRingBytes = 32000, kPriorityClass = 6, kMaxEngineBlock = 320 };

  tAudioThread(tElapsedTimer* clock, tiAudioNotificationSink* sink, tiTimerService* timers,
               int logLevel = LOG_LEVEL_NONE);
  ~tAudioThread() override;

  int Start();
  bool Stop();
  int StartEx(bool render, bool capture);
  void StopEx(bool render, bool capture);
  bool SetMicMute(bool mute);
  bool SetAecFreq(uint32_t rateIndex);
  uint32_t GetAecFreq() const { return m_engineRate; }
  // Takes up to count bytes (made even) of engine-rate capture samples;
  // voice, when given, tells whether the canceller hears near-end speech.
  uint32_t ReadCapture(void* buffer, uint32_t count);
  // captureUs, when given, gets the capture time of the first sample taken
  // (0 when none was).
  uint32_t ReadCapture(void* buffer, uint32_t count, bool* voice, uint64_t* captureUs = nullptr);
  void Cleanup();
  bool IsStarted() const { return m_started; }
  int GetLastError() { return m_log.GetError(); }

  // Device view.
  const char* GetCaptureDeviceName();
  bool SetCaptureDeviceName(const char* name) { return m_capture.SetName(name); }
  const char* GetRenderDeviceName();
  bool SetRenderDeviceName(const char* name) { return m_render.SetName(name); }
  const char* GetDefaultCaptureDeviceName();
  const char* GetDefaultRenderDeviceName();
  int EnumInputDeviceNames(int max, char (*names)[256], int skip);
  int EnumOutputDeviceNames(int max, char (*names)[256], int skip);
  int GetDeviceCapabilities(uint32_t* caps);
  uint16_t GetMicGain();
  bool SetMicGain(uint16_t gain);
  uint16_t GetSpeakerGain();
  bool SetSpeakerGain(uint16_t gain);
  bool GetSpeakerMute();
  bool SetSpeakerMute(bool mute);
  bool GetAudioInterfaceType(int* type);
  int SetAudioInterfaceType(int type);
  int GetRecordingLine();
  void SetRecordingLine(int line);
  bool GetReservedDeviceValue(int value);
  bool SetReservedDeviceValue(int value);
  bool GetCaptureBufferedMs(int32_t* ms);
  bool GetRenderBufferedMs(int32_t* ms);
  // Control view.
  bool IsGainControlRunning();
  void RunGainControl(bool run);
  void SetLogLevel(int level) { m_log.SetLevel(level); }
  int GetAudioParams(tsAudioParams* params);
  int SetAudioParams(tsAudioParams* params);
  int GetAudioState(tsAudioState* state);
  // Microphone boost wanted on or off (never both); applied while capture runs.
  void GetMicBoost(bool* on, bool* off);
  bool SetMicBoost(bool on, bool off);
  // Echo canceller settings; modes are the interface's (1-6, 16).
  int GetMode();
  bool SetMode(int mode);
  int GetEchoPath();
  bool SetEchoPath(int path);
  bool GetNoiseSupp();
  bool SetNoiseSupp(bool on);
  bool GetNLP();
  bool SetNLP(bool on);
  bool GetCNG();
  bool SetCNG(bool on);
  bool GetAutoMode();
  bool SetAutoMode(bool on);
  int16_t GetNeVadThr() { return 0; }
  bool SetNeVadThr(int16_t threshold);
  float GetEchoReturnLevel();
  float GetReferenceLevel();
  float GetReferencePercent();
  uint16_t GetCaptureLevel();
  uint16_t GetRenderLevel();
  bool GetPlaybackLevels(float* speech, float* noise);
  bool GetEchoLevels(float* echoReturn, float* reference);
  bool SetWexlanaParams(const tsWexlanaParams* params);
  bool GetWexlanaParams(tsWexlanaParams* params);
  bool SetVoiceChangerParams(int32_t mode, int32_t pitch, int32_t formant, int32_t overall, int32_t fold,
                             int32_t gain);
  void GetVoiceChangerParams(int32_t* mode, int32_t* pitch, int32_t* formant, int32_t* overall, int32_t* fold,
                             int32_t* gain);
  // Echo-canceller traces in the log folder: on with the engine's trace
  // manager, off with none; false when the statistics trace cannot open.
  bool SetSampleTrace(tTraceFileManager* manager);
  // The canceller itself, for the traces and tests; calls under EchoLock().
  ZEQ_tInstance* GetCanceller() { return m_aec; }
  tCriticalSection& EchoLock() { return m_aecLock; }
  uint16_t GetLastMicGain() const { return m_lastMicGain; }
  // For the render mixer: the re-entrant capture-read lock and the audio lock.
  tCriticalSection& CaptureReadLock() { return m_captureReadLock; }
  tCriticalSection& GetAudioLock() { return AudioLock(); }

  // Set before the first start; null renders silence at the render
  // device's rate.
  void SetRenderMixer(tiAudioRenderMixer* mixer) {
    m_mixer = mixer;
    if (!mixer) return;
    tAutoLock read(m_captureReadLock);
    mixer->SetMicrophoneRate(m_engineRate);
  }
  tMicAutoDetect* GetMicAutoDetect() { return m_micDetect.get(); }
  // The root view, which leads to the device and control views.
  tSpeechEnh* GetSpeechEnh();
  tiAudioRenderMixer* GetRenderMixer() { return m_mixer; }
  // Hook point 1-5; other ids set last error -2.
  tAudioHookPoint* GetHookPoint(int id);
  tAudioThreadDevice& Render() { return m_render; }
  tAudioThreadDevice& Capture() { return m_capture; }
  tCoreAudioDeviceWrapper* GetDeviceSet() { return m_devices.get(); }
  Event_Handle GetCaptureEvent() const { return m_captureEvent; }
  // Whether "HX:A:M" runs with real-time scheduling.
  bool IsRealTime() const { return __atomic_load_n(&m_realTime, __ATOMIC_ACQUIRE); }
  bool IsThreadRunning() const { return tThread::IsThreadRunning(); }

  // tiAudioDeviceNotify
  int OnCaptureData(const int16_t* samples, uint32_t count, int32_t delayMs, int32_t skew,
                    uint64_t captureUs = 0) override;
  int OnRenderData(int16_t* samples, uint32_t count) override;
  void OnDeviceTurn() override;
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
  void CreateCanceller();
  void ApplyMicrophoneBoost();
  void RestoreMicrophoneBoost();
  void ChangeVoice(int16_t* block, uint32_t n);
  void SendToCanceller(int32_t message, void* argument);
  bool SetSwitch(int32_t getMessage, int32_t setMessage, bool on);
  bool QueryLevels(ZEQ_tLevels* levels);
  static uint16_t GainGetMic(void* user);
  static uint16_t GainSetMic(void* user, uint16_t gain);
  static int32_t GainAvailable(void*) { return 1; }
  static uint16_t GainGetSpeaker(void* user);
  static uint16_t GainSetSpeaker(void* user, uint16_t gain);
  static void CancellerLog(void* user, const char* text);
  static void CancellerStateLog(void* user, const char* text);
  static void CancellerTrace(void* user, const void* data, int32_t count, int32_t flag);
  void TraceSamples(tLogFile& file, const int16_t* samples, uint32_t count);
  void TraceText(const char* text);
  void TraceRow(const void* text, uint32_t bytes);
  uint32_t NowMs() { return m_clock ? m_clock->GetElapsedMs() : 0; }
  tCriticalSection& AudioLock() { return m_logObject.GetLock(); }

  tElapsedTimer* m_clock;
  tiAudioNotificationSink* m_sink;
  tiTimerService* m_timers;
  Event_Handle m_stopEvent;
  tLogObject m_logObject;
  tLog m_log;
  tCriticalSection m_rateLock, m_captureReadLock, m_threadStartLock;
  Event_Handle m_captureEvent, m_startedEvent;
  Event_Handle m_wakeEvent;  // auto-reset: the output took samples
  tRateConverter m_renderConverter, m_captureConverter;
  std::unique_ptr<tHighPassFilter> m_highPass, m_referenceHighPass;
  RingBuffer m_captureRing = {};
  // When the capture ring's newest sample was captured, less what the
  // conversion and the canceller hold back.
  uint64_t m_captureEndUs = 0;
  uint32_t m_engineRate = 4;
  std::unique_ptr<tAudioHookPoint> m_hooks[5];
  uint32_t m_threadRefs = 0;
  tAudioThreadDevice m_render, m_capture;
  std::unique_ptr<tCoreAudioDeviceWrapper> m_devices;
  std::unique_ptr<tMicAutoDetect> m_micDetect;
  std::unique_ptr<tAudioThreadViews> m_views;
  tiAudioRenderMixer* m_mixer = nullptr;
  bool m_started = false, m_cleanedUp = false, m_micMuted = false, m_realTime = false;
  int32_t m_captureUsers = 0;
  uint32_t m_resyncTimer = 0;
  int32_t m_resyncDelay = 0;
  bool m_gainControl = true;
  uint16_t m_lastMicGain = 0;
  // The microphone volume last asked through SetMicGain, -1 before any: the
  // volume the microphone keeps when the gain control stops.
  int32_t m_chosenMicGain = -1;
  uint16_t m_lastSpeakerGain = 0;
  tCriticalSection m_aecLock;
  ZEQ_tInstance* m_aec = nullptr;
  ZEQ_tGainAccess m_gainAccess = {};
  ZEQ_tLogSink m_aecLog = {};
  ZEQ_tLogSink m_aecStateLog = {};
  ZEQ_tPcmTrace m_aecTrace = {};
  // Traces; the trace lock is the innermost lock.
  tCriticalSection m_traceLock;
  tTraceFileManager* m_traceManager = nullptr;
  // Set while the trace files are open: the blocks format no line without.
  std::atomic<bool> m_tracing{false};
  tLogFile m_traceResidual, m_traceReference, m_traceEcho, m_traceOutput, m_traceLog;
  tTraceFile* m_statTrace = nullptr;
  bool m_statHeader = false;
  float m_playbackSpeech = -75.0f, m_playbackNoise = -75.0f;
  bool m_boostOn = false, m_boostOff = false, m_boostApplied = false;
  int32_t m_boostKind = 2, m_boostIndex = 0;
  tVoiceChanger* m_changer = nullptr;
  std::unique_ptr<int16_t[]> m_changerOut;
  uint32_t m_changerCapacity = 0, m_changerHeld = 0, m_changerRead = 0;
};

// Answers null when the thread object cannot be made.
tAudioThread* CreateAudioThread(tElapsedTimer* clock, tiAudioNotificationSink* sink, tiTimerService* timers);
