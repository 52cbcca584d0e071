#pragma once

// The audio thread's I/O mixer: sources, consumers, the microphone and the
// speaker around one mixing core of 10 ms quanta, linked by fixed rules
// (conference mixing with mix-minus included) or by hand. The render path
// pulls the speaker through PullRender, which drives the core's clock.
//
// Locks: mixer lock, then the host's capture-read lock, which guards every
// buffer, the link graph and the mixing. Lines logged under the capture-read
// lock are written after it is released.

#include <stdint.h>

#include <memory>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/base/containers/memory_pool.h"
#include "engine/media/audio/alloc/scratch_stack.h"
#include "engine/media/audio/mixer/extended_channels.h"
#include "engine/media/audio/mixer/mix_core.h"
#include "engine/media/audio/mixer/mixer_host.h"
#include "engine/media/audio/mixer/mixer_microphone.h"
#include "engine/media/audio/thread/audio_thread.h"

enum : uint32_t {
  kExtSpkMute = 0x1, kExtSpkGain = 0x2, kExtMicMute = 0x4, kExtMicGain = 0x8, kExtLoopback = 0x10,
  kExtLoopbackGain = 0x20, kExtAll = 0x3f
};

struct tsExtIOParams {
  uint32_t Mask;
  bool SpkMute;
  float SpkGain;
  bool MicMute;
  float MicGain;
  bool Loopback;
  float LoopbackGain;
};

class tiExtendedIO {
 public:
  virtual uint32_t GetRenderRate() = 0;
  virtual tExtendedOutput* RegisterOutputChannel(uint64_t type, const tsChannelParams* params,
                                                 tiSampleSource* source) = 0;
  virtual tExtendedInput* RegisterInputChannel(uint64_t type, const tsChannelParams* params) = 0;
  virtual bool GetChannelLink(tExtendedInput* consumer, tExtendedOutput* source, bool* linked) = 0;
  virtual bool SetChannelLink(tExtendedInput* consumer, tExtendedOutput* source, bool link) = 0;
  virtual bool GetParams(tsExtIOParams* params) = 0;
  virtual bool SetParams(const tsExtIOParams* params) = 0;
  virtual ~tiExtendedIO() {}
};

// Speaker gain and mute; every change ramps over one quantum.
class tGainStage {
 public:
  enum : int { kRamp = 0, kGain = 1, kSilent = 2, kUnity = 3 };
  virtual ~tGainStage() {}
  bool Apply(const tsMixContext* ctx, AudioQuantum** slot);
  void SetMute(bool mute);
  void SetGain(float gain);
  int GetState() const { return m_state; }

 private:
  bool m_mute = false;
  int m_state = kRamp;
  float m_target = 1.0f;
  float m_current = 0.0f;
};

class tExtendedIOImpl : public tiExtendedIO,
                        public tiAudioRenderMixer,
                        public tiMixOutput,
                        public tiTimerCallback,
                        public tiGrowthListener {
 public:
  enum : uint32_t { kRenderBufferSamples = 3840, kMaxPushesPerPull = 8 };

  // host may be null: no capture, and devices are never started.
  tExtendedIOImpl(tLog* log, tiMixerHost* host);
  ~tExtendedIOImpl() override;
  tExtendedIOImpl(const tExtendedIOImpl&) = delete;
  tExtendedIOImpl& operator=(const tExtendedIOImpl&) = delete;

  // tiExtendedIO
  uint32_t GetRenderRate() override { return __atomic_load_n(&m_renderRate, __ATOMIC_ACQUIRE); }
  tExtendedOutput* RegisterOutputChannel(uint64_t type, const tsChannelParams* params,
                                         tiSampleSource* source) override;
  tExtendedInput* RegisterInputChannel(uint64_t type, const tsChannelParams* params) override;
  bool GetChannelLink(tExtendedInput* consumer, tExtendedOutput* source, bool* linked) override;
  bool SetChannelLink(tExtendedInput* consumer, tExtendedOutput* source, bool link) override;
  bool GetParams(tsExtIOParams* params) override;
  bool SetParams(const tsExtIOParams* params) override;
  // The audio parameter record's mixer fields, through the two above.
  bool SetMixerParams(const tsAudioParams* params) override;
  bool GetMixerParams(tsAudioParams* params) override;

  // tiAudioRenderMixer, on the audio thread.
  void SetRenderRate(uint32_t rateIndex) override;
  uint32_t PullRender(float* samples, uint32_t count) override;
  uint32_t ApplyMicGain(int16_t* block, uint32_t n) override;
  void WakeConsumers(uint32_t heldSamples) override;
  void ResetConsumers() override;
  void SetMicrophoneRate(uint32_t rateIndex) override;
  void Cleanup();

  // tiMixOutput: the speaker.
  uint64_t GetType() override { return kTypeSpeaker; }
  bool IsActive() override { return true; }
  uint32_t GetRate() override { return m_renderRate; }
  void Deliver(const tsMixContext* ctx, AudioQuantum** slot, const uint64_t*, uint32_t) override {
    DeliverRender(ctx, slot);
  }
  // Appends the speaker quantum, after the speaker gain, to the render buffer.
  bool DeliverRender(const tsMixContext* ctx, AudioQuantum** slot);

  void OnTimer(uint32_t id) override;
  void OnPeakGrowth(void* source, size_t oldPeak, size_t newPeak) override;

  tInput& Microphone() { return m_mic; }
  tAudioMixCore& Core() { return m_core; }
  tGainStage& SpeakerGain() { return m_gain; }
  uint64_t GetRenderUsers() const { return m_renderUsers; }
  uint64_t GetCaptureUsers() const { return m_captureUsers; }
  uint64_t GetConsumerCount() const { return m_consumerCount; }
  // Pulls that could not fill their block and were padded with silence.
  uint64_t GetShortPulls() const { return m_shortPulls; }

 private:
  friend class tExtendedOutput;
  friend class tExtendedInput;
  friend class tInput;

  // Holds the capture-read lock; writes the lines kept under it on release.
  class tCaptureHold {
   public:
    explicit tCaptureHold(tExtendedIOImpl* mixer);
    ~tCaptureHold();

   private:
    tExtendedIOImpl* m_mixer;
  };
  class tBothLocks {
   public:
    explicit tBothLocks(tExtendedIOImpl* mixer) : m_lock(mixer->m_lock), m_capture(mixer) {}

   private:
    tAutoLock m_lock;
    tCaptureHold m_capture;
  };

  void Log(const char* format, ...) __attribute__((format(printf, 2, 3)));
  bool ShouldLink(tiMixInput* in, tiMixOutput* out, float* gain);
  bool UpdateLink(tiMixInput* in, tiMixOutput* out, bool update);
  void RecountBoundSources();
  void RelinkSource(tExtendedOutput* source, bool update);
  void RelinkConsumer(tExtendedInput* consumer, bool update);
  void SetupAllRates();
  void DeleteOutput(tExtendedOutput* source);
  void DeleteInput(tExtendedInput* consumer);
  void RemoveSource(tExtendedOutput* source);
  void CleanupStoppedOutputs();
  void ScheduleExternalStart();
  void ExternalStart();
  bool MicGainActive() const { return m_micGainActive; }
  bool IsSource(tiMixInput* in) const;
  tExtendedInput* AsConsumer(tiMixOutput* out) const;

  tLog* m_log;
  tiMixerHost* m_host;
  tCriticalSection m_lock;
  tCriticalSection m_ownCaptureLock;  // when there is no host
  tsExtIOParams m_params;
  uint64_t m_consumerCount = 0, m_renderUsers = 0, m_captureUsers = 0;
  uint64_t m_stoppedSources = 0;
  bool m_micGainActive = false;
  bool m_renderStarted = false, m_captureStarted = false;
  uint32_t m_timer = 0;
  tSizeClassAllocator m_pool;
  tAudioMixCore m_core;
  tScratchStack* m_scratch;
  tsMixContext m_context;
  uint32_t m_renderRate = 0;
  tGainStage m_gain;
  tInput m_mic;
  AudioQuantum* m_renderBuffer = &AudioQuantum_Null;
  uint32_t m_renderHeld = 0;
  uint64_t m_shortPulls = 0;
  std::vector<tExtendedOutput*> m_sources;  // in registration order
  std::vector<tExtendedInput*> m_consumers;
  std::vector<char> m_wake;  // WakeConsumers' choice, under m_lock
  tDeferredLog m_deferred;
  int m_captureDepth = 0;
};

// The audio thread as the mixer's host.
class tAudioThreadMixerHost : public tiMixerHost {
 public:
  tAudioThreadMixerHost(tAudioThread* thread, tiTimerService* timers) : m_thread(thread), m_timers(timers) {}
  tCriticalSection& CaptureReadLock() override { return m_thread->CaptureReadLock(); }
  tCriticalSection& AudioLock() override { return m_thread->GetAudioLock(); }
  uint32_t ReadCapture(void* buffer, uint32_t bytes, bool* voice, uint64_t* captureUs) override;
  bool IsCaptureSignalled() override;
  int StartEx(bool render, bool capture) override { return m_thread->StartEx(render, capture); }
  void StopEx(bool render, bool capture) override { m_thread->StopEx(render, capture); }
  uint32_t Schedule(uint32_t delayMs, tiTimerCallback* callback) override {
    return m_timers ? m_timers->Schedule(delayMs, callback) : 0;
  }
  void Cancel(uint32_t id) override {
    if (m_timers) m_timers->Cancel(id);
  }

 private:
  tAudioThread* m_thread;
  tiTimerService* m_timers;
};
