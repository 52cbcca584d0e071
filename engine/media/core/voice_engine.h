/*
 * Splits counting from work: tEngineModule counts Init and Start calls under m_lock and calls the
 * virtual On... hooks only on the first and last of them, and tVoiceEngine fills in those hooks.
 * OnInit creates the audio thread, mixer and views, and OnExit removes them, so the voice requests
 * test these pointers before use. Init has to come before Start, since OnStart fails without an
 * audio thread.
 */
#pragma once

// The voice side of the engine: owns the audio thread and its mixer,
// starts it while audio channels run, and answers the engine-wide voice
// requests of the C interface.

#include <stdint.h>

#include <memory>

#include "engine/base/system/lock_object.h"
#include "engine/media/core/hx.h"

class VoiceVideoEngine;
class tAudioThread;
class tAudioThreadMixerHost;
class tExtendedIOImpl;
class tRecordSoundHost;
class tAudioHookPoint;
class tMicAutoDetect;
class tiAudioControl;
class tiAudioDevices;
class tMicDetectSink;

// Counted initialisation and start, shared by the voice and video sides.
class tEngineModule {
 public:
  explicit tEngineModule(VoiceVideoEngine* engine) : m_engine(engine) {}
  virtual ~tEngineModule() = default;
  virtual bool IsStarted();
  virtual HX_RESULT Start();
  virtual void Stop();
  // The hooks run with m_lock held. OnExit and OnStop also run after their counterpart has failed,
  // so an override must accept a partly built state.
  virtual HX_RESULT OnInit() { return HX_OK; }
  virtual void OnExit() {}
  virtual HX_RESULT OnStart() { return HX_OK; }
  virtual void OnStop() {}

  HX_RESULT Init();
  void Exit();
  uint32_t GetInitCount();
  uint32_t GetStartCount();

  // Copying is ruled out: a copy would share the counted resources, and the detection sink points
  // at this object's own lock.
  tEngineModule(const tEngineModule&) = delete;
  tEngineModule& operator=(const tEngineModule&) = delete;

 protected:
  // Must be re-entrant: Start calls Stop while holding it, and an application callback run under
  // it may call back into the engine.
  tCriticalSection m_lock;
  // Not owned; this class never deletes it.
  VoiceVideoEngine* m_engine;
  uint32_t InitCount = 0;
  uint32_t StartCount = 0;
};

// The echo canceller's masked settings.
struct tsWexlanaSettings {
  // Sent along with the values: start-up uses 0x403, SetWexlanaParams 0x6EF, which includes the
  // start-up bits.
  uint32_t mask;
  uint8_t Enabled;
  // Mode and EchoPath are kept in internal form and converted on the way to and from the C
  // interface.
  uint32_t Mode;
  uint32_t EchoPath;
  uint8_t AutoMode;
  // Neither start-up nor SetWexlanaParams assigns it, so it stays at the 0 of the cleared record.
  uint16_t Threshold;
  uint32_t AecFreq;
  uint8_t NLP, NoiseSupp, CNG, GainControl;
};

class tVoiceEngine : public tEngineModule {
 public:
  explicit tVoiceEngine(VoiceVideoEngine* engine);
  ~tVoiceEngine() override;

  HX_RESULT OnInit() override;
  void OnExit() override;
  HX_RESULT OnStart() override;
  void OnStop() override;

  HX_RESULT GetWexlanaParams(_HXVoice_tWexlanaParams* out);
  HX_RESULT SetWexlanaParams(const _HXVoice_tWexlanaParams* in);
  HX_RESULT EnumAudioInterfaces(uint32_t* count, uint32_t* types, uint32_t first);
  HX_RESULT GetAudioInterfaceType(uint32_t* type);
  HX_RESULT SetAudioInterfaceType(uint32_t type);
  HX_RESULT EnumInputDevices(uint32_t index, char* buffer, uint32_t size, uint32_t* length);
  HX_RESULT EnumOutputDevices(uint32_t index, char* buffer, uint32_t size, uint32_t* length);
  HX_RESULT GetInputDevice(char* buffer, uint32_t size, uint32_t* length);
  HX_RESULT GetOutputDevice(char* buffer, uint32_t size, uint32_t* length);
  HX_RESULT GetDefaultInputDevice(char* buffer, uint32_t size, uint32_t* length);
  HX_RESULT GetDefaultOutputDevice(char* buffer, uint32_t size, uint32_t* length);
  HX_RESULT SetInputDevice(const char* name);
  HX_RESULT SetOutputDevice(const char* name);
  HX_RESULT GetAudioParams(_HXVoice_tAudioParams* params);
  HX_RESULT SetAudioParams(_HXVoice_tAudioParams* params);
  HX_RESULT GetAudioState(_HXVoice_tAudioState* state);
  HX_RESULT GetMicLevel(int16_t* level);
  HX_RESULT GetSpeakerLevel(int16_t* level);
  HX_RESULT GetDeviceCaps(uint32_t* caps);
  HX_RESULT GetAdvControlCount(uint32_t direction, uint32_t* count);
  HX_RESULT GetAdvControlName(uint32_t direction, uint32_t index, char* buffer, uint32_t size);
  HX_RESULT GetAdvControlValue(uint32_t direction, uint32_t index, int32_t* value);
  HX_RESULT SetAdvControlValue(uint32_t direction, uint32_t index, int32_t value);
  HX_RESULT StartMicAutoDetect(const _HXVoice_tMicAutoDetectCallbacks* callbacks);
  HX_RESULT StopMicAutoDetect();
  HX_RESULT IsMicAutoDetectRunning(uint8_t* running);
  HX_RESULT GetMicAutoDetectResult(_HXVoice_tMicAutoDetectResult* result);
  HX_RESULT GetMicAutoDetectChannel(uint32_t index, uint32_t* channel, uint8_t* selected);
  HX_RESULT SetVoiceChanger(const int32_t values[6]);
  HX_RESULT GetVoiceChanger(int32_t values[6]);
  HX_RESULT SetLogLevel(uint32_t level);
  HX_RESULT SetSampleTrace(bool on);
  HX_RESULT GetCodecsCount(uint32_t* count);
  HX_RESULT GetCodecParams(uint32_t index, _HXVoice_tCodecParams* out);
  HX_RESULT GetCodecParamsByType(uint32_t codecType, _HXVoice_tCodecParams* out);
  static HX_RESULT GetCodecTypeByName(const char* name, uint32_t* type);
  HX_RESULT EnumCodecBitrates(uint32_t index, uint32_t* count, uint32_t* rates, uint32_t first);
  HX_RESULT UpdateActiveChannels(bool raise);
  HX_RESULT GetVoipMetricFigures(uint32_t* inputLatency, uint32_t* outputLatency, uint32_t* addedDelay);
  HX_RESULT GetRenderLevels(float* first, float* second);
  HX_RESULT GetEchoFigures(float* first, float* second);
  static uint32_t GetPlayoutDelay() { return 40; }

  // Audio thread hook points 1..5; null without an audio thread or id.
  tAudioHookPoint* GetHookPoint(uint32_t id);
  bool HasAudioThread();
  // This and the getters below take no lock. OnExit destroys the thread and mixer, so hold
  // GetLock() while using either pointer.
  tAudioThread* GetAudioThread() { return m_thread; }
  tExtendedIOImpl* GetMixer() { return m_mixer.get(); }
  tRecordSoundHost* GetRecorders() { return Recorders.get(); }
  tCriticalSection& GetLock() { return m_lock; }

 private:
  HX_RESULT FillCodecParams(uint32_t codecType, _HXVoice_tCodecParams* out);

  // Stops a detection run; its reports still arrive while this waits.
  void StopDetection();

  // Made with the engine object and kept across Init and Exit, so the detection thread never
  // outlives it.
  std::unique_ptr<tMicDetectSink> MicDetectSink;
  // Owned although it is a raw pointer: OnInit creates it and OnExit deletes it. Null means not
  // initialised, which is what the requests test.
  tAudioThread* m_thread = nullptr;
  // Views of the audio thread, set while it exists.
  tiAudioControl* DuplexControl = nullptr;
  tiAudioDevices* DeviceControl = nullptr;
  tMicAutoDetect* MicAutoDetect = nullptr;
  // Declared before the mixer because the mixer is built with a pointer to it; members are
  // destroyed in reverse order, so the mixer goes first, as in OnExit.
  std::unique_ptr<tAudioThreadMixerHost> m_host;
  std::unique_ptr<tExtendedIOImpl> m_mixer;
  // Hands the settings to the audio thread's canceller.
  void SetWexlanaSettings(const tsWexlanaSettings& s);
  bool m_duplex = false;  // the canceller's control
  // The last accepted settings; GetWexlanaParams answers from here, and OnInit resets them to the
  // start-up values.
  tsWexlanaSettings m_wexlana = {};
  // Separate from StartCount: it only decides the added delay in the metrics and neither starts
  // nor stops the audio thread.
  uint32_t ActiveChannelCount = 0;
  bool m_sampleTrace = false;
  std::unique_ptr<tRecordSoundHost> Recorders;
};
