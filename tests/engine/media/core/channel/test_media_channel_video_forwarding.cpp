// Video forwarding groups: a sender's camera channel A calls the group's
// channel FA, a receiver B calls the group's channel FB; FB sends B what FA
// receives, under A's SSRC, and nothing of a camera of its own; B's
// key-frame requests and NACKs reach A through FA.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <functional>
#include <set>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "tests/engine/media/core/channel/rtp_relay.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/engine/media/core/channel/video_pictures.h"
#include "tests/support/udp_ports.h"

namespace {

using MediaChannelVideoForwarding = tVideoEngineTest;
using Clock = std::chrono::steady_clock;

constexpr uint64_t kGroup = 7;

void* OpenChannel() {
  void* ch = nullptr;
  if (HXVideo_CreateChannel(&ch) != HX_OK) return nullptr;
  // Key frames only when asked: a late receiver's picture shows the request
  // went through.
  _HXVideo_tEncoderParams e = EncoderParams("NORVAN H.264", 96);
  e.keyInterval = 100000;
  e.mask |= 0x8;
  if (HXVideo_SetEncoderParams(ch, &e) != HX_OK) {
    HXVideo_DeleteChannel(ch);
    return nullptr;
  }
  return ch;
}

std::set<uint32_t> PeerSsrcs(void* ch) {
  std::set<uint32_t> out;
  uint64_t ids[16] = {};
  uint32_t n = 16;
  if (HXVideo_EnumParticipants(ch, &n, ids, 0) != HX_OK) return out;
  for (uint32_t i = 0; i < n && i < 16; ++i) {
    _HX_tParticipantInfo info = {};
    info.mask = 0x1;
    if (HX_RTP_GetParticipantInfo(ch, ids[i], &info) == HX_OK && (info.mask & 0x1))
      out.insert(info.ssrc);
  }
  return out;
}

uint32_t SsrcOf(void* ch, uint64_t participant) {
  _HX_tParticipantInfo info = {};
  info.mask = 0x1;
  return HX_RTP_GetParticipantInfo(ch, participant, &info) == HX_OK ? info.ssrc : 0;
}

// Pictures B decoded between two moments.
size_t Between(tPictures& got, size_t from) { return got.Take().size() - from; }

bool WaitFor(const std::function<bool()>& done, int ms) {
  const auto end = Clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (Clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

TEST_F(MediaChannelVideoForwarding, TheGroupCarriesTheSendersPicturesAndKeyFrameRequests) {
  void* a = OpenChannel();
  void* fa = OpenChannel();
  void* fb = OpenChannel();
  void* b = OpenChannel();
  ASSERT_TRUE(a && fa && fb && b);
  // Not a group's member: refused for a voice channel.
  void* voice = nullptr;
  ASSERT_EQ(HX_OK, HXVoice_CreateChannel(&voice));
  EXPECT_NE(HX_OK, HXVideo_SetForwarding(voice, kGroup, 1));
  HXVoice_DeleteChannel(voice);

  ASSERT_EQ(HX_OK, HXVideo_SetForwarding(fa, kGroup, 1));
  ASSERT_EQ(HX_OK, HXVideo_SetForwarding(fb, kGroup, 1));
  uint64_t group = 0;
  uint8_t source = 0;
  ASSERT_EQ(HX_OK, HXVideo_GetForwarding(fb, &group, &source));
  EXPECT_EQ(kGroup, group);
  EXPECT_EQ(1, source);

  const uint16_t pa = test_ports::FreePortPair(), pfa = test_ports::FreePortPair();
  const uint16_t pfb = test_ports::FreePortPair(), pb = test_ports::FreePortPair();
  tPictures got;
  ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(b, 2, &tPictures::Hook, &got));
  const std::pair<void*, std::pair<uint16_t, uint16_t>> legs[] = {{a, {pa, pfa}}, {fa, {pfa, pa}}};
  for (auto& l : legs) {
    _HXVideo_tStartParams s = StartTo(l.second.first, l.second.second);
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(l.first, &s));
  }
  // A's first key frame is long gone when B comes.
  std::this_thread::sleep_for(std::chrono::milliseconds(2500));
  const auto joined = Clock::now();
  for (auto& l :
       {std::make_pair(fb, std::make_pair(pfb, pb)), std::make_pair(b, std::make_pair(pb, pfb))}) {
    _HXVideo_tStartParams s = StartTo(l.second.first, l.second.second);
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(l.first, &s));
  }
  ASSERT_EQ(HX_OK, HXVideo_SetMute(b, 1));
  ASSERT_TRUE(WaitFor([&] { return got.Take().size() >= 10; }, 3000))
      << got.Take().size() << " pictures, " << got.unreadable << " unreadable";
  const double first = std::chrono::duration<double>(Clock::now() - joined).count();
  std::printf("the late receiver's tenth picture %.2f s after it started\n", first);
  EXPECT_LT(first, 1.5);

  // The camera's pictures under A's own SSRC, as FA knows A; nothing else
  // decoded at B (FB has no camera of its own on the way).
  for (const tShown& s : got.Take()) EXPECT_GE(s.psnr, 30.0) << "frame " << s.frame;
  const std::set<uint32_t> senders = PeerSsrcs(fa);
  ASSERT_EQ(1u, senders.size());
  EXPECT_EQ(*senders.begin(), SsrcOf(b, got.participant));
  EXPECT_EQ(0u, got.unreadable);
  // B's other peer is FB itself: its reports come, no RTP.
  uint64_t ids[16] = {};
  uint32_t n = 16;
  ASSERT_EQ(HX_OK, HXVideo_EnumParticipants(b, &n, ids, 0));
  for (uint32_t i = 0; i < n && i < 16; ++i) {
    _HX_tIncomingStatistics st{};
    ASSERT_EQ(HX_OK, HXVideo_GetIncomingStatistics(b, ids[i], &st));
    if (ids[i] == got.participant)
      EXPECT_GT(st.packetsReceived, 10u);
    else
      EXPECT_EQ(0u, st.packetsReceived) << "from " << SsrcOf(b, ids[i]);
  }

  // Source off at FA: B's pictures stop; on: back at once (a key frame asked).
  // What was on the way is decoded first (the jitter buffer, a loaded machine).
  ASSERT_EQ(HX_OK, HXVideo_SetForwarding(fa, kGroup, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  size_t at = got.Take().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(0u, Between(got, at)) << "pictures while FA's source is off";
  at = got.Take().size();
  const auto on = Clock::now();
  ASSERT_EQ(HX_OK, HXVideo_SetForwarding(fa, kGroup, 1));
  EXPECT_TRUE(WaitFor([&] { return Between(got, at) >= 5; }, 1500)) << "not back";
  std::printf("pictures again %.2f s after the source came on\n",
              std::chrono::duration<double>(Clock::now() - on).count());

  // Out of the group: nothing forwarded any more.
  ASSERT_EQ(HX_OK, HXVideo_SetForwarding(fb, 0, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  at = got.Take().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(0u, Between(got, at)) << "pictures after FB left the group";

  EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(b, 2, &tPictures::Hook, &got));
  for (void* ch : {b, fb, fa, a}) {
    EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch));
    EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch));
  }
}

// A packet lost between FB and B: B's NACK names A's SSRC, FB hands it to
// FA, A sends the packet again and it reaches B through the group, within
// a round of the three legs; no key frame is asked for.
TEST_F(MediaChannelVideoForwarding, AReceiversNackReachesTheSenderAndThePacketComesAgain) {
  void* a = OpenChannel();
  void* fa = OpenChannel();
  void* fb = OpenChannel();
  void* b = OpenChannel();
  ASSERT_TRUE(a && fa && fb && b);
  ASSERT_EQ(HX_OK, HXVideo_SetForwarding(fa, kGroup, 1));
  ASSERT_EQ(HX_OK, HXVideo_SetForwarding(fb, kGroup, 1));
  const uint16_t pa = test_ports::FreePortPair(), pfa = test_ports::FreePortPair();
  const uint16_t pfb = test_ports::FreePortPair(), pb = test_ports::FreePortPair();
  tRtpRelay relay(pfb, pb);  // side 0 FB, side 1 B
  ASSERT_TRUE(relay.Ready());
  tPictures got;
  ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(b, 2, &tPictures::Hook, &got));
  const std::pair<void*, std::pair<uint16_t, uint16_t>> legs[] = {
      {a, {pa, pfa}}, {fa, {pfa, pa}}, {fb, {pfb, relay.Port(0)}}, {b, {pb, relay.Port(1)}}};
  for (auto& l : legs) {
    _HXVideo_tStartParams s = StartTo(l.second.first, l.second.second);
    ASSERT_EQ(HX_OK, HXVideo_StartChannel(l.first, &s));
  }
  ASSERT_EQ(HX_OK, HXVideo_SetMute(b, 1));
  ASSERT_TRUE(WaitFor([&] { return got.Take().size() >= 10; }, 3000))
      << got.Take().size() << " pictures";
  const size_t before = got.Take().size();
  std::atomic<int> lost{-1};  // written on the relay's thread
  relay.SetFilter([&lost](const tRtpRelay::tRtp& p) {
    if (lost >= 0 || p.from != 0 || p.payloadType != 96) return false;
    lost = p.seq;
    return true;
  });
  ASSERT_TRUE(WaitFor([&] { return lost >= 0; }, 3000));
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  const std::vector<tRtpRelay::tRtp> dropped = relay.Dropped();
  ASSERT_EQ(1u, dropped.size());
  int64_t resentUs = -1;
  for (const tRtpRelay::tRtp& p : relay.Forwarded())
    if (p.from == 0 && p.payloadType == 96 && p.seq == dropped[0].seq && p.us > dropped[0].us)
      resentUs = p.us;
  ASSERT_GE(resentUs, 0) << "packet " << dropped[0].seq << " never came again";
  EXPECT_EQ(dropped[0].ssrc, relay.Forwarded().back().ssrc);
  std::printf("the lost packet came again %.0f ms after it was lost\n",
              (resentUs - dropped[0].us) / 1000.0);
  EXPECT_LE(resentUs - dropped[0].us, 400000);
  // Every picture since is the camera's, none lost to a key-frame wait.
  EXPECT_GT(got.Take().size(), before + 10);
  EXPECT_EQ(0u, got.unreadable);

  EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(b, 2, &tPictures::Hook, &got));
  for (void* ch : {b, fb, fa, a}) {
    EXPECT_EQ(HX_OK, HXVideo_StopChannel(ch));
    EXPECT_EQ(HX_OK, HXVideo_DeleteChannel(ch));
  }
}

}  // namespace
