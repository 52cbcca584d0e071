#pragma once

// An engine with its video engine, the renderers, a virtual microphone and a
// virtual 352x288 camera, for the tests of the renderer functions; and the
// software renderer's picture as its OnAfterDraw reads it.

#include <gtest/gtest.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "engine/media/video/engine/video_engine.h"
#include "engine/media/video/render/render_port.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/video/render/artifacts.h"
#include "tests/support/engine_log.h"
#include "tests/support/temp_folder.h"

inline std::vector<tCameraFormat> CifFormats() {
  tCameraFormat f;
  f.pixelFormat = kCameraPixelNV12, f.width = 352, f.height = 288, f.videoSupportedFrameRateRanges = {{5, 30}};
  return {f};
}

inline _HXVideoRender_Settings Software(uint32_t w, uint32_t h) {
  _HXVideoRender_Settings s = {};
  s.width = w, s.height = h, s.frameAge = 10000, s.minFrameRate = 0.1f, s.maxFrameRate = 30, s.mode = 2;
  return s;
}

class HXVideoRender : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    CameraSystem_Set(&cameras);
    cameras.AddCamera({"Front", CifFormats()});
    tVideoEngine::Register();
    tRenderFactory::Register();
    ASSERT_EQ(HX_OK, HX_SetLogPath(logs.path().c_str()));
    ASSERT_EQ(HX_OK, HX_Init());
    ASSERT_EQ(HX_OK, HX_SetLogLevel(3));
  }
  // GoogleTest runs this even when an ASSERT in SetUp failed. HX_Exit comes first, while hw and
  // cameras are still installed. The global pointers are then cleared or restored, because both
  // objects die with the fixture and the next test would otherwise find dangling backends.
  void TearDown() override {
    HX_Exit();
    ChannelVideo_SetStageFactory(nullptr);
    ChannelVideo_SetReceiverFactory(nullptr);
    VideoRender_SetFactory(nullptr);
    VideoEngine_SetFactory(nullptr);
    CameraSystem_Set(nullptr);
    AudioHardware_SetBackend(previous);
  }
  int LogCount(const std::string& text) { return CountInEngineLog(logs.path(), text); }
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tVirtualCameraSystem cameras;
  TempFolder logs;
};

struct tShot {
  std::mutex lock;
  std::vector<uint8_t> y;
  uint32_t width = 0, height = 0, pitch = 0;
  std::atomic<int> draws{0};
  static void AfterDraw(void* user, void*, void* context, const _HX_tRect*) {
    auto* shot = static_cast<tShot*>(user);
    void* dc = nullptr;
    if (HXVideoRender_GetDeviceContext(context, &dc) != HX_OK || !dc) return;
    const _HX_tImage* image = static_cast<const _HX_tImage*>(dc);
    std::lock_guard<std::mutex> hold(shot->lock);
    shot->width = image->size.width, shot->height = image->size.height, shot->pitch = image->pitches[0];
    // Copies whole rows with their padding, so pixel (x, row) is y[row * pitch + x], not y[row *
    // width + x]. The copy must finish before the device context is released.
    shot->y.assign(image->planes[0], image->planes[0] + size_t(image->pitches[0]) * image->size.height);
    HXVideoRender_ReleaseDeviceContext(context, dc);
    // Counted last and only for a completed copy; a draw without a device context returns early
    // and leaves draws unchanged.
    ++shot->draws;
  }
};
