// The client's Qt main-loop timer, installed in the engine as the client
// does, runs the media manager's HX calls on the Qt main thread while
// another thread switches cameras: neither waits for the other.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QEventLoop>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/voice_video_engine.h"
#include "engine/media/video/engine/video_engine.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/carbon/qt_main_loop_timer.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/engine/media/video/engine/camera_switching.h"
#include "tests/support/temp_folder.h"

namespace {

// Counts the frames the default source relays.
class tCountingSink : public tiVideoSink {
 public:
  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override { return --refs_; }
  int32_t GetRefCount() override { return refs_; }
  void OnFrame(tFrameRef*) override { ++frames; }
  void OnSourceEnd() override {}
  void SetSource(tVideoSource*) override {}
  tVideoSource* GetSource() override { return nullptr; }
  tVideoSource* AsVideoSource() override { return nullptr; }
  std::atomic<int> frames{0};

 private:
  std::atomic<int32_t> refs_{1};
};

TEST(VideoEngineQtMainLoop, SwitchingCamerasWhileTheClientsMainLoopMakesHXCalls) {
  int argc = 1;
  char program[] = "test";
  char* argv[] = {program, nullptr};
  QCoreApplication app(argc, argv);
  // Kept to the end of the process, as the client keeps its own.
  static tQtMainLoopTimer* form = new tQtMainLoopTimer;
  tiMainLoopTimer* previous = HX_SetMainLoopTimer(form);
  tVirtualAudioHardware hw;
  tiAudioHardware* previousHw = AudioHardware_SetBackend(&hw);
  tVirtualCameraSystem cameras(2);
  CameraSystem_Set(&cameras);
  TempFolder logs;
  ASSERT_EQ(HX_OK, HX_SetLogPath(logs.path().c_str()));
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  ASSERT_NE(video, nullptr);
  char first[64] = "", second[64] = "";
  uint32_t n = 0;
  ASSERT_EQ(HX_OK, HXVideo_EnumCaptureDevices(0, first, sizeof first, &n));
  ASSERT_EQ(HX_OK, HXVideo_EnumCaptureDevices(1, second, sizeof second, &n));
  tCountingSink sink;
  ASSERT_EQ(video->GetVideoSource()->AddSink(&sink, 1, false), 0);

  std::atomic<uint32_t> ticks{0};
  const uint64_t token = form->Install(MediaManagerTick, &ticks, 1);  // on the Qt main thread
  ASSERT_NE(token, 0u);
  SwitchCamerasUnderWatchdog(
      first, second, ticks, [] { QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents); });
  form->Remove(token);
  EXPECT_GT(ticks.load(), 0u);
  char current[64] = "";
  ASSERT_EQ(HX_OK, HXVideo_GetCaptureDevice(current, sizeof current, &n));
  EXPECT_STREQ(current, second);
  video->GetVideoSource()->RemoveSink(&sink, 1);
  ASSERT_EQ(HX_OK, HX_Exit());
  CameraSystem_Set(nullptr);
  AudioHardware_SetBackend(previousHw);
  HX_SetMainLoopTimer(previous);
}

}  // namespace
