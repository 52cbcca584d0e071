// The renders of a video channel's participants (HXVideo_SetRenderParams):
// two H.264 channels of one engine calling each other on loopback, the
// receiver's render sinks checked against the sender's camera pattern.
#include <gtest/gtest.h>
#include <libyuv/compare.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <libyuv/scale.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/channel/remote_render.h"
#include "engine/media/video/render/render_port.h"
#include "platform/avfoundation/camera_pattern.h"
#include "platform/coreanimation/layer.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/support/bounded_run.h"
#include "tests/support/udp_ports.h"

namespace {

using namespace std::chrono_literals;

// What a kind-1 render delivered: the latest BGR24 image and the callbacks.
struct tRenderSeen {
  static void OnFrame(void* context, const _HX_tImage* image, void* channel, uint32_t participant) {
    auto* self = static_cast<tRenderSeen*>(context);
    {
      std::lock_guard<std::mutex> hold(self->lock);
      self->format = image->format;
      self->width = image->size.width, self->height = image->size.height, self->pitch = image->pitches[0];
      self->pixels.assign(image->planes[0], image->planes[0] + size_t(image->pitches[0]) * image->size.height);
      self->channel = channel;
      self->participant = participant;
      ++self->frames;
    }
    // A callback that takes its time and then asks the channel.
    if (void* c = self->callInto.load()) {
      std::this_thread::sleep_for(30ms);
      _HXVideo_tRenderParams p = {};
      HXVideo_GetRenderParams(c, 0, &p);
    }
  }
  static void OnClose(void* context, void*, uint32_t) { ++static_cast<tRenderSeen*>(context)->closes; }
  _HXVideo_tRenderParams Params(uint32_t w = 0, uint32_t h = 0) {
    _HXVideo_tRenderParams p = {};
    p.kind = 1;
    p.target = this;
    p.frameCallback = OnFrame;
    p.closeCallback = OnClose;
    p.width = w, p.height = h;
    return p;
  }
  // The camera pattern's PSNR on luma at w x h (the pattern drawn at the
  // camera's size, scaled as the render was asked); false until a picture of
  // that size with a readable code came.
  bool Pattern(uint32_t w, uint32_t h, double* psnr, int waitMs = 10000) {
    for (int i = 0; i < waitMs / 10; ++i) {
      std::this_thread::sleep_for(10ms);
      std::lock_guard<std::mutex> hold(lock);
      if (pixels.empty() || format != 3 || width != w || height != h) continue;
      std::vector<uint8_t> y(w * h), u(w * h / 4), v(w * h / 4);
      libyuv::RGB24ToI420(pixels.data(), int(pitch), y.data(), int(w), u.data(), int(w / 2), v.data(), int(w / 2),
                          int(w), int(h));
      // The code strip is read at the camera's size: its rows do not scale.
      std::vector<uint8_t> full(352 * 288);
      libyuv::ScalePlane(y.data(), int(w), int(w), int(h), full.data(), 352, 352, 288, libyuv::kFilterBilinear);
      uint32_t camera = 0, frame = 0;
      if (!CameraPattern_ReadCode(full.data(), 352, 352, 288, &camera, &frame)) continue;
      tCameraPatternPicture want;
      CameraPattern_Draw(camera, frame, 352, 288, &want);
      std::vector<uint8_t> wy(w * h), wu(w * h / 4), wv(w * h / 4);
      libyuv::I420Scale(want.y.data(), 352, want.u.data(), 176, want.v.data(), 176, 352, 288, wy.data(), int(w),
                        wu.data(), int(w / 2), wv.data(), int(w / 2), int(w), int(h), libyuv::kFilterBilinear);
      *psnr = libyuv::CalcFramePsnr(y.data(), int(w), wy.data(), int(w), int(w), int(h));
      return true;
    }
    return false;
  }
  bool Same(const _HXVideo_tRenderParams& a, const _HXVideo_tRenderParams& b) {
    return a.kind == b.kind && a.target == b.target && a.frameCallback == b.frameCallback &&
           a.closeCallback == b.closeCallback && a.width == b.width && a.height == b.height &&
           a.flags == b.flags && a.flagsMask == b.flagsMask;
  }
  std::mutex lock;
  uint32_t format = 0, width = 0, height = 0, pitch = 0;
  std::vector<uint8_t> pixels;
  void* channel = nullptr;
  uint32_t participant = 0;
  std::atomic<int> frames{0}, closes{0};
  std::atomic<void*> callInto{nullptr};
};

// The camera pattern's PSNR on luma of a layer's contents at the camera's
// size; false until such contents with a readable code came.
bool LayerPattern(const ca::tLayerRef& layer, double* psnr) {
  for (int i = 0; i < 1000; ++i) {
    std::this_thread::sleep_for(10ms);
    const ca::tImageRef image = layer->Contents();
    if (!image || image->Width() != 352 || image->Height() != 288) continue;
    std::vector<uint8_t> rgba(352 * 288 * 4), y(352 * 288), u(176 * 144), v(176 * 144);
    for (uint32_t row = 0; row < 288; ++row) image->ReadRowPremultiplied(row, &rgba[row * 352 * 4]);
    libyuv::ABGRToI420(rgba.data(), 352 * 4, y.data(), 352, u.data(), 176, v.data(), 176, 352, 288);
    uint32_t camera = 0, frame = 0;
    if (!CameraPattern_ReadCode(y.data(), 352, 352, 288, &camera, &frame)) continue;
    tCameraPatternPicture want;
    CameraPattern_Draw(camera, frame, 352, 288, &want);
    *psnr = libyuv::CalcFramePsnr(y.data(), 352, want.y.data(), 352, 352, 288);
    return true;
  }
  return false;
}

class MediaChannelVideoRender : public tVideoEngineTest {
 protected:
  void SetUp() override {
    tRenderFactory::Register();
    tVideoEngineTest::SetUp();
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch[i]));
      const _HXVideo_tEncoderParams e = EncoderParams("NORVAN H.264", 96);
      ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch[i], &e));
    }
  }
  void TearDown() override {
    for (void* c : ch)
      if (c) HXVideo_StopChannel(c);
    for (void* c : ch)
      if (c) HXVideo_DeleteChannel(c);
    tVideoEngineTest::TearDown();
    VideoRender_SetFactory(nullptr);
    ChannelVideo_SetRemoteRenderMaker(nullptr);
  }
  void Start(int i) {
    const _HXVideo_tStartParams s = StartTo(ports[i], ports[1 - i]);
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
  }
  // The one participant of the receiver (0 after the wait).
  uint64_t Participant(int waitMs = 5000) {
    for (int i = 0; i < waitMs / 10; ++i) {
      uint32_t count = 1;
      uint64_t id = 0;
      if (HXVideo_EnumParticipants(ch[1], &count, &id, 0) == HX_OK && count == 1) return id;
      std::this_thread::sleep_for(10ms);
    }
    return 0;
  }
  const uint16_t ports[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  void* ch[2] = {};
  // Outlives the channels: their renders call it until they stop.
  tRenderSeen seen;
};

// The default render set before anyone joined goes to the first participant
// to join and shows the sender's camera; read back through participant 0 and
// the participant; clearing it closes the render.
TEST_F(MediaChannelVideoRender, TheDefaultRenderShowsTheFirstParticipantToJoin) {
  const _HXVideo_tRenderParams set = seen.Params();
  ASSERT_EQ(HX_OK, HXVideo_SetRenderParams(ch[1], 0, &set));
  _HXVideo_tRenderParams back = {};
  ASSERT_EQ(HX_OK, HXVideo_GetRenderParams(ch[1], 0, &back));
  EXPECT_TRUE(seen.Same(back, set));
  ASSERT_NO_FATAL_FAILURE(Start(0));
  ASSERT_NO_FATAL_FAILURE(Start(1));

  double psnr = 0;
  ASSERT_TRUE(seen.Pattern(352, 288, &psnr)) << seen.frames.load() << " frames";
  printf("default render: %.1f dB\n", psnr);
  EXPECT_GE(psnr, 35.0);
  const uint64_t p = Participant();
  ASSERT_NE(p, 0u);
  {
    std::lock_guard<std::mutex> hold(seen.lock);
    EXPECT_EQ(seen.channel, ch[1]);
    EXPECT_EQ(seen.participant, uint32_t(p));
  }
  for (uint64_t asked : {uint64_t(0), p}) {
    back = {};
    ASSERT_EQ(HX_OK, HXVideo_GetRenderParams(ch[1], asked, &back)) << asked;
    EXPECT_TRUE(seen.Same(back, set)) << asked;
  }

  ASSERT_EQ(HX_OK, HXVideo_SetRenderParams(ch[1], 0, nullptr));
  EXPECT_EQ(seen.closes.load(), 1);
  const int frames = seen.frames.load();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(seen.frames.load(), frames);
  EXPECT_EQ(HX_E_FAIL, HXVideo_GetRenderParams(ch[1], p, &back));
}

// A participant's own render delivers at the size asked and is reused (not
// closed) when reopened with another size; another kind replaces it (a
// layer then shows the participant); a stop closes it.
TEST_F(MediaChannelVideoRender, AParticipantsRenderShowsItAtTheSizeAsked) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  ASSERT_NO_FATAL_FAILURE(Start(1));
  const uint64_t p = Participant();
  ASSERT_NE(p, 0u);
  for (const auto& size : {std::pair<uint32_t, uint32_t>{176, 144}, {264, 216}}) {
    const _HXVideo_tRenderParams set = seen.Params(size.first, size.second);
    ASSERT_EQ(HX_OK, HXVideo_SetRenderParams(ch[1], p, &set));
    double psnr = 0;
    ASSERT_TRUE(seen.Pattern(size.first, size.second, &psnr)) << size.first << "x" << size.second;
    printf("%ux%u: %.1f dB\n", size.first, size.second, psnr);
    EXPECT_GE(psnr, 30.0) << size.first << "x" << size.second;
    _HXVideo_tRenderParams back = {};
    ASSERT_EQ(HX_OK, HXVideo_GetRenderParams(ch[1], p, &back));
    EXPECT_TRUE(seen.Same(back, set));
  }
  EXPECT_EQ(seen.closes.load(), 0);
  // The default parameters are apart from the participant's.
  _HXVideo_tRenderParams back = {};
  ASSERT_EQ(HX_OK, HXVideo_GetRenderParams(ch[1], 0, &back));
  EXPECT_EQ(back.kind, 0u);

  // Another kind is another render: the callback one goes, a layer shows
  // the participant.
  ca::tLayerRef layer = ca::tLayer::Create();
  layer->SetFrame({0, 0, 352, 288});
  _HXVideo_tRenderParams onLayer = {};
  onLayer.kind = 2, onLayer.target = layer.get(), onLayer.flags = 0x32, onLayer.flagsMask = 0x1f;  // filled, centred
  ASSERT_EQ(HX_OK, HXVideo_SetRenderParams(ch[1], p, &onLayer));
  EXPECT_EQ(seen.closes.load(), 1);
  double psnr = 0;
  ASSERT_TRUE(LayerPattern(layer, &psnr));
  printf("layer: %.1f dB\n", psnr);
  EXPECT_GE(psnr, 35.0);
  ASSERT_EQ(HX_OK, HXVideo_GetRenderParams(ch[1], p, &back));
  EXPECT_TRUE(seen.Same(back, onLayer));
  // A stop closes the participants' renders.
  ASSERT_EQ(HX_OK, HXVideo_StopChannel(ch[1]));
  EXPECT_EQ(HX_E_FAIL, HXVideo_GetRenderParams(ch[1], p, &back));
}

// The default render follows the session: its participant leaves (the
// sender's BYE) and the render closes; the sender's next start joins a new
// participant, which gets the default render with the leaving one's
// parameters.
TEST_F(MediaChannelVideoRender, TheDefaultRenderGoesToTheNextParticipantToJoin) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  ASSERT_NO_FATAL_FAILURE(Start(1));
  const uint64_t first = Participant();
  ASSERT_NE(first, 0u);
  const _HXVideo_tRenderParams set = seen.Params(176, 144);
  ASSERT_EQ(HX_OK, HXVideo_SetRenderParams(ch[1], 0, &set));
  double psnr = 0;
  ASSERT_TRUE(seen.Pattern(176, 144, &psnr));

  ASSERT_EQ(HX_OK, HXVideo_StopChannel(ch[0]));
  for (int i = 0; i < 300 && seen.closes.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(seen.closes.load(), 1);
  _HXVideo_tRenderParams back = {};
  EXPECT_EQ(HX_E_FAIL, HXVideo_GetRenderParams(ch[1], first, &back));
  {
    std::lock_guard<std::mutex> hold(seen.lock);
    seen.pixels.clear();
  }
  ASSERT_NO_FATAL_FAILURE(Start(0));
  ASSERT_TRUE(seen.Pattern(176, 144, &psnr)) << seen.frames.load() << " frames";
  EXPECT_GE(psnr, 30.0);
  const uint64_t next = Participant();
  ASSERT_NE(next, 0u);
  EXPECT_EQ(seen.closes.load(), 1);
  std::lock_guard<std::mutex> hold(seen.lock);
  EXPECT_EQ(seen.participant, uint32_t(next));
  back = {};
  ASSERT_EQ(HX_OK, HXVideo_GetRenderParams(ch[1], 0, &back));
  EXPECT_TRUE(seen.Same(back, set));
}

// The default participant leaves while the render's callback is calling
// into the channel: the render closes (the channel is not held while it
// waits for the callback) and the channel answers.
TEST_F(MediaChannelVideoRender, ALeavingParticipantsRenderClosesWhileItsCallbackAsksTheChannel) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  ASSERT_NO_FATAL_FAILURE(Start(1));
  ASSERT_NE(Participant(), 0u);
  seen.callInto = ch[1];
  const _HXVideo_tRenderParams set = seen.Params();
  ASSERT_EQ(HX_OK, HXVideo_SetRenderParams(ch[1], 0, &set));
  for (int i = 0; i < 500 && seen.frames.load() < 3; ++i) std::this_thread::sleep_for(10ms);
  ASSERT_GE(seen.frames.load(), 3);
  ASSERT_EQ(HX_OK, HXVideo_StopChannel(ch[0]));
  for (int i = 0; i < 300 && seen.closes.load() == 0; ++i) std::this_thread::sleep_for(10ms);
  if (seen.closes.load() != 1) {
    // Held up for good: the teardown could not stop the channel either.
    fprintf(stderr, "the leaving participant's render did not close within 3 s\n");
    fflush(stderr);
    std::_Exit(1);
  }
  _HXVideo_tRenderParams back = {};
  EXPECT_EQ(HX_OK, HXVideo_GetRenderParams(ch[1], 0, &back));
  EXPECT_TRUE(seen.Same(back, set));
}

// A render whose callback is inside the C interface while the render is
// replaced or cleared by another C call: it is marked inside, waits a
// little (the clearing call lands then) and asks the channel. A callback
// still running once the clearing call has returned counts as late.
struct tCallingRender : tCallbackWatch {
  // The participant as the channel knows it: callbacks get it cut to 32 bits.
  tCallingRender(void* c, uint64_t p) : channel(c), participant(p) {}
  static void OnFrame(void* context, const _HX_tImage*, void*, uint32_t) {
    auto* self = static_cast<tCallingRender*>(context);
    self->Entered();
    std::this_thread::sleep_for(5ms);
    _HX_tIncomingStatistics stats = {};
    _HXVideo_tRenderParams back = {};
    if (HXVideo_GetIncomingStatistics(self->channel, self->participant, &stats) != HX_OK) ++self->refused;
    // Answers either way: the render may be gone by the time it asks.
    HXVideo_GetRenderParams(self->channel, self->participant, &back);
    self->Left();
  }
  _HXVideo_tRenderParams Params() {
    _HXVideo_tRenderParams p = {};
    p.kind = 1;
    p.target = this;
    p.frameCallback = OnFrame;
    return p;
  }
  void* channel;
  uint64_t participant;
  std::atomic<int> refused{0};
};

// The application replaces and clears a participant's render and the
// default render, many times, each while the render's callback is calling
// the C interface: every call returns (none waits for good on a callback
// that waits for it), and no callback of a render runs after the call that
// replaced or cleared it has returned; the same for the channel's stop.
TEST_F(MediaChannelVideoRender, ARenderClearedWhileItsCallbackCallsTheInterfaceStopsAtOnce) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  ASSERT_NO_FATAL_FAILURE(Start(1));
  const uint64_t p = Participant();
  ASSERT_NE(p, 0u);
  std::vector<std::unique_ptr<tCallingRender>> renders;
  std::string fault;
  RunOrEndTheProgram("replacing or clearing a render whose callback calls the interface", [&] {
    for (uint64_t asked : {p, uint64_t(0)})
      for (int i = 0; i < 8 && fault.empty(); ++i) {
        renders.emplace_back(new tCallingRender(ch[1], p));
        tCallingRender* first = renders.back().get();
        renders.emplace_back(new tCallingRender(ch[1], p));
        tCallingRender* second = renders.back().get();
        const _HXVideo_tRenderParams a = first->Params(), b = second->Params();
        if (HXVideo_SetRenderParams(ch[1], asked, &a) != HX_OK || !first->WaitInside()) {
          fault = "no picture in the first render";
          break;
        }
        // The same kind: the render is reused with the new callback.
        if (HXVideo_SetRenderParams(ch[1], asked, &b) != HX_OK) fault = "replacing refused";
        first->gone = true;
        if (!second->WaitInside()) fault = "no picture in the replacing render";
        if (HXVideo_SetRenderParams(ch[1], asked, nullptr) != HX_OK) fault = "clearing refused";
        second->gone = true;
      }
    // A stop closes the renders too.
    renders.emplace_back(new tCallingRender(ch[1], p));
    tCallingRender* last = renders.back().get();
    const _HXVideo_tRenderParams c = last->Params();
    if (HXVideo_SetRenderParams(ch[1], p, &c) != HX_OK || !last->WaitInside()) fault = "no picture before the stop";
    if (HXVideo_StopChannel(ch[1]) != HX_OK) fault = "stop refused";
    last->gone = true;
  });
  EXPECT_EQ(fault, "");
  // A callback that outlived its clearing call would end within this.
  std::this_thread::sleep_for(100ms);
  int late = 0, refused = 0;
  for (const auto& r : renders) late += r->late.load();
  // The statistics answer even a callback whose render is being cleared;
  // the stop removes the participant the last one asks for.
  for (size_t i = 0; i + 1 < renders.size(); ++i) refused += renders[i]->refused.load();
  EXPECT_EQ(late, 0);
  EXPECT_EQ(refused, 0);
  EXPECT_EQ(renders.size(), 33u);
}

// A callback that clears its own render: the call returns on the render's
// own thread and that callback is the last.
TEST_F(MediaChannelVideoRender, ACallbackMayClearItsOwnRender) {
  ASSERT_NO_FATAL_FAILURE(Start(0));
  ASSERT_NO_FATAL_FAILURE(Start(1));
  static uint64_t participant;
  participant = Participant();
  ASSERT_NE(participant, 0u);
  struct tSelf {
    static void OnFrame(void* context, const _HX_tImage*, void* channel, uint32_t) {
      auto* self = static_cast<tSelf*>(context);
      if (++self->frames == 1) self->cleared = HXVideo_SetRenderParams(channel, participant, nullptr);
    }
    std::atomic<int> frames{0};
    std::atomic<int> cleared{-1};
  } self;
  _HXVideo_tRenderParams p = {};
  p.kind = 1, p.target = &self, p.frameCallback = tSelf::OnFrame;
  ASSERT_EQ(HX_OK, HXVideo_SetRenderParams(ch[1], participant, &p));
  for (int i = 0; i < 300 && self.cleared.load() == -1; ++i) std::this_thread::sleep_for(10ms);
  EXPECT_EQ(self.cleared.load(), HX_OK);
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(self.frames.load(), 1);
  _HXVideo_tRenderParams back = {};
  EXPECT_EQ(HX_E_FAIL, HXVideo_GetRenderParams(ch[1], participant, &back));
}

// Requests that cannot be met, on a running call: each answers its code and
// leaves no render and no default behind.
TEST_F(MediaChannelVideoRender, ARequestThatCannotBeMetIsRefused) {
  void* voice = nullptr;
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&voice));
  ASSERT_NO_FATAL_FAILURE(Start(0));
  ASSERT_NO_FATAL_FAILURE(Start(1));
  const uint64_t p = Participant();
  ASSERT_NE(p, 0u);
  _HXVideo_tRenderParams good = seen.Params(), window = seen.Params(), noKind = seen.Params(),
                         otherKind = seen.Params();
  window.kind = 2, window.target = nullptr;
  noKind.kind = 0;
  otherKind.kind = 3;
  void* const unknown = reinterpret_cast<void*>(uintptr_t(999));
  struct tCase {
    const char* label;
    void* channel;
    uint64_t participant;
    const _HXVideo_tRenderParams* params;
    HX_RESULT want;
  };
  const tCase cases[] = {
      {"no such channel", unknown, p, &good, HX_E_NO_CHANNEL},
      {"an audio channel", voice, p, &good, HX_E_NO_CHANNEL},
      {"a participant not in the session", ch[1], p + 1000, &good, HX_E_NO_PARTICIPANT},
      {"kind 0", ch[1], p, &noKind, HX_E_FAIL},
      {"kind 3", ch[1], p, &otherKind, HX_E_FAIL},
      {"kind 3 as the default", ch[1], 0, &otherKind, HX_E_FAIL},
      {"a window kind without its view", ch[1], p, &window, HX_E_BAD_ARGUMENT},
      {"clearing a render never set", ch[1], p, nullptr, HX_OK},
  };
  for (const tCase& c : cases) EXPECT_EQ(c.want, HXVideo_SetRenderParams(c.channel, c.participant, c.params)) << c.label;
  _HXVideo_tRenderParams back = {};
  EXPECT_EQ(HX_E_BAD_ARGUMENT, HXVideo_GetRenderParams(ch[1], p, nullptr));
  EXPECT_EQ(HX_E_NO_CHANNEL, HXVideo_GetRenderParams(unknown, p, &back));
  EXPECT_EQ(HX_E_FAIL, HXVideo_GetRenderParams(ch[1], p, &back)) << "no render was made";
  ASSERT_EQ(HX_OK, HXVideo_GetRenderParams(ch[1], 0, &back));
  EXPECT_EQ(back.kind, 0u) << "no default was stored";
  std::this_thread::sleep_for(200ms);
  EXPECT_EQ(seen.frames.load(), 0);
  EXPECT_EQ(seen.closes.load(), 0);
  // A stopped channel's participants are gone.
  ASSERT_EQ(HX_OK, HXVideo_StopChannel(ch[1]));
  EXPECT_EQ(HX_E_NO_PARTICIPANT, HXVideo_SetRenderParams(ch[1], p, &good));
  EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(voice));
}

}  // namespace
