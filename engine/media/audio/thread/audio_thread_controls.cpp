// The audio thread's device and control operations.

#include <string.h>

#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/audio/thread/call_scope.h"

namespace {

constexpr int kRecordIncomplete = 25;

int EnumNames(tLog* log, tHalAudioDevice* device, int max, char (*names)[256], int skip) {
  const int n = device ? device->EnumDeviceNames(max, names, skip) : 0;
  if (names && log->GetObject() && log->GetObject()->IsFileOpen())
    for (int i = 0; i < n && i < max; ++i) log->Print(2, "\t%s", names[i]);
  return n;
}

}  // namespace

tAudioHookPoint* tAudioThread::GetHookPoint(int id) {
  if (id >= 1 && id <= 5) return m_hooks[id - 1].get();
  m_log.SetError(-2);
  return nullptr;
}

const char* tAudioThread::GetCaptureDeviceName() {
  const char* name = m_capture.GetName();
  return name ? name : GetDefaultCaptureDeviceName();
}

const char* tAudioThread::GetRenderDeviceName() {
  const char* name = m_render.GetName();
  return name ? name : GetDefaultRenderDeviceName();
}

const char* tAudioThread::GetDefaultCaptureDeviceName() {
  return m_capture.GetDevice() ? m_capture.GetDevice()->GetDefaultDeviceName() : nullptr;
}

const char* tAudioThread::GetDefaultRenderDeviceName() {
  return m_render.GetDevice() ? m_render.GetDevice()->GetDefaultDeviceName() : nullptr;
}

int tAudioThread::EnumInputDeviceNames(int max, char (*names)[256], int skip) {
  tAudioCallScope scope(&m_log, 2, "tAudioThread::EnumInputDeviceNames()");
  return EnumNames(&m_log, m_capture.GetDevice(), max, names, skip);
}

int tAudioThread::EnumOutputDeviceNames(int max, char (*names)[256], int skip) {
  tAudioCallScope scope(&m_log, 2, "tAudioThread::EnumOutputDeviceNames()");
  return EnumNames(&m_log, m_render.GetDevice(), max, names, skip);
}

int tAudioThread::GetDeviceCapabilities(uint32_t* caps) {
  tAudioCallScope scope(&m_log, 2, "tAudioThread::GetDeviceCapabilities()");
  if (caps) *caps = 0;
  if (!m_devices) return -1;
  int r = m_devices->GetDeviceCapabilities(caps);
  m_log.SetError(r);
  m_log.Print(2, "DeviceCapabilities = 0x%08X", caps ? *caps : 0u);
  return r;
}

uint16_t tAudioThread::GetMicGain() {
  uint16_t v = 0;
  tHalAudioDevice* d = m_capture.GetDevice();
  m_log.SetError(d ? d->GetVolume(&v) : -1);
  return v;
}

bool tAudioThread::SetMicGain(uint16_t gain) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 2, "tAudioThread::SetMicGain(Gain=%u)", unsigned(gain));
  tHalAudioDevice* d = m_capture.GetDevice();
  const int r = d ? d->SetVolume(gain) : -1;
  m_lastMicGain = gain;
  m_log.SetError(r);
  return r == 0;
}

uint16_t tAudioThread::GetSpeakerGain() {
  uint16_t v = 0;
  tHalAudioDevice* d = m_render.GetDevice();
  m_log.SetError(d ? d->GetVolume(&v) : -1);
  return v;
}

bool tAudioThread::SetSpeakerGain(uint16_t gain) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 2, "tAudioThread::SetSpeakerGain(Gain=%u)", unsigned(gain));
  tHalAudioDevice* d = m_render.GetDevice();
  const int r = d ? d->SetVolume(gain) : -1;
  m_log.SetError(r);
  return r == 0;
}

bool tAudioThread::GetSpeakerMute() {
  bool mute = false;
  tHalAudioDevice* d = m_render.GetDevice();
  if (!m_devices || !d || d->GetMute(&mute) != 0) return false;
  return mute;
}

bool tAudioThread::SetSpeakerMute(bool mute) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 2, "tAudioThread::SetSpeakerMute(IsMute=%d)", mute ? 1 : 0);
  tHalAudioDevice* d = m_render.GetDevice();
  return m_devices && d && d->SetMute(mute) == 0;
}

bool tAudioThread::GetAudioInterfaceType(int* type) {
  if (!m_devices) return false;
  if (type) *type = m_devices->GetInterfaceType();
  return true;
}

int tAudioThread::SetAudioInterfaceType(int type) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 2, "tAudioThread::SetAudioInterfaceType(Type=%s)", AudioInterface_GetName(type));
  if (m_devices && m_devices->GetInterfaceType() == type) return 0;
  m_log.Print(2, "tAudioThread::SetAudioInterfaceType(Type=%s) (is not supported)", AudioInterface_GetName(type));
  return -2;
}

int tAudioThread::GetRecordingLine() { return 0; }

void tAudioThread::SetRecordingLine(int) {}

bool tAudioThread::GetReservedDeviceValue(int) { return false; }

bool tAudioThread::SetReservedDeviceValue(int) { return false; }

bool tAudioThread::GetCaptureBufferedMs(int32_t* ms) {
  tHalAudioDevice* d = m_capture.GetDevice();
  return d && d->GetBufferedMs(ms) == 0;
}

bool tAudioThread::GetRenderBufferedMs(int32_t* ms) {
  tHalAudioDevice* d = m_render.GetDevice();
  return d && d->GetBufferedMs(ms) == 0;
}

bool tAudioThread::IsGainControlRunning() {
  tAutoLock audio(AudioLock());
  return m_gainControl;
}

void tAudioThread::RunGainControl(bool run) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 2, "tAudioThread::RunGainControl(Run=%d)", run ? 1 : 0);
  m_gainControl = run;
}

int tAudioThread::SetAudioParams(tsAudioParams* p) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 3, "tAudioThread::SetAudioParams(Mask=0x%08x)", unsigned(p->mask));
  const int32_t asked = p->mask;
  int32_t done = 0;
  if ((asked & kParamSpeakerMute) && SetSpeakerMute(p->speakerMute != 0)) done |= kParamSpeakerMute;
  if ((asked & kParamSpeakerGain) && SetSpeakerGain(p->speakerGain)) done |= kParamSpeakerGain;
  if ((asked & kParamMicMute) && SetMicMute(p->micMute != 0)) done |= kParamMicMute;
  if ((asked & kParamMicGain) && SetMicGain(p->micGain)) done |= kParamMicGain;
  if (asked & kParamRecordingLine) {
    SetRecordingLine(p->recordingLine);
    done |= kParamRecordingLine;
  }
  if ((asked & kParamReserved) && SetReservedDeviceValue(p->reservedValue)) done |= kParamReserved;
  if ((asked & kParamRenderDisabled) && m_render.SetDisable(p->renderDisabled != 0)) done |= kParamRenderDisabled;
  if ((asked & kParamCaptureDisabled) && m_capture.SetDisable(p->captureDisabled != 0))
    done |= kParamCaptureDisabled;
  p->mask = done;
  return done == asked ? 0 : kRecordIncomplete;
}

int tAudioThread::GetAudioParams(tsAudioParams* p) {
  tAutoLock audio(AudioLock());
  const int32_t asked = p->mask;
  int32_t done = 0;
  if (asked & kParamSpeakerMute) {
    p->speakerMute = GetSpeakerMute();
    done |= kParamSpeakerMute;
  }
  if (asked & kParamSpeakerGain) {
    p->speakerGain = GetSpeakerGain();
    done |= kParamSpeakerGain;
  }
  if (asked & kParamMicMute) {
    p->micMute = m_micMuted;
    done |= kParamMicMute;
  }
  if (asked & kParamMicGain) {
    p->micGain = GetMicGain();
    done |= kParamMicGain;
  }
  if (asked & kParamRecordingLine) {
    p->recordingLine = GetRecordingLine();
    done |= kParamRecordingLine;
  }
  if ((asked & kParamReserved) && GetReservedDeviceValue(p->reservedValue)) done |= kParamReserved;
  if (asked & kParamRenderDisabled) {
    p->renderDisabled = m_render.IsDisabled();
    done |= kParamRenderDisabled;
  }
  if (asked & kParamCaptureDisabled) {
    p->captureDisabled = m_capture.IsDisabled();
    done |= kParamCaptureDisabled;
  }
  p->mask = done;
  return done == asked ? 0 : kRecordIncomplete;
}

int tAudioThread::GetAudioState(tsAudioState* s) {
  const int32_t asked = s->mask;
  int32_t done = 0;
  if (asked & 0x1) {
    s->render = int32_t(m_render.GetState());
    done |= 0x1;
  }
  if (asked & 0x2) {
    s->capture = int32_t(m_capture.GetState());
    done |= 0x2;
  }
  s->mask = done;
  return done == asked ? 0 : kRecordIncomplete;
}
