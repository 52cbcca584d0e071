#include "engine/media/audio/thread/audio_views.h"

#include "engine/base/log/engine_log.h"
#include "engine/media/audio/device/core_audio_device_set.h"
#include "engine/media/audio/thread/audio_thread.h"

// Deletes the audio thread, and with it these views.
void tAudioThreadViews::Delete() {
  tAudioThread* thread = m_thread;
  delete thread;
}

const char* tAudioThreadViews::GetVersion() { return Info_GetVersionString(); }
tiAudioRenderMixer* tAudioThreadViews::GetMixer() { return m_thread->GetRenderMixer(); }

bool tAudioThreadViews::IsAudioInterfaceTypeSupported(int type) { return AudioInterface_IsSupported(type); }

int tAudioThreadViews::EnumAudioInterfaceTypes(int* types) {
  if (types) types[0] = tCoreAudioDeviceWrapper::kInterfaceType;
  return 1;
}

const char* tAudioThreadViews::GetAudioInterfaceTypeName(int type) { return AudioInterface_GetName(type); }

// The advanced controls come from the device set, without a lock.
int tAudioThreadViews::GetAdvControlCount(int kind) {
  tCoreAudioDeviceWrapper* d = m_thread->GetDeviceSet();
  return d ? d->GetAdvControlCount(kind) : 0;
}
int tAudioThreadViews::GetAdvControlName(int kind, int index, char* name) {
  tCoreAudioDeviceWrapper* d = m_thread->GetDeviceSet();
  return d ? d->GetAdvControlName(kind, index, name) : 0;
}
int tAudioThreadViews::GetAdvControlValue(int kind, int index, int* value) {
  tCoreAudioDeviceWrapper* d = m_thread->GetDeviceSet();
  return d ? d->GetAdvControlValue(kind, index, value) : 0;
}
int tAudioThreadViews::SetAdvControlValue(int kind, int index, int value) {
  tCoreAudioDeviceWrapper* d = m_thread->GetDeviceSet();
  return d ? d->SetAdvControlValue(kind, index, value) : 0;
}

tMicAutoDetect* tAudioThreadViews::GetMicAutoDetect() { return m_thread->GetMicAutoDetect(); }
tAudioHookPoint* tAudioThreadViews::GetHookPoint(int id) { return m_thread->GetHookPoint(id); }
const char* tAudioThreadViews::GetCaptureDeviceName() { return m_thread->GetCaptureDeviceName(); }
bool tAudioThreadViews::SetCaptureDeviceName(const char* name) { return m_thread->SetCaptureDeviceName(name); }
const char* tAudioThreadViews::GetRenderDeviceName() { return m_thread->GetRenderDeviceName(); }
bool tAudioThreadViews::SetRenderDeviceName(const char* name) { return m_thread->SetRenderDeviceName(name); }
int tAudioThreadViews::GetDeviceCapabilities(uint32_t* caps) { return m_thread->GetDeviceCapabilities(caps); }
uint16_t tAudioThreadViews::GetCaptureLevel() { return m_thread->GetCaptureLevel(); }
uint16_t tAudioThreadViews::GetRenderLevel() { return m_thread->GetRenderLevel(); }
uint16_t tAudioThreadViews::GetMicGain() { return m_thread->GetMicGain(); }
bool tAudioThreadViews::SetMicGain(uint16_t gain) { return m_thread->SetMicGain(gain); }
uint16_t tAudioThreadViews::GetSpeakerGain() { return m_thread->GetSpeakerGain(); }
bool tAudioThreadViews::SetSpeakerGain(uint16_t gain) { return m_thread->SetSpeakerGain(gain); }
float tAudioThreadViews::GetEchoReturnLevel() { return m_thread->GetEchoReturnLevel(); }
bool tAudioThreadViews::GetPlaybackLevels(float* speech, float* noise) {
  return m_thread->GetPlaybackLevels(speech, noise);
}
bool tAudioThreadViews::GetEchoLevels(float* echoReturn, float* reference) {
  return m_thread->GetEchoLevels(echoReturn, reference);
}
int tAudioThreadViews::EnumInputDeviceNames(int max, char (*names)[256], int skip) {
  return m_thread->EnumInputDeviceNames(max, names, skip);
}
int tAudioThreadViews::EnumOutputDeviceNames(int max, char (*names)[256], int skip) {
  return m_thread->EnumOutputDeviceNames(max, names, skip);
}
bool tAudioThreadViews::GetSpeakerMute() { return m_thread->GetSpeakerMute(); }
bool tAudioThreadViews::SetSpeakerMute(bool mute) { return m_thread->SetSpeakerMute(mute); }
bool tAudioThreadViews::GetAudioInterfaceType(int* type) { return m_thread->GetAudioInterfaceType(type); }
int tAudioThreadViews::SetAudioInterfaceType(int type) { return m_thread->SetAudioInterfaceType(type); }
int tAudioThreadViews::GetRecordingLine() { return m_thread->GetRecordingLine(); }
void tAudioThreadViews::SetRecordingLine(int line) { m_thread->SetRecordingLine(line); }
bool tAudioThreadViews::GetReservedDeviceValue(int value) { return m_thread->GetReservedDeviceValue(value); }
bool tAudioThreadViews::SetReservedDeviceValue(int value) { return m_thread->SetReservedDeviceValue(value); }
const char* tAudioThreadViews::GetDefaultCaptureDeviceName() { return m_thread->GetDefaultCaptureDeviceName(); }
const char* tAudioThreadViews::GetDefaultRenderDeviceName() { return m_thread->GetDefaultRenderDeviceName(); }
void tAudioThreadViews::GetMicBoost(bool* on, bool* off) { m_thread->GetMicBoost(on, off); }
bool tAudioThreadViews::SetMicBoost(bool on, bool off) { return m_thread->SetMicBoost(on, off); }
bool tAudioThreadViews::GetCaptureBufferedMs(int32_t* ms) { return m_thread->GetCaptureBufferedMs(ms); }
bool tAudioThreadViews::GetRenderBufferedMs(int32_t* ms) { return m_thread->GetRenderBufferedMs(ms); }
bool tAudioThreadViews::SetWexlanaParams(const tsWexlanaParams* params) { return m_thread->SetWexlanaParams(params); }
bool tAudioThreadViews::GetWexlanaParams(tsWexlanaParams* params) { return m_thread->GetWexlanaParams(params); }
int tAudioThreadViews::Start() { return m_thread->Start(); }
bool tAudioThreadViews::Stop() { return m_thread->Stop(); }
bool tAudioThreadViews::IsThreadRunning() { return m_thread->IsThreadRunning(); }
void tAudioThreadViews::RunGainControl(bool run) { m_thread->RunGainControl(run); }
bool tAudioThreadViews::IsGainControlRunning() { return m_thread->IsGainControlRunning(); }
void tAudioThreadViews::SetLogLevel(int level) { m_thread->SetLogLevel(level); }
bool tAudioThreadViews::SetSampleTrace(tTraceFileManager* manager) { return m_thread->SetSampleTrace(manager); }
bool tAudioThreadViews::SetVoiceChangerParams(int32_t mode, int32_t pitch, int32_t formant, int32_t overall,
                                              int32_t fold, int32_t gain) {
  return m_thread->SetVoiceChangerParams(mode, pitch, formant, overall, fold, gain);
}
void tAudioThreadViews::GetVoiceChangerParams(int32_t* mode, int32_t* pitch, int32_t* formant, int32_t* overall,
                                              int32_t* fold, int32_t* gain) {
  m_thread->GetVoiceChangerParams(mode, pitch, formant, overall, fold, gain);
}
int tAudioThreadViews::GetAudioParams(tsAudioParams* params) { return m_thread->GetAudioParams(params); }
int tAudioThreadViews::SetAudioParams(tsAudioParams* params) { return m_thread->SetAudioParams(params); }
int tAudioThreadViews::GetAudioState(tsAudioState* state) { return m_thread->GetAudioState(state); }
