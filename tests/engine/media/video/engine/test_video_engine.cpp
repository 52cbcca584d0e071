// The engine's video member: HX_Init opens it (flag 2), the C interface's
// device functions answer from its camera list, which follows cameras that
// come and go, capture changes reach the video channels, and an engine
// without it answers 2.

#include "engine/media/video/engine/video_engine.h"

#include <gtest/gtest.h>

#include <string.h>

#include <unistd.h>

#include <atomic>
#include <mutex>
#include <vector>

#include <chrono>
#include <string>
#include <thread>

#include "engine/media/core/hx.h"
#include "engine/media/core/engine_channel_port.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/voice_video_engine.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/support/temp_folder.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/fake_v4l2_device.h"
#include "platform/avfoundation/v4l2_camera_system.h"
#include "platform/carbon/main_loop_timer.h"
#include "tests/engine/media/video/watchdog.h"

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
  EXPECT_EQ(hx::Current().engine->GetOpenFlags() & VoiceVideoEngine::kOpenVideo,
            VoiceVideoEngine::kOpenVideo);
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
  ASSERT_TRUE(video->RefreshDevices());
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 1u);
  EXPECT_FALSE(video->RefreshDevices());  // nothing changed
  cameras.Plug(1);
  cameras.AddCamera({"Room", {}});
  ASSERT_TRUE(video->RefreshDevices());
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

// Reads the camera number from each frame the default source relays.
class tCameraSink : public tiVideoSink {
 public:
  int32_t AddRef() override { return ++refs_; }
  int32_t Release() override { return --refs_; }
  int32_t GetRefCount() override { return refs_; }
  void OnFrame(tFrameRef* frame) override {
    const tPicture* p = (*frame)->GetPicture();
    uint32_t camera = 0, number = 0;
    if (p->format == 0 &&
        CameraPattern_ReadCode(p->plane[0], p->pitch[0], p->width, p->height, &camera, &number))
      last = int(camera);
    ++frames;
  }
  void OnSourceEnd() override {}
  void SetSource(tVideoSource*) override {}
  tVideoSource* GetSource() override { return nullptr; }
  tVideoSource* AsVideoSource() override { return nullptr; }
  bool WaitCamera(int camera) {
    for (int i = 0; i < 1000; ++i) {
      if (last == camera) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  std::atomic<int> last{-1};
  std::atomic<int> frames{0};

 private:
  std::atomic<int32_t> refs_{1};
};

struct tNotes {
  static void Note(void* user, const _HX_tNotification* n) {
    auto* self = static_cast<tNotes*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    std::string text;
    if (n->Kind >= 6000 && n->Kind < 7000 && n->Size >= 40) {
      auto* t = reinterpret_cast<const _HX_tTextNotification*>(n);
      text = t->text ? t->text : "";
      self->seen.push_back(std::to_string(n->Kind) + " " + std::to_string(t->handle) + " " + text);
    }
  }
  std::vector<std::string> Seen() {
    std::lock_guard<std::mutex> hold(lock);
    return seen;
  }
  std::mutex lock;
  std::vector<std::string> seen;
};

std::string DefaultName() {
  char text[64] = "";
  uint32_t n = 0;
  const HX_RESULT r = HXVideo_GetCaptureDevice(text, sizeof text, &n);
  return r == HX_OK ? std::string(text) : "error " + std::to_string(r);
}

uint8_t State() {
  uint8_t on = 9;
  EXPECT_EQ(HX_OK, HXVideo_GetCaptureState(&on));
  return on;
}

// Formats whose pictures keep the code strip where the reader looks for it
// at the size a new default camera is set to (352 × 288 without channels).
std::vector<tCameraFormat> CifFormats() {
  tCameraFormat f;
  f.pixelFormat = kCameraPixelNV12, f.width = 352, f.height = 288, f.rates = {{5, 30}};
  return {f};
}

TEST_F(VideoEngine, TheFirstCameraIsTheDefaultAndRunsOnlyWhileUsed) {
  cameras.AddCamera({"Front", CifFormats()});
  cameras.AddCamera({"Desk", CifFormats()});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  EXPECT_EQ(DefaultName(), "0. Front");
  EXPECT_EQ(State(), 0u);  // nobody uses it: the camera is off
  tCameraSink sink;
  ASSERT_EQ(video->GetVideoSource()->AddSink(&sink, 1, false), 0);
  ASSERT_TRUE(sink.WaitCamera(0));
  EXPECT_EQ(State(), 1u);
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice("1. Desk"));
  EXPECT_EQ(DefaultName(), "1. Desk");
  ASSERT_TRUE(sink.WaitCamera(1));  // the consumer follows without re-binding
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideo_SetCaptureDevice("2. Nothing"));
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice(""));  // the first camera
  ASSERT_TRUE(sink.WaitCamera(0));
  video->GetVideoSource()->RemoveSink(&sink, 1);
  for (int i = 0; i < 500 && State() == 1; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(State(), 0u);
  // With no camera at all the state has no source.
  ASSERT_EQ(HX_OK, HX_Exit());
  tVirtualCameraSystem none;
  CameraSystem_Set(&none);
  ASSERT_EQ(HX_OK, HX_Init());
  uint8_t on = 0;
  EXPECT_EQ(HX_E_NOT_INITIALIZED, HXVideo_GetCaptureState(&on));
  uint32_t count = 9;
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 0u);
  ASSERT_EQ(HX_OK, HX_Exit());
  CameraSystem_Set(&cameras);
}

TEST_F(VideoEngine, UnpluggingTheDefaultCameraSelectsTheNext) {
  cameras.AddCamera({"Front", CifFormats()});
  cameras.AddCamera({"Desk", CifFormats()});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  tNotes notes;
  ASSERT_EQ(HX_OK, HX_SetNotificationHandler(&tNotes::Note, &notes));
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  tCameraSink sink;
  ASSERT_EQ(video->GetVideoSource()->AddSink(&sink, 1, false), 0);
  ASSERT_TRUE(sink.WaitCamera(0));
  const uint64_t front = video->GetDefaultHandle();
  cameras.Unplug(0);
  // The next refresh (every 5000 ms) finds the camera gone.
  ASSERT_TRUE(sink.WaitCamera(1));
  EXPECT_EQ(DefaultName(), "0. Desk");  // names carry the position in the list
  EXPECT_EQ(State(), 1u);
  const std::string h = std::to_string(front);
  std::vector<std::string> removal;
  for (int i = 0; i < 500 && removal.size() < 3; ++i) {
    removal.clear();
    for (const std::string& s : notes.Seen())
      if (s.rfind("6002 " + h, 0) == 0 || s.rfind("6016 " + h, 0) == 0) removal.push_back(s);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(removal, (std::vector<std::string>{"6002 " + h + " ", "6002 " + h + " 0. Front",
                                               "6016 " + h + " "}));
  uint32_t count = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 1u);
  video->GetVideoSource()->RemoveSink(&sink, 1);
  HX_SetNotificationHandler(nullptr, nullptr);
}

constexpr uint32_t OSType(char a, char b, char c, char d) {
  return uint32_t(uint8_t(a)) << 24 | uint32_t(uint8_t(b)) << 16 | uint32_t(uint8_t(c)) << 8 |
         uint32_t(uint8_t(d));
}

TEST_F(VideoEngine, TheDefaultCamerasFormatsSizesAndRates) {
  auto format = [](uint32_t pixel, uint32_t w, uint32_t h) {
    tCameraFormat f;
    f.pixelFormat = pixel, f.width = w, f.height = h, f.rates = {{5, 30}};
    return f;
  };
  // I420, NV12, I420: NV12 is not listed, the two I420 give one C format.
  cameras.AddCamera(
      {"Cam",
       {format(OSType('y', '4', '2', '0'), 640, 480), format(kCameraPixelNV12, 640, 480),
        format(OSType('y', '4', '2', '0'), 320, 240), format(kCameraPixelYUYV, 1280, 720)}});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  void* source = nullptr;
  ASSERT_EQ(HX_OK, HXVideoSource_GetDefault(&source));
  EXPECT_NE(source, nullptr);
  uint32_t formats[8] = {};
  uint32_t count = 8;
  EXPECT_EQ(HX_E_FAIL,
            HXVideo_EnumFrameFormats(formats, &count));  // the default camera is not open yet
  ASSERT_EQ(HX_OK, HXVideoSource_SetDefault(source));    // the same source, now opened
  ASSERT_EQ(HX_OK, HXVideo_EnumFrameFormats(formats, &count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(formats[0], 0u);  // I420
  EXPECT_EQ(formats[1], 5u);  // YUYV
  count = 1;
  ASSERT_EQ(HX_OK, HXVideo_EnumFrameFormats(formats, &count));
  EXPECT_EQ(count, 1u);
  ASSERT_EQ(HX_OK, HXVideo_GetFrameSizeCount(&count));
  ASSERT_EQ(count, 3u);
  _HX_tSize size = {};
  ASSERT_EQ(HX_OK, HXVideo_EnumFrameSize(0, &size));
  EXPECT_EQ(size.width, 1280u);
  ASSERT_EQ(HX_OK, HXVideo_EnumFrameSize(2, &size));
  EXPECT_EQ(size.width, 320u);
  EXPECT_EQ(HX_E_FAIL, HXVideo_EnumFrameSize(3, &size));
  ASSERT_EQ(HX_OK, HXVideo_GetFrameRateCount(&size, &count));
  EXPECT_EQ(count, 1u);
  float rate = 0;
  ASSERT_EQ(HX_OK, HXVideo_EnumFrameRate(&size, 0, &rate));
  EXPECT_EQ(rate, 15.0f);
  const _HX_tSize cif = {640, 480};
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureFrameSize(&cif));
  ASSERT_EQ(HX_OK, HXVideo_GetCaptureFrameSize(&size));
  EXPECT_EQ(size.width, 640u);
  EXPECT_EQ(size.height, 480u);
  ASSERT_EQ(HX_OK, HXVideoSource_GetFrameSize(source, &size));
  EXPECT_EQ(size.width, 640u);
}

void MediaManagerTick(void* calls) {
  // The media manager's HX calls on the main thread, each under the lock.
  uint32_t count = 0;
  uint8_t on = 0;
  HXVideo_GetDeviceCount(&count);
  HXVideo_GetCaptureState(&on);
  ++*static_cast<std::atomic<uint32_t>*>(calls);
}

TEST_F(VideoEngine, SwitchingCamerasWhileTheMainLoopMakesHXCallsDoesNotHang) {
  cameras.AddCamera({"Front", CifFormats()});
  cameras.AddCamera({"Desk", CifFormats()});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  tCameraSink sink;
  ASSERT_EQ(video->GetVideoSource()->AddSink(&sink, 1, false), 0);
  std::atomic<uint32_t> ticks{0};
  tiMainLoopTimer* mainLoop = MainLoopTimer_Get();
  const uint64_t token = mainLoop->Install(MediaManagerTick, &ticks, 1);
  ASSERT_NE(token, 0u);
  constexpr int kRounds = 1000;
  std::atomic<int> rounds{0};
  RunUnderWatchdog(
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          EXPECT_EQ(HX_OK, HXVideo_SetCaptureDevice(i % 2 ? "1. Desk" : "0. Front")) << i;
          ++rounds;
        }
      },
      std::chrono::seconds(240),
      [&] {
        return std::to_string(rounds.load()) + " switches, " + std::to_string(ticks.load()) +
               " main-loop ticks";
      });
  mainLoop->Remove(token);
  EXPECT_GT(ticks.load(), 0u);
  EXPECT_EQ(DefaultName(), "1. Desk");
  ASSERT_TRUE(sink.WaitCamera(1));
  video->GetVideoSource()->RemoveSink(&sink, 1);
}

struct tAppFeed {
  std::vector<uint8_t> pixels = std::vector<uint8_t>(352 * 288 * 3, 99);
  std::atomic<int> calls{0};
  static void Fill(void* context, _HX_tImage* image) {
    auto* f = static_cast<tAppFeed*>(context);
    ++f->calls;
    image->planes[0] = f->pixels.data();
  }
};

struct tHookSeen {
  std::atomic<int> frames{0};
  std::atomic<uint64_t> camera{0};
  std::atomic<uint32_t> kind{0}, width{0}, format{99};
  static void Hook(_HX_tVideoDataHookParams* p) {
    auto* self = static_cast<tHookSeen*>(p->user);
    self->kind = p->kind, self->camera = p->channel, self->width = p->image.size.width,
    self->format = p->image.format;
    ++self->frames;
  }
};

TEST_F(VideoEngine, AnApplicationCameraAndTheCaptureHook) {
  cameras.AddCamera({"Front", CifFormats()});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  tAppFeed feed;
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDeviceInputCallback("App", &tAppFeed::Fill, &feed));
  uint32_t count = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  ASSERT_EQ(count, 2u);
  EXPECT_EQ(Name(1), "App");             // after the physical cameras
  EXPECT_EQ(DefaultName(), "0. Front");  // never chosen by itself
  tHookSeen hook;
  ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(nullptr, 1, &tHookSeen::Hook, &hook));
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice("App"));
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  tCameraSink sink;
  ASSERT_EQ(video->GetVideoSource()->AddSink(&sink, 1, false), 0);
  for (int i = 0; i < 1000 && (sink.frames < 3 || hook.frames < 3); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(sink.frames.load(), 3);
  EXPECT_GE(hook.frames.load(), 3);
  EXPECT_EQ(hook.kind.load(), 1u);
  EXPECT_EQ(hook.camera.load(), video->GetDefaultHandle());
  EXPECT_EQ(hook.width.load(), 352u);
  EXPECT_EQ(hook.format.load(), 3u);  // BGR24
  EXPECT_GT(feed.calls.load(), 0);
  float rate = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetCaptureFrameRate(&rate));
  EXPECT_GT(rate, 5.0f);
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureFrameRate(10.0f));
  video->GetVideoSource()->RemoveSink(&sink, 1);
  EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(nullptr, 1, &tHookSeen::Hook, &hook));
  EXPECT_EQ(HX_E_BAD_ARGUMENT,
            HXVideo_VideoDataHook_Unregister(nullptr, 1, &tHookSeen::Hook, &hook));
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDeviceInputCallback("App", nullptr, nullptr));
  ASSERT_EQ(HX_OK, HXVideo_GetDeviceCount(&count));
  EXPECT_EQ(count, 1u);
  EXPECT_EQ(DefaultName(), "0. Front");  // the application's camera went: the next one
}

TEST_F(VideoEngine, UnpluggingAV4l2CameraWhileCapturingSelectsTheNext) {
  tFakeV4l2Device fake;
  for (uint32_t i = 0; i < 2; ++i) {
    tFakeV4l2Device::tNode node;
    node.path = "/dev/video" + std::to_string(2 * i);
    node.card = i ? "USB Camera B" : "USB Camera A";
    node.bus = "usb-" + std::to_string(i);
    tCameraFormat f;
    f.pixelFormat = kCameraPixelYUYV, f.width = 352, f.height = 288, f.rates = {{30, 30}};
    node.formats = {f};
    node.producer = [i](const tCameraFormat& format, uint32_t frame) {
      tCameraPatternPicture p;
      CameraPattern_Draw(i, frame, format.width, format.height, &p);
      return CameraPattern_Pack(p, format.pixelFormat, nullptr);
    };
    fake.AddNode(node);
  }
  tV4l2CameraSystem v4l2(fake.Calls());
  CameraSystem_Set(&v4l2);
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  tNotes notes;
  ASSERT_EQ(HX_OK, HX_SetNotificationHandler(&tNotes::Note, &notes));
  auto* video = static_cast<tVideoEngine*>(hx::Current().engine->GetVideo());
  EXPECT_EQ(DefaultName(), "0. USB Camera A");
  tCameraSink sink;
  ASSERT_EQ(video->GetVideoSource()->AddSink(&sink, 1, false), 0);
  ASSERT_TRUE(sink.WaitCamera(0));
  const std::string h = std::to_string(video->GetDefaultHandle());
  fake.Unplug("/dev/video0");
  ASSERT_TRUE(sink.WaitCamera(1));
  EXPECT_EQ(DefaultName(), "0. USB Camera B");
  std::vector<std::string> removal;
  for (int i = 0; i < 500 && removal.size() < 3; ++i) {
    removal.clear();
    for (const std::string& seen : notes.Seen())
      if (seen.rfind("6002 " + h, 0) == 0 || seen.rfind("6016 " + h, 0) == 0)
        removal.push_back(seen);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_EQ(removal, (std::vector<std::string>{"6002 " + h + " ", "6002 " + h + " 0. USB Camera A",
                                               "6016 " + h + " "}));
  video->GetVideoSource()->RemoveSink(&sink, 1);
  HX_SetNotificationHandler(nullptr, nullptr);
  ASSERT_EQ(HX_OK, HX_Exit());
  EXPECT_EQ(fake.OpenFiles(), 0);
}

// A channel that notes the capture-change notices it gets and asks the
// capture for a size when one is set.
struct tNoticeLog {
  std::mutex lock;
  std::vector<std::pair<uint32_t, uint32_t>> notices;  // channel kind, flags
  uint32_t askWidth = 0, askHeight = 0;
  std::vector<std::pair<uint32_t, uint32_t>> Take() {
    std::lock_guard<std::mutex> hold(lock);
    return std::move(notices);
  }
};
tNoticeLog g_notices;

class tNoticePort : public tEngineChannelPort {
 public:
  using tEngineChannelPort::tEngineChannelPort;
  void GetCaptureSize(uint32_t* width, uint32_t* height) override {
    std::lock_guard<std::mutex> hold(g_notices.lock);
    *width = m_kind & kVideo ? g_notices.askWidth : 0;
    *height = m_kind & kVideo ? g_notices.askHeight : 0;
  }
  void NotifyCaptureChanged(uint32_t flags) override {
    std::lock_guard<std::mutex> hold(g_notices.lock);
    g_notices.notices.push_back({m_kind, flags});
  }
};

tEngineChannelPort* MakeNoticePort(VoiceVideoEngine* engine, uint64_t id) { return new tNoticePort(engine, id); }

TEST_F(VideoEngine, CaptureChangesReachTheVideoChannels) {
  cameras.AddCamera({"Cam", CifFormats()});
  tVideoEngine::Register();
  ASSERT_EQ(HX_OK, HX_Init());
  VoiceVideoEngine* engine = hx::Current().engine;
  engine->SetChannelFactory(&MakeNoticePort);
  void *voice = nullptr, *videoA = nullptr, *videoB = nullptr;
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&voice));
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&videoA));
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&videoB));
  const std::vector<std::pair<uint32_t, uint32_t>> bothVideo = {{2, 16}, {2, 16}};
  // The engine's own call: video channels only, with the flags as given.
  engine->NotifyCaptureChanged(0x40);
  EXPECT_EQ(g_notices.Take(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 0x40}, {2, 0x40}}));
  void* source = nullptr;
  ASSERT_EQ(HX_OK, HXVideoSource_GetDefault(&source));
  ASSERT_EQ(HX_OK, HXVideoSource_SetDefault(source));  // opens the default camera
  g_notices.Take();
  // No channel asks for a size: the size the camera takes is told to the
  // video channels (16).
  const _HX_tSize cif = {352, 288};
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureFrameSize(&cif));
  EXPECT_EQ(g_notices.Take(), bothVideo);
  // A channel that asks for a size takes it itself: no notice.
  {
    std::lock_guard<std::mutex> hold(g_notices.lock);
    g_notices.askWidth = 352, g_notices.askHeight = 288;
  }
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureFrameSize(&cif));
  EXPECT_TRUE(g_notices.Take().empty());
  {
    std::lock_guard<std::mutex> hold(g_notices.lock);
    g_notices.askWidth = g_notices.askHeight = 0;
  }
  // A channel gone before the notice is not called.
  ASSERT_EQ(HX_OK, HXVideo_DeleteChannel(videoB));
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureFrameSize(&cif));
  EXPECT_EQ(g_notices.Take(), (std::vector<std::pair<uint32_t, uint32_t>>{{2, 16}}));
  EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(videoA));
  EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(voice));
}

}  // namespace
