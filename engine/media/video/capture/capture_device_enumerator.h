#pragma once

// The cameras the camera system reports, numbered in its order ("N. name"),
// merged into a list whose display names stay while a camera stays.

#include <stdint.h>

#include "platform/avfoundation/camera_system.h"

class tLog;

struct tCaptureDeviceEntry {
  char name[255];
  char localizedName[1024];
  char modelId[1024];
  char displayName[255];
};

class tCaptureDeviceEnumerator {
 public:
  enum : uint32_t { kMaxDevices = 32, kNameSize = 255 };

  // A null system means the process's camera system.
  explicit tCaptureDeviceEnumerator(tLog* log, tiCameraSystem* system = nullptr);

  // Enumerates, merges, and copies the first min(count, maximum) display
  // names; answers 0.
  uint32_t UpdateDevices(char (*names)[kNameSize], uint32_t maximum, uint32_t* count);
  const tCaptureDeviceEntry* FindByDisplayName(const char* name) const;
  uint32_t GetCount() const { return m_count; }
  const tCaptureDeviceEntry* GetEntry(uint32_t index) const {
    return index < m_count ? &m_entries[index] : nullptr;
  }

 private:
  uint32_t Enumerate(tCaptureDeviceEntry* items, uint32_t maximum);
  void Merge(tCaptureDeviceEntry* items, uint32_t count);

  tLog* m_log;
  tiCameraSystem* m_system;
  bool m_logged = false;
  tCaptureDeviceEntry m_entries[kMaxDevices];
  uint32_t m_count = 0;
};
