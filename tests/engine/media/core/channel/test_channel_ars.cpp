// The audio rate search of a channel between two engines through a relay
// that shapes one direction: under a bandwidth limit the encoder's bit rate
// falls, and it climbs again once the limit is gone; the parameters' rules.

#include <gtest/gtest.h>

#include <mutex>

#include "engine/media/core/channel/channel_ars.h"
#include "tests/engine/media/core/channel/channel_fixture.h"
#include "tests/engine/media/rtp/session/udp_relay.h"

using namespace channel_test;

namespace {

class tArsEngine : public tTestEngine {
 public:
  using tTestEngine::tTestEngine;
  void NotifyArsDecision(const tsChannelArsNote& n) override {
    std::lock_guard<std::mutex> hold(lock_);
    notes_.push_back(n);
  }
  std::vector<tsChannelArsNote> ArsNotes() {
    std::lock_guard<std::mutex> hold(lock_);
    return notes_;
  }

 private:
  std::mutex lock_;
  std::vector<tsChannelArsNote> notes_;
};

tCodec Opus() {
  for (const tCodec& c : BuiltCodecs())
    if (c.type == CT_OPUS) return c;
  return {0, "", 0};
}

tsChannelArsParams OpusArs(uintptr_t group) {
  tsChannelArsParams p;
  p.enable = 1;
  p.autofec = 0;
  p.profile = 9;
  p.group = group;
  p.bitrate = 60000;
  p.minBitrate = 7700;
  p.maxBitrate = 60000;
  p.maxPacketMs = 20;
  return p;
}

class ChannelArs : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = AudioHardware_SetBackend(&hw_);
    engineA_.reset(new tArsEngine(&hw_, "A", 700));
    engineB_.reset(new tArsEngine(&hw_, "B", 1100));
    pump_.reset(new tHardwarePump(&hw_));
    codec_ = Opus();
    ASSERT_NE(codec_.type, 0u);
    a_.reset(new tEnd(engineA_.get(), 1));
    b_.reset(new tEnd(engineB_.get(), 1));
    ASSERT_EQ(a_->Prepare(codec_), MC_OK);
    ASSERT_EQ(b_->Prepare(codec_), MC_OK);
    tsChannelPayloadEntry stat{"norvan-ars", 124, 0};
    for (tEnd* e : {a_.get(), b_.get()}) ASSERT_EQ(e->channel->SetRTPPayloadMapping(&stat, 1, &stat, 1, 3), MC_OK);
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    relay_.reset();
    pump_.reset();
    engineA_.reset();
    engineB_.reset();
    AudioHardware_SetBackend(previous_);
  }
  // Both ends through the relay: legs 0/1 carry A to B, 2/3 B to A.
  void StartThroughRelay() {
    relay_.reset(new relaytest::UdpRelay(20, 0));
    relay_->SetTarget(0, b_->rtp);
    relay_->SetTarget(1, b_->rtcp);
    relay_->SetTarget(2, a_->rtp);
    relay_->SetTarget(3, a_->rtcp);
    relay_->Start();
    tsChannelStartParams sa = a_->StartTo(*b_, MC_SECURE_NONE), sb = b_->StartTo(*a_, MC_SECURE_NONE);
    sa.remoteRtpPort = relay_->Port(0);
    sa.remoteRtcpPort = relay_->Port(1);
    sb.remoteRtpPort = relay_->Port(2);
    sb.remoteRtcpPort = relay_->Port(3);
    ASSERT_EQ(a_->channel->Start(sa), MC_OK);
    ASSERT_EQ(b_->channel->Start(sb), MC_OK);
  }
  uint32_t BitrateIndexOfA() {
    tsChannelCodecParams p;
    p.mask = MC_CODEC_BITRATE;
    return a_->channel->GetEncoder(&p) == MC_OK ? p.bitrateIndex : 0xffffffffu;
  }

  tVirtualAudioHardware hw_;
  tiAudioHardware* previous_ = nullptr;
  std::unique_ptr<tArsEngine> engineA_, engineB_;
  std::unique_ptr<tHardwarePump> pump_;
  std::unique_ptr<tEnd> a_, b_;
  std::unique_ptr<relaytest::UdpRelay> relay_;
  tCodec codec_;
};

TEST_F(ChannelArs, BitRateFallsUnderABandwidthLimitAndRecovers) {
  ASSERT_EQ(a_->channel->SetARSParams(OpusArs(0x51)), MC_OK);
  StartThroughRelay();
  tChannelArs& ars = a_->channel->Ars();
  ASSERT_TRUE(ars.Running());
  // The peer's reports come back and the search applies a rate.
  uint32_t state = 0;
  ASSERT_TRUE(WaitFor([&] { return ars.ReportsSeen() > 50 && ars.LastInterval(&state, nullptr) && state > 1; },
                      30000));
  EXPECT_GE(ars.AppliedRate(), 40000u);

  // 20-ms packets carry 16 kbit/s of headers on the wire: 34 kbit/s leaves
  // room for 18 kbit/s of speech at most.
  relay_->SetRate(0, 34000);
  ASSERT_TRUE(WaitFor([&] { return ars.AppliedRate() < 30000; }, 60000)) << ars.AppliedRate();
  const uint32_t low = ars.AppliedRate();
  const uint32_t lowIndex = BitrateIndexOfA();
  EXPECT_EQ(lowIndex, ars.AppliedBitrateIndex());
  EXPECT_GT(relay_->Shaped(0), 0u);

  relay_->SetRate(0, 0);
  ASSERT_TRUE(WaitFor([&] { return ars.AppliedRate() >= 40000 && ars.AppliedRate() > low; }, 90000))
      << ars.AppliedRate();
  EXPECT_GT(BitrateIndexOfA(), lowIndex);

  // Notification 21 told both ways, for A's channel and its codec.
  bool lowered = false, raised = false;
  for (const tsChannelArsNote& n : engineA_->ArsNotes()) {
    EXPECT_EQ(n.channel, 1u);
    EXPECT_EQ(n.codecType, uint32_t(CT_OPUS));
    lowered |= n.direction == 2;
    raised |= n.direction == 1;
  }
  EXPECT_TRUE(lowered);
  EXPECT_TRUE(raised);

  // The receiver reports give the round trip of the relay's 2 x 20 ms.
  uint64_t ids[2];
  uint32_t n = 2;
  ASSERT_EQ(a_->channel->EnumParticipants(&n, ids, 0), MC_OK);
  ASSERT_EQ(n, 1u);
  tsChannelNetworkStatistics net;
  ASSERT_TRUE(WaitFor([&] { return a_->channel->GetParticipantNetwork(ids[0], &net) == MC_OK && net.roundTripMs > 0; }));
  EXPECT_GE(net.roundTripMs, 35.0f);
  EXPECT_LT(net.roundTripMs, 1500.0f);
  EXPECT_EQ(a_->channel->GetParticipantNetwork(ids[0] + 1, &net), MC_NO_PARTICIPANT);
  EXPECT_EQ(a_->channel->GetParticipantNetwork(ids[0], nullptr), MC_BAD_ARGUMENT);
}

TEST_F(ChannelArs, ParametersRules) {
  tsChannelArsParams p = OpusArs(0x61);
  // Profile numbers 7, 8 and above 9 are refused; the stored record stays.
  ASSERT_EQ(a_->channel->SetARSParams(p), MC_OK);
  for (uint32_t bad : {7u, 8u, 10u, 1000u}) {
    tsChannelArsParams q = p;
    q.profile = bad;
    EXPECT_EQ(a_->channel->SetARSParams(q), MC_BAD_ARGUMENT) << bad;
  }
  tsChannelArsParams got;
  ASSERT_EQ(a_->channel->GetARSParams(&got), MC_OK);
  EXPECT_EQ(got.profile, 9u);
  EXPECT_EQ(got.group, uintptr_t(0x61));
  // Enabling presets the profile's codec on the encoder.
  tsChannelCodecParams enc;
  enc.mask = MC_CODEC_NAME;
  ASSERT_EQ(a_->channel->GetEncoder(&enc), MC_OK);
  EXPECT_STRCASEEQ(enc.name, codec_.name.c_str());

  StartThroughRelay();
  tChannelArs& ars = a_->channel->Ars();
  ASSERT_TRUE(ars.Running());
  // Changing the limits of a running search keeps it; a new key moves it.
  p.maxBitrate = 30000;
  EXPECT_EQ(a_->channel->SetARSParams(p), MC_OK);
  p.group = 0x62;
  EXPECT_EQ(a_->channel->SetARSParams(p), MC_OK);
  ASSERT_EQ(a_->channel->GetARSParams(&got), MC_OK);
  EXPECT_EQ(got.group, uintptr_t(0x62));
  ASSERT_TRUE(WaitFor([&] { return ars.AppliedRate() > 0; }, 30000));
  EXPECT_LE(ars.AppliedRate(), 30000u + 30000u / 4);

  // Hold stops the search, unhold starts it again.
  ASSERT_EQ(a_->channel->SetHold(true, 0), MC_OK);
  EXPECT_TRUE(ars.Running() == false);
  ASSERT_EQ(a_->channel->SetHold(false, 0), MC_OK);
  EXPECT_TRUE(ars.Running());
  a_->channel->Stop();
  EXPECT_FALSE(ars.Running());

  // Auto-FEC quota is capped per estimator set.
  uint8_t max = 0;
  float quota = 0;
  EXPECT_EQ(a_->channel->SetAutoFECParams(4, 0.5f), MC_OK);
  ASSERT_EQ(a_->channel->GetAutoFECParams(&max, &quota), MC_OK);
  EXPECT_EQ(max, 4);
  EXPECT_FLOAT_EQ(quota, 0.45f);
  EXPECT_EQ(a_->channel->GetAutoFECParams(nullptr, &quota), MC_BAD_ARGUMENT);
}

}  // namespace
