// The render and video libraries linked whole, as the engine library takes
// them: renderers and render sinks can be made without anything registered
// by hand.
#include <gtest/gtest.h>

#include "engine/media/core/hx.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/support/temp_folder.h"

namespace {

void OnFrame(void*, const _HX_tImage*, void*, uint32_t) {}

TEST(RenderInLibrary, RenderersAndSinksAfterAPlainStart) {
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = AudioHardware_SetBackend(&hw);
  tVirtualCameraSystem cameras;
  cameras.AddCamera({"Front", {}});
  CameraSystem_Set(&cameras);
  TempFolder logs;
  ASSERT_EQ(HX_OK, HX_SetLogPath(logs.path().c_str()));
  ASSERT_EQ(HX_OK, HX_Init());

  uint32_t caps = 0;
  ASSERT_EQ(HX_OK, HXVideoRender_GetCaps(&caps));
  EXPECT_NE(caps & 2u, 0u);  // software
  _HXVideoRender_Settings s = {};
  s.width = 320, s.height = 240, s.frameAge = 10000, s.minFrameRate = 0.1f, s.maxFrameRate = 30, s.mode = 2;
  void* render = nullptr;
  ASSERT_EQ(HX_OK, HXVideoRender_Create(&s, &render));
  EXPECT_EQ(HX_OK, HXVideoRender_Destroy(render));

  _HXVideo_tRenderParams preview = {};
  preview.kind = 1, preview.frameCallback = OnFrame;
  EXPECT_EQ(HX_OK, HXVideo_SetCaptureRender(&preview));
  EXPECT_EQ(HX_OK, HXVideo_SetCaptureRender(nullptr));

  HX_Exit();
  CameraSystem_Set(nullptr);
  AudioHardware_SetBackend(previous);
}

}  // namespace
