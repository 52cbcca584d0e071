/*
 * Runs one direction of a Core Audio device for the audio thread. Samples pass through a ring of
 * 16-bit mono: the I/O procedure converts between it and the device's float frames on the device's
 * thread, while Pump moves one block at a time between it and tiAudioDeviceNotify. m_lock guards
 * the ring and the capture clock; the trouble counters are atomics. A device is selected with
 * SetName, then opened, started and pumped; Stop and Close must come before the selection is
 * released, since they need its id. Capture also counts lost frames, so that a block's time stays
 * right across gaps, and render adapts how much it keeps queued to how often the device starved.
 */
#include "engine/media/audio/device/hal_audio_device.h"

#include <math.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <algorithm>

#include "engine/base/log/engine_log.h"
#include "engine/media/audio/device/core_audio_device_set.h"
#include "engine/media/audio/timing/capture_clock.h"

namespace {

const double kStandardRates[] = {5512.5, 8000, 11025, 16000, 22050, 24000, 32000, 44100, 48000};

// The largest callback the I/O procedure converts at once; longer ones are
// taken piece by piece so no buffer grows with a caller's frame count.
enum : uint32_t { kMaxFramesPerPiece = 4096 };

}  // namespace

// Reads m_log directly, so it works only in member functions; the static callbacks print through
// self.
#define HAL_LOG(level, ...) \
  do {                      \
    if (m_log) m_log->Print(level, __VA_ARGS__); \
  } while (0)

// Starts out following the system default. The result of SetName is ignored: with no device
// present m_id stays 0 and Open refuses.
tHalAudioDevice::tHalAudioDevice(tiHalDeviceSet* set, tLog* log, tiAudioDeviceNotify* notify, bool isInput)
    : m_set(set), m_log(log), m_notify(notify), m_isInput(isInput) {
  BuildLabel();
  OSStatus s = AudioHardwareAddPropertyListener(
      m_isInput ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice, OnDefault, this);
  if (s != 0) HAL_LOG(1, "%s: Failed to add Listener_DefaultDevice, error=%d", m_label, int(s));
  SetName(nullptr);
}

// Close comes before Release because stopping the I/O procedure needs m_id, which Release sets to
// 0.
tHalAudioDevice::~tHalAudioDevice() {
  Close();
  Release();
  OSStatus s = AudioHardwareRemovePropertyListener(
      m_isInput ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice, OnDefault);
  if (s != 0) HAL_LOG(1, "%s: Failed to remove Listener_DefaultDevice, error=%d", m_label, int(s));
  FreeBuffers();
}

// Must run again after each change of m_id, or log lines would name the old device, as in
// "HAL[I:42]".
void tHalAudioDevice::BuildLabel() {
  snprintf(m_label, sizeof(m_label), "HAL[%c:%lu]", m_isInput ? 'I' : 'O', static_cast<unsigned long>(m_id));
}

// Drops the earlier device first, even when the new id or name is then refused. The alive listener
// is required, as without it a vanished device would go unnoticed; volume listeners that fail are
// only logged.
bool tHalAudioDevice::Init(uint32_t id, const char* name) {
  Release();
  if (id == 0 || !name || !*name) return false;
  m_id = id;
  snprintf(m_name, sizeof(m_name), "%s", name);
  BuildLabel();
  OSStatus s = AudioDeviceAddPropertyListener(id, 0, m_isInput, kAudioDevicePropertyDeviceIsAlive, OnAlive, this);
  if (s != 0) {
    HAL_LOG(1, "%s: AddPropertyListener(id=%lu; ch=%u), error=%d", m_label,
            static_cast<unsigned long>(kAudioDevicePropertyDeviceIsAlive), 0u, int(s));
    m_id = 0;
    m_name[0] = 0;
    BuildLabel();
    return false;
  }
  // Sets the last poll far enough back that the first GetVolume is past its 2000 ms limit and
  // measures.
  m_lastPoll = (m_set ? m_set->GetClockMs() : 0) - 4000;
  m_hasMasterVolume = CoreAudio_HasVolumeControl(id, 0, m_isInput);
  m_channelCount = CoreAudio_GetChannelCount(id, m_isInput);
  // Channel 0 is the master, so the loop runs to m_channelCount inclusive. Release walks the same
  // range, which is why it clears the count only afterwards.
  for (int32_t ch = 0; ch <= m_channelCount; ++ch) {
    OSStatus vs = AudioDeviceAddPropertyListener(id, uint32_t(ch), m_isInput, kAudioDevicePropertyVolumeScalar,
                                                 OnVolume, this);
    if (vs != 0)
      HAL_LOG(1, "%s: AddPropertyListener(id=%lu; ch=%u), error=%d", m_label,
              static_cast<unsigned long>(kAudioDevicePropertyVolumeScalar), unsigned(ch), int(vs));
  }
  uint32_t transport = 0, size = sizeof(transport);
  m_external = AudioDeviceGetProperty(id, 0, m_isInput, kAudioDevicePropertyTransportType, &size, &transport) == 0 &&
               transport != kAudioDeviceTransportTypeBuiltIn;
  HAL_LOG(3, "%s: Initiated", m_label);
  return true;
}

bool tHalAudioDevice::Release() {
  if (m_id == 0) return false;
  OSStatus s = AudioDeviceRemovePropertyListener(m_id, 0, m_isInput, kAudioDevicePropertyDeviceIsAlive, OnAlive);
  if (s != 0)
    HAL_LOG(1, "%s: RemovePropertyListener(id=%lu; ch=%u), error=%d", m_label,
            static_cast<unsigned long>(kAudioDevicePropertyDeviceIsAlive), 0u, int(s));
  for (int32_t ch = 0; ch <= m_channelCount; ++ch) {
    OSStatus vs = AudioDeviceRemovePropertyListener(m_id, uint32_t(ch), m_isInput, kAudioDevicePropertyVolumeScalar,
                                                    OnVolume);
    if (vs != 0)
      HAL_LOG(1, "%s: RemovePropertyListener(id=%lu; ch=%u), error=%d", m_label,
              static_cast<unsigned long>(kAudioDevicePropertyVolumeScalar), unsigned(ch), int(vs));
  }
  m_channelCount = 0;
  m_id = 0;
  m_name[0] = 0;
  m_external = false;
  BuildLabel();
  return true;
}

// Channel 0 alone with a master control, else channels 1..count; the mean of
// those that answer, as 0..65535.
bool tHalAudioDevice::MeasureVolume(uint16_t* volume) {
  float sum = 0;
  int n = 0;
  // Without a master control and with no channels the range 1..0 is empty, and the function
  // returns false without touching *volume.
  const int32_t first = m_hasMasterVolume ? 0 : 1, last = m_hasMasterVolume ? 0 : m_channelCount;
  for (int32_t ch = first; ch <= last; ++ch) {
    float v = 0;
    uint32_t size = sizeof(v);
    if (AudioDeviceGetProperty(m_id, uint32_t(ch), m_isInput, kAudioDevicePropertyVolumeScalar, &size, &v) == 0) {
      // A channel that does not answer is left out of the mean rather than counted as 0. Channels
      // at 0.5 and 1.0 give 1.5 * 65535 / 2, stored as 49151.
      sum += v;
      ++n;
    }
  }
  if (n == 0) return false;
  *volume = uint16_t(sum * 65535.0f / float(n));
  return true;
}

// Asks the hardware at most about every two seconds unless a change was heard; a failed
// measurement keeps the cached value.
int tHalAudioDevice::GetVolume(uint16_t* volume) {
  const uint32_t now = m_set ? m_set->GetClockMs() : 0;
  // A change heard from the hardware is measured even when the last poll
  // was this very millisecond (moving the poll time back 2000 ms alone
  // leaves "more than 2000 ms" false then).
  if (m_volumeChanged.exchange(false) || now - m_lastPoll > 2000) {
    m_lastPoll = now;
    uint16_t v;
    if (MeasureVolume(&v)) m_cachedVolume = v;
  }
  const uint16_t cached = m_cachedVolume;
  // The reported volume follows the hardware only when the measurement moves. After
  // SetVolume(30000) on a device that settles at 29900, callers keep reading 30000 until the
  // hardware shows something other than 29900.
  if (cached != m_measuredVolume) {
    m_measuredVolume = cached;
    m_reportedVolume = cached;
  }
  if (volume) *volume = m_reportedVolume;
  return 0;
}

int tHalAudioDevice::SetVolume(uint16_t volume) {
  m_reportedVolume = volume;
  const float scalar = float(volume) * (1.0f / 65535.0f);
  const int32_t first = m_hasMasterVolume ? 0 : 1, last = m_hasMasterVolume ? 0 : m_channelCount;
  for (int32_t ch = first; ch <= last; ++ch)
    AudioDeviceSetProperty(m_id, nullptr, uint32_t(ch), m_isInput, kAudioDevicePropertyVolumeScalar, sizeof(scalar),
                           &scalar);
  uint16_t v;
  // Reading back what the hardware settled on sets the baseline for GetVolume, so the device's own
  // rounding is not taken for a change by the user.
  if (MeasureVolume(&v)) {
    m_cachedVolume = v;
    m_measuredVolume = v;
  }
  return 0;
}

OSStatus tHalAudioDevice::OnVolume(AudioDeviceID, uint32_t, bool, AudioPropertyID, void* client) {
  tHalAudioDevice* self = static_cast<tHalAudioDevice*>(client);
  self->m_lastPoll -= 2000;
  // Must be set before the notification below, because the device set calls GetVolume from there
  // and would otherwise get the cached value.
  self->m_volumeChanged = true;
  if (self->m_set) self->m_set->NotificationDeviceVolumeChanged(self, self->m_isInput);
  return 0;
}

int tHalAudioDevice::EnumDeviceNames(int maxNames, char (*names)[256], int skip) {
  return m_set ? m_set->EnumDeviceNames(m_isInput, maxNames, names, skip) : 0;
}

// Returns a pointer into this object, overwritten when the default changes, or "" when there is
// none; never null. It also refreshes the name that OnDefault compares with.
const char* tHalAudioDevice::GetDefaultDeviceName() {
  char name[256] = {};
  uint32_t id = 0;
  if (m_set && m_set->FindDevice(m_isInput, nullptr, 0, &id, name)) {
    memcpy(m_defaultName, name, sizeof(m_defaultName));
    return m_defaultName;
  }
  return "";
}

// Null means that no device is chosen by name: either none is selected or the system default is
// followed.
const char* tHalAudioDevice::GetSelectedName() { return m_id != 0 && !m_followDefault ? m_name : nullptr; }

// Null follows the system default from now on. An empty string also picks the present default, but
// as a fixed choice. If the look-up finds nothing, the device selected before stays.
int tHalAudioDevice::SetName(const char* name) {
  if (!name) {
    m_followDefault = true;
    const char* def = GetDefaultDeviceName();
    // Selecting the same default again would only remove and add its listeners, so it ends here.
    if (m_id != 0 && strcmp(m_name, def) == 0) {
      HAL_LOG(3, "%s: SetName() device is already selected", m_label);
      return 0;
    }
    name = def;
  } else {
    m_followDefault = false;
  }
  uint32_t id = 0;
  char display[256] = {};
  if (!m_set || !m_set->FindDevice(m_isInput, *name ? name : nullptr, 0, &id, display)) return kHalNoSuchDevice;
  return Init(id, display) ? 0 : kHalFailure;
}

// Looks the selection up again and compares ids. It turns false when the default has moved on, or
// when a named device has gone or come back under another id.
bool tHalAudioDevice::LeadsToCurrent() {
  uint32_t id = 0;
  char display[256] = {};
  return m_id != 0 && m_set && m_set->FindDevice(m_isInput, m_followDefault ? nullptr : m_name, 0, &id, display) &&
         id == m_id;
}

// Takes the nominal rate when it is within 0.001 of a standard one. Otherwise it looks through the
// ranges the device offers, preferring 48000: a device at 96000 that offers 44100 to 96000 gives
// 48000. When nothing fits, *rate is 0 and the return value is still 0, so callers must check the
// rate.
int tHalAudioDevice::GetNominalRate(uint32_t* rate) {
  double result = 0;
  double nominal = 0;
  uint32_t size = sizeof(nominal);
  bool found = false;
  if (AudioDeviceGetProperty(m_id, 0, m_isInput, kAudioDevicePropertyNominalSampleRate, &size, &nominal) == 0) {
    for (double r : kStandardRates)
      if (fabs(nominal - r) <= 0.001) {
        result = r;
        found = true;
      }
  }
  if (!found) {
    AudioValueRange ranges[100];
    size = sizeof(ranges);
    if (AudioDeviceGetProperty(m_id, 0, m_isInput, kAudioDevicePropertyAvailableNominalSampleRates, &size, ranges) ==
        0) {
      const int n = int(size / sizeof(AudioValueRange));
      for (int i = 0; i < n && result == 0; ++i)
        if (ranges[i].mMinimum <= 48000.001 && ranges[i].mMaximum >= 47999.999) result = 48000;
      for (int i = n - 1; i >= 1 && result == 0; --i)
        for (double r : kStandardRates)
          if (ranges[i].mMinimum <= r && r <= ranges[i].mMaximum) {
            result = r;
            break;
          }
    }
  }
  // Rounding matters for 5512.5, which is returned as 5513.
  if (rate) *rate = uint32_t(lround(result));
  return 0;
}

// Gives the parameters of the last Open call, stored even when that call failed.
bool tHalAudioDevice::GetParams(tsAudioDeviceParams* params) {
  if (params) *params = m_params;
  return true;
}

// Resetting the ring and m_block makes a second call harmless; Open's failure paths, Close and the
// destructor may each reach it.
void tHalAudioDevice::FreeBuffers() {
  RingBuffer_Free(&m_ring);
  m_ring = RingBuffer{};
  free(m_block);
  m_block = nullptr;
}

// Takes no lock while it replaces the buffers, so no I/O procedure may be running. Each failure
// after the allocation frees them again.
int tHalAudioDevice::Open(const tsAudioDeviceParams* params) {
  m_params = *params;
  m_openFrequency = int32_t(params->sampleRate);
  if (m_id == 0) return kHalFailure;
  HAL_LOG(3, "Call beg: %s::Open(freq=%d)", m_label, m_openFrequency);
  FreeBuffers();
  // At least one block, and never more than a second of blocks.
  uint32_t blocks = params->blockCount ? params->blockCount : 1;
  if (blocks > 100) blocks = 100;
  const size_t bytes = size_t(blocks) * params->blockBytes;
  // malloc(0) may return null, which would look like running out of memory, so at least one byte
  // is asked for.
  m_block = static_cast<uint8_t*>(malloc(params->blockBytes ? params->blockBytes : 1));
  if (!m_block || !RingBuffer_Init(&m_ring, bytes)) {
    FreeBuffers();
    return kHalOutOfMemory;
  }
  AudioStreamBasicDescription f;
  uint32_t size = sizeof(f);
  // The current format is read first so that only the sample rate changes and the device keeps its
  // channels and frame layout.
  OSStatus s = AudioDeviceGetProperty(m_id, 0, m_isInput, kAudioDevicePropertyStreamFormat, &size, &f);
  if (s != 0) {
    HAL_LOG(1, "%s: Failed to get kAudioDevicePropertyStreamFormat, error=%d", m_label, int(s));
    FreeBuffers();
    return kHalFailure;
  }
  f.mSampleRate = m_openFrequency;
  s = AudioDeviceSetProperty(m_id, nullptr, 0, m_isInput, kAudioDevicePropertyStreamFormat, sizeof(f), &f);
  if (s != 0) {
    HAL_LOG(1, "%s: Failed to set kAudioDevicePropertyStreamFormat, error=%d", m_label, int(s));
    FreeBuffers();
    return kHalFailure;
  }
  m_format = f;
  // Frame counts, clock and starvation history belong to one opening; left over, they would give
  // new blocks wrong times and a wrong queue length.
  m_bufferedMs = 0;
  m_clockKnown = false;
  m_numberingKnown = false;
  m_framesIn = m_framesRead = 0;
  m_lost.Clear();
  __atomic_store_n(&m_largestTake, 0, __ATOMIC_RELAXED);
  m_extraBlocks = m_keptBlocks = 0;
  m_calmBlocks = 0;
  m_primed = false;
  m_open = true;
  HAL_LOG(3, "%s: Opened", m_label);
  return 0;
}

// The I/O procedure is stopped before the ring is freed. The lock is still needed against other
// threads in GetFillMs.
void tHalAudioDevice::Close() {
  if (!m_open) return;
  Stop();
  {
    tAutoLock hold(m_lock);
    FreeBuffers();
  }
  m_open = false;
}

int tHalAudioDevice::Start() {
  if (!m_open) {
    HAL_LOG(1, "%s: Failed, called with closed device!!!!!!", m_label);
    return kHalFailure;
  }
  if (m_started) return 0;
  {
    // A clock of its own for each run: the device's count and time may
    // have gone on, or started again, while it stood.
    tAutoLock hold(m_lock);
    m_clockKnown = false;
    m_numberingKnown = false;
  }
  OSStatus s = AudioDeviceAddIOProc(m_id, IOProc(), this);
  if (s != 0) {
    HAL_LOG(1, "%s: Failed to attach IOProc, error=%d", m_label, int(s));
    return kHalFailure;
  }
  s = AudioDeviceStart(m_id, IOProc());
  if (s != 0) {
    HAL_LOG(1, "%s: Failed to start device, error=%d", m_label, int(s));
    // Detaches again, so that a later Start does not attach the procedure a second time.
    AudioDeviceRemoveIOProc(m_id, IOProc());
    return kHalFailure;
  }
  m_started = true;
  HAL_LOG(3, "%s: Started", m_label);
  return 0;
}

void tHalAudioDevice::Stop() {
  if (!m_started) return;
  OSStatus s = AudioDeviceStop(m_id, IOProc());
  if (s != 0) HAL_LOG(1, "%s: Failed to stop device, error=%d", m_label, int(s));
  s = AudioDeviceRemoveIOProc(m_id, IOProc());
  if (s != 0) HAL_LOG(1, "%s: Failed to remove IOProc, error=%d", m_label, int(s));
  // Cleared even when the device reported errors, so Pump refuses from here on and Start may try
  // again.
  m_started = false;
}

// held is in bytes and two bytes are one mono sample: 3200 bytes at 16000 Hz are 1600 samples, or
// 100 ms. The rate must not be 0; callers check it first.
int32_t tHalAudioDevice::HeldMs(size_t held) const {
  return int32_t((held / 2) * 1000 / uint32_t(m_format.mSampleRate));
}

// Moves an eighth of the way at each call: from 0 towards 80 ms it goes to 10, then 18. The shift
// rounds down, so a rising value stops up to 7 ms short while a falling one arrives exactly.
void tHalAudioDevice::UpdateFill(size_t held) {
  if (m_format.mSampleRate <= 0) return;
  m_bufferedMs += (HeldMs(held) - m_bufferedMs) >> 3;
}

OSStatus tHalAudioDevice::InputIOProc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList* in,
                                      const AudioTimeStamp* inputTime, AudioBufferList* out, const AudioTimeStamp*,
                                      void* client) {
  return client && static_cast<tHalAudioDevice*>(client)->OnIOProc(in, out, inputTime) ? kAudioDeviceIOGlitch : 0;
}

OSStatus tHalAudioDevice::OutputIOProc(AudioDeviceID, const AudioTimeStamp*, const AudioBufferList* in,
                                       const AudioTimeStamp*, AudioBufferList* out, const AudioTimeStamp*,
                                       void* client) {
  return client && static_cast<tHalAudioDevice*>(client)->OnIOProc(in, out) ? kAudioDeviceIOGlitch : 0;
}

// Keeps the time at which frame 0 would have been captured, so frame n lies n / hz later. With
// 48000 frames in at 48000 Hz and a call at 5,000,000 us, the base is 4,000,000 us. Called under
// m_lock, after the callback's frames were counted.
void tHalAudioDevice::TrackInputClock(uint64_t calledUs, const int64_t* deviceBaseUs) {
  const uint32_t hz = RingRate();
  if (!hz) return;
  const int64_t base = int64_t(calledUs) - int64_t(CaptureClock_SamplesUs(m_framesIn, hz));
  // Earlier at once; later slowly, and no faster than two clocks drift
  // apart, so calls that all come late on a loaded machine, for however
  // long, do not carry the clock with them. Frames the device lost are in
  // its numbering, so they move no base. A device's own time stands as given.
  if (deviceBaseUs) {
    m_clockBaseUs = *deviceBaseUs;
  } else if (!m_clockKnown || base < m_clockBaseUs) {
    m_clockBaseUs = base;
  } else {
    // Example: 10,000 us after the last call, a base 6400 us later would move by 100 us through
    // the division by 64, but by no more than 10,000 * kMaxDriftPpm / 1000000 us.
    const int64_t most = int64_t(calledUs - m_lastCalledUs) * kMaxDriftPpm / 1000000;
    m_clockBaseUs += std::min((base - m_clockBaseUs) / 64, most);
  }
  m_clockKnown = true;
  m_lastCalledUs = calledUs;
}

// Maps the device's own frame numbers onto m_framesIn to find frames that never arrived. If the
// first callback says 1000 with nothing counted, the offset is -1000; after 512 frames, 1512 means
// no gap, while 2024 means 512 frames were lost. The negated comparison also turns away NaN.
void tHalAudioDevice::FollowDeviceNumbering(const AudioTimeStamp* inputTime) {
  if (!inputTime || !(inputTime->mFlags & kAudioTimeStampSampleTimeValid) || !(inputTime->mSampleTime >= 0)) return;
  const int64_t number = int64_t(inputTime->mSampleTime);
  // A device that starts its count again lost what it cannot count: the
  // count goes on from ours, and the clock is taken anew.
  if (!m_numberingKnown || number + m_numberingOffset < int64_t(m_framesIn)) {
    // Only a restart drops the clock; the first numbering seen leaves it alone.
    if (m_numberingKnown) m_clockKnown = false;
    m_numberingOffset = int64_t(m_framesIn) - number;
    m_numberingKnown = true;
    return;
  }
  const int64_t gap = number + m_numberingOffset - int64_t(m_framesIn);
  if (gap > 0) RecordLostFrames(uint64_t(gap));
}

// Notes a run that is counted but not in the ring. With {1000, 200} stored and m_framesIn at 1200,
// losing 100 more makes it {1000, 300}.
void tHalAudioDevice::RecordLostFrames(uint64_t frames) {
  // Runs lost one after another, with nothing written between, are one run;
  // with every slot taken the last run grows (later frames then read a
  // little late).
  if (!m_lost.Empty() && (m_lost.Back().at + m_lost.Back().count == m_framesIn || m_lost.Full()))
    m_lost.Back().count = m_framesIn + frames - m_lost.Back().at;
  else
    m_lost.PushBack({m_framesIn, frames});
  // Lost frames count as received, so the next device number matches and the same gap is not
  // recorded twice.
  m_framesIn += frames;
}

// Moves the read position over each run it has reached, so the next block gets the time of its own
// first sample. With {1000, 200} and 1120 frames read, the position becomes 1320. It loops because
// a skip may land on the next run.
void tHalAudioDevice::SkipLostFrames() {
  for (; !m_lost.Empty() && m_lost.Front().at <= m_framesRead; m_lost.PopFront()) m_framesRead += m_lost.Front().count;
}

// Runs on the device's I/O thread and returns true when samples were dropped or missing. It does
// not log, and it holds the lock only for short steps so that the audio thread can get at the
// ring.
bool tHalAudioDevice::OnIOProc(const AudioBufferList* input, AudioBufferList* output,
                               const AudioTimeStamp* inputTime) {
  const AudioBufferList* list = m_isInput ? input : output;
  if (!list || list->mNumberBuffers == 0 || m_format.mBytesPerFrame == 0) return false;
  bool glitch = false;
  const AudioBuffer& b = list->mBuffers[0];
  const uint32_t channels = m_format.mChannelsPerFrame ? m_format.mChannelsPerFrame : 1;
  const uint32_t frames = b.mDataByteSize / m_format.mBytesPerFrame;
  float* data = static_cast<float*>(b.mData);
  int16_t piece[kMaxFramesPerPiece];
  // Taken on entry, so that conversion and waiting for the lock do not make the capture look
  // later.
  const uint64_t calledUs = m_isInput ? CaptureClock_NowUs() : 0;
  // A device that says when its frames were made gives its own clock.
  bool deviceTimed = false;
  int64_t deviceBaseUs = 0;
  if (m_isInput) {
    tAutoLock hold(m_lock);
    // Comes before the base below, since it may add lost frames to m_framesIn, and the host time
    // belongs to the first frame of this callback.
    FollowDeviceNumbering(inputTime);
    if (inputTime && (inputTime->mFlags & kAudioTimeStampHostTimeValid) && RingRate()) {
      deviceTimed = true;
      deviceBaseUs = int64_t(inputTime->mHostTime) - int64_t(CaptureClock_SamplesUs(m_framesIn, RingRate()));
    }
  }
  // A callback of 10000 frames is handled as 4096, 4096 and 1808.
  for (uint32_t done = 0; done < frames;) {
    const uint32_t n = frames - done < kMaxFramesPerPiece ? frames - done : kMaxFramesPerPiece;
    if (m_isInput) {
      for (uint32_t i = 0; i < n; ++i) {
        // Capture takes the first channel only; the others are skipped.
        float v = data[size_t(done + i) * channels];
        // Out-of-range or broken samples are limited before conversion.
        v = v > 1.0f ? 1.0f : (v < -1.0f ? -1.0f : (v == v ? v : 0.0f));
        piece[i] = int16_t(v * 32767.0f);
      }
      tAutoLock hold(m_lock);
      const size_t room = RingBuffer_GetCapacity(&m_ring) - RingBuffer_GetDataSize(&m_ring);
      size_t bytes = size_t(n) * 2;
      // The mask keeps whole 16-bit samples; an odd byte would shift each sample after it. What
      // does not fit is dropped from the end of the piece.
      if (bytes > room) bytes = room & ~size_t(1);
      RingBuffer_Write(&m_ring, piece, bytes);
      m_framesIn += bytes / 2;
      if (bytes < size_t(n) * 2) {
        __atomic_add_fetch(&m_overflows, 1, __ATOMIC_RELAXED);
        glitch = true;
        RecordLostFrames(n - uint32_t(bytes / 2));
      }
      // calledUs marks the end of the whole callback, so the clock is updated only once the last
      // piece has been counted.
      if (done + n == frames) TrackInputClock(calledUs, deviceTimed ? &deviceBaseUs : nullptr);
      UpdateFill(RingBuffer_GetDataSize(&m_ring));
    } else {
      size_t taken;
      {
        tAutoLock hold(m_lock);
        const size_t held = RingBuffer_GetDataSize(&m_ring);
        UpdateFill(held);
        const size_t wanted = size_t(n) * 2;
        // The largest single take tells GetRenderTarget how much must be queued; a piece, not the
        // whole callback, is measured.
        if (wanted > __atomic_load_n(&m_largestTake, __ATOMIC_RELAXED))
          __atomic_store_n(&m_largestTake, uint32_t(wanted), __ATOMIC_RELAXED);
        if (held == 0) __atomic_add_fetch(&m_emptyReads, 1, __ATOMIC_RELAXED);
        else if (held < wanted) __atomic_add_fetch(&m_underruns, 1, __ATOMIC_RELAXED);
        // Silence before the first block is the start, not a dropout.
        if (held < wanted && m_primed) glitch = true;
        taken = RingBuffer_Read(&m_ring, piece, held < wanted ? held & ~size_t(1) : wanted, 1) / 2;
      }
      for (uint32_t i = 0; i < n; ++i) {
        // Frames without a sample are played as silence.
        const float v = i < taken ? float(double(piece[i]) * (1.0 / 32767.0)) : 0.0f;
        // The mono sample is copied to each channel.
        for (uint32_t c = 0; c < channels; ++c) data[size_t(done + i) * channels + c] = v;
      }
    }
    done += n;
  }
  // Either side's period wakes the audio thread: a capture block waits for
  // no render turn, so the encoder gets each block when it is made.
  if (m_notify) m_notify->OnDeviceTurn();
  return glitch;
}

void tHalAudioDevice::LogIOTrouble() {
  // Read once, so troubles counted while the lines are printed show up in the next call's
  // difference rather than getting lost.
  const uint32_t o = GetOverflows(), u = GetUnderruns(), e = GetEmptyReads();
  if (o != m_loggedOverflows) HAL_LOG(1, "%s: ReadProc - buffer overflow! (%u)", m_label, o - m_loggedOverflows);
  if (u != m_loggedUnderruns) HAL_LOG(1, "%s: WriteProc - buffer underrun (%u)", m_label, u - m_loggedUnderruns);
  if (e != m_loggedEmpty) HAL_LOG(1, "%s: WriteProc - NO DATA! (%u)", m_label, e - m_loggedEmpty);
  m_loggedOverflows = o;
  m_loggedUnderruns = u;
  m_loggedEmpty = e;
}

// Moves at most one block per call. *more is written only after a block went through, so the
// caller must set it to false beforehand.
int tHalAudioDevice::Pump(bool* more) {
  if (!m_started) return kHalNotStarted;
  LogIOTrouble();  // on the audio thread, never inside the I/O procedure
  const uint32_t blockBytes = m_params.blockBytes;
  if (blockBytes == 0) return 0;
  if (m_isInput) {
    uint64_t captureUs;
    {
      tAutoLock hold(m_lock);
      const size_t held = RingBuffer_GetDataSize(&m_ring);
      if (held < blockBytes) return 0;
      SkipLostFrames();
      // The time of the block's first sample; 0 tells the receiver that no clock is known yet.
      captureUs = m_clockKnown ? uint64_t(m_clockBaseUs + int64_t(CaptureClock_SamplesUs(m_framesRead, RingRate()))) : 0;
      RingBuffer_Read(&m_ring, m_block, blockBytes, 1);
      m_framesRead += blockBytes / 2;
    }
    // The block was copied out, so the receiver runs without the lock and the I/O procedure can go
    // on writing. An error does not put the block back.
    int r = m_notify ? m_notify->OnCaptureData(reinterpret_cast<int16_t*>(m_block), blockBytes / 2, 100, 0, captureUs)
                     : 0;
    if (r != 0) {
      HAL_LOG(1, "%s: IO error %d", m_label, r);
      return r;
    }
    tAutoLock hold(m_lock);
    if (more) *more = RingBuffer_GetDataSize(&m_ring) >= blockBytes;
    return 0;
  }
  // A callback starved after the first write asks for one block more; ten
  // seconds of blocks without one give a block back, but for the block a
  // late turn needs: a thread that was late once is late again.
  const uint32_t starved = GetUnderruns() + GetEmptyReads();
  // Until the first write the baseline follows the counters, so callbacks that found an empty ring
  // at the start do not lengthen the queue.
  if (!m_primed) m_starvedAtPrime = starved;
  if (starved != m_starvedAtPrime) {
    const uint32_t capacityBlocks = uint32_t(RingBuffer_GetCapacity(&m_ring) / blockBytes);
    // Two starved callbacks add two blocks, limited to what the ring can hold. After enough calm
    // blocks one is given back; the last one stays, as m_keptBlocks is then 1.
    m_extraBlocks = std::min(m_extraBlocks + (starved - m_starvedAtPrime), capacityBlocks);
    m_keptBlocks = 1;
    m_starvedAtPrime = starved;
    m_calmBlocks = 0;
  } else if (m_extraBlocks > m_keptBlocks && m_calmBlocks >= kCalmBlocks) {
    --m_extraBlocks;
    m_calmBlocks = 0;
  }
  const size_t target = GetRenderTarget();
  {
    tAutoLock hold(m_lock);
    const size_t held = RingBuffer_GetDataSize(&m_ring);
    // The lock may be released after this check: for output only Pump writes to the ring, so its
    // free room can only grow meanwhile.
    if (RingBuffer_GetCapacity(&m_ring) - held < blockBytes || held >= target) return 0;
  }
  int r = m_notify ? m_notify->OnRenderData(reinterpret_cast<int16_t*>(m_block), blockBytes / 2) : 0;
  if (r != 0) {
    HAL_LOG(1, "%s: IO error %d", m_label, r);
    return r;
  }
  tAutoLock hold(m_lock);
  RingBuffer_Write(&m_ring, m_block, blockBytes);
  // Set under the lock, because the I/O procedure reads it there to tell the start from a dropout.
  m_primed = true;
  ++m_calmBlocks;
  const size_t held = RingBuffer_GetDataSize(&m_ring);
  if (more) *more = RingBuffer_GetCapacity(&m_ring) - held >= blockBytes && held < target;
  return 0;
}

// What the render pull needs: the largest period the device takes at once
// (a block before the first; each take wakes the audio thread to refill it),
// plus a block for each starved callback.
uint32_t tHalAudioDevice::GetRenderTarget() const {
  const uint32_t block = m_params.blockBytes;
  const uint32_t take = std::max(__atomic_load_n(&m_largestTake, __ATOMIC_RELAXED), block);
  // With a largest take of 1024 bytes, blocks of 320 and two extra blocks the target is 1664
  // bytes. The 64-bit sum cannot wrap before the capacity limits it.
  const uint64_t target = uint64_t(take) + uint64_t(m_extraBlocks) * block;
  return uint32_t(std::min<uint64_t>(target, RingBuffer_GetCapacity(&m_ring)));
}

// Input devices, and an output with no device selected, report not muted with success; a failed
// read also leaves *mute false but returns kHalFailure.
int tHalAudioDevice::GetMute(bool* mute) {
  if (mute) *mute = false;
  if (m_isInput || m_id == 0) return 0;
  uint32_t v = 0, size = sizeof(v);
  OSStatus s = AudioDeviceGetProperty(m_id, 0, false, kAudioDevicePropertyMute, &size, &v);
  if (s != 0) {
    HAL_LOG(1, "%s: Failed to get kAudioDevicePropertyMute, error=%d", m_label, int(s));
    return kHalFailure;
  }
  if (mute) *mute = v != 0;
  return 0;
}

// Inputs refuse. With no device selected the request is dropped and 0 returned, so it is not
// applied to a device chosen later.
int tHalAudioDevice::SetMute(bool mute) {
  if (m_isInput) return kHalNotOffered;
  if (m_id == 0) return 0;
  uint32_t v = mute ? 1 : 0;
  OSStatus s = AudioDeviceSetProperty(m_id, nullptr, 0, false, kAudioDevicePropertyMute, sizeof(v), &v);
  if (s != 0) {
    HAL_LOG(1, "%s: Failed to set kAudioDevicePropertyMute, error=%d", m_label, int(s));
    return kHalFailure;
  }
  return 0;
}

// What the ring holds at this moment, while GetBufferedMs gives the smoothed value kept by the I/O
// procedure. Fails until a format with a rate is known.
int tHalAudioDevice::GetFillMs(int32_t* ms) {
  tAutoLock hold(m_lock);
  if (m_format.mSampleRate <= 0) return kHalFailure;
  if (ms) *ms = HeldMs(RingBuffer_GetDataSize(&m_ring));
  return 0;
}

int tHalAudioDevice::GetBufferedMs(int32_t* ms) {
  tAutoLock hold(m_lock);
  if (ms) *ms = m_bufferedMs;
  return 0;
}

// Only passes the news on; the selection and its listeners stay until Release.
OSStatus tHalAudioDevice::OnAlive(AudioDeviceID id, uint32_t, bool, AudioPropertyID, void* client) {
  tHalAudioDevice* self = static_cast<tHalAudioDevice*>(client);
  if (self->m_log) self->m_log->Print(2, "%s: -> Device gone (id=%lu)", self->m_label, static_cast<unsigned long>(id));
  if (self->m_notify) self->m_notify->OnDeviceGone(self->m_isInput);
  return 0;
}

// Announces only a default whose name differs from the last one known, so repeated calls for the
// same device stay silent. It does not switch devices itself.
OSStatus tHalAudioDevice::OnDefault(AudioPropertyID, void* client) {
  tHalAudioDevice* self = static_cast<tHalAudioDevice*>(client);
  if (self->m_log) self->m_log->Print(2, "%s: -> Default device changed", self->m_label);
  char name[256] = {};
  uint32_t id = 0;
  if (self->m_set && self->m_set->FindDevice(self->m_isInput, nullptr, 0, &id, name) &&
      strcmp(name, self->m_defaultName) != 0) {
    memcpy(self->m_defaultName, name, sizeof(name));
    self->m_set->NotificationDefaultDeviceChanged(self, self->m_isInput);
  }
  return 0;
}

#undef HAL_LOG
