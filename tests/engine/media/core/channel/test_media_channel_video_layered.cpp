// A layered video call through a relay: the receiver shows the top layer,
// and when the relay takes the top layer away it shows the next one down
// without asking the sender for a key frame.
#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/vcodec/layered/svc_payload.h"
#include "tests/engine/media/core/channel/rtp_relay.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/support/udp_ports.h"

namespace {

struct tSizes {
  struct tOne {
    uint32_t width, height;
    int64_t us;
    bool readable;
    double psnr;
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
    self->shown.push_back({p->image.size.width, p->image.size.height, tRtpRelay::Now(), readable, psnr});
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

class MediaChannelVideoLayered : public ::testing::TestWithParam<const char*> {
 protected:
  void SetUp() override {
    env.width = 1280, env.height = 720;
    ASSERT_NO_FATAL_FAILURE(env.Start());
  }
  void TearDown() override { env.Stop(); }
  tVideoEngineEnv env;
};

TEST_P(MediaChannelVideoLayered, ARelayTakingTheTopLayerAwayNeedsNoKeyFrame) {
  void* ch[2] = {};
  tSizes got;
  const uint16_t ports[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  tRtpRelay relay(ports[0], ports[1]);
  ASSERT_TRUE(relay.Ready());
  for (int i = 0; i < 2; ++i) {
    ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch[i]));
    _HXVideo_tEncoderParams e = EncoderParams(GetParam(), 100);
    e.bitrate = 1300000;
    e.width = 1280, e.height = 720;
    e.mask |= 0x10;
    ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch[i], &e));
  }
  ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch[1], 2, &tSizes::Hook, &got));
  for (int i = 0; i < 2; ++i) {
    _HXVideo_tStartParams s = StartTo(ports[i], relay.Port(i));
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
  }
  ASSERT_EQ(HX_OK, HXVideo_SetMute(ch[1], 1));
  auto waitFor = [&](uint32_t width, int64_t since) {
    const auto began = std::chrono::steady_clock::now();
    while (got.Count(width, since) < 15 && std::chrono::steady_clock::now() - began < std::chrono::seconds(10))
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return got.Count(width, since);
  };
  EXPECT_GE(waitFor(1280, 0), 15u);
  const int64_t cut = tRtpRelay::Now();
  relay.SetRewrite([](int from, std::vector<uint8_t>* d) {
    if (from == 0) WithoutLayer3(d);
  });
  EXPECT_GE(waitFor(640, cut), 15u);
  const int64_t end = tRtpRelay::Now();
  _HX_tIncomingStatistics in = {};
  ASSERT_EQ(HX_OK, HXVideo_GetIncomingStatistics(ch[1], got.participant, &in));
  EXPECT_EQ(0u, in.packetsLost);
  EXPECT_GT(in.packetsReceived, 0u);
  EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(ch[1], 2, &tSizes::Hook, &got));
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch[i]));
    EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch[i]));
  }
  EXPECT_EQ(0, KeyFrameRequests(relay.Rtcp(1), cut)) << "a key frame asked for after the cut";
  // 1280x720 at 1.3 Mbit/s: four layers, all of them coded for each picture.
  size_t sent = 0;
  for (const auto& r : relay.Forwarded()) {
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

INSTANTIATE_TEST_SUITE_P(Codecs, MediaChannelVideoLayered, ::testing::Values("NORVAN H.264 SVC", "NORVAN VP8 SVC"),
                         [](const ::testing::TestParamInfo<const char*>& i) {
                           return std::string(i.param[7] == 'V' ? "VP8" : "H264");
                         });

}  // namespace
