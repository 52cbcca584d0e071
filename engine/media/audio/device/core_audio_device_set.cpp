/*
 * Keeps the list of attached audio devices and answers look-ups by id, display name or system
 * default. Look-ups, name listing and capability queries first rebuild the list under m_lock, so
 * they see the devices of that moment. A rebuild matches fresh records to the old ones to carry
 * display names over, and notes changes in m_pending until the device-list listener announces
 * them. Announcements go to the audio thread's interface and, as small binary records, to the
 * sink. The wrapper also owns the output and input HAL devices, which call back into it for
 * look-ups and to report default and volume changes.
 */
#include "engine/media/audio/device/core_audio_device_set.h"

#include <stdio.h>
#include <string.h>

#include "engine/base/log/engine_log.h"

// The arguments are evaluated only when there is a log, and the do/while makes the macro one
// statement, so it can stand under an if.
#define SET_LOG(log, level, ...) \
  do {                           \
    if (log) (log)->Print(level, __VA_ARGS__); \
  } while (0)

namespace {

// The id is left out on purpose of the match: a device that comes back under another id is still
// the same one and keeps its display name.
bool SameDevice(const tsAudioDeviceInfo& a, const tsAudioDeviceInfo& b) {
  return strcmp(a.name, b.name) == 0 && strcmp(a.uid, b.uid) == 0 && strcmp(a.modelUid, b.modelUid) == 0;
}

// out must hold 256 bytes. A property that cannot be read leaves an empty string, so a device
// without a UID can still be listed.
void ReadText(AudioDeviceID id, bool input, AudioPropertyID property, char* out) {
  out[0] = 0;
  char buf[256] = {};
  // Asking for 255 bytes leaves the last byte of buf for the terminator, even when the text fills
  // the whole request.
  uint32_t size = 255;
  if (AudioDeviceGetProperty(id, 0, input, property, &size, buf) == 0) {
    buf[size < 255 ? size : 255] = 0;
    memcpy(out, buf, 256);
  }
}

void LogRecord(tLog* log, char sign, const tsAudioDeviceInfo& r) {
  SET_LOG(log, 2, "CAH %c [%u:%s%s] Name='%s'; UID='%s'; Model='%s'", sign, r.id, r.hasInput ? "I" : "",
          r.hasOutput ? "O" : "", r.displayName, r.uid, r.modelUid);
}

}  // namespace

tCoreAudioDeviceWrapper* CreateCoreAudioDeviceWrapper(tiAudioDeviceNotify* notify, tElapsedTimer* clock, tLog* log,
                                                      tiAudioNotificationSink* sink) {
  return new tCoreAudioDeviceWrapper(notify, clock, log, sink);
}

OSStatus CoreAudio_GetDefaultDeviceId(bool isInput, AudioDeviceID* id) {
  uint32_t size = sizeof(*id);
  return AudioHardwareGetProperty(
      isInput ? kAudioHardwarePropertyDefaultInputDevice : kAudioHardwarePropertyDefaultOutputDevice, &size, id);
}

int32_t CoreAudio_GetChannelCount(AudioDeviceID id, bool isInput) {
  uint32_t channels = 0, size = sizeof(channels);
  return AudioDeviceGetProperty(id, 0, isInput, kAudioDevicePropertyStreamConfiguration, &size, &channels) == 0
             ? int32_t(channels)
             : 0;
}

// A successful read is the proof that the control exists; the value itself is dropped.
bool CoreAudio_HasVolumeControl(AudioDeviceID id, uint32_t channel, bool isInput) {
  float scalar = 0;
  uint32_t size = sizeof(scalar);
  return AudioDeviceGetProperty(id, channel, isInput, kAudioDevicePropertyVolumeScalar, &size, &scalar) == 0;
}

// The caller fills in r->id first. A direction exists when its stream list has a size other than
// zero. Failing to read either stream list or the name fails the record, while a missing UID or
// model only leaves that text empty.
OSStatus CoreAudio_ReadDeviceInfo(tsAudioDeviceInfo* r) {
  uint32_t size = 0;
  OSStatus s = AudioDeviceGetPropertyInfo(r->id, 0, false, kAudioDevicePropertyStreams, &size, nullptr);
  if (s != 0) return s;
  r->hasOutput = size != 0;
  size = 0;
  s = AudioDeviceGetPropertyInfo(r->id, 0, true, kAudioDevicePropertyStreams, &size, nullptr);
  if (s != 0) return s;
  r->hasInput = size != 0;
  // A device with both directions is asked for its texts in the output section; only a pure input
  // device is asked in the input section.
  const bool section = !r->hasOutput;
  memset(r->name, 0, sizeof(r->name));
  size = 255;
  s = AudioDeviceGetProperty(r->id, 0, section, kAudioDevicePropertyDeviceName, &size, r->name);
  if (s != 0) return s;
  r->name[size < 255 ? size : 255] = 0;
  ReadText(r->id, section, kAudioDevicePropertyDeviceUID, r->uid);
  ReadText(r->id, section, kAudioDevicePropertyModelUID, r->modelUid);
  return 0;
}

// Works in place. Slots below *count are already rebuilt; those from *count up to old hold earlier
// records not yet seen again. With A, B, C listed and the system now giving C, A: C is swapped to
// the front (C, B, A), then A to slot 1 (C, A, B), and B is left over as removed. A mere change of
// order returns false.
bool CoreAudio_RefreshDeviceList(tLog* log, uint32_t* count, tsAudioDeviceInfo* list, uint32_t maxCount) {
  uint32_t old = *count;
  *count = 0;
  bool changed = false;
  AudioDeviceID ids[128];
  uint32_t size = sizeof(ids);
  if (AudioHardwareGetProperty(kAudioHardwarePropertyDevices, &size, ids) != 0) return false;
  const uint32_t n = size / sizeof(AudioDeviceID);
  for (uint32_t i = 0; i < n && *count < maxCount; ++i) {
    tsAudioDeviceInfo fresh;
    memset(&fresh, 0, sizeof(fresh));
    fresh.id = ids[i];
    // A listed device that stops answering, or has no streams any more, is not matched, so it ends
    // up among the removed ones.
    if (CoreAudio_ReadDeviceInfo(&fresh) != 0 || (!fresh.hasInput && !fresh.hasOutput)) continue;
    const uint32_t k = *count;
    uint32_t m = old;
    for (uint32_t j = k; j < old; ++j)
      if (SameDevice(list[j], fresh)) {
        m = j;
        break;
      }
    if (m < old) {
      memcpy(fresh.displayName, list[m].displayName, sizeof(fresh.displayName));
      // The record in slot k has not been looked for yet; moving it to the freed slot m keeps it
      // findable.
      if (m != k) list[m] = list[k];
      list[k] = fresh;
    } else {
      // Names of earlier devices not yet matched count as taken too; otherwise a new device could
      // get the name of a known one that comes later in the system's order.
      const uint32_t upto = k > old ? k : old;
      auto taken = [&](const char* candidate) {
        for (uint32_t j = 0; j < upto; ++j)
          if (strcmp(list[j].displayName, candidate) == 0) return true;
        return false;
      };
      char display[256];
      snprintf(display, sizeof(display), "%s", fresh.name);
      if (taken(display)) {
        bool found = false;
        // Cutting at 244 characters leaves room for the longest suffix, " (1023)", and the
        // terminator. A second device called "USB" is shown as "USB (2)".
        const size_t at = strlen(fresh.name) > 244 ? 244 : strlen(fresh.name);
        for (unsigned suffix = 2; suffix <= 1023 && !found; ++suffix) {
          memcpy(display, fresh.name, at);
          snprintf(display + at, sizeof(display) - at, " (%u)", suffix);
          found = !taken(display);
        }
        // With every suffix taken the device is left out, since two equal display names would make
        // look-up by name ambiguous.
        if (!found) continue;
      }
      memcpy(fresh.displayName, display, sizeof(display));
      // Slot k still holds an unmatched record, so it moves to the end, where later passes can
      // match it.
      if (k < old && old < maxCount) {
        list[old] = list[k];
        ++old;
      }
      list[k] = fresh;
      LogRecord(log, '+', fresh);
      changed = true;
    }
    ++*count;
  }
  for (uint32_t j = *count; j < old; ++j) LogRecord(log, '-', list[j]);
  return changed || *count != old;
}

int AudioInterface_GetTypes(bool wantList, int* types) {
  if (wantList && types) types[0] = tCoreAudioDeviceWrapper::kInterfaceType;
  return 1;
}

const char* AudioInterface_GetName(int type) {
  return type == tCoreAudioDeviceWrapper::kInterfaceType ? "Core Audio (MacOS X)" : "Unknown interface";
}

bool AudioInterface_IsSupported(int type) { return type == tCoreAudioDeviceWrapper::kInterfaceType; }

// The devices select the system default while they are constructed, which calls FindDevice on this
// object, so the list must be cleared first. The list listener comes last, when both devices
// exist.
tCoreAudioDeviceWrapper::tCoreAudioDeviceWrapper(tiAudioDeviceNotify* notify, tElapsedTimer* clock, tLog* log,
                                                 tiAudioNotificationSink* sink)
    : m_clock(clock), m_log(log), m_notify(notify), m_sink(sink) {
  memset(m_list, 0, sizeof(m_list));
  m_output.reset(new tHalAudioDevice(this, log, notify, false));
  m_input.reset(new tHalAudioDevice(this, log, notify, true));
  SET_LOG(m_log, 3, "tCoreAudioDeviceWrapper ctor called");
  OSStatus s = AudioHardwareAddPropertyListener(kAudioHardwarePropertyDevices, OnDeviceList, this);
  if (s != 0) SET_LOG(m_log, 1, "tCoreAudioDeviceWrapper::ctor Failed to add Listener_DeviceList, error %d\n", int(s));
}

// The list listener goes first, so no list event arrives while the devices are torn down. The
// devices go while the lock and list still exist, because their default-device listeners use both
// until removed.
tCoreAudioDeviceWrapper::~tCoreAudioDeviceWrapper() {
  OSStatus s = AudioHardwareRemovePropertyListener(kAudioHardwarePropertyDevices, OnDeviceList);
  if (s != 0)
    SET_LOG(m_log, 1, "tCoreAudioDeviceWrapper::dtor Failed to remove Listener_DeviceList, error %d\n", int(s));
  m_input.reset();
  m_output.reset();
}

// Any look-up may be the first to notice a change. m_pending remembers it, because the listener's
// own refresh then finds nothing new.
bool tCoreAudioDeviceWrapper::Refresh() {
  bool changed = CoreAudio_RefreshDeviceList(m_log, &m_count, m_list, kMaxDevices);
  if (changed) m_pending = true;
  return changed;
}

// Matches name against the display name, not the device's own name. When both id and name are
// given, the first record matching either wins. idOut and display may be null; display needs 256
// bytes.
bool tCoreAudioDeviceWrapper::FindDevice(bool isInput, const char* name, uint32_t id, uint32_t* idOut,
                                         char* display) {
  tAutoLock hold(m_lock);
  const bool noName = !name || !*name;
  if (id == 0 && noName) {
    AudioDeviceID def = 0;
    if (CoreAudio_GetDefaultDeviceId(isInput, &def) != 0) return false;
    id = def;
  }
  Refresh();
  const tsAudioDeviceInfo* first = nullptr;
  for (uint32_t i = 0; i < m_count; ++i) {
    const tsAudioDeviceInfo& r = m_list[i];
    if (!(isInput ? r.hasInput : r.hasOutput)) continue;
    if (!first) first = &r;
    if ((id != 0 && id == r.id) || (!noName && strcmp(name, r.displayName) == 0)) {
      if (idOut) *idOut = r.id;
      if (display) memcpy(display, r.displayName, 256);
      return true;
    }
  }
  // No default device reported: the first of that direction.
  if (id != 0 || !noName || !first) return false;
  if (idOut) *idOut = first->id;
  if (display) memcpy(display, first->displayName, 256);
  return true;
}

// Without a names array, or with maxNames of 0 or less, it returns the total for the direction and
// ignores skip. Otherwise, with inputs A, B, C, a skip of 1 and room for 2, it copies B and C and
// returns 2.
int tCoreAudioDeviceWrapper::EnumDeviceNames(bool isInput, int maxNames, char (*names)[256], int skip) {
  tAutoLock hold(m_lock);
  Refresh();
  int n = 0;
  if (!names || maxNames <= 0) {
    for (uint32_t i = 0; i < m_count; ++i) n += (isInput ? m_list[i].hasInput : m_list[i].hasOutput) ? 1 : 0;
    return n;
  }
  int seen = 0;
  for (uint32_t i = 0; i < m_count && n < maxNames; ++i) {
    if (!(isInput ? m_list[i].hasInput : m_list[i].hasOutput)) continue;
    if (seen++ < skip) continue;
    memcpy(names[n], m_list[i].displayName, 256);
    ++n;
  }
  return n;
}

// Bit 0x1 says that some device records and 0x100 that some device plays, so 0x101 means both.
int tCoreAudioDeviceWrapper::GetDeviceCapabilities(uint32_t* caps) {
  uint32_t c = 0;
  {
    tAutoLock hold(m_lock);
    Refresh();
    for (uint32_t i = 0; i < m_count; ++i) {
      if (m_list[i].hasInput) c |= 0x1;
      if (m_list[i].hasOutput) c |= 0x100;
    }
  }
  if (caps) *caps = c;
  return 0;
}

void tCoreAudioDeviceWrapper::NotificationDeviceListChanged() {
  SET_LOG(m_log, 3, "tCoreAudioDeviceWrapper::NotificationDeviceListChanged called\n");
  bool changed;
  {
    tAutoLock hold(m_lock);
    changed = Refresh();
    changed = m_pending || changed;
    m_pending = false;
  }
  if (!changed) return;
  // The lock is already released, so a receiver may call FindDevice or EnumDeviceNames from here
  // without this thread still holding it.
  if (m_notify) m_notify->OnDeviceListChange();
  if (m_sink) {
    // 16 is the record's length in bytes, which the sink expects in the first word; the last two
    // words are the time field, left 0.
    uint32_t record[4] = {16, kNotifyDeviceList, 0, 0};
    m_sink->Post(record);
  }
}

void tCoreAudioDeviceWrapper::NotificationDefaultDeviceChanged(tHalAudioDevice*, bool) {
  SET_LOG(m_log, 3, "tCoreAudioDeviceWrapper::NotificationDefaultDeviceChanged called\n");
  if (m_notify) m_notify->OnDefaultDeviceChange();
  if (m_sink) {
    uint32_t record[4] = {16, kNotifyDefaultDevice, 0, 0};
    m_sink->Post(record);
  }
}

void tCoreAudioDeviceWrapper::NotificationDeviceVolumeChanged(tHalAudioDevice* device, bool isInput) {
  uint16_t volume = 0;
  // GetVolume measures afresh here after a hardware change, because the device marks the change
  // before it calls this.
  if (device) device->GetVolume(&volume);
  if (m_sink) {
    const tsDeviceGainNotification record = {sizeof record, kNotifyDeviceGain, 0,
                                             isInput ? kGainMicrophone : (volume == 0 ? kGainSpeakerMuted : kGainSpeaker),
                                             volume};
    m_sink->Post(&record);
  }
  SET_LOG(m_log, 3, "tCoreAudioDeviceWrapper::NotificationDeviceVolumeChanged called (%s device, gain=%d)\n",
          isInput ? "mic" : "speaker", int(volume));
}

OSStatus tCoreAudioDeviceWrapper::OnDeviceList(AudioPropertyID, void* client) {
  static_cast<tCoreAudioDeviceWrapper*>(client)->NotificationDeviceListChanged();
  return 0;
}

uint32_t tCoreAudioDeviceWrapper::GetCount() {
  tAutoLock hold(m_lock);
  return m_count;
}

// Returns a copy, so the caller is not affected by later refreshes; an index past the end gives a
// zeroed record.
tsAudioDeviceInfo tCoreAudioDeviceWrapper::GetRecord(uint32_t index) {
  tAutoLock hold(m_lock);
  return index < m_count ? m_list[index] : tsAudioDeviceInfo{};
}

#undef SET_LOG
