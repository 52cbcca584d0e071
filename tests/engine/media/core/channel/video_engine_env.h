#pragma once

// An engine with the video engine registered, a virtual microphone and one
// virtual 352×288 camera, for the video channel tests.

#include <gtest/gtest.h>

#include "engine/media/core/hx.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/core/channel/video_call_params.h"
#include "tests/support/temp_folder.h"

struct tVideoEngineEnv {
  void Start() {
    previous = AudioHardware_SetBackend(&hw);
    tCameraFormat f;
    f.pixelFormat = kCameraPixelNV12, f.width = width, f.height = height, f.videoSupportedFrameRateRanges = {{5, 30}};
    cameras.AddCamera({"Front", {f}, noise});
    CameraSystem_Set(&cameras);
    ASSERT_EQ(HX_OK, HX_SetLogPath(logs.path().c_str()));
    // The video engine's registration also gives channels their stages.
    tVideoEngine::Register();
    ASSERT_EQ(HX_OK, HX_Init());
  }
  void Stop() {
    VideoEngine_ExitAll(previous);
  }
  uint32_t width = 352, height = 288;  // the camera's
  bool noise = false;                  // fine noise that fills any bit rate
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tVirtualCameraSystem cameras;
  TempFolder logs;
};

// A test with the engine and its virtual devices up for its whole run.
class tVideoEngineTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(env.Start()); }
  void TearDown() override { env.Stop(); }
  tVideoEngineEnv env;
};
