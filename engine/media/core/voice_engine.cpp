/*
 * Runs the engine's voice side on top of one audio thread. Counted Init and Start calls bring that
 * thread up and down. Device, level and canceller requests take m_lock, check that the thread or
 * one of its views exists, then call the view and turn its answer into an HX_RESULT. Canceller
 * settings are read back from a cached copy, and codec requests go to the codec table, so those
 * need no audio thread. Microphone detection reports from a thread of its own through
 * tMicDetectSink under the same lock, which is why stopping it follows a strict order.
 */
#include "engine/media/core/voice_engine.h"

#include <stddef.h>
#include <string.h>

#include <algorithm>
#include <atomic>

#include "engine/base/sample_rate.h"
#include "engine/media/audio/mixer/extended_io.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/audio/thread/audio_views.h"
#include "engine/media/audio/thread/mic_auto_detect.h"
#include "engine/media/core/conversions.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/sound/sound_objects.h"
#include "engine/media/core/voice_video_engine.h"
#include "engine/media/voice/table/audio_codec_table.h"
#include "platform/coreaudio/default_audio_hardware.h"

// The audio parameter and state requests cast the caller's record to the audio thread's type
// instead of copying fields, so both declarations must keep one layout. The checks cover the sizes
// and two offsets only; a field swapped elsewhere would still compile.
static_assert(sizeof(_HXVoice_tAudioParams) == sizeof(tsAudioParams), "audio parameter records agree");
static_assert(offsetof(_HXVoice_tAudioParams, micBoost) == offsetof(tsAudioParams, micBoost), "");
static_assert(offsetof(_HXVoice_tAudioParams, captureDisabled) == offsetof(tsAudioParams, captureDisabled), "");
static_assert(sizeof(_HXVoice_tAudioState) == sizeof(tsAudioState), "audio state records agree");

// ---- tEngineModule ------------------------------------------------------

bool tEngineModule::IsStarted() {
  tAutoLock hold(m_lock);
  return StartCount != 0;
}

HX_RESULT tEngineModule::Start() {
  tAutoLock hold(m_lock);
  // Only the step from 0 to 1 reaches OnStart; later calls just add to the count and each needs
  // its own Stop.
  if (++StartCount == 1) {
    HX_RESULT code = OnStart();
    if (code != HX_OK) {
      // Stop takes m_lock again on this thread, so the lock has to be re-entrant. It brings the
      // count back to 0 and runs OnStop, which must therefore cope with an OnStart that failed.
      Stop();
      return code;
    }
  }
  return HX_OK;
}

void tEngineModule::Stop() {
  tAutoLock hold(m_lock);
  // A surplus Stop is ignored; without this test the unsigned count would wrap and the module
  // would look started.
  if (StartCount == 0) return;
  if (--StartCount == 0) {
    OnStop();
    StartCount = 0;
  }
}

HX_RESULT tEngineModule::Init() {
  tAutoLock hold(m_lock);
  if (++InitCount == 1) {
    HX_RESULT code = OnInit();
    if (code != HX_OK) {
      // A failed first Init takes its count back and runs OnExit, so OnExit has to accept a
      // half-built state and the next Init tries from scratch.
      if (--InitCount == 0) OnExit();
      return code;
    }
  }
  return HX_OK;
}

void tEngineModule::Exit() {
  tAutoLock hold(m_lock);
  // Extra Exit calls do nothing. The start count is not looked at here: the last Exit tears down
  // even when some Start has not been matched by a Stop.
  if (InitCount == 0) return;
  if (--InitCount == 0) OnExit();
}

uint32_t tEngineModule::GetInitCount() {
  tAutoLock hold(m_lock);
  return InitCount;
}

uint32_t tEngineModule::GetStartCount() {
  tAutoLock hold(m_lock);
  return StartCount;
}

// ---- tVoiceEngine -------------------------------------------------------

namespace {

// Copies at most size bytes and adds the terminator only when there is room. With size 4, "Mic"
// arrives terminated with length 3, while "Mic10" arrives as the four bytes "Mic1" with length 4
// and no terminator, so the length is what counts. A null buffer leaves the length untouched.
void CopyName(const char* name, char* buffer, uint32_t size, uint32_t* length) {
  if (!buffer) return;
  size_t n = strlen(name);
  if (n > size) n = size;
  memcpy(buffer, name, n);
  if (n < size) buffer[n] = 0;
  if (length) *length = uint32_t(strnlen(buffer, size));
}

}  // namespace

// Hands the detection's reports to the application's callbacks under the
// voice engine's lock. Whoever waits for the detection thread holds that
// lock, so while a stop is under way a report goes out without it instead of
// waiting for a lock that is held until the thread ends.
class tMicDetectSink : public tiMicAutoDetectSink {
 public:
  explicit tMicDetectSink(tCriticalSection* lock) : m_lock(lock) {}
  // Plain assignment without a lock of its own: call it with the voice engine's lock held and no
  // detection running, as StartMicAutoDetect does.
  void SetCallbacks(const _HXVoice_tMicAutoDetectCallbacks& callbacks) { m_callbacks = callbacks; }
  void SetStopping(bool on) { m_stopping.store(on); }

  void OnProgress(int32_t value) override {
    // The value is narrowed to 16 bits for the callback, and a callback left null is skipped.
    Deliver([this, value] {
      if (m_callbacks.OnLevel) m_callbacks.OnLevel(m_callbacks.user, int16_t(value));
    });
  }
  void OnUnused() override {
    Deliver([this] {
      if (m_callbacks.OnState) m_callbacks.OnState(m_callbacks.user, 1);
    });
  }
  void OnComplete() override {
    Deliver([this] {
      if (m_callbacks.OnState) m_callbacks.OnState(m_callbacks.user, 0);
    });
  }

 private:
  template <class F>
  void Deliver(F call) {
    // Polls instead of blocking on the lock. The holder may begin a stop after this thread has
    // started to wait, and a blocked thread could not notice m_stopping and would never end.
    for (;;) {
      if (m_lock->TryLock()) {
        // The callback runs with the lock held, so a slow one holds up the engine's other voice
        // requests.
        call();
        m_lock->Unlock();
        return;
      }
      if (m_stopping.load()) {
        // The stopping thread holds the lock and waits for this one, so the callbacks cannot be
        // replaced during the call.
        call();
        return;
      }
      Thread_Sleep(1);
    }
  }

  tCriticalSection* m_lock;
  std::atomic<bool> m_stopping{false};
  _HXVoice_tMicAutoDetectCallbacks m_callbacks = {nullptr, nullptr, nullptr};
};

// The sink keeps a pointer to m_lock, which belongs to the base class and so already exists here.
// The recorder host is made once per engine object, not once per Init.
tVoiceEngine::tVoiceEngine(VoiceVideoEngine* engine)
    : tEngineModule(engine), MicDetectSink(new tMicDetectSink(&m_lock)), Recorders(new tRecordSoundHost(engine)) {}

tVoiceEngine::~tVoiceEngine() {
  {
    // Tears down whatever the number of Init calls still open. It has to happen in this
    // destructor: by the time the base destructor runs, a virtual OnExit would no longer reach
    // this class.
    tAutoLock hold(m_lock);
    if (InitCount) {
      InitCount = 0;
      OnExit();
    }
  }
  // The recorder host goes with the lock released, after OnExit has stopped its recorders and
  // while the other members still exist.
  Recorders.reset();
}

// Builds from the bottom up: audio thread, mixer host, mixer, then the views and the canceller's
// settings. Init calls it with m_lock held.
HX_RESULT tVoiceEngine::OnInit() {
  if (m_thread) OnExit();
  // Devices: ALSA, or the virtual ones the environment asks for, unless the
  // application installed its own back-end.
  AudioHardware_InstallDefault();
  tNotificationControl* nc = m_engine->GetNotifications();
  m_thread = CreateAudioThread(m_engine->GetClock(), nc, nc);
  // Nothing else has been built yet; Init answers this failure by calling OnExit, which skips the
  // missing thread.
  if (!m_thread) return HX_E_FAIL;
  m_thread->SetLogLevel(int(m_engine->GetContext()->logLevel.load()));
  m_host.reset(new tAudioThreadMixerHost(m_thread, nc));
  m_mixer.reset(new tExtendedIOImpl(m_engine->GetLog(), m_host.get()));
  // The thread gets a bare pointer while m_mixer keeps ownership, so OnExit has to take the mixer
  // away from the thread before destroying it.
  m_thread->SetRenderMixer(m_mixer.get());
  m_duplex = true;
  tSpeechEnh* views = m_thread->GetSpeechEnh();
  // The three views come from the thread and are never deleted here; OnExit only clears the
  // pointers.
  DuplexControl = views->GetControlInterface();
  DeviceControl = views->GetDeviceInterface();
  MicAutoDetect = views->GetMicAutoDetect();
  // Start-up canceller settings.
  m_wexlana = {};
  m_wexlana.mask = 0x403;
  m_wexlana.Enabled = 1;
  m_wexlana.Mode = 1;
  m_wexlana.EchoPath = 128;
  m_wexlana.AecFreq = 4;
  m_wexlana.GainControl = 1;
  // Needs both m_thread and DuplexControl, so it comes after the views are fetched.
  SetWexlanaSettings(m_wexlana);
  return HX_OK;
}

// Translates the cached settings into the audio thread's record. The record starts zeroed, so a
// field that is not assigned here goes over as 0. It does not touch m_wexlana; callers store the
// settings themselves.
void tVoiceEngine::SetWexlanaSettings(const tsWexlanaSettings& s) {
  if (!m_thread) return;
  tsWexlanaParams p{};
  p.mask = int32_t(s.mask);
  p.enabled = s.Enabled;
  p.mode = int32_t(s.Mode);
  p.echoPath = int32_t(s.EchoPath);
  p.autoMode = s.AutoMode;
  p.neVadThreshold = int16_t(s.Threshold);
  p.aecFreq = int32_t(s.AecFreq);
  p.nlp = s.NLP;
  p.noiseSuppression = s.NoiseSupp;
  p.comfortNoise = s.CNG;
  p.gainControl = s.GainControl;
  DuplexControl->SetWexlanaParams(&p);
}

// Undoes OnInit from the top down. Each step accepts an object that is already gone, so it can
// follow a failed OnInit or run twice.
void tVoiceEngine::OnExit() {
  // The detection thread ends before its audio thread goes.
  StopDetection();
  MicAutoDetect = nullptr;
  DuplexControl = nullptr;
  DeviceControl = nullptr;
  // The recorders stop while the mixer and the audio thread still exist.
  if (Recorders) Recorders->StopAll();
  m_duplex = false;
  if (m_thread) {
    // Every device user goes, the mixer's too: the thread ends before its
    // mixer is taken away.
    m_thread->Stop();
    m_thread->Cleanup();
    m_thread->SetRenderMixer(nullptr);
  }
  // The mixer goes first: its cleanup still takes the audio thread's locks.
  m_mixer.reset();
  m_host.reset();
  delete m_thread;
  m_thread = nullptr;
}

HX_RESULT tVoiceEngine::OnStart() {
  // A Start before Init fails here, and the base class then takes the start count back to 0.
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  return DuplexControl->Start() == 0 ? HX_OK : HX_E_FAIL;
}

void tVoiceEngine::OnStop() {
  // Also reached after a failed OnStart, where there may be no thread and DuplexControl is null.
  if (m_thread) DuplexControl->Stop();
}

bool tVoiceEngine::HasAudioThread() {
  tAutoLock hold(m_lock);
  return m_thread != nullptr;
}

tAudioHookPoint* tVoiceEngine::GetHookPoint(uint32_t id) {
  tAutoLock hold(m_lock);
  if (!m_thread || id < 1 || id > 5) return nullptr;
  return m_thread->GetHookPoint(int(id));
}

// Answers from the cached settings, not from the audio thread. Fields are written as they are
// converted, so after HX_E_BAD_VALUE the record may be partly filled.
HX_RESULT tVoiceEngine::GetWexlanaParams(_HXVoice_tWexlanaParams* out) {
  tAutoLock hold(m_lock);
  if (!m_duplex) return HX_E_NOT_INITIALIZED;
  const tsWexlanaSettings& s = m_wexlana;
  out->Enabled = s.Enabled;
  if (s.Enabled) {
    uint32_t mode;
    if (!AecMode_ToApi(s.Mode, &mode)) return HX_E_BAD_VALUE;
    out->Mode = int32_t(mode);
  } else {
    // A disabled canceller is reported as mode 3 whatever mode is stored; the stored mode itself
    // is kept.
    out->Mode = 3;
  }
  uint32_t path;
  if (!EchoPath_ToApi(s.EchoPath, &path)) return HX_E_BAD_VALUE;
  out->EchoPath = int32_t(path);
  if (s.AecFreq < 1 || s.AecFreq > 13) return HX_E_BAD_VALUE;
  out->AecFreq = s.AecFreq;
  out->AutoMode = s.AutoMode;
  out->NLP = s.NLP;
  out->CNG = s.CNG;
  out->NoiseSupp = s.NoiseSupp;
  out->GainControl = s.GainControl;
  return HX_OK;
}

HX_RESULT tVoiceEngine::SetWexlanaParams(const _HXVoice_tWexlanaParams* in) {
  tAutoLock hold(m_lock);
  if (!m_duplex) return HX_E_NOT_INITIALIZED;
  uint32_t currentMode;
  // Modes from 16 up cannot be newly chosen, only written back: 16 passes if the stored mode
  // already converts to 16 and is refused otherwise. The order of the tests matters, since
  // currentMode has a value only once AecMode_ToApi has succeeded.
  if (in->Enabled && AecMode_ToApi(m_wexlana.Mode, &currentMode) && in->Mode >= 16 &&
      uint32_t(in->Mode) != currentMode)
    return HX_E_BAD_VALUE;
  // Changes go into a copy, so a refused value leaves both the cache and the audio thread as they
  // were. Threshold has no counterpart taken from the request and carries over.
  tsWexlanaSettings s = m_wexlana;
  s.mask = 0x6EF;
  s.Enabled = in->Enabled;
  // The mode must convert even when the request disables the canceller.
  if (!AecMode_FromApi(uint32_t(in->Mode), &s.Mode)) return HX_E_BAD_VALUE;
  if (!EchoPath_FromApi(uint32_t(in->EchoPath), &s.EchoPath)) return HX_E_BAD_VALUE;
  if (in->AecFreq < 1 || in->AecFreq > 13) return HX_E_BAD_VALUE;
  s.AecFreq = 4;
  s.AutoMode = in->AutoMode;
  s.NLP = in->NLP;
  s.CNG = in->CNG;
  s.NoiseSupp = in->NoiseSupp;
  s.GainControl = in->GainControl;
  m_wexlana = s;
  SetWexlanaSettings(s);
  return HX_OK;
}

// With no array or a count of 0 it answers the total. Otherwise count is the capacity on entry and
// the number written on return: a capacity of 4 from first 0 gives 1, and first 1 gives 0, still
// with HX_OK.
HX_RESULT tVoiceEngine::EnumAudioInterfaces(uint32_t* count, uint32_t* types, uint32_t first) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  static const uint32_t kInternal[] = {7};  // the device layer's single interface
  const uint32_t n = 1;
  if (!types || *count == 0) {
    *count = n;
    return HX_OK;
  }
  if (first >= n) {
    *count = 0;
    return HX_OK;
  }
  // The subtraction cannot wrap, because first >= n has already returned.
  uint32_t m = n - first < *count ? n - first : *count;
  *count = 0;
  // The count grows only after an entry has been converted, so on HX_E_BAD_VALUE it tells how many
  // entries are valid.
  for (uint32_t i = 0; i < m; ++i) {
    if (!AudioInterfaceType_ToApi(kInternal[first + i], &types[i])) return HX_E_BAD_VALUE;
    *count = i + 1;
  }
  return HX_OK;
}

HX_RESULT tVoiceEngine::GetAudioInterfaceType(uint32_t* type) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  int internal = 0;
  // This call answers nonzero for success, whereas the setter below answers 0. The device and
  // control views mix both conventions, so check each call before changing its test.
  if (!DeviceControl->GetAudioInterfaceType(&internal)) return HX_E_FAIL;
  return AudioInterfaceType_ToApi(uint32_t(internal), type) ? HX_OK : HX_E_BAD_VALUE;
}

HX_RESULT tVoiceEngine::SetAudioInterfaceType(uint32_t type) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  uint32_t internal;
  if (!AudioInterfaceType_FromApi(type, &internal)) return HX_E_BAD_VALUE;
  return DeviceControl->SetAudioInterfaceType(int(internal)) == 0 ? HX_OK : HX_E_FAIL;
}

HX_RESULT tVoiceEngine::EnumInputDevices(uint32_t index, char* buffer, uint32_t size, uint32_t* length) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  char names[1][256];
  // Asks for a single name starting at index; fewer than one back means the index is past the last
  // device, so a caller can count up from 0 until HX_E_FAIL.
  if (DeviceControl->EnumInputDeviceNames(1, names, int(index)) < 1) return HX_E_FAIL;
  CopyName(names[0], buffer, size, length);
  return HX_OK;
}

HX_RESULT tVoiceEngine::EnumOutputDevices(uint32_t index, char* buffer, uint32_t size, uint32_t* length) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  char names[1][256];
  if (DeviceControl->EnumOutputDeviceNames(1, names, int(index)) < 1) return HX_E_FAIL;
  CopyName(names[0], buffer, size, length);
  return HX_OK;
}

HX_RESULT tVoiceEngine::GetInputDevice(char* buffer, uint32_t size, uint32_t* length) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  const char* name = DeviceControl->GetCaptureDeviceName();
  // With no device chosen, the default device's name is given, so a caller cannot tell from the
  // answer whether that device was picked explicitly.
  if (!name || !*name) name = DeviceControl->GetDefaultCaptureDeviceName();
  if (!name) return HX_E_FAIL;
  CopyName(name, buffer, size, length);
  return HX_OK;
}

HX_RESULT tVoiceEngine::GetOutputDevice(char* buffer, uint32_t size, uint32_t* length) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  const char* name = DeviceControl->GetRenderDeviceName();
  if (!name || !*name) name = DeviceControl->GetDefaultRenderDeviceName();
  if (!name) return HX_E_FAIL;
  CopyName(name, buffer, size, length);
  return HX_OK;
}

HX_RESULT tVoiceEngine::GetDefaultInputDevice(char* buffer, uint32_t size, uint32_t* length) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  // Ignores any chosen device, unlike GetInputDevice.
  const char* name = DeviceControl->GetDefaultCaptureDeviceName();
  if (!name) return HX_E_FAIL;
  CopyName(name, buffer, size, length);
  return HX_OK;
}

HX_RESULT tVoiceEngine::GetDefaultOutputDevice(char* buffer, uint32_t size, uint32_t* length) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  const char* name = DeviceControl->GetDefaultRenderDeviceName();
  if (!name) return HX_E_FAIL;
  CopyName(name, buffer, size, length);
  return HX_OK;
}

HX_RESULT tVoiceEngine::SetInputDevice(const char* name) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  return DeviceControl->SetCaptureDeviceName(name) ? HX_OK : HX_E_FAIL;
}

HX_RESULT tVoiceEngine::SetOutputDevice(const char* name) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  return DeviceControl->SetRenderDeviceName(name) ? HX_OK : HX_E_FAIL;
}

HX_RESULT tVoiceEngine::GetAudioParams(_HXVoice_tAudioParams* params) {
  tAutoLock hold(m_lock);
  // The three audio parameter and state requests report a missing thread as HX_E_NOT_ALLOWED, not
  // as HX_E_NOT_INITIALIZED like their neighbours.
  if (!m_thread) return HX_E_NOT_ALLOWED;
  // The view's own return code is passed on unchanged; the cast relies on the layout checks at the
  // top.
  return HX_RESULT(DuplexControl->GetAudioParams(reinterpret_cast<tsAudioParams*>(params)));
}

HX_RESULT tVoiceEngine::SetAudioParams(_HXVoice_tAudioParams* params) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_ALLOWED;
  return HX_RESULT(DuplexControl->SetAudioParams(reinterpret_cast<tsAudioParams*>(params)));
}

HX_RESULT tVoiceEngine::GetAudioState(_HXVoice_tAudioState* state) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_ALLOWED;
  return HX_RESULT(DuplexControl->GetAudioState(reinterpret_cast<tsAudioState*>(state)));
}

// The canceller's peak trackers, 0..32767; 0 while the device is stopped.
HX_RESULT tVoiceEngine::GetMicLevel(int16_t* level) {
  // The level is limited while still unsigned: 40000 becomes 32767, where a bare cast to int16_t
  // would give -25536.
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  *level = int16_t(std::min<uint16_t>(DeviceControl->GetCaptureLevel(), 32767));
  return HX_OK;
}

HX_RESULT tVoiceEngine::GetSpeakerLevel(int16_t* level) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  *level = int16_t(std::min<uint16_t>(DeviceControl->GetRenderLevel(), 32767));
  return HX_OK;
}

HX_RESULT tVoiceEngine::GetDeviceCaps(uint32_t* caps) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  return DeviceControl->GetDeviceCapabilities(caps) == 0 ? HX_OK : HX_E_FAIL;
}

HX_RESULT tVoiceEngine::GetAdvControlCount(uint32_t direction, uint32_t* count) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  uint32_t checked;
  if (!ControlDirection_Check(direction, &checked)) return HX_E_BAD_VALUE;
  *count = 0;  // the device layer has no advanced controls
  return HX_OK;
}

// With a count of 0 no index can be valid, so this and the two value requests below fail for
// either direction. The direction is still checked first, which keeps a bad argument
// (HX_E_BAD_VALUE) apart from a missing control (HX_E_FAIL).
HX_RESULT tVoiceEngine::GetAdvControlName(uint32_t direction, uint32_t, char*, uint32_t) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  uint32_t checked;
  if (!ControlDirection_Check(direction, &checked)) return HX_E_BAD_VALUE;
  return HX_E_FAIL;
}

HX_RESULT tVoiceEngine::GetAdvControlValue(uint32_t direction, uint32_t, int32_t*) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  uint32_t checked;
  if (!ControlDirection_Check(direction, &checked)) return HX_E_BAD_VALUE;
  return HX_E_FAIL;
}

HX_RESULT tVoiceEngine::SetAdvControlValue(uint32_t direction, uint32_t, int32_t) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  uint32_t checked;
  if (!ControlDirection_Check(direction, &checked)) return HX_E_BAD_VALUE;
  return HX_E_FAIL;
}

// Call with m_lock held. The flag goes up before the wait, so that a report in Deliver goes out
// without the lock; otherwise the two threads would wait for each other. It comes down afterwards
// so that the next run's reports take the lock again.
void tVoiceEngine::StopDetection() {
  if (!MicAutoDetect) return;
  MicDetectSink->SetStopping(true);
  MicAutoDetect->Stop();
  MicDetectSink->SetStopping(false);
}

HX_RESULT tVoiceEngine::StartMicAutoDetect(const _HXVoice_tMicAutoDetectCallbacks* callbacks) {
  tAutoLock hold(m_lock);
  if (!MicAutoDetect) return HX_E_NOT_INITIALIZED;
  // An earlier run ends before its callbacks are replaced.
  StopDetection();
  if (callbacks) MicDetectSink->SetCallbacks(*callbacks);
  // Without callbacks the detection runs with no sink, and its outcome is available only through
  // the result requests.
  return MicAutoDetect->Start(callbacks ? MicDetectSink.get() : nullptr) ? HX_OK : HX_E_FAIL;
}

HX_RESULT tVoiceEngine::StopMicAutoDetect() {
  tAutoLock hold(m_lock);
  if (!MicAutoDetect) return HX_E_NOT_INITIALIZED;
  StopDetection();
  return HX_OK;
}

HX_RESULT tVoiceEngine::IsMicAutoDetectRunning(uint8_t* running) {
  tAutoLock hold(m_lock);
  if (!MicAutoDetect) return HX_E_NOT_INITIALIZED;
  *running = MicAutoDetect->IsRunning() ? 1 : 0;
  return HX_OK;
}

// The results belong to the detection thread until it has finished.
HX_RESULT tVoiceEngine::GetMicAutoDetectResult(_HXVoice_tMicAutoDetectResult* result) {
  tAutoLock hold(m_lock);
  if (!MicAutoDetect) return HX_E_NOT_INITIALIZED;
  if (MicAutoDetect->IsRunning()) return HX_E_FAIL;
  const char* name = MicAutoDetect->GetSelectedDeviceName();
  // Clearing the whole field and copying at most one byte less than its size keeps the name
  // terminated; no selected device gives an empty name. The name is already written when the state
  // check below fails.
  memset(result->device, 0, sizeof(result->device));
  if (name) strncpy(result->device, name, sizeof(result->device) - 1);
  const int state = MicAutoDetect->GetSelectedLine();
  if (state < 0 || state > 2) return HX_E_BAD_VALUE;
  result->state = state;
  return HX_OK;
}

HX_RESULT tVoiceEngine::GetMicAutoDetectChannel(uint32_t index, uint32_t* channel, uint8_t* selected) {
  tAutoLock hold(m_lock);
  if (!MicAutoDetect) return HX_E_NOT_INITIALIZED;
  if (MicAutoDetect->IsRunning()) return HX_E_FAIL;
  // A call without a buffer only asks for the number of entries.
  const int count = MicAutoDetect->GetChannelStates(nullptr, 0, 0);
  if (count <= 0 || index >= uint32_t(count)) return HX_E_FAIL;
  int32_t entries[32][2] = {};
  MicAutoDetect->GetChannelStates(entries, count < 32 ? count : 32, 0);
  // Only the first 32 entries are fetched. With 40 channels, index 35 passes the count test above
  // but has no entry here, so it fails before the array is read.
  if (index >= 32) return HX_E_FAIL;
  if (channel) *channel = uint32_t(entries[index][0]);
  if (selected) *selected = uint8_t(entries[index][1] != 0);
  return HX_OK;
}

// The audio thread's voice changer. values: mode, then pitch, formant,
// overall, fold and gain.
HX_RESULT tVoiceEngine::SetVoiceChanger(const int32_t* values) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  // Six values are read without a length check, so the caller's array must hold all six.
  return DuplexControl->SetVoiceChangerParams(values[0], values[1], values[2], values[3], values[4], values[5])
             ? HX_OK
             : HX_E_BAD_ARGUMENT;
}

HX_RESULT tVoiceEngine::GetVoiceChanger(int32_t* values) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  DuplexControl->GetVoiceChangerParams(&values[0], &values[1], &values[2], &values[3], &values[4], &values[5]);
  return HX_OK;
}

HX_RESULT tVoiceEngine::SetLogLevel(uint32_t level) {
  tAutoLock hold(m_lock);
  // Levels run from 0 to 3. The level goes to the audio thread alone: a new OnInit starts again
  // from the context's level.
  if (!m_thread || level > 3) return HX_E_FAIL;
  DuplexControl->SetLogLevel(int(level));
  return HX_OK;
}

HX_RESULT tVoiceEngine::SetSampleTrace(bool on) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_FAIL;
  m_sampleTrace = on;
  // Switching the trace off is done by handing over a null manager.
  return DuplexControl->SetSampleTrace(on ? m_engine->GetTraceManager() : nullptr) ? HX_OK : HX_E_FAIL;
}

HX_RESULT tVoiceEngine::GetCodecsCount(uint32_t* count) {
  // No thread check here or in the other codec requests: the table answers before Init too.
  tAutoLock hold(m_lock);
  *count = AudioCodec_ListTypes(nullptr, 0, 0);
  return HX_OK;
}

HX_RESULT tVoiceEngine::FillCodecParams(uint32_t codecType, _HXVoice_tCodecParams* out) {
  const tiAudioEncoderClass* cls = AudioCodec_GetEncoderClass(codecType);
  if (!cls) return HX_E_FAIL;
  // A temporary encoder is created just to read its sample rate code and the PCM size of one
  // frame, then released before the rest is filled in.
  tiAudioEncoder* encoder = cls->Create();
  if (!encoder) return HX_E_FAIL;
  uint32_t rate = encoder->GetSampleRateCode();
  uint32_t bytes = encoder->GetPcmSize(1);
  encoder->Release();
  // Starting values for whatever GetDefaultParams leaves alone.
  tsAudioCodecParams defaults = {20, 0, 0, 0, 0};
  cls->GetDefaultParams(&defaults);
  uint8_t payloads[8];
  uint32_t n = AudioCodec_GetPayloadTypes(codecType, payloads, 8);
  out->name = cls->GetName();
  // The first payload type listed for the codec is reported, or 0 when it has none.
  out->payloadType = n ? payloads[0] : 0;
  // The frame length is worked out from its PCM byte count at the encoder's rate, not taken from
  // the defaults.
  out->duration = SampleRate_BytesToTicks(SampleRate_FromIndex(rate), bytes, nullptr);
  out->bitrateIndex = defaults.bitrateIndex;
  out->fec = {0, 0, 0};
  out->options = CodecOptionBits_Convert(defaults.optionValues);
  out->optionMask = CodecOptionBits_Convert(defaults.optionMask) | 0x8;
  uint32_t code;
  if (!SampleRateCode_Check(rate, &code)) {
    // The name, payload type, duration and options are already filled in at this point, so the
    // record is partly valid despite the error.
    out->rateCode = 0;
    return HX_E_BAD_VALUE;
  }
  out->rateCode = code;
  out->dtx = (out->flags & 0x400) ? 1 : 0;
  return HX_OK;
}

HX_RESULT tVoiceEngine::GetCodecParams(uint32_t index, _HXVoice_tCodecParams* out) {
  tAutoLock hold(m_lock);
  uint32_t type;
  // The index is a position in the table's type list, not a codec type; anything but one type back
  // means it is past the end.
  if (AudioCodec_ListTypes(&type, 1, index) != 1) return HX_E_FAIL;
  return FillCodecParams(type, out);
}

HX_RESULT tVoiceEngine::GetCodecParamsByType(uint32_t codecType, _HXVoice_tCodecParams* out) {
  tAutoLock hold(m_lock);
  return FillCodecParams(codecType, out);
}

HX_RESULT tVoiceEngine::GetCodecTypeByName(const char* name, uint32_t* type) {
  return AudioCodec_FindTypeByName(name, type) ? HX_OK : HX_E_FAIL;
}

HX_RESULT tVoiceEngine::EnumCodecBitrates(uint32_t index, uint32_t* count, uint32_t* rates, uint32_t first) {
  tAutoLock hold(m_lock);
  uint32_t type;
  if (AudioCodec_ListTypes(&type, 1, index) != 1) return HX_E_FAIL;
  const tiAudioEncoderClass* cls = AudioCodec_GetEncoderClass(type);
  if (!cls) return HX_E_FAIL;
  *count = cls->GetBitrates(rates, rates ? *count : 0, first);
  return HX_OK;
}

// Keeps a count that GetVoipMetricFigures uses. Lowering it at 0 changes nothing and still answers
// HX_OK, since the unsigned count would otherwise wrap.
HX_RESULT tVoiceEngine::UpdateActiveChannels(bool raise) {
  tAutoLock hold(m_lock);
  if (!m_thread) return HX_E_NOT_INITIALIZED;
  if (raise)
    ++ActiveChannelCount;
  else if (ActiveChannelCount)
    --ActiveChannelCount;
  return HX_OK;
}

// The added delay is a flat 20 while any channel is active: three channels give 20, not 60. A
// latency the thread cannot supply is reported as 0 and does not fail the call.
HX_RESULT tVoiceEngine::GetVoipMetricFigures(uint32_t* inputLatency, uint32_t* outputLatency, uint32_t* addedDelay) {
  tAutoLock hold(m_lock);
  tAudioThread* thread = m_thread;
  if (!thread) return HX_E_NOT_INITIALIZED;
  *addedDelay = ActiveChannelCount ? 20 : 0;
  int32_t ms = 0;
  *inputLatency = thread->GetCaptureBufferedMs(&ms) ? uint32_t(ms) : 0;
  ms = 0;
  *outputLatency = thread->GetRenderBufferedMs(&ms) ? uint32_t(ms) : 0;
  return HX_OK;
}

// The audio thread keeps neither figure: the outputs stay as they were.
HX_RESULT tVoiceEngine::GetRenderLevels(float*, float*) { return HasAudioThread() ? HX_OK : HX_E_NOT_INITIALIZED; }
HX_RESULT tVoiceEngine::GetEchoFigures(float*, float*) { return HasAudioThread() ? HX_OK : HX_E_NOT_INITIALIZED; }
