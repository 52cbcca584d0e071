// The engine's video member: HX_Init opens it (flag 2), the C interface's
// device functions answer from its camera list, which follows cameras that
// come and go, and an engine without it answers 2.

#include "engine/media/video/engine/video_engine.h"

#include <gtest/gtest.h>

#include <string.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/voice_video_engine.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/support/temp_folder.h"

namespace {

class VideoEngine : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    CameraSystem_Set(&cameras);
    ASSERT_EQ(HX_OK, HX_SetLogPath(logs.path().c_str()));
  }
  void TearDown() override {
    HX_Exit();
    CameraSystem_Set(nullptr);
    VideoEngine_SetFactory(nullptr);
    AudioHardware_SetBackend(previous);
  }
  std::string Name(uint32_t index, uint32_t size = 64) {
    char text[64] = "?";
    uint32_t copied = 99;
    const HX_RESULT r = HXVideo_EnumCaptureDevices(index, text, size, &copied);
    if (r != HX_OK) return "error " + std::to_string(r);
    EXPECT_EQ(copied, strlen(text));
    return text;
  }
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tVirtualCameraSystem cameras;
  TempFolder logs;
};

TEST_F(VideoEngine, OpensWithTheEngineAndListsTheCameras) {
  cameras.AddCamera({"Front", {}});
  cameras.AddCamera({"Desk", {}});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  EXPECT_EQ(hx::Current().engine->GetOpenFlags() & VoiceVideoEngine::kOpenVideo, VoiceVideoEngine::kOpenVideo);
  uint32_t count = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(Name(0), "0. Front");
  EXPECT_EQ(Name(1), "1. Desk");
  EXPECT_EQ(Name(2), "error 1");
  EXPECT_EQ(Name(1, 4), "1. ");  // cut to the length less one
  EXPECT_EQ(Name(1, 1), "");
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideo_GetDeviceCount(nullptr));

  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  ASSERT_NE(video, nullptr);
  cameras.Unplug(1);
  ASSERT_EQ(video->RefreshDevices(), 0u);
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 1u);
  cameras.Plug(1);
  cameras.AddCamera({"Room", {}});
  ASSERT_EQ(video->RefreshDevices(), 0u);
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 3u);
  EXPECT_EQ(Name(2), "2. Room");

  ASSERT_EQ(HX_OK, HX_Exit());
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVideo_GetDeviceCount(&count));
}

TEST_F(VideoEngine, RefreshesItselfEveryFiveSeconds) {
  cameras.AddCamera({"Front", {}});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  uint32_t count = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  ASSERT_EQ(count, 1u);
  cameras.AddCamera({"Desk", {}});
  for (int i = 0; i < 300 && count == 1; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  }
  EXPECT_EQ(count, 2u);
}

TEST_F(VideoEngine, WithoutTheVideoLibraryTheEngineOpensForVoice) {
  VideoEngine_SetFactory(nullptr);
  ASSERT_EQ(HX_OK, HX_Init());
  EXPECT_EQ(hx::Current().engine->GetOpenFlags(), uint32_t(VoiceVideoEngine::kOpenVoice));
  uint32_t count = 0;
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVideo_GetDeviceCount(&count));
}

}  // namespace
