/*
 * Lists the cameras of the system and keeps a stored list whose display names stay stable from one
 * listing to the next. UpdateDevices has Enumerate build a fresh list, lets Merge compare it with
 * m_entries and then hands out display names. FindByDisplayName turns such a name back into its
 * entry, so it finds only what the last UpdateDevices stored. No lock guards the list.
 */
#include "engine/media/video/capture/capture_device_enumerator.h"

#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "platform/avfoundation/av_capture_wrapper.h"

namespace {

// strncpy writes no end mark when the text fills the buffer, so the last byte is set by hand. With
// size 4, "abcdef" becomes "abc". size must be at least 1.
void CopyText(char* out, size_t size, const char* text) {
  strncpy(out, text, size - 1);
  out[size - 1] = 0;
}

}  // namespace

tCaptureDeviceEnumerator::tCaptureDeviceEnumerator(tLog* log, tiCameraSystem* system)
    : m_log(log), m_system(system) {
  memset(m_entries, 0, sizeof m_entries);
}

uint32_t tCaptureDeviceEnumerator::Enumerate(tCaptureDeviceEntry* items, uint32_t maximum) {
  tiCameraSystem* system = m_system ? m_system : CameraSystem_Default();
  const std::vector<std::shared_ptr<tiCameraDevice>> devices = system->devicesWithMediaType();
  uint32_t n = 0;
  for (; n < devices.size() && n < maximum; ++n) {
    tCaptureDeviceEntry& e = items[n];
    const std::string localized = devices[n]->LocalizedName();
    const std::string name = AVCaptureWrapper::DeviceName(n, localized);
    CopyText(e.name, sizeof e.name, name.c_str());
    // The display name starts equal to the name; Merge then puts back the stored one for a camera
    // it knows.
    CopyText(e.displayName, sizeof e.displayName, name.c_str());
    CopyText(e.localizedName, sizeof e.localizedName, localized.c_str());
    CopyText(e.modelId, sizeof e.modelId, devices[n]->modelID().c_str());
    if (m_log)
      m_log->Print(3, "C: cam: \"%s\", %s, %s", localized.c_str(), devices[n]->uniqueID().c_str(),
                   e.modelId);
  }
  return n;
}

// A camera is the same when both name and localizedName match. A replaced camera shows even at an
// equal count: going from A, B to A, C leaves B unfound. If nothing changed, m_entries keeps its
// order and contents.
void tCaptureDeviceEnumerator::Merge(tCaptureDeviceEntry* items, uint32_t count) {
  bool changed = count != m_count;
  const bool logStaying = !m_logged && m_log && m_log->IsEnabled(3);
  // Set even when the log is off, so staying cameras are listed at the first call or not at all.
  m_logged = true;
  for (uint32_t i = 0; i < m_count; ++i) {
    const tCaptureDeviceEntry& stored = m_entries[i];
    bool found = false;
    for (uint32_t j = 0; j < count && !found; ++j) {
      tCaptureDeviceEntry& item = items[j];
      if (strcmp(item.name, stored.name) || strcmp(item.localizedName, stored.localizedName))
        continue;
      found = true;
      memcpy(item.displayName, stored.displayName, sizeof item.displayName);
      if (logStaying) m_log->Print(3, "Camera: '%s' : '%s'", stored.displayName, stored.name);
    }
    if (!found) {
      if (m_log) m_log->Print(3, "(-) Camera: '%s' : '%s'", stored.displayName, stored.name);
      changed = true;
    }
  }
  if (!changed) return;
  // count must fit m_entries; UpdateDevices caps it at kMaxDevices.
  for (uint32_t j = 0; j < count; ++j) m_entries[j] = items[j];
  m_count = count;
}

uint32_t tCaptureDeviceEnumerator::UpdateDevices(char (*names)[kNameSize], uint32_t maximum,
                                                 uint32_t* count) {
  std::unique_ptr<tCaptureDeviceEntry[]> items(new tCaptureDeviceEntry[kMaxDevices]());
  Merge(items.get(), Enumerate(items.get(), kMaxDevices));
  uint32_t n = m_count < maximum ? m_count : maximum;
  // Without names the stored list is still refreshed, but count reports 0.
  if (!names) n = 0;
  for (uint32_t i = 0; i < n; ++i) CopyText(names[i], kNameSize, m_entries[i].displayName);
  if (count) *count = n;
  return 0;
}

// The result points into m_entries, so a later UpdateDevices can change what it shows. The match
// is exact, and the first of equal names wins.
const tCaptureDeviceEntry* tCaptureDeviceEnumerator::FindByDisplayName(const char* name) const {
  if (!name) return nullptr;
  for (uint32_t i = 0; i < m_count; ++i)
    if (strcmp(m_entries[i].displayName, name) == 0) return &m_entries[i];
  return nullptr;
}
