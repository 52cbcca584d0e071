// The audio thread's device and control operations.

#include <math.h>
#include <string.h>

#include "engine/media/audio/voice_processing/changer/voice_changer.h"
#include "engine/media/audio/voice_processing/echo/zeq_aec.h"

#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/audio/thread/call_scope.h"

namespace {

// Answers queries and applies settings for the running audio thread by passing each one on to the
// device held by a capture or render holder, to the echo canceller or to the voice changer. The
// record calls at the end and the Wexlana pair fan out into the single getters and setters, so one
// setting behaves the same by either route. Volume, boost and canceller setters hold the audio
// lock and nest, as SetAudioParams does around SetMicGain, so that lock has to be re-entrant.
// Where a call here holds both the audio and the canceller lock, the audio lock is taken first;
// new code must keep that order.
constexpr int kRecordIncomplete = 25;

// Interface modes and the canceller's own.
struct tModePair {
  int api, canceller;
};
// Searched in both directions, so a value may stand only once in each column. Interface mode 2
// becomes canceller mode 3 and reads back as 2.
constexpr tModePair kModes[] = {{1, 0}, {2, 3}, {3, 2}, {4, 1}, {5, 5}, {6, 4}, {16, 7}};

// A mode outside the table, such as 7, gives -1, which SetMode turns into last error -2.
int CancellerMode(int api) {
  for (const tModePair& m : kModes)
    if (m.api == api) return m.canceller;
  return -1;
}

// A canceller mode outside the table, such as 6, reads as interface mode 1, so callers get a valid
// interface mode in every case.
int InterfaceMode(int canceller) {
  for (const tModePair& m : kModes)
    if (m.canceller == canceller) return m.api;
  return 1;
}

// Converts an amplitude ratio to decibels: 0.1 gives -20, 1 gives 0. Zero and negative ratios give
// minus infinity, since the logarithm has no finite value there.
float Db(double ratio) { return ratio > 0 ? float(20.0 * log10(ratio)) : -INFINITY; }

// Without a device the count is 0. The device's count is handed on as it came, while the logging
// loop also stops at max, so it stays inside the caller's array even if the count is larger. A
// null names array skips the logging.
int EnumNames(tLog* log, tHalAudioDevice* device, int max, char (*names)[256], int skip) {
  const int n = device ? device->EnumDeviceNames(max, names, skip) : 0;
  if (names && log->GetObject() && log->GetObject()->IsFileOpen())
    for (int i = 0; i < n && i < max; ++i) log->Print(2, "\t%s", names[i]);
  return n;
}

}  // namespace

// Ids count from 1, so id 1 is m_hooks[0] and id 5 is m_hooks[4]. The pointer stays owned by this
// object.
tAudioHookPoint* tAudioThread::GetHookPoint(int id) {
  if (id >= 1 && id <= 5) return m_hooks[id - 1].get();
  m_log.SetError(-2);
  return nullptr;
}

// A holder without a chosen name falls back to the system default's name. The answer can still be
// null when the holder has no device to ask.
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
  // Cleared first so that the caller reads 0 when there is no device set, and not whatever the
  // variable held before.
  if (caps) *caps = 0;
  if (!m_devices) return -1;
  int r = m_devices->GetDeviceCapabilities(caps);
  m_log.SetError(r);
  m_log.Print(2, "DeviceCapabilities = 0x%08X", caps ? *caps : 0u);
  return r;
}

// An answer of 0 can mean a zero volume or a failed read; the last error, set on both paths, tells
// them apart.
uint16_t tAudioThread::GetMicGain() {
  uint16_t v = 0;
  tHalAudioDevice* d = m_capture.GetDevice();
  m_log.SetError(d ? d->GetVolume(&v) : -1);
  return v;
}

bool tAudioThread::SetMicGain(uint16_t gain) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 2, "tAudioThread::SetMicGain(Gain=%u)", unsigned(gain));
  // Kept before the canceller sees the gain, so this is the value as asked. RunGainControl puts it
  // back when the gain control stops.
  m_chosenMicGain = gain;
  // The canceller gets the address of gain, so whatever value it leaves there is the one that goes
  // to the device and into m_lastMicGain.
  if (m_gainControl) SendToCanceller(ZEQ_MSG_CHECK_MIC_GAIN, &gain);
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
  // Sent whether or not the gain control runs, unlike the microphone's check. The device is then
  // given the value the canceller left in gain.
  SendToCanceller(ZEQ_MSG_CHECK_SPK_GAIN, &gain);
  tHalAudioDevice* d = m_render.GetDevice();
  const int r = d ? d->SetVolume(gain) : -1;
  m_log.SetError(r);
  return r == 0;
}

// False stands both for a speaker that is not muted and for one whose state could not be read.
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

// The interface cannot be switched here: asking for the type already in use succeeds, and any
// other type, or a missing device set, answers -2.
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

// Turns the canceller's gain control on or off, then settles the microphone volume: on starting,
// the present volume is passed through the control's check; on stopping, the volume last asked
// through SetMicGain returns. The member is set before the canceller is looked up, so without a
// canceller the wish is still remembered.
void tAudioThread::RunGainControl(bool run) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 2, "tAudioThread::RunGainControl(Run=%d)", run ? 1 : 0);
  const bool wasRunning = m_gainControl;
  m_gainControl = run;
  ZEQ_tModuleEnable module = {ZEQ_MODULE_AGC, uint8_t(run ? 1 : 0)};
  {
    // The canceller lock ends with this block, so it is not held here while the device volume is
    // read and set below.
    tAutoLock echo(m_aecLock);
    if (!m_aec) return;
    ZEQ_SendMessage(m_aec, ZEQ_MSG_MODULE_ENABLE_SET, &module);
    // Read back because the canceller has the last word: m_gainControl follows its answer, not the
    // request.
    ZEQ_SendMessage(m_aec, ZEQ_MSG_MODULE_ENABLE_GET, &module);
  }
  m_gainControl = module.value != 0;
  // Saved because SetMicGain below overwrites m_chosenMicGain with the device's present volume,
  // which the user did not ask for.
  const int32_t chosen = m_chosenMicGain;
  if (m_gainControl) {
    SetMicGain(GetMicGain());  // within the control's range; no choice of the user's
    m_chosenMicGain = chosen;
  } else if (wasRunning && chosen >= 0) {
    // The stopping control puts back the volume it found; the one asked
    // last stands instead.
    if (tHalAudioDevice* d = m_capture.GetDevice())
      if (d->SetVolume(uint16_t(chosen)) == 0) m_lastMicGain = uint16_t(chosen);
  }
}

// ---- microphone boost ----------------------------------------------------------

void tAudioThread::ApplyMicrophoneBoost() {
  // Does nothing without a wish, without a device set, or when a change is already in force; a
  // second pass would lose track of the state to restore.
  if ((!m_boostOn && !m_boostOff) || m_boostApplied || !m_devices) return;
  int kind = 0, index = 0, value = 0;
  if (!m_devices->FindMicBoostControl(&kind, &index)) return;
  if (!m_devices->GetAdvControlValue(kind, index, &value)) return;
  int wanted;
  // The control is written only when it differs from the wish. A boost already as wanted returns
  // without setting m_boostApplied, so RestoreMicrophoneBoost later leaves it alone.
  if (value) {
    if (!m_boostOff) return;
    wanted = 0;
  } else {
    if (!m_boostOn) return;
    wanted = 1;
  }
  if (m_devices->SetAdvControlValue(kind, index, wanted)) {
    // Kind and index are kept so that the restore writes to this same control, without searching
    // again.
    m_boostApplied = true;
    m_boostKind = kind;
    m_boostIndex = index;
    m_log.Print(3, "Microphone boost is changed (%d:%d:%d)", kind, index, wanted);
  } else {
    m_log.Print(2, "Failed to change microphone boost");
  }
}

void tAudioThread::RestoreMicrophoneBoost() {
  if (!m_boostApplied) return;
  // The old value is worked out, not stored: a change is made only from the opposite state, so a
  // wish for off means the boost was on (1), and a wish for on means it was off (0). This relies
  // on m_boostOff still holding the wish that was applied.
  if (m_devices) m_devices->SetAdvControlValue(m_boostKind, m_boostIndex, m_boostOff ? 1 : 0);
  m_boostKind = 2;
  m_boostIndex = 0;
  m_boostApplied = false;
}

void tAudioThread::GetMicBoost(bool* on, bool* off) {
  tAutoLock audio(AudioLock());
  if (on) *on = m_boostOn;
  if (off) *off = m_boostOff;
}

bool tAudioThread::SetMicBoost(bool on, bool off) {
  tAutoLock audio(AudioLock());
  if (on && off) return false;
  if (on == m_boostOn && off == m_boostOff) return true;
  // Has to come before the new flags are stored, because the restore derives the old value from
  // m_boostOff.
  RestoreMicrophoneBoost();
  m_boostOn = on;
  m_boostOff = off;
  // With capture not running, only the wish is stored.
  if (m_capture.GetState() == tAudioThreadDevice::kRunning) ApplyMicrophoneBoost();
  return true;
}

// ---- echo canceller settings ----------------------------------------------------

int tAudioThread::GetMode() {
  // Starts at canceller mode 0, which maps to interface mode 1, so that is the answer if nothing
  // fills it in.
  int32_t mode = 0;
  SendToCanceller(ZEQ_MSG_MODE_GET, &mode);
  return InterfaceMode(mode);
}

bool tAudioThread::SetMode(int mode) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 2, "tAudioThread::SetMode(Mode=%d)", mode);
  m_log.SetError(0);
  // GetMode answers only modes from the table, so an unlisted mode cannot match here and goes on
  // to be refused with -2.
  if (mode == GetMode()) return true;
  const int canceller = CancellerMode(mode);
  if (canceller < 0) {
    m_log.SetError(-2);
    return false;
  }
  ZEQ_tModeSet set = {canceller, nullptr};
  SendToCanceller(ZEQ_MSG_MODE_SET, &set);
  return true;
}

int tAudioThread::GetEchoPath() {
  tAutoLock echo(m_aecLock);
  // Without a canceller the shorter path, 128, is reported. Otherwise one hold of the lock covers
  // both the mode query and the read, so the record belongs to the mode just found.
  if (!m_aec) return 128;
  int32_t mode = 0;
  ZEQ_SendMessage(m_aec, ZEQ_MSG_MODE_GET, &mode);
  zeq::ZeqAecParams record = {};
  ZEQ_GetParams(m_aec, ZEQ_MODULE_AEC, &record, int32_t(sizeof(record)), mode);
  return record.echoTail == 64 ? 256 : 128;
}

bool tAudioThread::SetEchoPath(int path) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 2, "tAudioThread::SetEchoPath(EchoPath=%d)", path);
  if (path != 128 && path != 256) {
    m_log.SetError(-2);
    return false;
  }
  // Held across the whole read, change and write. The record is fetched first so that only
  // echoTail changes and its other fields go back as they were.
  tAutoLock echo(m_aecLock);
  if (!m_aec) return true;
  int32_t mode = 0;
  ZEQ_SendMessage(m_aec, ZEQ_MSG_MODE_GET, &mode);
  zeq::ZeqAecParams record = {};
  ZEQ_GetParams(m_aec, ZEQ_MODULE_AEC, &record, int32_t(sizeof(record)), mode);
  // The canceller's unit is a quarter of the interface's: 256 becomes 64 and 128 becomes 32.
  record.echoTail = path == 256 ? 64 : 32;
  ZEQ_SetParams(m_aec, ZEQ_MODULE_AEC, &record, int32_t(sizeof(record)), mode);
  return true;
}

namespace {

// Reads one on/off setting as a 16-bit value; without a canceller it stays 0 and the switch reads
// as off.
bool GetSwitch(tAudioThread* self, int32_t message) {
  int16_t v = 0;
  tAutoLock echo(self->EchoLock());
  if (self->GetCanceller()) ZEQ_SendMessage(self->GetCanceller(), message, &v);
  return v != 0;
}

}  // namespace

bool tAudioThread::GetNoiseSupp() { return GetSwitch(this, ZEQ_MSG_NS_GET); }
bool tAudioThread::GetNLP() { return GetSwitch(this, ZEQ_MSG_NLP_GET); }
bool tAudioThread::GetCNG() { return GetSwitch(this, ZEQ_MSG_CNG_GET); }

bool tAudioThread::SetSwitch(int32_t getMessage, int32_t setMessage, bool on) {
  tAutoLock audio(AudioLock());
  int16_t v = on ? 1 : 0;
  // Sends only a real change. GetSwitch has released the canceller lock by the time the message
  // goes out, so it is the audio lock that keeps another SetSwitch from coming between the check
  // and the change.
  if (on != GetSwitch(this, getMessage)) SendToCanceller(setMessage, &v);
  return true;
}

bool tAudioThread::SetNoiseSupp(bool on) {
  tAudioCallScope scope(&m_log, 2, "tAudioThread::SetNoiseSupp(SuppOn=%d)", on ? 1 : 0);
  return SetSwitch(ZEQ_MSG_NS_GET, ZEQ_MSG_NS_SET, on);
}

bool tAudioThread::SetNLP(bool on) {
  tAudioCallScope scope(&m_log, 2, "tAudioThread::SetNLP(NLPOn=%d)", on ? 1 : 0);
  return SetSwitch(ZEQ_MSG_NLP_GET, ZEQ_MSG_NLP_SET, on);
}

bool tAudioThread::SetCNG(bool on) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 2, "tAudioThread::SetCNG(CNG=%d)", on ? 1 : 0);
  int16_t v = on ? 1 : 0;
  // Taken after the audio lock and held while the message is sent. Unlike the switches above, the
  // value goes out without being compared with the present one.
  tAutoLock read(m_captureReadLock);
  SendToCanceller(ZEQ_MSG_CNG_SET, &v);
  return true;
}

bool tAudioThread::GetAutoMode() {
  ZEQ_tModuleEnable module = {ZEQ_MODULE_AUTO_MODE, 0};
  SendToCanceller(ZEQ_MSG_MODULE_ENABLE_GET, &module);
  return module.value != 0;
}

bool tAudioThread::SetAutoMode(bool on) {
  tAutoLock audio(AudioLock());
  tAudioCallScope scope(&m_log, 2, "tAudioThread::SetAutoMode(IsAuto=%d)", on ? 1 : 0);
  ZEQ_tModuleEnable module = {ZEQ_MODULE_AUTO_MODE, uint8_t(on ? 1 : 0)};
  SendToCanceller(ZEQ_MSG_MODULE_ENABLE_SET, &module);
  return true;
}

bool tAudioThread::SetNeVadThr(int16_t threshold) {
  tAudioCallScope scope(&m_log, 2, "tAudioThread::SetNeVadThr(VadThr=%d)", int(threshold));
  return true;
}

float tAudioThread::GetEchoReturnLevel() {
  ZEQ_tLevels l;
  QueryLevels(&l);
  // The ratio of residual to microphone level: 0.1 gives -20 dB, and a lower figure means less
  // echo is left.
  return Db(l.residualToMic);
}

float tAudioThread::GetReferenceLevel() {
  ZEQ_tLevels l;
  QueryLevels(&l);
  return Db(l.micToRef);
}

float tAudioThread::GetReferencePercent() {
  ZEQ_tLevels l;
  QueryLevels(&l);
  // The same ratio that GetReferenceLevel gives in decibels: 0.25 reads as 25 percent here and as
  // about -12 dB there.
  return float(l.micToRef * 100.0);
}

uint16_t tAudioThread::GetCaptureLevel() {
  // In holder state 0 the level is 0 at once, without asking the canceller.
  if (m_capture.GetState() == 0) return 0;
  ZEQ_tLevels l;
  QueryLevels(&l);
  return l.micPeak;
}

uint16_t tAudioThread::GetRenderLevel() {
  if (m_render.GetState() == 0) return 0;
  ZEQ_tLevels l;
  QueryLevels(&l);
  return l.spkPeak;
}

bool tAudioThread::GetPlaybackLevels(float* speech, float* noise) {
  if (m_render.GetState() == 0) return false;
  // One hold of the lock covers both reads, so speech and noise are taken together. Each is -75
  // until first updated.
  tAutoLock echo(m_aecLock);
  if (speech) *speech = m_playbackSpeech;
  if (noise) *noise = m_playbackNoise;
  return true;
}

bool tAudioThread::GetEchoLevels(float* echoReturn, float* reference) {
  if (m_render.GetState() == 0) return false;
  // Each getter makes its own query, so the two levels can come from slightly different moments.
  if (echoReturn) *echoReturn = GetEchoReturnLevel();
  if (reference) *reference = GetReferenceLevel();
  return true;
}

// Applies the fields named in the mask one after another through the single setters. Their results
// are not collected, so true does not tell that every field was accepted.
bool tAudioThread::SetWexlanaParams(const tsWexlanaParams* p) {
  tAutoLock audio(AudioLock());
  m_log.SetError(0);
  int mode = p->mode;
  // Switching off means mode 5, and it overrides the record's own mode if kWexMode is also set. An
  // enabled field of 1 does nothing by itself: leaving mode 5 takes kWexMode with another mode.
  if ((p->mask & kWexEnabled) && !p->enabled) {
    SetMode(5);
    mode = 5;
  }
  if (p->mask & kWexGainControl) RunGainControl(p->gainControl != 0);
  if (p->mask & kWexMode) SetMode(mode);
  if (p->mask & kWexEchoPath) SetEchoPath(p->echoPath);
  if (p->mask & kWexAutoMode) SetAutoMode(p->autoMode != 0);
  if (p->mask & kWexNeVadThr) SetNeVadThr(p->neVadThreshold);
  if (p->mask & kWexAecFreq) SetAecFreq(uint32_t(p->aecFreq));
  if (p->mask & kWexNlp) SetNLP(p->nlp != 0);
  if (p->mask & kWexNoiseSupp) SetNoiseSupp(p->noiseSuppression != 0);
  if (p->mask & kWexComfortNoise) SetCNG(p->comfortNoise != 0);
  // With neither noise suppression nor gain control wanted, mode 5 becomes mode 6. Both fields are
  // read whatever the mask says, so callers have to fill them in. A record with only kWexEnabled
  // set and all other fields 0 thus goes through mode 5 and ends in mode 6.
  if (GetMode() == 5 && !p->noiseSuppression && !p->gainControl) SetMode(6);
  return true;
}

bool tAudioThread::GetWexlanaParams(tsWexlanaParams* p) {
  const int32_t m = p->mask;
  const int mode = GetMode();
  // Modes 5 and 6 both count as switched off, matching the two modes SetWexlanaParams can end in
  // when enabled is 0.
  if (m & kWexEnabled) p->enabled = mode != 5 && mode != 6;
  if (m & kWexMode) p->mode = mode;
  if (m & kWexEchoPath) p->echoPath = GetEchoPath();
  if (m & kWexAutoMode) p->autoMode = GetAutoMode();
  if (m & kWexNeVadThr) p->neVadThreshold = GetNeVadThr();
  if (m & kWexAecFreq) p->aecFreq = int32_t(GetAecFreq());
  if (m & kWexNlp) p->nlp = GetNLP();
  if (m & kWexNoiseSupp) p->noiseSuppression = GetNoiseSupp();
  if (m & kWexComfortNoise) p->comfortNoise = GetCNG();
  // Filled in whether or not it was asked for. The mask itself is left as the caller set it,
  // unlike in GetAudioParams.
  p->gainControl = IsGainControlRunning();
  return true;
}

// ---- voice changer -------------------------------------------------------------

bool tAudioThread::SetVoiceChangerParams(int32_t mode, int32_t pitch, int32_t formant, int32_t overall, int32_t fold,
                                         int32_t gain) {
  if (!m_changer) return false;
  int32_t p = 0, f = 0, o = 0;
  bool lowBand = true;
  // Read only for lowBand, which this interface does not carry; handing it back below keeps it
  // unchanged. The other three values are dropped.
  m_changer->GetShifterParams(&p, &f, &o, &lowBand);
  // The first refusal ends the call, and steps already taken stay in force. The mode comes last,
  // so it changes only after the shifter and folder have accepted their values.
  if (!m_changer->SetShifterParams(pitch, formant, overall, lowBand)) return false;
  if (!m_changer->SetFolderParams(fold, gain)) return false;
  return m_changer->SetMode(mode);
}

void tAudioThread::GetVoiceChangerParams(int32_t* mode, int32_t* pitch, int32_t* formant, int32_t* overall,
                                         int32_t* fold, int32_t* gain) {
  // Without a voice changer the caller gets zeros. Any of the pointers may be null.
  int32_t m = 0, p = 0, f = 0, o = 0, fo = 0, g = 0;
  bool lowBand = true;
  if (m_changer) {
    m = m_changer->GetMode();
    m_changer->GetShifterParams(&p, &f, &o, &lowBand);
    m_changer->GetFolderParams(&fo, &g);
  }
  if (mode) *mode = m;
  if (pitch) *pitch = p;
  if (formant) *formant = f;
  if (overall) *overall = o;
  if (fold) *fold = fo;
  if (gain) *gain = g;
}

// Tries each asked field independently, so one failure does not stop the rest, and then rewrites
// the mask to the fields done. Asking 0x1002 (boost and speaker gain) with the speaker gain
// refused leaves 0x1000 and answers 25. The caller has to set the mask again before reusing the
// record.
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
  // SetReservedDeviceValue answers false, so asking for this bit makes the whole call answer
  // kRecordIncomplete.
  if ((asked & kParamReserved) && SetReservedDeviceValue(p->reservedValue)) done |= kParamReserved;
  // 1 asks for boost on and 2 for boost off; any other value clears both wishes, which also undoes
  // an applied change.
  if ((asked & kParamMicBoost) && SetMicBoost(p->micBoost == 1, p->micBoost == 2)) done |= kParamMicBoost;
  if ((asked & kParamRenderDisabled) && m_render.SetDisable(p->renderDisabled != 0)) done |= kParamRenderDisabled;
  if ((asked & kParamCaptureDisabled) && m_capture.SetDisable(p->captureDisabled != 0))
    done |= kParamCaptureDisabled;
  // The mixer takes the whole record in one call, so its bits succeed or fail as a group. Without
  // a mixer they stay undone.
  if ((asked & kParamMixerBits) && m_mixer && m_mixer->SetMixerParams(p)) done |= asked & kParamMixerBits;
  p->mask = done;
  return done == asked ? 0 : kRecordIncomplete;
}

// Fills the asked fields and rewrites the mask in the same way as SetAudioParams. For the volumes
// and the speaker mute, a set bit means the field was written, not that the device answered: a
// failed read still gives 0.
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
  if (asked & kParamMicBoost) {
    // The same coding SetAudioParams takes, so a record read here can be passed back unchanged.
    p->micBoost = m_boostOn ? 1 : (m_boostOff ? 2 : 0);
    done |= kParamMicBoost;
  }
  if (asked & kParamRenderDisabled) {
    p->renderDisabled = m_render.IsDisabled();
    done |= kParamRenderDisabled;
  }
  if (asked & kParamCaptureDisabled) {
    p->captureDisabled = m_capture.IsDisabled();
    done |= kParamCaptureDisabled;
  }
  if ((asked & kParamMixerBits) && m_mixer && m_mixer->GetMixerParams(p)) done |= asked & kParamMixerBits;
  p->mask = done;
  return done == asked ? 0 : kRecordIncomplete;
}

// Reads both holder states without taking the audio lock. Bits other than 0x1 and 0x2 are dropped
// and make the answer incomplete: asking 0x7 leaves 0x3 and answers 25.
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
