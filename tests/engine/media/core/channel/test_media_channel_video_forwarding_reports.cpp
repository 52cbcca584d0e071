// Sender reports through a video forwarding group: a sender A calls the
// group's channel FA, a receiver B the group's channel FB; B gets A's
// sender reports under A's SSRC, as A sent them, and so maps A's RTP times;
// when A's leg leaves the group, B is told A's source ended at once; in
// clear and with SRTP keys on the receiver's leg.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "engine/media/core/hx.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/support/udp_ports.h"

namespace {

class MediaChannelVideoForwardingReports : public ::testing::TestWithParam<bool> {
 protected:
  void SetUp() override { ASSERT_NO_FATAL_FAILURE(env.Start()); }
  void TearDown() override { env.Stop(); }
  tVideoEngineEnv env;
};

constexpr uint64_t kGroup = 9;

void* OpenChannel() {
  void* ch = nullptr;
  if (HXVideo_CreateChannel(&ch) != HX_OK) return nullptr;
  const _HXVideo_tEncoderParams e = EncoderParams("VP8", 97);
  if (HXVideo_SetEncoderParams(ch, &e) != HX_OK) {
    HXVideo_DeleteChannel(ch);
    return nullptr;
  }
  return ch;
}

uint64_t PeerBySsrc(void* ch, uint32_t ssrc) {
  uint64_t ids[8] = {};
  uint32_t n = 8;
  if (HXVideo_EnumParticipants(ch, &n, ids, 0) != HX_OK) return 0;
  for (uint32_t i = 0; i < n && i < 8; ++i) {
    _HX_tParticipantInfo info = {};
    info.mask = 0x1;
    if (HX_RTP_GetParticipantInfo(ch, ids[i], &info) == HX_OK && info.ssrc == ssrc) return ids[i];
  }
  return 0;
}

TEST_P(MediaChannelVideoForwardingReports, TheReceiverGetsTheSendersReportsAndItsEnd) {
  const bool srtp = GetParam();
  void* a = OpenChannel();
  void* fa = OpenChannel();
  void* fb = OpenChannel();
  void* b = OpenChannel();
  ASSERT_TRUE(a && fa && fb && b);
  ASSERT_EQ(HX_OK, HXVideo_SetForwarding(fa, kGroup, 1));
  ASSERT_EQ(HX_OK, HXVideo_SetForwarding(fb, kGroup, 1));
  const uint16_t pa = test_ports::FreePortPair(), pfa = test_ports::FreePortPair();
  const uint16_t pfb = test_ports::FreePortPair(), pb = test_ports::FreePortPair();
  const std::pair<void*, std::pair<uint16_t, uint16_t>> legs[] = {
      {a, {pa, pfa}}, {fa, {pfa, pa}}, {fb, {pfb, pb}}, {b, {pb, pfb}}};
  uint8_t key[2][30];
  for (int i = 0; i < 30; ++i) key[0][i] = uint8_t(i * 29 + 7), key[1][i] = uint8_t(i * 13 + 1);
  _HX_tSRTPParams toB = {}, toFb = {};
  toB.cipher = toFb.cipher = 17;
  toB.tagBits = toFb.tagBits = 80;
  toB.key = key[0], toFb.key = key[1];
  if (srtp) {
    ASSERT_EQ(HX_OK, HXVideo_SetSRTPParams(fb, &toFb, &toB));
    ASSERT_EQ(HX_OK, HXVideo_SetSRTPParams(b, &toB, &toFb));
  }
  for (auto& l : legs) {
    _HXVideo_tStartParams s = StartTo(l.second.first, l.second.second);
    if (srtp && (l.first == fb || l.first == b)) s.common.secure = HX_SECURE_SRTP;
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(l.first, &s));
  }
  ASSERT_EQ(HX_OK, HXVideo_SetMute(b, 1));
  _HX_tChannelInfo own = {};
  own.mask = 0x1;
  ASSERT_EQ(HX_OK, HX_RTP_GetChannelInfo(a, &own));
  ASSERT_NE(0u, own.ssrc);

  // Every report of A's that B holds is one A sent: its NTP time with its
  // RTP time. Two of them, so that B maps A's clock, not one stray report.
  int matched = 0;
  uint32_t lastNtp = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (matched < 2 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const uint64_t peer = PeerBySsrc(b, own.ssrc);
    if (!peer) continue;
    _HX_tRTCPReport got = {};
    _HX_tRTCPChannelReport sent = {};
    if (HX_RTCP_GetParticipantReports(b, peer, &got, nullptr, nullptr) != HX_OK || !got.ntpSec)
      continue;
    ASSERT_EQ(HX_OK, HX_RTCP_GetChannelReport(a, &sent));
    if (got.ntpFrac == lastNtp || got.ntpSec != sent.ntpSec || got.ntpFrac != sent.ntpFrac)
      continue;
    EXPECT_EQ(sent.rtpTs, got.rtpTs);
    EXPECT_EQ(sent.packets, got.packets);
    lastNtp = got.ntpFrac;
    ++matched;
  }
  EXPECT_EQ(2, matched) << "B holds no sender report of A's";
  // FB's own reports still go as before: B knows FB as a peer of its own.
  uint32_t count = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetParticipantCount(b, &count));
  EXPECT_GE(count, 1u);

  // A's leg leaves while A still sends: B drops A's source within a second
  // (its own time-out would take many), and keeps FB.
  _HX_tChannelInfo relay = {};
  relay.mask = 0x1;
  ASSERT_EQ(HX_OK, HX_RTP_GetChannelInfo(fb, &relay));
  ASSERT_NE(0u, PeerBySsrc(b, own.ssrc));
  EXPECT_EQ(HX_OK, HXVideo_StopChannel(fa));
  EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(fa));
  const auto left = std::chrono::steady_clock::now();
  while (PeerBySsrc(b, own.ssrc) && std::chrono::steady_clock::now() - left < std::chrono::seconds(3))
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - left);
  EXPECT_EQ(0u, PeerBySsrc(b, own.ssrc)) << "A's source still at B";
  EXPECT_LT(took.count(), 1000);
  EXPECT_NE(0u, PeerBySsrc(b, relay.ssrc)) << "FB's own source gone at B";
  for (void* ch : {b, fb, a}) {
    EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch));
    EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch));
  }
}

INSTANTIATE_TEST_SUITE_P(Legs, MediaChannelVideoForwardingReports, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool>& i) {
                           return std::string(i.param ? "Srtp" : "Clear");
                         });

}  // namespace
