#include "platform/avfoundation/camera_system.h"

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "platform/avfoundation/v4l2_camera_system.h"
#include "platform/avfoundation/virtual_camera_system.h"

namespace {

std::atomic<tiCameraSystem*> g_override{nullptr};

tiCameraSystem* MakeDefault() {
  const char* kind = std::getenv("PARLAVO_VIDEO");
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
