/*
 * Chooses the process's camera system and holds the settings half of a camera device. A system
 * passed to CameraSystem_Set wins over the default, which is built once from the environment when
 * first needed. On a device, the setters record a format and durations while it is locked, and
 * ApplyConfiguration later turns them into one Configure call.
 */
#include "platform/avfoundation/camera_system.h"

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/avfoundation/v4l2_camera_system.h"
#include "platform/avfoundation/virtual_camera_system.h"

namespace {

std::atomic<tiCameraSystem*> g_override{nullptr};

tiCameraSystem* MakeDefault() {
  const char* kind = std::getenv("PARLAVO_VIDEO");
  // The eighth character must end the string or be a colon: virtual:3 gives three cameras,
  // virtual:abc gives one, and virtual2 falls through to V4L2.
  if (kind && std::strncmp(kind, "virtual", 7) == 0 && (kind[7] == 0 || kind[7] == ':')) {
    long count = kind[7] == ':' ? std::strtol(kind + 8, nullptr, 10) : 1;
    if (count < 1) count = 1;
    if (count > 8) count = 8;
    return new tVirtualCameraSystem(uint32_t(count));
  }
  return new tV4l2CameraSystem;
}

}  // namespace

tiCameraSystem* CameraSystem_Default() {
  if (tiCameraSystem* system = g_override.load()) return system;
  // Lives as long as the process: captures may run until exit.
  static tiCameraSystem* system = MakeDefault();
  return system;
}

void CameraSystem_Set(tiCameraSystem* system) { g_override.store(system); }

bool tiCameraDevice::lockForConfiguration() {
  if (!IsOpen()) return false;
  configuring_ = true;
  return true;
}

void tiCameraDevice::setActiveFormat(const tCameraFormat& format) {
  if (!configuring_) return;
  format_ = format;
  pending_ = true;
}

void tiCameraDevice::setActiveVideoMinFrameDuration(double seconds) {
  if (configuring_) minDuration_ = seconds;
}

void tiCameraDevice::setActiveVideoMaxFrameDuration(double seconds) {
  if (configuring_) maxDuration_ = seconds;
}

bool tiCameraDevice::ApplyConfiguration() {
  // Only setActiveFormat sets pending_, so durations changed alone are kept but not sent until a
  // format is set too.
  if (!pending_) return true;
  pending_ = false;
  // Cameras here take one rate: the highest the shortest duration allows.
  const double shortest = minDuration_ > 0 ? minDuration_ : maxDuration_;
  // Rounded to a millionth: 1 / (1 / 30) is not quite 30.
  return Configure(format_, shortest > 0 ? std::round(1e6 / shortest) / 1e6 : 0);
}

std::shared_ptr<tiCameraDevice> tiCameraSystem::defaultDeviceWithMediaType() {
  const std::vector<std::shared_ptr<tiCameraDevice>> devices = devicesWithMediaType();
  return devices.empty() ? nullptr : devices.front();
}
