// Two video channels of one engine calling each other on loopback: the
// first one's participant shown by a renderer in automatic layout and by the
// channel's own render sink; which participant a channel's render follows.
#include <gtest/gtest.h>

#include <libyuv/compare.h>
#include <libyuv/convert.h>
#include <libyuv/convert_argb.h>
#include <math.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "engine/media/core/engine_channel_port.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/core/voice_video_engine.h"
#include "platform/avfoundation/camera_pattern.h"
#include "tests/engine/media/video/render/hx_render_fixture.h"
#include "tests/support/udp_ports.h"

namespace {

using namespace std::chrono_literals;

// Two H.264 video channels sending the default camera to each other.
void StartCall(void* ch[2]) {
  const uint16_t ports[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch[i]));
    _HXVideo_tEncoderParams e = {};
    e.codecName = "NORVAN H.264";
    e.payloadType = 96;
    e.bitrate = 1500000;
    e.quantiser = -1;
    e.mask = 0x4;
    ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch[i], &e));
  }
  for (int i = 0; i < 2; ++i) {
    _HXVideo_tStartParams s = {};
    s.retransmissionDelayMs = 100;
    s.retransmissionTimeMs = 1000;
    s.common.transport = 1;
    s.common.remote.remoteAddress = "127.0.0.1";
    s.common.remotePorts.ports.rtp = ports[1 - i];
    s.common.remotePorts.ports.rtcp = uint16_t(ports[1 - i] + 1);
    s.common.local.localAddress = "127.0.0.1";
    s.common.localRtpPort = ports[i];
    s.common.localRtcpPort = uint16_t(ports[i] + 1);
    s.common.noConference = 1;
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
  }
}

// Both stopped before either goes (deleting a channel that still receives
// is a separate fault of the receive path).
void EndCall(void* ch[2]) {
  for (int i = 0; i < 2; ++i)
    if (ch[i]) EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch[i]));
  for (int i = 0; i < 2; ++i)
    if (ch[i]) EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch[i]));
}

// Two video channels of the engine calling each other on loopback: a
// renderer in automatic layout on the first shows the second's camera, as
// the first channel decodes it, in the participant's cell.
TEST_F(HXVideoRender, AParticipantOfACallShowsInAutomaticLayout) {
  void* ch[2] = {};
  StartCall(ch);
  if (HasFatalFailure()) return EndCall(ch);
  // The renderer as large as the camera: the one participant fills it 1:1.
  void* render = nullptr;
  const _HXVideoRender_Settings s = Software(352, 288);
  ASSERT_EQ(HX_OK, HXVideoRender_Create(&s, &render));
  tShot shot;
  _HXVideoRender_Params params = {};
  params.user = &shot;
  params.afterDraw = tShot::AfterDraw;
  ASSERT_EQ(HX_OK, HXVideoRender_SetParams(render, &params));
  ASSERT_EQ(HX_OK, HXVideoRender_SetLayout(render, ch[0], 1));

  uint32_t camera = 99, frame = 0;
  std::vector<uint8_t> y;
  uint32_t pitch = 0;
  for (int i = 0; i < 1000 && y.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard<std::mutex> hold(shot.lock);
    if (shot.y.empty()) continue;
    const uint8_t* mid = shot.y.data() + size_t(144) * shot.pitch;
    if (std::count(mid, mid + 352, 0) < 300 &&
        CameraPattern_ReadCode(shot.y.data(), shot.pitch, 352, 288, &camera, &frame))
      y = shot.y, pitch = shot.pitch;
  }
  ASSERT_FALSE(y.empty()) << "no participant picture after " << shot.draws.load() << " draws";
  SaveArtifact("render_call_participant_luma.pgm", "P5", 352, 288, y.data(), pitch, 352);
  tCameraPatternPicture want;
  CameraPattern_Draw(camera, frame, 352, 288, &want);
  double se = 0;
  for (uint32_t row = 0; row < 288; ++row)
    for (uint32_t x = 0; x < 352; ++x) {
      const double d = double(y[row * pitch + x]) - want.y[row * 352 + x];
      se += d * d;
    }
  const double mse = se / (352.0 * 288);
  EXPECT_GE(mse > 0 ? 10 * log10(255.0 * 255.0 / mse) : 99, 35.0) << "frame " << frame;
  _HXVideoRender_tStreamParams listed[2] = {};
  uint32_t count = 2;
  ASSERT_EQ(HX_OK, HXVideoRender_GetStreams(render, listed, &count));
  ASSERT_EQ(count, 1u);
  EXPECT_EQ(listed[0].channel, ch[0]);
  EXPECT_NE(listed[0].participant, 0u);
  EXPECT_EQ(listed[0].dest.right, 352);
  EXPECT_EQ(listed[0].dest.bottom, 288);
  EXPECT_EQ(HX_OK, HXVideoRender_Destroy(render));
  EndCall(ch);
}

// The latest BGR image a kind-1 sink delivered.
struct tSinkImages {
  static void OnFrame(void* context, const _HX_tImage* image, void* channel, uint32_t) {
    auto* self = static_cast<tSinkImages*>(context);
    std::lock_guard<std::mutex> hold(self->lock);
    self->format = image->format;
    self->width = image->size.width, self->height = image->size.height, self->pitch = image->pitches[0];
    self->pixels.assign(image->planes[0], image->planes[0] + size_t(image->pitches[0]) * image->size.height);
    self->channel = channel;
    ++self->frames;
  }
  static void OnClose(void* context, void*, uint32_t) { ++static_cast<tSinkImages*>(context)->closes; }
  _HXVideo_tRenderParams Params() {
    _HXVideo_tRenderParams p = {};
    p.kind = 1;
    p.target = this;
    p.frameCallback = OnFrame;
    p.closeCallback = OnClose;
    return p;
  }
  std::mutex lock;
  uint32_t format = 0, width = 0, height = 0, pitch = 0;
  std::vector<uint8_t> pixels;
  void* channel = nullptr;
  std::atomic<int> frames{0}, closes{0};
};

// A video channel's own render (HXVideo_SetVideoRender with the channel)
// shows the participant's decoded pictures: BGR at the decoder's size, at
// PSNR >= 35 dB against the camera pattern it names; they stop when the
// sender stops while the local camera goes on, and clearing closes the sink.
TEST_F(HXVideoRender, AChannelsOwnRenderShowsItsParticipant) {
  // A handle naming a video source sets that source's render: the call's
  // channels are numbered past the camera's handle.
  void* source = nullptr;
  ASSERT_EQ(HX_OK, HXVideoSource_GetDefault(&source));
  void* voice = nullptr;
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&voice));
  void* ch[2] = {};
  StartCall(ch);
  if (HasFatalFailure()) return EndCall(ch);
  ASSERT_NE(ch[0], source);
  // The local preview keeps the camera running throughout.
  tSinkImages local, remote;
  const _HXVideo_tRenderParams preview = local.Params();
  ASSERT_EQ(HX_OK, HXVideo_SetCaptureRender(&preview));
  const _HXVideo_tRenderParams own = remote.Params();
  ASSERT_EQ(HX_OK, HXVideo_SetVideoRender(ch[0], &own));

  std::vector<uint8_t> bgr, y(352 * 288), u(176 * 144), v(176 * 144);
  uint32_t camera = 99, frame = 0, pitch = 0;
  for (int i = 0; i < 1000 && bgr.empty(); ++i) {
    std::this_thread::sleep_for(10ms);
    std::lock_guard<std::mutex> hold(remote.lock);
    if (remote.pixels.empty()) continue;
    ASSERT_EQ(remote.format, 3u);  // BGR24
    ASSERT_EQ(remote.width, 352u);
    ASSERT_EQ(remote.height, 288u);
    libyuv::RGB24ToI420(remote.pixels.data(), int(remote.pitch), y.data(), 352, u.data(), 176, v.data(), 176, 352,
                        288);
    if (CameraPattern_ReadCode(y.data(), 352, 352, 288, &camera, &frame))
      bgr = remote.pixels, pitch = remote.pitch;
  }
  ASSERT_FALSE(bgr.empty()) << "no participant picture after " << remote.frames.load() << " frames";
  SaveArtifact("channel_render_participant.ppm", "P6", 352, 288, bgr.data(), pitch, 352 * 3);
  EXPECT_EQ(camera, 0u);
  {
    std::lock_guard<std::mutex> hold(remote.lock);
    EXPECT_EQ(remote.channel, ch[0]);
  }
  tCameraPatternPicture want;
  CameraPattern_Draw(camera, frame, 352, 288, &want);
  std::vector<uint8_t> wantBgr(352 * 288 * 3);
  libyuv::I420ToRGB24(want.y.data(), 352, want.u.data(), 176, want.v.data(), 176, wantBgr.data(), 352 * 3, 352, 288);
  const double psnr = libyuv::CalcFramePsnr(bgr.data(), int(pitch), wantBgr.data(), 352 * 3, 352 * 3, 288);
  printf("participant's picture: %.1f dB\n", psnr);
  EXPECT_GE(psnr, 35.0) << "frame " << frame;
  _HXVideo_tRenderParams back = {};
  ASSERT_EQ(HX_OK, HXVideo_GetVideoRender(ch[0], &back));
  EXPECT_EQ(back.kind, 1u);
  EXPECT_EQ(back.target, &remote);
  EXPECT_EQ(back.width, 352u);
  EXPECT_EQ(back.height, 288u);

  // The sender stops: the participant's pictures end, the camera's do not.
  ASSERT_EQ(HX_OK, HXVideo_StopChannel(ch[1]));
  std::this_thread::sleep_for(300ms);
  const int remoteBefore = remote.frames.load(), localBefore = local.frames.load();
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(remote.frames.load(), remoteBefore);
  EXPECT_GT(local.frames.load(), localBefore);

  ASSERT_EQ(HX_OK, HXVideo_SetVideoRender(ch[0], nullptr));
  EXPECT_EQ(remote.closes.load(), 1);
  ASSERT_EQ(HX_OK, HXVideo_GetVideoRender(ch[0], &back));
  const _HXVideo_tRenderParams zero = {};
  EXPECT_EQ(0, memcmp(&back, &zero, sizeof back));
  EXPECT_EQ(HX_OK, HXVideo_SetCaptureRender(nullptr));
  EndCall(ch);
  EXPECT_EQ(HX_OK, HXVoice_DeleteChannel(voice));
}

// Video channels whose decoded pictures the test hands to their hooks.
struct tHookedChannels {
  struct tHook {
    HX_VideoDataHook hook;
    void* user;
    uint64_t channel;
  };
  std::mutex lock;
  std::vector<tHook> hooks;
  // A flat 64x48 I420 picture of luma y from the participant.
  void Decode(uint64_t channel, uint64_t participant, uint8_t y, uint32_t timeMs) {
    std::vector<uint8_t> luma(64 * 48, y), chroma(32 * 24, 128);
    _HX_tVideoDataHookParams p = {};
    p.kind = 2;
    p.channel = channel;
    p.value = participant;
    p.image.format = 0;
    p.image.size = {64, 48};
    p.image.planes[0] = luma.data(), p.image.planes[1] = p.image.planes[2] = chroma.data();
    p.image.pitches[0] = 64, p.image.pitches[1] = p.image.pitches[2] = 32;
    p.image.timeMs = timeMs, p.image.timestamp = timeMs * 90;
    std::lock_guard<std::mutex> hold(lock);
    for (const tHook& h : hooks)
      if (h.channel == channel) {
        p.user = h.user;
        h.hook(&p);
      }
  }
};
tHookedChannels g_hooked;

class tHookedPort : public tEngineChannelPort {
 public:
  using tEngineChannelPort::tEngineChannelPort;
  // Its hooks go with it, as a channel's receiver takes them.
  ~tHookedPort() override {
    std::lock_guard<std::mutex> hold(g_hooked.lock);
    auto& list = g_hooked.hooks;
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const tHookedChannels::tHook& h) { return h.channel == GetId(); }),
               list.end());
  }
  HX_RESULT VideoHook(bool add, HX_VideoDataHook hook, void* user) override {
    std::lock_guard<std::mutex> hold(g_hooked.lock);
    auto& list = g_hooked.hooks;
    if (add) {
      list.push_back({hook, user, GetId()});
      return HX_OK;
    }
    const size_t before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [&](const tHookedChannels::tHook& h) { return h.hook == hook && h.user == user; }),
               list.end());
    return list.size() < before ? HX_OK : HX_E_BAD_ARGUMENT;
  }
};

tEngineChannelPort* MakeHookedPort(VoiceVideoEngine* engine, uint64_t id) { return new tHookedPort(engine, id); }

// A channel's render shows the first participant to show a picture; another
// one takes over only once the first has shown none for a second.
TEST_F(HXVideoRender, AChannelsRenderFollowsItsDefaultParticipant) {
  hx::Current().engine->SetChannelFactory(&MakeHookedPort);
  void* source = nullptr;
  ASSERT_EQ(HX_OK, HXVideoSource_GetDefault(&source));
  void* ch[2] = {};
  for (void*& c : ch) ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&c));
  void* const channel = ch[0] == source ? ch[1] : ch[0];
  const uint64_t id = uint64_t(uintptr_t(channel));
  tSinkImages shown;
  const _HXVideo_tRenderParams p = shown.Params();
  ASSERT_EQ(HX_OK, HXVideo_SetVideoRender(channel, &p));
  // The grey of the latest image once `frames` have arrived.
  auto greyAfter = [&](int frames) {
    for (int i = 0; i < 200 && shown.frames.load() < frames; ++i) std::this_thread::sleep_for(5ms);
    std::lock_guard<std::mutex> hold(shown.lock);
    EXPECT_EQ(shown.channel, channel);
    return shown.pixels.empty() ? -1 : int(shown.pixels[size_t(24) * shown.pitch + 32 * 3 + 1]);
  };
  uint32_t t = 0;
  g_hooked.Decode(id, 11, 200, t += 33);
  EXPECT_GT(greyAfter(1), 190);  // luma 200
  g_hooked.Decode(id, 12, 60, t += 33);
  g_hooked.Decode(id, 11, 201, t += 33);
  EXPECT_GT(greyAfter(2), 190);
  EXPECT_EQ(shown.frames.load(), 2);  // nothing of participant 12
  std::this_thread::sleep_for(1100ms);
  g_hooked.Decode(id, 12, 60, t += 1100);
  EXPECT_LT(greyAfter(3), 60);  // luma 60
  g_hooked.Decode(id, 11, 200, t += 33);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(shown.frames.load(), 3);
  // Pictures of another channel never show.
  g_hooked.Decode(id == 1 ? 2 : 1, 11, 200, t += 33);
  std::this_thread::sleep_for(50ms);
  EXPECT_EQ(shown.frames.load(), 3);
  ASSERT_EQ(HX_OK, HXVideo_SetVideoRender(channel, nullptr));
  EXPECT_EQ(shown.closes.load(), 1);
  // A deleted channel's render goes at the next render set.
  ASSERT_EQ(HX_OK, HXVideo_SetVideoRender(channel, &p));
  for (void* c : ch) EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(c));
  void* later = nullptr;
  ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&later));
  ASSERT_NE(later, source);
  tSinkImages next;
  const _HXVideo_tRenderParams q = next.Params();
  ASSERT_EQ(HX_OK, HXVideo_SetVideoRender(later, &q));
  EXPECT_EQ(shown.closes.load(), 2);
  ASSERT_EQ(HX_OK, HXVideo_SetVideoRender(later, nullptr));
  EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(later));
  std::lock_guard<std::mutex> hold(g_hooked.lock);
  EXPECT_TRUE(g_hooked.hooks.empty());
}

}  // namespace
