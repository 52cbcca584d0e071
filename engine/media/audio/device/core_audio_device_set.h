#pragma once

// The machine's audio devices as the audio thread sees them: a list of at
// most 32 with display names that stay stable while a device stays
// attached, look-up by id or display name, the two HAL devices (output and
// input), and announcements of device-list, default-device and volume
// changes to the audio thread and the notification sink.

#include <stdint.h>

#include <memory>

#include "engine/base/system/elapsed_timer.h"
#include "engine/base/system/lock_object.h"
#include "engine/media/audio/device/audio_device_notify.h"
#include "engine/media/audio/device/hal_audio_device.h"

class tLog;

// Where notification records go (the engine's notification control).
class tiAudioNotificationSink {
 public:
  // record: its first 32-bit word is its length in bytes; 1 when queued.
  virtual int Post(const void* record) = 0;

 protected:
  ~tiAudioNotificationSink() {}
};

struct tsAudioDeviceInfo {
  uint32_t id;
  uint8_t hasOutput, hasInput;
  char displayName[256];
  char name[256];
  char uid[256];
  char modelUid[256];
};

enum : uint32_t { kNotifyDeviceList = 1, kNotifyDefaultDevice = 2, kNotifyDeviceGain = 10 };

// Which device a gain notification is about.
enum : int32_t { kGainMicrophone = 4, kGainSpeakerMuted = 2, kGainSpeaker = 3 };

// The record of kNotifyDeviceGain as the device set posts it: the common
// 16-byte notification header, then the device and its volume (0..65535).
struct tsDeviceGainNotification {
  uint32_t size;
  uint32_t kind;
  uint64_t time;
  int32_t device;
  int32_t volume;
};
static_assert(sizeof(tsDeviceGainNotification) == 24, "the gain notification is 24 bytes");

class tCoreAudioDeviceWrapper : public tiHalDeviceSet {
 public:
  enum { kMaxDevices = 32, kInterfaceType = 7 };

  tCoreAudioDeviceWrapper(tiAudioDeviceNotify* notify, tElapsedTimer* clock, tLog* log, tiAudioNotificationSink* sink);
  virtual ~tCoreAudioDeviceWrapper();

  int GetDeviceCapabilities(uint32_t* caps);
  int GetInterfaceType() { return kInterfaceType; }
  // Advanced controls: this device set offers none, nor a microphone boost.
  int GetAdvControlCount(int) { return 0; }
  int GetAdvControlName(int, int, char*) { return 0; }
  int GetAdvControlValue(int, int, int*) { return 0; }
  int SetAdvControlValue(int, int, int) { return 0; }
  int FindMicBoostControl(int*, int*) { return 0; }
  int SetInterfaceType(int) { return -1; }
  tHalAudioDevice* GetOutputDevice() { return m_output.get(); }
  tHalAudioDevice* GetInputDevice() { return m_input.get(); }

  bool FindDevice(bool isInput, const char* name, uint32_t id, uint32_t* idOut, char* displayName256) override;
  int EnumDeviceNames(bool isInput, int maxNames, char (*names)[256], int skip) override;
  void NotificationDeviceListChanged();
  void NotificationDefaultDeviceChanged(tHalAudioDevice* device, bool isInput) override;
  void NotificationDeviceVolumeChanged(tHalAudioDevice* device, bool isInput) override;
  uint32_t GetClockMs() override { return m_clock ? m_clock->GetElapsedMs() : 0; }

  // The list as it stands, for tests.
  uint32_t GetCount();
  tsAudioDeviceInfo GetRecord(uint32_t index);

 private:
  bool Refresh();  // under the lock
  static OSStatus OnDeviceList(AudioPropertyID, void* client);

  tElapsedTimer* m_clock;
  tLog* m_log;
  tiAudioDeviceNotify* m_notify;
  tiAudioNotificationSink* m_sink;
  tCriticalSection m_lock;
  uint32_t m_count = 0;
  bool m_pending = false;
  tsAudioDeviceInfo m_list[kMaxDevices];
  std::unique_ptr<tHalAudioDevice> m_output, m_input;
};

// A new device set; the caller owns it.
tCoreAudioDeviceWrapper* CreateCoreAudioDeviceWrapper(tiAudioDeviceNotify* notify, tElapsedTimer* clock, tLog* log,
                                                      tiAudioNotificationSink* sink);

// Reads one device's directions, name and UIDs; 0 or the failing status.
OSStatus CoreAudio_ReadDeviceInfo(tsAudioDeviceInfo* record);
// Rebuilds list in the system's order, keeping known devices' display
// names; true when anything changed.
bool CoreAudio_RefreshDeviceList(tLog* log, uint32_t* count, tsAudioDeviceInfo* list, uint32_t maxCount);
// The system's default input or output device; 0 or the failing status.
OSStatus CoreAudio_GetDefaultDeviceId(bool isInput, AudioDeviceID* id);
// Channels of one direction of a device; 0 when they cannot be read.
int32_t CoreAudio_GetChannelCount(AudioDeviceID id, bool isInput);
// Whether a channel (0 the master) of one direction has a volume control.
bool CoreAudio_HasVolumeControl(AudioDeviceID id, uint32_t channel, bool isInput);
int AudioInterface_GetTypes(bool wantList, int* types);
const char* AudioInterface_GetName(int type);
bool AudioInterface_IsSupported(int type);
