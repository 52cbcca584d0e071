#pragma once

// Sound players (pulled by the mixer) and recorders (pumped by "HX:A:RC"),
// both handle objects of the engine's registry.

#include <stdint.h>

#include <atomic>

#include "engine/base/system/lock_object.h"
#include "engine/base/tasks/thread_base.h"
#include "engine/media/audio/mixer/extended_channels.h"
#include "engine/media/core/hx.h"
#include "engine/media/core/object_registry.h"
#include "engine/media/record/bin_audio_reader.h"
#include "engine/media/record/sound_sink.h"
#include "engine/media/record/sound_source.h"

using record::kSoundBinFile;
using record::kSoundBinMemory;
using record::kSoundPcmFile;
using record::kSoundPcmMemory;
using record::kSoundWaveFile;

class VoiceVideoEngine;
class tExtendedOutput;
class tExtendedInput;

HX_RESULT MakePlaySoundParams(const _HXPlaySound_tSimpleParams* simple, tsPlaySoundParams* out);

class PlaySound : public tRegisteredObject {
 public:
  static HX_RESULT Start(VoiceVideoEngine* engine, const tsPlaySoundParams* params, uint64_t* handle);
  // Closes the players sent to the channel; answers how many.
  static uint32_t OnStopChannel(VoiceVideoEngine* engine, uint64_t channel);
  // Closes every player (before the mixer goes).
  static void CloseAll(VoiceVideoEngine* engine);

  bool IsPlaying();
  HX_RESULT GetParams(tsPlaySoundParams* params);
  HX_RESULT SetParams(tsPlaySoundParams* params);

  // The mixer's pull.
  uint32_t ReadSamples(int16_t* samples, uint32_t count, uint32_t* rate);

 protected:
  void OnClose() override;
  ~PlaySound() override;

 private:
  // The mixer channel's sample supplier; the channel releases it when it goes.
  class tSupplier : public tiSampleSource {
   public:
    explicit tSupplier(PlaySound* owner) : m_owner(owner) {}
    uint32_t GetSamples(int16_t* samples, uint32_t count, uint32_t* rate) override {
      return m_owner->ReadSamples(samples, count, rate);
    }
    void Release() override { m_owner->OutputChannelStopped(); }

   private:
    PlaySound* m_owner;
  };

  explicit PlaySound(VoiceVideoEngine* engine);
  void OutputChannelStopped();

  tSupplier m_supplier{this};

  VoiceVideoEngine* m_engine;
  tCriticalSection m_lock;
  record::tSoundSource* m_source = nullptr;
  tBinAudioReader* m_reader = nullptr;
  tExtendedOutput* m_output = nullptr;
  float m_gain = 1.0f;
  uint8_t m_pause = 0, m_speak = 1, m_micMute = 0;
  uint32_t m_to = 0;
  uint64_t m_target = 0;
  bool m_ended = false, m_closing = false;
};

class tRecordSoundHost;

class RecordSound : public tRegisteredObject {
 public:
  static HX_RESULT Start(tRecordSoundHost* host, uint64_t* handle, const tsRecordSoundParams* params);
  static HX_RESULT IsStarted(VoiceVideoEngine* engine, uint64_t handle, uint8_t* started);
  static HX_RESULT Stop(VoiceVideoEngine* engine, uint64_t handle);
  static HX_RESULT GetParams(VoiceVideoEngine* engine, uint64_t handle, tsRecordSoundParams* params);
  static HX_RESULT SetParams(VoiceVideoEngine* engine, uint64_t handle, tsRecordSoundParams* params);
  static uint32_t OnStopChannel(tRecordSoundHost* host, uint64_t channel);

 protected:
  void OnClose() override;
  ~RecordSound() override;

 private:
  friend class tRecordSoundHost;
  explicit RecordSound(tRecordSoundHost* host);
  // One pass of the recording thread: false when nothing was taken.
  bool Pump();
  // *endUs, when asked, gets the capture time just after the samples taken
  // (0: unknown).
  bool PumpOnce(uint64_t* endUs = nullptr);

  tRecordSoundHost* m_host;
  tCriticalSection m_lock;
  tCriticalSection m_pumpLock;  // one pass at a time: the thread's or the stop's
  tExtendedInput* m_input = nullptr;
  record::tSoundSink* m_sink = nullptr;
  uint8_t m_pause = 0, m_mic = 1;
  uint32_t m_from = 0;
  uint64_t m_target = 0;
  bool m_failurePosted = false;
  RecordSound* m_prev = nullptr;
  RecordSound* m_next = nullptr;
  bool m_linked = false;
};

class tRecordSoundHost : private tThread {
 public:
  explicit tRecordSoundHost(VoiceVideoEngine* engine);
  ~tRecordSoundHost() override;
  void StopAll();
  VoiceVideoEngine* GetEngine() { return m_engine; }
  uint32_t GetCount();
  bool IsThreadRunning() { return tThread::IsThreadRunning(); }

 private:
  friend class RecordSound;
  unsigned int ThreadProc() override;
  bool Add(RecordSound* recorder);
  void Remove(RecordSound* recorder);
  RecordSound* TakeNext();  // with a reference
  void StopThread();
  static uint64_t CurrentKey();
  bool IsCurrentThread() { return m_threadKey.load() == CurrentKey(); }

  VoiceVideoEngine* m_engine;
  std::atomic<uint64_t> m_threadKey{0};
  tCriticalSection m_lock;
  tCriticalSection m_startLock;  // the thread never takes it
  Event_Handle m_stopEvent;
  uint32_t m_count = 0;
  RecordSound* m_first = nullptr;
  RecordSound* m_last = nullptr;
  bool m_threadStarted = false;
};
