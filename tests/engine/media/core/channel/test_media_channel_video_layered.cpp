// A layered video call between two engines through a relay: the receiver
// shows the top layer, and when the relay takes the top layer away it shows
// the next one down without asking the sender for a key frame; when the
// relay loses a droppable picture, or its start, the receiver goes on with
// the next picture without asking for one either.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/core/hx_context.h"
#include "engine/media/vcodec/layered/svc_payload.h"
#include "tests/engine/media/core/channel/rtp_relay.h"
#include "tests/engine/media/core/channel/video_call_params.h"
#include "engine/media/video/engine/channel_video_stage.h"
#include "platform/avfoundation/virtual_camera_system.h"
#include "platform/coreaudio/virtual_audio_hardware.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

namespace {

// B's pictures: size, arrival, the RTP time stamp they came with, and the
// camera frame number read back with its PSNR against that frame.
struct tSizes {
  struct tOne {
    uint32_t width, height;
    int64_t us;
    bool readable;
    double psnr;
    uint32_t stamp, frame;
  };
  std::mutex lock;
  std::vector<tOne> shown;
  uint64_t participant = 0;
  static void Hook(_HX_tVideoDataHookParams* p) {
    if (p->kind != 2) return;
    auto* self = static_cast<tSizes*>(p->user);
    uint32_t frame = 0;
    double psnr = 0;
    const bool readable = PatternPsnr(p->image, &frame, &psnr);
    std::lock_guard<std::mutex> hold(self->lock);
    self->participant = p->value;
    self->shown.push_back({p->image.size.width, p->image.size.height, tRtpRelay::Now(), readable, psnr,
                           p->image.timestamp, frame});
  }
  size_t Count(uint32_t width, int64_t since) {
    std::lock_guard<std::mutex> hold(lock);
    size_t n = 0;
    for (const tOne& s : shown) n += s.width == width && s.us >= since;
    return n;
  }
  std::vector<tOne> Take() {
    std::lock_guard<std::mutex> hold(lock);
    return shown;
  }
};

// Keeps the layers below 3: their sub-packets and mask bits. A packet left
// with nothing keeps its place (sequence number, marker) with a padding
// sub-packet.
void WithoutLayer3(std::vector<uint8_t>* d) {
  std::vector<uint8_t>& p = *d;
  if (p.size() < 12 || (p[0] & 0x20)) return;
  size_t head = 12 + size_t(p[0] & 0x0F) * 4;
  if ((p[0] & 0x10) && head + 4 <= p.size()) head += 4 + size_t(p[head + 2] << 8 | p[head + 3]) * 4;
  if (head + kSvcPacketHead > p.size()) return;
  const std::vector<uint8_t> payload(p.begin() + ptrdiff_t(head), p.end());
  std::vector<uint8_t> out(payload.begin(), payload.begin() + kSvcPacketHead);
  out[1] = uint8_t(out[1] & 0x7);
  tSvcSubPacketReader r(payload.data(), payload.size());
  tSvcSubPacket s;
  bool any = false;
  for (size_t at = kSvcPacketHead; r.Next(&s); at = r.Offset()) {
    if (s.head != kSvcPadding && (s.head & kSvcLayerBits) == 3) continue;
    out.insert(out.end(), payload.begin() + ptrdiff_t(at), payload.begin() + ptrdiff_t(r.Offset()));
    any |= s.head != kSvcPadding;
  }
  if (!any) out.insert(out.end(), {kSvcPadding, 0, 0, 0, 0, 0, 0, 0, 0});
  while (out.size() % 4) out.push_back(0);
  p.resize(head);
  p.insert(p.end(), out.begin(), out.end());
}

// Picture loss indications and full intra requests in RTCP datagrams.
int KeyFrameRequests(const std::vector<tRtpRelay::tRtcp>& rtcp, int64_t since) {
  int n = 0;
  for (const auto& d : rtcp) {
    if (d.us < since) continue;
    for (size_t at = 0; at + 4 <= d.bytes.size();) {
      const uint8_t fmt = d.bytes[at] & 0x1F, pt = d.bytes[at + 1];
      n += pt == 206 && (fmt == 1 || fmt == 4);
      at += (size_t(d.bytes[at + 2] << 8 | d.bytes[at + 3]) + 1) * 4;
    }
  }
  return n;
}

// Two engines: A sends its 1280x720 camera as layered video through the
// relay, B only receives and shows A's pictures.
class tLayeredCall : public ::testing::Test {
 protected:
  struct tSide {
    hx::tContext context;
    void* channel = nullptr;
    uint16_t port = 0;
  };
  void SetUp() override {
    previous = AudioHardware_SetBackend(&hw);
    tCameraFormat f;
    f.pixelFormat = kCameraPixelNV12, f.width = 1280, f.height = 720, f.videoSupportedFrameRateRanges = {{5, 30}};
    cameras.AddCamera({"Front", {f}, false});
    CameraSystem_Set(&cameras);
    tVideoEngine::Register();
    // B first: it takes an application camera that never gives a picture,
    // and leaves the virtual one to A.
    for (tSide* s : {&b, &a}) {
      hx::tContextScope scope(&s->context);
      ASSERT_EQ(HX_OK, HX_SetLogPath(logs.path().c_str()));
      ASSERT_EQ(HX_OK, HX_Init());
      if (s == &b) {
        ASSERT_EQ(HX_OK, HXVideo_SetCaptureDeviceInputCallback("B Camera", [](void*, _HX_tImage*) {}, nullptr));
        ASSERT_EQ(HX_OK, HXVideo_SetCaptureDevice("B Camera"));
      }
      s->port = test_ports::FreePortPair();
    }
    relay.reset(new tRtpRelay(a.port, b.port));
    ASSERT_TRUE(relay->Ready());
  }
  void TearDown() override {
    for (tSide* s : {&a, &b}) {
      hx::tContextScope scope(&s->context);
      if (s->channel) {
        EXPECT_EQ(HX_OK, HXVideo_StopChannel(s->channel));
        EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(s->channel));
      }
      EXPECT_EQ(HX_OK, HX_Exit());
    }
    relay.reset();
    ChannelVideo_SetStageFactory(nullptr);
    ChannelVideo_SetReceiverFactory(nullptr);
    CameraSystem_Set(nullptr);
    VideoEngine_SetFactory(nullptr);
    AudioHardware_SetBackend(previous);
  }
  // A's codec at the rate, size and (when above 0) frame rate; B's decoded
  // pictures reach hook.
  void Call(const char* codec, uint32_t bitRate, uint32_t width, uint32_t height, HX_VideoDataHook hook, void* user,
            uint32_t rtxDelay = 100, float frameRate = 0) {
    for (tSide* s : {&a, &b}) {
      hx::tContextScope scope(&s->context);
      ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&s->channel));
      _HXVideo_tEncoderParams e = EncoderParams(codec, 100);
      e.bitrate = bitRate;
      e.width = width, e.height = height;
      e.mask |= 0x10;
      if (frameRate > 0) e.frameRate = frameRate, e.mask |= 0x2;
      ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(s->channel, &e));
    }
    {
      hx::tContextScope scope(&b.context);
      ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(b.channel, 2, hook, user));
    }
    for (tSide* s : {&a, &b}) {
      hx::tContextScope scope(&s->context);
      _HXVideo_tStartParams p = StartTo(s->port, relay->Port(s == &b));
      p.retransmissionDelayMs = rtxDelay;
      ASSERT_EQ(HX_OK, HXVideo_StartChannel(s->channel, &p)) << (s == &a ? "A" : "B");
    }
    hx::tContextScope scope(&b.context);
    ASSERT_EQ(HX_OK, HXVideo_SetMute(b.channel, 1));
  }
  void Unhook(HX_VideoDataHook hook, void* user) {
    hx::tContextScope scope(&b.context);
    EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(b.channel, 2, hook, user));
  }
  tVirtualAudioHardware hw;
  tiAudioHardware* previous = nullptr;
  tVirtualCameraSystem cameras;
  TempFolder logs;
  tSide a, b;
  std::unique_ptr<tRtpRelay> relay;
};

class MediaChannelVideoLayered : public tLayeredCall, public ::testing::WithParamInterface<const char*> {};

TEST_P(MediaChannelVideoLayered, ARelayTakingTheTopLayerAwayNeedsNoKeyFrame) {
  tSizes got;
  ASSERT_NO_FATAL_FAILURE(Call(GetParam(), 1300000, 1280, 720, &tSizes::Hook, &got));
  auto waitFor = [&](uint32_t width, int64_t since) {
    const auto began = std::chrono::steady_clock::now();
    while (got.Count(width, since) < 15 && std::chrono::steady_clock::now() - began < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return got.Count(width, since);
  };
  EXPECT_GE(waitFor(1280, 0), 15u);
  const int64_t cut = tRtpRelay::Now();
  relay->SetRewrite([](int from, std::vector<uint8_t>* d) {
    if (from == 0) WithoutLayer3(d);
  });
  EXPECT_GE(waitFor(640, cut), 15u);
  const int64_t end = tRtpRelay::Now();
  {
    hx::tContextScope scope(&b.context);
    _HX_tIncomingStatistics in = {};
    ASSERT_EQ(HX_OK, HXVideo_GetIncomingStatistics(b.channel, got.participant, &in));
    EXPECT_EQ(0u, in.packetsLost);
    EXPECT_GT(in.packetsReceived, 0u);
  }
  Unhook(&tSizes::Hook, &got);
  EXPECT_EQ(0, KeyFrameRequests(relay->Rtcp(1), cut)) << "a key frame asked for after the cut";
  // 1280x720 at 1.3 Mbit/s: four layers, all of them coded for each picture.
  size_t sent = 0;
  for (const auto& r : relay->Forwarded()) {
    if (r.from != 0 || r.payloadType != 100) continue;
    ++sent;
    EXPECT_EQ(r.head[0], 4);
    EXPECT_EQ(r.head[1], 0xF);
  }
  EXPECT_GT(sent, 30u);
  // The top layer from its first picture on (the base layer's picture may
  // come first, as its part of the key picture arrives first); once the
  // smaller layer shows, no larger picture comes back.
  bool top = false, smaller = false;
  size_t readable = 0, good = 0;
  for (const auto& s : got.Take()) {
    if (s.us < cut) {
      top |= s.width == 1280;
      if (top) {
        EXPECT_EQ(s.width, 1280u);
        EXPECT_EQ(s.height, 720u);
      }
    } else if (s.us < end) {
      smaller |= s.width == 640;
      if (smaller) {
        EXPECT_EQ(s.width, 640u);
        EXPECT_EQ(s.height, 360u);
      }
    }
    readable += s.readable;
    good += s.readable && s.psnr >= 30;
  }
  EXPECT_GT(readable, 0u);
  EXPECT_EQ(good, readable);
}

// Times a text occurs in the engines' logs under folder.
int LogCount(const std::string& folder, const std::string& text) {
  int n = 0;
  std::error_code error;
  for (const auto& e : std::filesystem::recursive_directory_iterator(folder, error)) {
    if (!e.is_regular_file()) continue;
    std::ifstream in(e.path());
    std::stringstream all;
    all << in.rdbuf();
    const std::string t = all.str();
    for (size_t at = t.find(text); at != std::string::npos; at = t.find(text, at + 1)) ++n;
  }
  return n;
}

// What the relay drops of A's layered pictures: first whole droppable
// pictures, then the first packet alone of droppable pictures of more than
// one packet, one picture at most every 400 ms.
struct tDropPlan {
  struct tDrop {
    uint32_t stamp;
    bool whole;
  };
  std::mutex lock;
  int whole = 4, starts = 4;  // still to drop
  int64_t nextUs = 0;
  bool inWhole = false;
  uint32_t stamp = 0;  // of the picture dropped whole
  std::vector<tDrop> drops;
  size_t pictures = 0, droppable = 0;
  // True drops the packet (on the relay's thread).
  bool Take(const tRtpRelay::tRtp& r) {
    std::lock_guard<std::mutex> hold(lock);
    if (r.from != 0 || r.payloadType != 100) return false;
    const bool first = r.head[2] & 0x8, spare = r.head[2] & kSvcDroppable;
    pictures += first;
    droppable += first && spare;
    if (inWhole && r.timestamp == stamp) return true;
    inWhole = false;
    if (!first || !spare || r.us < nextUs || (whole == 0 && starts == 0)) return false;
    if (whole == 0 && r.marker) return false;  // one packet: no start to lose alone
    const bool all = whole > 0;
    --(all ? whole : starts);
    inWhole = all, stamp = r.timestamp, nextUs = r.us + 400000;
    drops.push_back({r.timestamp, all});
    return true;
  }
  bool Done() {
    std::lock_guard<std::mutex> hold(lock);
    return whole == 0 && starts == 0;
  }
};

class MediaChannelVideoLayeredLoss : public tLayeredCall {};

// 1280x720 at 1.3 Mbit/s and 10 pictures a second: four layers, pictures of
// one to three packets, every other one droppable (no layer refers to it).
TEST_F(MediaChannelVideoLayeredLoss, ALostDroppablePictureIsRiddenOutWithoutAKeyFrame) {
  tSizes got;
  ASSERT_NO_FATAL_FAILURE(Call("NORVAN H.264 SVC", 1300000, 1280, 720, &tSizes::Hook, &got, 0, 10));
  {
    hx::tContextScope scope(&b.context);
    ASSERT_EQ(HX_OK, HX_SetLogLevel(3));
  }
  const auto began = std::chrono::steady_clock::now();
  while (got.Count(1280, 0) < 5 && std::chrono::steady_clock::now() - began < std::chrono::seconds(10))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_GE(got.Count(1280, 0), 5u) << "no pictures before the losses";
  const int64_t from = tRtpRelay::Now();
  tDropPlan plan;
  relay->SetFilter([&plan](const tRtpRelay::tRtp& r) { return plan.Take(r); });
  // Droppable pictures of more than one packet come less often when the
  // encoder has two cores: up to 45 s for the four.
  for (int i = 0; i < 900 && !plan.Done(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  relay->SetFilter(nullptr);
  const int64_t end = tRtpRelay::Now();
  {
    hx::tContextScope scope(&a.context);
    ASSERT_EQ(HX_OK, HXVideo_SetMute(a.channel, 1));
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  Unhook(&tSizes::Hook, &got);
  {
    hx::tContextScope scope(&b.context);
    ASSERT_EQ(HX_OK, HX_SetLogLevel(0));  // the log written out
  }
  ASSERT_TRUE(plan.Done()) << plan.whole << " whole and " << plan.starts << " starts not dropped";
  EXPECT_GE(plan.droppable * 3, plan.pictures) << "too few droppable pictures";
  EXPECT_EQ(0, KeyFrameRequests(relay->Rtcp(1), from)) << "a key frame asked for";
  // Every picture the relay passed whole while it dropped is shown, the
  // dropped ones are not, in order and sharp.
  std::set<uint32_t> dropped, passed;
  for (const auto& d : plan.drops) dropped.insert(d.stamp);
  for (const auto& r : relay->Forwarded())
    if (r.from == 0 && r.payloadType == 100 && r.us >= from && r.us < end && !dropped.count(r.timestamp))
      passed.insert(r.timestamp);
  std::set<uint32_t> shownStamps;
  uint32_t lastFrame = 0;
  size_t after = 0;
  for (const auto& s : got.Take()) {
    if (s.us < from) {
      lastFrame = s.readable ? s.frame : lastFrame;
      continue;
    }
    ++after;
    shownStamps.insert(s.stamp);
    EXPECT_TRUE(s.readable) << "picture " << s.stamp;
    EXPECT_GE(s.psnr, 30.0) << "frame " << s.frame;
    EXPECT_GT(s.frame, lastFrame) << "frame numbers go back";
    EXPECT_EQ(s.width, 1280u);
    lastFrame = s.frame;
  }
  for (uint32_t t : dropped) EXPECT_EQ(0u, shownStamps.count(t)) << "a dropped picture shown: " << t;
  size_t missing = 0;
  for (uint32_t t : passed) missing += !shownStamps.count(t);
  EXPECT_EQ(0u, missing) << "of " << passed.size() << " pictures passed whole";
  EXPECT_GT(after, passed.size() / 2);
  // The decoder rode each loss out: four whole pictures lost after the end
  // of the one before, four starts followed by the rest of their picture.
  const std::string folder = logs.path();
  EXPECT_EQ(8, LogCount(folder, "OnPacketLost: after the end of a frame"));
  EXPECT_EQ(4, LogCount(folder, "got the start of the next frame after the lost droppable frame"));
  EXPECT_EQ(4, LogCount(folder, "got the continuation of the lost droppable frame"));
  EXPECT_EQ(4, LogCount(folder, "got the end of the lost frame"));
  EXPECT_EQ(8, LogCount(folder, "continue decoding after the lost frame"));
  EXPECT_EQ(0, LogCount(folder, "unable to continue decoding"));
  EXPECT_EQ(0, LogCount(folder, "outside of a droppable frame"));
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaChannelVideoLayered, ::testing::Values("NORVAN H.264 SVC", "NORVAN VP8 SVC"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[7] == 'V' ? "VP8" : "H264");
                         });

}  // namespace
