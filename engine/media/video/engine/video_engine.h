#pragma once

// The engine object's video member: keeps the camera names, refreshed every
// 5000 ms through the capture manager's requests on the camera thread, and
// answers the C interface's device functions.

#include <stdint.h>

#include <memory>
#include <mutex>

#include "engine/media/core/hx_video_engine.h"
#include "engine/media/core/notification_control.h"
#include "engine/media/video/capture/capture_device_enumerator.h"
#include "engine/media/video/capture/capture_requests.h"

class tVideoEngine : public tiVideoEnginePort, private tiNotifyTimerCallback {
 public:
  enum : uint32_t { kMaxNames = 16, kRefreshMs = 5000 };

  // A null camera system means the process's.
  explicit tVideoEngine(VoiceVideoEngine* engine, tiCameraSystem* cameras = nullptr);
  ~tVideoEngine() override;

  HX_RESULT Init() override;
  void Exit() override;
  void SetLogLevel(uint32_t) override {}
  HX_RESULT GetDeviceCount(uint32_t* count) override;
  HX_RESULT EnumCaptureDevices(uint32_t index, char* text, uint32_t length, uint32_t* copied) override;
  // Re-reads the camera list; answers the capture manager's result.
  uint32_t RefreshDevices();

  // Makes every engine made from now on get a video engine.
  static void Register();

 private:
  bool OnTimer(uint64_t) override {
    RefreshDevices();
    return true;
  }

  VoiceVideoEngine* m_engine;
  tiCameraSystem* m_cameras;
  std::recursive_mutex m_lock;
  uint32_t m_initCount = 0;
  tCaptureRequests m_requests;
  std::unique_ptr<tCaptureDeviceEnumerator> m_enumerator;  // used on the camera thread only
  uint64_t m_refreshTimer = 0;
  uint32_t m_count = 0;
  char m_names[kMaxNames][tCaptureDeviceEnumerator::kNameSize];
};
