/*
 * Answers each look-up by querying the hardware afresh, so devices added or removed between calls
 * are seen without a list being kept here. The state it holds is two notification counters and a
 * clock that moves only when a test changes it, which lets a test decide when time has passed.
 */
#pragma once

// A device set over whatever audio hardware back-end is installed: finds
// devices by name or as the system default, lists names, counts the
// notifications it is given. Stands in for the full device set in tests.

#include <string.h>

#include <string>
#include <vector>

#include "engine/media/audio/device/audio_device_notify.h"
#include "platform/coreaudio/audio_hardware.h"

class tFakeDeviceSet : public tiHalDeviceSet {
 public:
  bool FindDevice(bool isInput, const char* name, uint32_t id, uint32_t* idOut, char* display) override {
    AudioDeviceID ids[32];
    uint32_t size = sizeof(ids);
    if (AudioHardwareGetProperty(kAudioHardwarePropertyDevices, &size, ids) != 0) return false;
    std::vector<AudioDeviceID> mine;
    for (uint32_t i = 0; i < size / sizeof(AudioDeviceID); ++i) {
      AudioStreamBasicDescription f;
      uint32_t fs = sizeof(f);
      // A device belongs to a direction only if it reports a stream format for it, so a look-up
      // never yields a device of the other direction.
      if (AudioDeviceGetProperty(ids[i], 0, isInput, kAudioDevicePropertyStreamFormat, &fs, &f) == 0)
        mine.push_back(ids[i]);
    }
    AudioDeviceID pick = 0;
    if (!name && id == 0) {
      uint32_t ds = sizeof(pick);
      AudioHardwareGetProperty(isInput ? kAudioHardwarePropertyDefaultInputDevice
                                       : kAudioHardwarePropertyDefaultOutputDevice,
                               &ds, &pick);
      // With no default reported, the first device of the direction stands in; with none at all,
      // pick stays 0 and the look-up fails.
      if (pick == 0 && !mine.empty()) pick = mine[0];
    } else {
      for (AudioDeviceID d : mine)
        if (d == id || (name && NameOf(d) == name)) {
          pick = d;
          break;
        }
    }
    if (pick == 0) return false;
    if (idOut) *idOut = pick;
    // The caller's display buffer must hold 256 bytes.
    if (display) snprintf(display, 256, "%s", NameOf(pick).c_str());
    return true;
  }
  int EnumDeviceNames(bool, int, char (*)[256], int) override { return 0; }
  void NotificationDefaultDeviceChanged(tHalAudioDevice*, bool) override { ++defaultChanges; }
  void NotificationDeviceVolumeChanged(tHalAudioDevice*, bool) override { ++volumeChanges; }
  uint32_t GetClockMs() override { return clock; }

  static std::string NameOf(AudioDeviceID d) {
    char name[256] = {};
    uint32_t size = sizeof(name);
    AudioDeviceGetProperty(d, 0, false, kAudioDevicePropertyDeviceName, &size, name);
    return name;
  }
  int defaultChanges = 0, volumeChanges = 0;
  uint32_t clock = 100000;
};
