#pragma once

// Virtual cameras: each draws the camera pattern (camera_pattern.h) in any
// of its formats at a chosen rate on a thread of its own. Hooks pause a
// camera (it stays open and sends nothing), unplug it (a running capture is
// told it was lost; it leaves the device list) and plug it back.

#include <stdint.h>

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/avfoundation/camera_system.h"

class tVirtualCamera;

class tVirtualCameraSystem : public tiCameraSystem {
 public:
  struct tSpec {
    std::string name;
    std::vector<tCameraFormat> formats;  // empty: the standard list
    // Fine noise over the luma below the code strip, new in every frame:
    // a picture that fills whatever bit rate an encoder is given.
    bool noise = false;
  };
  // NV12, UYVY, YUYV, BGRA and MJPG, each at 320×240, 640×480 and
  // 1280×720, 5 to 30 frames/s.
  static std::vector<tCameraFormat> StandardFormats();

  tVirtualCameraSystem() = default;
  explicit tVirtualCameraSystem(uint32_t count);
  ~tVirtualCameraSystem() override;

  // Answers the camera's index (also its number in the pattern).
  uint32_t AddCamera(const tSpec& spec);
  void Pause(uint32_t camera, bool paused);
  void Unplug(uint32_t camera);
  void Plug(uint32_t camera);
  // Frames the camera has sent since it was made.
  uint32_t FramesSent(uint32_t camera) const;
  std::shared_ptr<tiCameraDevice> Camera(uint32_t camera) const;

  std::vector<std::shared_ptr<tiCameraDevice>> devicesWithMediaType() override;

 private:
  mutable std::mutex lock_;
  std::vector<std::shared_ptr<tVirtualCamera>> cameras_;
};
