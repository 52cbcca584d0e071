#include "engine/media/audio/thread/audio_thread_device.h"

#include <string.h>

#include "engine/base/log/engine_log.h"
#include "engine/base/sample_rate.h"
#include "engine/media/audio/thread/audio_thread.h"
#include "engine/media/audio/thread/call_scope.h"

namespace {

constexpr uint32_t kNullRateIndex = 4;  // 16000 Hz
constexpr int32_t kErrorReport = 10, kErrorWrap = 60000;


tsAudioDeviceParams FormatFor(uint32_t rateIndex, int interfaceType) {
  const uint32_t tenths = SampleRate_FromIndex(rateIndex);
  tsAudioDeviceParams p;
  p.sampleRate = tenths / 10;
  p.blockBytes = ((tenths / 1000) * 2) & ~1u;
  p.bitsPerSample = 16;
  p.blockCount = interfaceType == tCoreAudioDeviceWrapper::kInterfaceType ? 10 : 16;
  return p;
}

}  // namespace

tAudioThreadDevice::tAudioThreadDevice(tAudioThread* owner, tLog* log, const char* name, bool isCapture)
    : m_owner(owner), m_log(log), m_name(name), m_isCapture(isCapture) {}

bool tAudioThreadDevice::HasDevices() {
  return m_device && m_device->EnumDeviceNames(0, nullptr, 0) > 0;
}

uint32_t tAudioThreadDevice::TakeState() {
  tAutoLock hold(m_lock);
  uint32_t state = m_state;
  m_state = kStopped;
  return state;
}

void tAudioThreadDevice::SetRate(uint32_t index) {
  if (index == m_rateIndex) return;
  m_rateIndex = index;
  m_rate = SampleRate_FromIndex(index);
  m_log->Print(2, "SamplingRate=%u (%u)", m_rate / 10, index);
  if (!m_isCapture && m_owner->m_mixer) m_owner->m_mixer->SetRenderRate(index);
  m_owner->UpdateConverters();
}

int tAudioThreadDevice::RefAdd() {
  tAudioCallScope scope(m_log, 3, "%s::RefAdd()", m_name);
  if (m_refs > 0) {
    ++m_refs;
    return 0;
  }
  uint32_t state;
  if (m_disabled || !HasDevices()) {
    NullDeviceStart();
    state = kNullDevice;
  } else if (DeviceStart() != 0) {
    NullDeviceStart();
    state = kNullDevice;
  } else {
    state = kRunning;
  }
  {
    tAutoLock hold(m_lock);
    m_state = state;
  }
  ++m_refs;
  if (!m_owner->StartThread()) {
    if (TakeState() == kRunning) DeviceStop();
    m_refs = 0;
    return kThreadNotStarted;
  }
  if (m_isCapture) m_owner->OnCaptureStarted(true);
  SetState(state, true);
  return 0;
}

void tAudioThreadDevice::RefRelease(bool force) {
  tAudioCallScope scope(m_log, 3, "%s::RefRelease(%u)", m_name, force ? 1u : 0u);
  if (m_refs == 0) return;
  if (force) {
    m_refs = 0;
  } else if (--m_refs > 0) {
    return;
  }
  if (TakeState() == kRunning) DeviceStop();
  m_owner->StopThread();
  if (m_isCapture) m_owner->OnCaptureStarted(false);
  SetState(kStopped, true);
}

int tAudioThreadDevice::DeviceStart() {
  tAudioCallScope scope(m_log, 3, "%s::DeviceStart()", m_name);
  if (!m_device) return kHalNoSuchDevice;
  uint32_t hz = 0;
  int r = m_device->GetNominalRate(&hz);
  if (r != 0) return r;
  const uint32_t index = SampleRate_ToIndex(hz);
  if (index == 0) {
    m_log->Print(1, "Invalid sample rate: %u", hz);
    return kInvalidRate;
  }
  const tsAudioDeviceParams format = FormatFor(index, tCoreAudioDeviceWrapper::kInterfaceType);
  r = m_device->Open(&format);
  if (r != 0) return r;
  SetRate(index);
  m_blockSize = format.blockBytes / 2;
  m_external = m_device->IsExternal();
  {
    tAutoLock hold(m_lock);  // Poll counts errors under the lock on the audio thread
    m_pollErrors = 0;
  }
  // The canceller's delay alignment follows the device started last.
  const char* selected = m_device->GetSelectedName();
  int32_t align = (selected && strstr(selected, "Cirrus Logic CS8409")) ? 1 : 0;
  m_log->Print(2, "Mic delay align: %s", align ? "true" : "false");
  m_owner->SendToCanceller(ZEQ_MSG_SETDELAY, &align);
  CheckGain();
  r = m_device->Start();
  if (r != 0) {
    m_device->Close();
    return r;
  }
  return 0;
}

// The device's volume as the canceller allows it; the microphone's is
// announced to the canceller.
void tAudioThreadDevice::CheckGain() {
  uint16_t gain = 0;
  m_device->GetVolume(&gain);
  if (m_isCapture) {
    m_owner->SendToCanceller(ZEQ_MSG_CHECK_MIC_GAIN, &gain);
    m_device->SetVolume(gain);
    m_owner->m_lastMicGain = gain;
    m_owner->SendToCanceller(ZEQ_MSG_MIC_GAIN_CHANGED, &gain);
  } else {
    m_owner->SendToCanceller(ZEQ_MSG_CHECK_SPK_GAIN, &gain);
    m_device->SetVolume(gain);
  }
}

void tAudioThreadDevice::DeviceStop() {
  tAudioCallScope scope(m_log, 3, "%s::DeviceStop()", m_name);
  if (m_device) {
    m_device->Stop();
    m_device->Close();
  }
  m_external = false;
}

void tAudioThreadDevice::NullDeviceStart() {
  SetRate(kNullRateIndex);
  m_blockSize = FormatFor(kNullRateIndex, 0).blockBytes / 2;
  m_external = false;
  tAutoLock hold(m_lock);
  m_pending = 0;
  m_pollErrors = 0;
  m_lastTick = m_owner->NowMs();
  m_elapsed = 0;
  m_accounted = 0;
}

void tAudioThreadDevice::SetState(uint32_t state, bool notify) {
  {
    tAutoLock hold(m_lock);
    m_state = state;
  }
  if (!notify || state == GetState()) return;
  __atomic_store_n(&m_notified, state, __ATOMIC_RELEASE);
  if (m_owner->m_sink) {
    const uint32_t record[6] = {24, kNotifyDeviceState, 0, 0, m_isCapture ? 2u : 1u, state};
    m_owner->m_sink->Post(record);
  }
  // A stopped or null device is a muted one to the canceller.
  uint8_t muted = state != kRunning ? 1 : 0;
  m_owner->SendToCanceller(m_isCapture ? ZEQ_MSG_INPUT_DEVICE_MUTED : ZEQ_MSG_OUTPUT_DEVICE_MUTED, &muted);
}

bool tAudioThreadDevice::Poll() {
  bool more = false, report = false, resync = false;
  {
    tAutoLock hold(m_lock);
    if (m_state == kNullDevice) {
      more = NullDeviceTick();
      m_pollErrors = 0;
    } else if (m_state != kRunning) {
      m_pollErrors = 0;
    } else {
      const int r = m_device->Pump(&more);
      if (r != 0) more = false;
      if (r == 0 || r == kHalNotStarted) {
        m_pollErrors = 0;
      } else if (r == kHalFailure || r == kHalOutOfMemory) {
        report = ++m_pollErrors == kErrorReport;
        if (m_pollErrors >= kErrorWrap) m_pollErrors = kErrorReport - 1;
      } else if (r == -4) {
        resync = true;
      }
      if (r == kHalNotStarted) more = false;
    }
  }
  if (report && m_owner->m_sink) {
    const uint32_t record[4] = {16, m_isCapture ? kNotifyCaptureErrors : kNotifyRenderErrors, 0, 0};
    m_owner->m_sink->Post(record);
  }
  if (resync) m_owner->RequestResync();
  return more;
}

bool tAudioThreadDevice::NullDeviceTick() {
  const uint32_t now = m_owner->NowMs();
  uint32_t elapsed = now - m_lastTick;
  if (elapsed != 0) {
    if (elapsed > 200) {
      m_log->Print(2, "%s: null device timer gap %u", m_name, elapsed);
      elapsed = 10;
    }
    m_lastTick = now;
    m_elapsed += elapsed;
    const uint32_t due = static_cast<uint32_t>(m_elapsed * m_rate / 10000);
    const uint32_t fresh = due - m_accounted;
    if (fresh < m_rate * 200 / 10000) m_pending += fresh;
    m_accounted = due;
  }
  if (m_blockSize == 0 || m_pending < m_blockSize) return false;
  m_pending -= m_blockSize;
  const bool more = m_pending >= m_blockSize;
  int16_t block[kNullBlockMax];
  const uint32_t n = m_blockSize < kNullBlockMax ? m_blockSize : kNullBlockMax;
  if (m_isCapture) {
    memset(block, 0, sizeof(block));
    m_owner->OnCaptureData(block, n, 0, 0);
  } else {
    m_owner->OnRenderData(block, n);
  }
  return more;
}

int tAudioThreadDevice::Restart(uint32_t state, bool failIsError) {
  if (state == kStopped) return 0;
  const bool devices = HasDevices();
  if (state == kNullDevice && !m_disabled && devices) {
    state = kRunning;
    m_log->Print(2, "Try to switch from NULL device");
  } else if (state == kRunning && (m_disabled || !devices)) {
    state = kNullDevice;
    m_log->Print(2, "Switch to NULL device");
  }
  int r = 0;
  if (state == kRunning) {
    r = DeviceStart();
    if (r != 0) {
      if (failIsError) return r;
      state = kNullDevice;
      m_log->Print(1, "Failed to start device, switch to NULL");
    }
  }
  if (state == kNullDevice) NullDeviceStart();
  SetState(state, true);
  return r;
}

bool tAudioThreadDevice::SetDisable(bool disable) {
  tAutoLock audio(m_owner->AudioLock());
  tAudioCallScope scope(m_log, 3, "%s::SetDisable(disable=%u)", m_name, disable ? 1u : 0u);
  if (disable == m_disabled) return true;
  const uint32_t state = TakeState();
  if (state == kRunning) DeviceStop();
  m_disabled = disable;
  return Restart(state, false) == 0;
}

const char* tAudioThreadDevice::GetName() {
  tAutoLock audio(m_owner->AudioLock());
  tAudioCallScope scope(m_log, 3, "%s::GetName()", m_name);
  const char* name = m_device ? m_device->GetSelectedName() : nullptr;
  m_log->Print(3, "DeviceName is \"%s\"", name ? name : "");
  return name;
}

const char* tAudioThreadDevice::GetDefaultName() { return m_device ? m_device->GetDefaultDeviceName() : nullptr; }

int tAudioThreadDevice::Reselect(const char* name, uint32_t state) {
  int error = m_device->SetName(name[0] ? name : nullptr);
  if (error == 0 && state == kRunning) error = DeviceStart();
  return error;
}

void tAudioThreadDevice::FollowListChange() {
  {
    tAutoLock audio(m_owner->AudioLock());
    uint32_t state;
    {
      tAutoLock hold(m_lock);
      state = m_state;
    }
    if (state == kRunning && m_device && m_device->LeadsToCurrent()) {
      m_log->Print(3, "%s: device unchanged", m_name);
      return;
    }
  }
  SetName(GetName());
}

bool tAudioThreadDevice::SetName(const char* name) {
  tAutoLock audio(m_owner->AudioLock());
  tAudioCallScope scope(m_log, 2, "%s::SetName(%s)", m_name, name ? name : "");
  if (!m_device) return false;
  // The name may be the device's own buffer; copy it before anything moves.
  char wanted[257] = {};
  if (name) strncpy(wanted, name, 256);
  const char* request = name ? wanted : nullptr;
  const uint32_t state = TakeState();
  if (state == kRunning) DeviceStop();
  char oldName[257] = {};
  if (const char* current = m_device->GetSelectedName()) strncpy(oldName, current, 256);

  if (m_device->SetName(request) == 0 && Restart(state, true) == 0) return true;

  int error = kSelectFailed;
  if (strcmp(oldName, wanted) != 0) {
    tAudioCallScope rollback(m_log, 1, "Rollback(name=%s)", oldName);
    error = Reselect(oldName, state);
    if (error != 0)
      m_log->Print(1, "Rollback device failed, error=%d", error);
    else
      m_log->Print(2, "Old device restored");
  }
  if (error != 0) {
    char defaultName[257] = {};
    if (const char* d = m_device->GetDefaultDeviceName()) strncpy(defaultName, d, 256);
    if (strcmp(defaultName, wanted) != 0 && strcmp(defaultName, oldName) != 0) {
      tAudioCallScope fallback(m_log, 1, "SetDefault(name=%s)", defaultName);
      error = Reselect(defaultName, state);
      if (error != 0)
        m_log->Print(1, "Default device failed, error=%d", error);
      else
        m_log->Print(2, "Default device opened");
    }
  }
  if (error != 0 && state == kRunning) {
    m_log->Print(1, "Failed to set device, switch to NULL");
    NullDeviceStart();
    SetState(kNullDevice, true);
    return false;
  }
  if (state != kStopped) {
    if (state == kNullDevice) NullDeviceStart();
    SetState(state, true);
  }
  return false;
}
