// Render sinks of the local video: the preview on the engine's own source
// (HXVideo_SetCaptureRender) and a camera's render (HXVideo_SetVideoRender)
// deliver the camera's picture as BGR images and stop when cleared; the
// preview follows a new default source; the errors of both functions.
#include <gtest/gtest.h>

#include <stdlib.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/hx_frame.h"
#include "engine/media/core/hx_video_engine.h"
#include "engine/media/core/voice_video_engine.h"
#include "engine/media/video/engine/video_engine.h"
#include "engine/media/video/render/render_port.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/support/bounded_run.h"
#include "tests/support/temp_folder.h"

namespace {

using namespace std::chrono_literals;

// The latest image a kind-1 sink delivered, copied.
struct tReceived {
  static void OnFrame(void* context, const _HX_tImage* image, void* channel, uint32_t participant) {
    auto* self = static_cast<tReceived*>(context);
    std::lock_guard<std::mutex> hold(self->lock);
    self->format = image->format;
    self->width = image->size.width, self->height = image->size.height;
    self->pitch = image->pitches[0];
    self->pixels.assign(image->planes[0], image->planes[0] + size_t(image->pitches[0]) * image->size.height);
    self->fromChannel = self->fromChannel || channel || participant;
    ++self->frames;
  }
  static void OnClose(void* context, void*, uint32_t) { ++static_cast<tReceived*>(context)->closes; }

  std::mutex lock;
  uint32_t format = 0, width = 0, height = 0, pitch = 0;
  std::vector<uint8_t> pixels;
  bool fromChannel = false;
  std::atomic<int> frames{0}, closes{0};
};

_HXVideo_tRenderParams Callback(tReceived* to, uint32_t width = 0, uint32_t height = 0) {
  _HXVideo_tRenderParams p = {};
  p.kind = 1;
  p.target = to;
  p.frameCallback = tReceived::OnFrame;
  p.closeCallback = tReceived::OnClose;
  p.width = width, p.height = height;
  return p;
}

// BT.601 video range, both ways.
int Luma(const uint8_t* bgr) { return 16 + ((66 * bgr[2] + 129 * bgr[1] + 25 * bgr[0] + 128) >> 8); }
int Luma(const int* bgr) { return 16 + ((66 * bgr[2] + 129 * bgr[1] + 25 * bgr[0] + 128) >> 8); }
void ExpectedBGR(int y, int u, int v, int bgr[3]) {
  const int c = 298 * (y - 16) + 128, d = u - 128, e = v - 128;
  bgr[0] = std::clamp((c + 516 * d) >> 8, 0, 255);
  bgr[1] = std::clamp((c - 100 * d - 208 * e) >> 8, 0, 255);
  bgr[2] = std::clamp((c + 409 * e) >> 8, 0, 255);
}

std::vector<tCameraFormat> Cif() {
  tCameraFormat f;
  f.pixelFormat = kCameraPixelNV12, f.width = 352, f.height = 288, f.videoSupportedFrameRateRanges = {{5, 30}};
  return {f};
}

class PreviewRender : public ::testing::Test {
 protected:
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    CameraSystem_Set(&cameras);
    cameras.AddCamera({"Front", Cif()});
    tVideoEngine::Register();
    tRenderFactory::Register();
    ASSERT_EQ(HX_OK, HX_SetLogPath(logs.path().c_str()));
    ASSERT_EQ(HX_OK, HX_Init());
    ASSERT_EQ(HX_OK, HXVideoSource_GetDefault(&camera));
  }
  void TearDown() override {
    HX_Exit();
    VideoRender_SetFactory(nullptr);
    RenderSink_SetMaker(nullptr);
    VideoEngine_SetFactory(nullptr);
    CameraSystem_Set(nullptr);
    AudioHardware_SetBackend(previous);
  }
  tVideoEngine* Video() { return static_cast<tVideoEngine*>(hx::Current().engine->GetVideo()); }

  // Waits for a delivered image whose code strip reads, and checks it
  // against the camera's pattern for that frame.
  void ExpectPattern(tReceived& got, uint32_t cameraIndex = 0) {
    std::vector<uint8_t> luma, pixels;
    uint32_t camera = 99, frame = 0, pitch = 0;
    bool fromChannel = false;
    for (int i = 0; i < 300; ++i) {
      std::this_thread::sleep_for(10ms);
      std::lock_guard<std::mutex> hold(got.lock);
      if (got.pixels.empty()) continue;
      ASSERT_EQ(got.format, 3u);  // BGR24
      ASSERT_EQ(got.width, 352u);
      ASSERT_EQ(got.height, 288u);
      luma.resize(352 * 288);
      for (uint32_t y = 0; y < 288; ++y)
        for (uint32_t x = 0; x < 352; ++x) luma[y * 352 + x] = uint8_t(Luma(&got.pixels[y * got.pitch + 3 * x]));
      if (CameraPattern_ReadCode(luma.data(), 352, 352, 288, &camera, &frame)) {
        pixels = got.pixels, pitch = got.pitch;
        fromChannel = got.fromChannel;
        break;
      }
      luma.clear();
    }
    ASSERT_FALSE(luma.empty()) << "no readable picture after " << got.frames.load() << " frames";
    EXPECT_EQ(camera, cameraIndex);
    EXPECT_FALSE(fromChannel);  // local video: no channel, participant 0
    tCameraPatternPicture want;
    CameraPattern_Draw(camera, frame, 352, 288, &want);
    int worstLuma = 0, worstColour = 0;
    for (uint32_t y = 0; y < 288; ++y)
      for (uint32_t x = 0; x < 352; ++x) {
        const size_t at = size_t(y) * 352 + x, half = size_t(y / 2) * 176 + x / 2;
        int bgr[3];
        ExpectedBGR(want.y[at], want.u[half], want.v[half], bgr);
        const uint8_t* px = &pixels[size_t(y) * pitch + 3 * x];
        for (int c = 0; c < 3; ++c) worstColour = std::max(worstColour, abs(int(px[c]) - bgr[c]));
        // Colours outside what RGB holds are clipped; their luma is not kept.
        if (abs(Luma(bgr) - int(want.y[at])) <= 1)
          worstLuma = std::max(worstLuma, abs(int(luma[at]) - int(want.y[at])));
      }
    EXPECT_LE(worstLuma, 3) << "frame " << frame;
    EXPECT_LE(worstColour, 6) << "frame " << frame;
  }
  // No image arrives any more.
  void ExpectStopped(tReceived& got) {
    const int before = got.frames.load();
    std::this_thread::sleep_for(250ms);  // about 7 frames at 30 per second
    EXPECT_EQ(got.frames.load(), before);
  }

  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tVirtualCameraSystem cameras;
  TempFolder logs;
  void* camera = nullptr;
};

// The preview and a camera's own render, set, read back and cleared the same way.
TEST_F(PreviewRender, LocalRendersDeliverTheCameraAndStopWhenCleared) {
  struct tCase {
    const char* name;
    std::function<HX_RESULT(void* camera, const _HXVideo_tRenderParams*)> set;
    std::function<HX_RESULT(void* camera, _HXVideo_tRenderParams*)> get;
  };
  const tCase cases[] = {
      {"preview", [](void*, const _HXVideo_tRenderParams* p) { return HXVideo_SetCaptureRender(p); },
       [](void*, _HXVideo_tRenderParams* p) { return HXVideo_GetCaptureRender(p); }},
      {"camera", [](void* c, const _HXVideo_tRenderParams* p) { return HXVideo_SetVideoRender(c, p); },
       [](void* c, _HXVideo_tRenderParams* p) { return HXVideo_GetVideoRender(c, p); }},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    if (std::string(c.name) == "camera") {
      // A camera's render needs its device running; the preview starts it.
      _HXVideo_tRenderParams p = Callback(nullptr);
      ASSERT_EQ(HX_OK, HXVideoSource_SetDefault(camera));
      uint8_t running = 0;
      ASSERT_EQ(HX_OK, HXVideoSource_IsRunning(camera, &running));
      if (!running) {
        EXPECT_EQ(HX_E_FAIL, c.set(camera, &p));
      }
      ASSERT_EQ(0u, Video()->GetCaptureManager()->StartVideoSource(hx::Handle(camera)));
    }
    tReceived got;
    const _HXVideo_tRenderParams p = Callback(&got);
    ASSERT_EQ(HX_OK, c.set(camera, &p));
    ExpectPattern(got);

    _HXVideo_tRenderParams back;
    memset(&back, 0xee, sizeof back);
    ASSERT_EQ(HX_OK, c.get(camera, &back));
    EXPECT_EQ(back.kind, 1u);
    EXPECT_EQ(back.target, &got);
    EXPECT_EQ(back.frameCallback, p.frameCallback);
    EXPECT_EQ(back.width, 352u);  // no size asked: the frame's
    EXPECT_EQ(back.height, 288u);
    EXPECT_EQ(back.flags, 0x12u);
    EXPECT_EQ(back.flagsMask, 0x1fu);

    // The same kind again keeps the sink: no close callback.
    ASSERT_EQ(HX_OK, c.set(camera, &p));
    EXPECT_EQ(got.closes.load(), 0);

    ASSERT_EQ(HX_OK, c.set(camera, nullptr));
    EXPECT_EQ(got.closes.load(), 1);
    ExpectStopped(got);
    memset(&back, 0xee, sizeof back);
    ASSERT_EQ(HX_OK, c.get(camera, &back));
    const _HXVideo_tRenderParams zero = {};
    EXPECT_EQ(0, memcmp(&back, &zero, sizeof zero));
    EXPECT_EQ(HX_OK, c.set(camera, nullptr));  // nothing to clear
  }
}

// A kind-1 render whose callback calls the C interface: marked inside, it
// waits a little (the replacing or clearing call lands then) and asks for
// the preview's render. A callback still running once that call returned
// counts as late.
struct tCallingRender : tCallbackWatch {
  static void OnFrame(void* context, const _HX_tImage*, void*, uint32_t) {
    auto* self = static_cast<tCallingRender*>(context);
    self->Entered();
    std::this_thread::sleep_for(5ms);
    _HXVideo_tRenderParams back = {};
    HXVideo_GetCaptureRender(&back);
    self->Left();
  }
  _HXVideo_tRenderParams Params() {
    _HXVideo_tRenderParams p = {};
    p.kind = 1;
    p.target = this;
    p.frameCallback = OnFrame;
    return p;
  }
};

// The preview and a camera's own render replaced (the sink reused) and
// cleared, each while the render's callback calls the interface: every
// call returns and no callback runs after the call that replaced or
// cleared it has returned.
TEST_F(PreviewRender, ClearedWhileItsCallbackCallsTheInterface) {
  ASSERT_EQ(HX_OK, HXVideoSource_SetDefault(camera));
  ASSERT_EQ(0u, Video()->GetCaptureManager()->StartVideoSource(hx::Handle(camera)));
  using tSet = HX_RESULT (*)(void* camera, const _HXVideo_tRenderParams*);
  const std::pair<const char*, tSet> cases[] = {
      {"preview", [](void*, const _HXVideo_tRenderParams* p) { return HXVideo_SetCaptureRender(p); }},
      {"camera", [](void* c, const _HXVideo_tRenderParams* p) { return HXVideo_SetVideoRender(c, p); }},
  };
  std::vector<std::unique_ptr<tCallingRender>> renders;
  std::string fault;
  // Keeps the camera's device running while its render is reopened.
  tReceived held;
  RunOrEndTheProgram("replacing or clearing a render whose callback calls the interface", [&] {
    for (const auto& c : cases)
      for (int i = 0; i < 6 && fault.empty(); ++i) {
        const _HXVideo_tRenderParams keep = Callback(&held);
        if (c.first == std::string("camera") && i == 0 && HXVideo_SetCaptureRender(&keep) != HX_OK)
          fault = "no preview";
        renders.emplace_back(new tCallingRender);
        tCallingRender* first = renders.back().get();
        renders.emplace_back(new tCallingRender);
        tCallingRender* second = renders.back().get();
        const _HXVideo_tRenderParams a = first->Params(), b = second->Params();
        if (c.second(camera, &a) != HX_OK || !first->WaitInside()) fault = std::string(c.first) + ": no picture";
        if (c.second(camera, &b) != HX_OK) fault = std::string(c.first) + ": replacing refused";
        first->gone = true;
        if (!second->WaitInside()) fault = std::string(c.first) + ": no picture after replacing";
        if (c.second(camera, nullptr) != HX_OK) fault = std::string(c.first) + ": clearing refused";
        second->gone = true;
      }
  });
  EXPECT_EQ(fault, "");
  std::this_thread::sleep_for(100ms);
  int late = 0;
  for (const auto& r : renders) late += r->late.load();
  EXPECT_EQ(late, 0);
  EXPECT_EQ(renders.size(), 24u);
  EXPECT_EQ(HX_OK, HXVideo_SetCaptureRender(nullptr));
}

// A new default source: the preview shows it, on the same sink.
TEST_F(PreviewRender, PreviewFollowsTheDefaultSource) {
  tReceived got;
  const _HXVideo_tRenderParams p = Callback(&got);
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureRender(&p));
  ExpectPattern(got, 0);
  cameras.AddCamera({"Desk", Cif()});
  ASSERT_TRUE(Video()->RefreshDevices());
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice("1. Desk"));
  {
    std::lock_guard<std::mutex> hold(got.lock);
    got.pixels.clear();
  }
  ExpectPattern(got, 1);
  EXPECT_EQ(got.closes.load(), 0);  // reopened, not replaced
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureRender(nullptr));
  EXPECT_EQ(got.closes.load(), 1);
}

TEST_F(PreviewRender, Refusals) {
  tReceived got;
  _HXVideo_tRenderParams badKind = Callback(&got);
  badKind.kind = 3;
  _HXVideo_tRenderParams noTarget = Callback(&got);
  noTarget.kind = 2, noTarget.target = nullptr;
  _HXVideo_tRenderParams noLayerFlag = noTarget;
  noLayerFlag.target = &got;  // a view: no view renderer here
  const _HXVideo_tRenderParams good = Callback(&got);
  _HXVideo_tRenderParams out;
  void* nothing = hx::ToPointer(0x7777);
  struct tCase {
    const char* what;
    std::function<HX_RESULT()> call;
    HX_RESULT want;
  } cases[] = {
      {"preview of kind 3", [&] { return HXVideo_SetCaptureRender(&badKind); }, HX_E_FAIL},
      {"preview of kind 2 without a target", [&] { return HXVideo_SetCaptureRender(&noTarget); }, HX_E_BAD_ARGUMENT},
      {"preview of kind 2 on a view", [&] { return HXVideo_SetCaptureRender(&noLayerFlag); }, HX_E_FAIL},
      {"preview read without a record", [&] { return HXVideo_GetCaptureRender(nullptr); }, HX_E_BAD_ARGUMENT},
      {"render of a handle naming nothing", [&] { return HXVideo_SetVideoRender(nothing, &good); }, HX_E_NO_CHANNEL},
      {"render of handle 0", [&] { return HXVideo_SetVideoRender(nullptr, &good); }, HX_E_NO_CHANNEL},
      {"render read of a handle naming nothing", [&] { return HXVideo_GetVideoRender(nothing, &out); }, HX_E_NO_CHANNEL},
      {"render read without a record", [&] { return HXVideo_GetVideoRender(camera, nullptr); }, HX_E_BAD_ARGUMENT},
      {"render of a camera that does not run", [&] { return HXVideo_SetVideoRender(camera, &good); }, HX_E_FAIL},
      {"render of kind 3 on a camera", [&] {
         Video()->GetCaptureManager()->StartVideoSource(hx::Handle(camera));
         return HXVideo_SetVideoRender(camera, &badKind);
       }, HX_E_FAIL},
  };
  for (const tCase& c : cases) EXPECT_EQ(c.want, c.call()) << c.what;
  // No sink was left behind, so nothing was delivered.
  ASSERT_EQ(HX_OK, HXVideo_GetCaptureRender(&out));
  EXPECT_EQ(out.kind, 0u);
  ASSERT_EQ(HX_OK, HXVideo_GetVideoRender(camera, &out));
  EXPECT_EQ(out.kind, 0u);
  EXPECT_EQ(got.frames.load(), 0);
}

}  // namespace
