// The video rate search between two channels through a relay whose link to
// the receiver narrows to 500 kbit/s: the sender's rate falls below the
// link, and it climbs back when the link clears. The camera draws fine noise, so that the
// encoder fills whatever it is given; quality profile 0 takes the table
// under which a 640x480 picture needs more than 500 kbit/s.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/engine/media/rtp/session/udp_relay.h"
#include "tests/support/udp_ports.h"

namespace {

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

// Notification 22 and the pictures the receiver shows, with their times.
struct tSeen {
  struct tNote {
    int64_t ms;
    uint32_t direction, bitrate;
  };
  struct tPicture {
    int64_t ms;
    uint32_t width, height;
  };
  std::mutex lock;
  std::vector<tNote> notes;
  std::vector<tPicture> pictures;
  uint64_t participant = 0;

  static void OnNotification(void* user, const _HX_tNotification* n) {
    if (n->Kind != 22) return;
    const uint8_t* b = reinterpret_cast<const uint8_t*>(n);
    tNote r{NowMs(), 0, 0};
    memcpy(&r.direction, b + 16, 4);
    memcpy(&r.bitrate, b + 32, 4);
    auto* self = static_cast<tSeen*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    self->notes.push_back(r);
  }
  static void Hook(_HX_tVideoDataHookParams* p) {
    if (p->kind != 2) return;
    auto* self = static_cast<tSeen*>(p->user);
    std::lock_guard<std::mutex> hold(self->lock);
    self->participant = p->value;
    self->pictures.push_back({NowMs(), p->image.size.width, p->image.size.height});
  }
  std::vector<tNote> Notes(int64_t from, int64_t to) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<tNote> out;
    for (const tNote& n : notes)
      if (n.ms >= from && n.ms < to) out.push_back(n);
    return out;
  }
  std::vector<tPicture> Pictures(int64_t from, int64_t to) {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<tPicture> out;
    for (const tPicture& p : pictures)
      if (p.ms >= from && p.ms < to) out.push_back(p);
    return out;
  }
};

class MediaChannelVideoRate : public ::testing::Test {
 protected:
  void SetUp() override {
    env.width = 640, env.height = 480, env.noise = true;
    ASSERT_NO_FATAL_FAILURE(env.Start());
    ASSERT_EQ(HX_OK, HX_SetNotificationHandler(&tSeen::OnNotification, &seen));
    relay.SetTarget(0, ports[1]);
    relay.SetTarget(1, uint16_t(ports[1] + 1));
    relay.SetTarget(2, ports[0]);
    relay.SetTarget(3, uint16_t(ports[0] + 1));
    relay.Start();
  }
  void TearDown() override {
    for (void* c : ch)
      if (c) {
        EXPECT_EQ(HX_OK, HXVideo_StopChannel(c));
        EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(c));
      }
    relay.Stop();
    env.Stop();
  }
  // A sends 640x480 H.264 asked for 1 Mbit/s with the rate search on (and
  // its size adaptation when asked); B only receives and reports.
  void Call(bool adaptSize) {
    const _HX_tRTPMapEntry ars = {"norvan-ars", 124, 0};
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch[i]));
      ASSERT_EQ(HX_OK, HXVideo_SetRTPPayloadMapping(ch[i], &ars, 1, &ars, 1));
      _HXVideo_tEncoderParams e = EncoderParams("NORVAN H.264", 96);
      e.bitrate = 1000000;
      e.VEQProfile = 0;
      e.mask |= 0x20000;
      ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch[i], &e));
    }
    _HX_tArsParams p{};
    ASSERT_EQ(HX_OK, HXVideo_GetArsParams(ch[0], &p));
    p.enable = 1;
    p.bitrate = p.maxBitrate = 1000000;
    p.maxPacketMs = adaptSize ? 1 : 0;  // the size-adaptation flag
    ASSERT_EQ(HX_OK, HXVideo_SetArsParams(ch[0], &p));
    ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch[1], 2, &tSeen::Hook, &seen));
    for (int i = 0; i < 2; ++i) {
      _HXVideo_tStartParams s = StartTo(ports[i], relay.Port(i == 0 ? 0 : 2));
      s.common.remotePorts.ports.rtcp = relay.Port(i == 0 ? 1 : 3);
      ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
    }
    ASSERT_EQ(HX_OK, HXVideo_SetMute(ch[1], 1));
  }
  // Bit/s B received from A over the next `ms`, and the mean of A's
  // encoder rate read every 250 ms meanwhile.
  double ReceivedRate(uint32_t ms, double* encoder = nullptr) {
    _HX_tIncomingStatistics a = {}, b = {};
    HXVideo_GetIncomingStatistics(ch[1], seen.participant, &a);
    double sum = 0;
    uint32_t n = 0;
    for (uint32_t t = 0; t < ms; t += 250, ++n) {
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      sum += EncoderRate();
    }
    if (encoder) *encoder = n ? sum / n : 0;
    HXVideo_GetIncomingStatistics(ch[1], seen.participant, &b);
    return double(b.bytesReceived - a.bytesReceived) * 8000.0 / ms;
  }
  uint32_t EncoderRate() {
    _HXVideo_tEncoderParams got = {};
    return HXVideo_GetEncoderParams(ch[0], &got) == HX_OK ? got.bitrate : 0;
  }
  // Through the narrow link: the rate settles under it and notification 22
  // says it went down.
  void NarrowRate(double* settled) {
    const int64_t began = NowMs();
    relay.SetRate(0, 500000);
    std::this_thread::sleep_for(std::chrono::seconds(12));
    double encoder = 0;
    *settled = ReceivedRate(6000, &encoder);
    EXPECT_LT(*settled, 500000.0);
    EXPECT_GT(*settled, 250000.0) << "the link is left unused";
    // The encoder's rate hovers about the link: far from the 1 Mbit/s asked.
    EXPECT_LT(encoder, 550000.0);
    EXPECT_GT(relay.Shaped(0), 0u);
    bool lowered = false;
    for (const auto& n : seen.Notes(began, NowMs())) lowered |= n.direction == 2;
    EXPECT_TRUE(lowered) << "no notification 22 with direction 2";
  }
  // The link clears: the rate climbs back, notification 22 says so.
  void ClearRate(uint32_t waitSeconds) {
    const int64_t cleared = NowMs();
    relay.SetRate(0, 0);
    std::this_thread::sleep_for(std::chrono::seconds(waitSeconds));
    // Well past the old link, on its way to the rate asked for.
    double encoder = 0;
    EXPECT_GT(ReceivedRate(3000, &encoder), 550000.0);
    EXPECT_GT(encoder, 650000.0);
    bool raised = false;
    for (const auto& n : seen.Notes(cleared, NowMs())) raised |= n.direction == 1;
    EXPECT_TRUE(raised) << "no notification 22 with direction 1";
    EXPECT_GT(seen.Pictures(NowMs() - 3000, NowMs()).size(), 10u) << "the pictures stopped";
  }

  tVideoEngineEnv env;
  tSeen seen;
  const uint16_t ports[2] = {test_ports::FreePortPair(), test_ports::FreePortPair()};
  relaytest::UdpRelay relay{20, 0};
  void* ch[2] = {};
};

// About 55 s: the open link, 18 s through the narrow one, 28 s after it
// clears; the picture size is the application's.
TEST_F(MediaChannelVideoRate, ANarrowLinkLowersTheRateAndAClearOneRaisesIt) {
  ASSERT_NO_FATAL_FAILURE(Call(false));
  std::this_thread::sleep_for(std::chrono::seconds(6));
  EXPECT_GT(ReceivedRate(3000), 700000.0) << "the camera does not fill the rate asked for";
  EXPECT_EQ(1000000u, EncoderRate());
  double settled = 0;
  NarrowRate(&settled);
  ClearRate(25);
}

}  // namespace
