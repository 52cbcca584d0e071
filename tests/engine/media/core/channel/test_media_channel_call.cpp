// Two engines in one process, each with an audio channel, over UDP on
// loopback: a tone from each virtual microphone is heard at the other
// virtual speaker, with given SRTP keys for every built codec and with
// DTLS-SRTP; mute, hold, stop and restart; open and close 100 times.
#include <gtest/gtest.h>

#include <dirent.h>

#include "tests/engine/transport/dtls/dtls_test_util.h"
#include "tests/engine/media/core/channel/channel_fixture.h"

using namespace channel_test;

namespace {

const double kToneA = 700, kToneB = 1100;

int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d)) n += e->d_name[0] != '.';
    closedir(d);
  }
  return n;
}

struct tSources {
  std::mutex lock;
  std::vector<std::pair<uint64_t, int>> seen;
  static void Take(void* self, uint64_t, uint64_t participant, int added) {
    auto* s = static_cast<tSources*>(self);
    std::lock_guard<std::mutex> hold(s->lock);
    s->seen.push_back({participant, added});
  }
  size_t Count() {
    std::lock_guard<std::mutex> hold(lock);
    return seen.size();
  }
};

class ChannelCall : public ::testing::Test {
 protected:
  void SetUp() override {
    previous_ = AudioHardware_SetBackend(&hw_);
    engineA_.reset(new tTestEngine(&hw_, "A", kToneA));
    engineB_.reset(new tTestEngine(&hw_, "B", kToneB));
    pump_.reset(new tHardwarePump(&hw_));
    for (int i = 0; i < 30; ++i) key_[i] = uint8_t(i * 29 + 7);
  }
  void TearDown() override {
    a_.reset();
    b_.reset();
    pump_.reset();
    engineA_.reset();
    engineB_.reset();
    AudioHardware_SetBackend(previous_);
  }
  void Connect(const tCodec& codec, bool srtp) {
    a_.reset(new tEnd(engineA_.get(), 1));
    b_.reset(new tEnd(engineB_.get(), 1));
    ASSERT_EQ(a_->Prepare(codec), MC_OK) << codec.name;
    ASSERT_EQ(b_->Prepare(codec), MC_OK) << codec.name;
    if (srtp) {
      tsChannelSrtpParams k = TestKey(key_);
      for (int kind : {0, 1}) {
        ASSERT_EQ(a_->channel->SetSRTPParams(&k, &k, kind), MC_OK);
        ASSERT_EQ(b_->channel->SetSRTPParams(&k, &k, kind), MC_OK);
      }
    }
  }
  void StartBoth(uint32_t secure) {
    ASSERT_EQ(a_->channel->Start(a_->StartTo(*b_, secure)), MC_OK);
    ASSERT_EQ(b_->channel->Start(b_->StartTo(*a_, secure)), MC_OK);
  }
  bool BothHear() { return engineB_->Hears(kToneA, kToneB) && engineA_->Hears(kToneB, kToneA); }

  tVirtualAudioHardware hw_;
  tiAudioHardware* previous_ = nullptr;
  std::unique_ptr<tTestEngine> engineA_, engineB_;
  std::unique_ptr<tHardwarePump> pump_;
  std::unique_ptr<tEnd> a_, b_;
  tSources sources_;  // outlives the channels that call it
  uint8_t key_[30];
};

class ChannelCodecCall : public ChannelCall, public ::testing::WithParamInterface<tCodec> {};

TEST_P(ChannelCodecCall, ToneBothWaysWithGivenSrtpKeys) {
  const tCodec codec = GetParam();
  Connect(codec, true);
  tSources& sources = sources_;
  ASSERT_EQ(b_->channel->SetChannelCallback(&tSources::Take, &sources), MC_OK);
  StartBoth(MC_SECURE_SRTP);
  EXPECT_TRUE(WaitFor([&] { return BothHear(); }))
      << codec.name << ": at B " << engineB_->Level(kToneA) << " / " << engineB_->Level(kToneB) << ", at A "
      << engineA_->Level(kToneB) << " / " << engineA_->Level(kToneA);
  bool encrypted = false;
  EXPECT_EQ(a_->channel->GetEncryption(&encrypted), MC_OK);
  EXPECT_TRUE(encrypted);
  uint32_t count = 0;
  EXPECT_EQ(b_->channel->GetParticipantCount(&count), MC_OK);
  EXPECT_EQ(count, 1u);
  uint64_t id = 0;
  EXPECT_EQ(b_->channel->EnumParticipants(&count, &id, 0), MC_OK);
  tsChannelAudioStatistics st{};
  ASSERT_EQ(b_->channel->GetStatistics(id, &st), MC_OK);
  EXPECT_GT(st.packetsReceived, 0u);
  EXPECT_EQ(st.codecType, codec.type);
  EXPECT_GT(st.srtpRtpCalls, 0u);
  EXPECT_EQ(st.srtpRtpFailures, 0u);
  // The source came once, reported by callback and notifications alike.
  ASSERT_TRUE(WaitFor([&] { return sources.Count() == 1; }));
  {
    std::lock_guard<std::mutex> hold(sources.lock);
    EXPECT_EQ(sources.seen[0].first, id);
    EXPECT_EQ(sources.seen[0].second, 1);
  }
  EXPECT_EQ(engineB_->CountNotes(MC_NOTIFY_SOURCE_ADDED), 1u);
  EXPECT_EQ(engineB_->CountNotes(MC_NOTIFY_FIRST_SOURCE), 1u);
  b_->channel->Stop();
  ASSERT_EQ(sources.Count(), 2u);
  std::lock_guard<std::mutex> hold(sources.lock);
  EXPECT_EQ(sources.seen[1].first, id);
  EXPECT_EQ(sources.seen[1].second, 0);
}

std::string CodecName(const ::testing::TestParamInfo<tCodec>& info) {
  std::string s;
  for (char c : info.param.name) s += isalnum(static_cast<unsigned char>(c)) ? c : '_';
  return s + "_" + std::to_string(info.index);
}

INSTANTIATE_TEST_SUITE_P(Built, ChannelCodecCall, ::testing::ValuesIn(BuiltCodecs()), CodecName);

tCodec Named(uint32_t type) {
  for (const tCodec& c : BuiltCodecs())
    if (c.type == type) return c;
  return {};
}

class ChannelDtlsCall : public ChannelCall, public ::testing::WithParamInterface<uint32_t> {};

TEST_P(ChannelDtlsCall, HandshakesThenToneBothWays) {
  const tCodec codec = Named(GetParam());
  ASSERT_FALSE(codec.name.empty());
  Connect(codec, false);
  dtls_test::KeyPair ka, kb;
  for (int c : {0, 1}) {
    Norvan::tsDtlsParams pa = ka.Params(0), pb = kb.Params(1);
    ASSERT_EQ(a_->channel->SetDtlsParams(c, &pa), MC_OK);
    ASSERT_EQ(b_->channel->SetDtlsParams(c, &pb), MC_OK);
  }
  for (int c : {0, 1}) {
    uint8_t fa[64], fb[64];
    uint32_t na = 0, nb = 0;
    ASSERT_EQ(a_->channel->GetDtlsLocalFingerprint(c, fa, sizeof fa, &na), MC_OK);
    ASSERT_EQ(b_->channel->GetDtlsLocalFingerprint(c, fb, sizeof fb, &nb), MC_OK);
    ASSERT_EQ(a_->channel->SetDtlsRemoteFingerprint(c, 3, fb, nb), MC_OK);
    ASSERT_EQ(b_->channel->SetDtlsRemoteFingerprint(c, 3, fa, na), MC_OK);
    // The fingerprint the channel reports is its certificate's.
    EXPECT_EQ(std::vector<uint8_t>(fa, fa + na), ka.fingerprint);
  }
  StartBoth(MC_SECURE_NONE);
  // Muted and held by DTLS until both handshakes and both fingerprints.
  EXPECT_TRUE(WaitFor([&] {
    bool m = true, h = true;
    a_->channel->GetMute(&m);
    a_->channel->GetHold(&h);
    bool m2 = true, h2 = true;
    b_->channel->GetMute(&m2);
    b_->channel->GetHold(&h2);
    return !m && !h && !m2 && !h2;
  }));
  EXPECT_TRUE(WaitFor([&] { return BothHear(); })) << codec.name;
  EXPECT_EQ(engineA_->CountNotes(MC_NOTIFY_DTLS_VERIFIED), 2u);
  EXPECT_EQ(engineB_->CountNotes(MC_NOTIFY_DTLS_VERIFIED), 2u);
  bool encrypted = false;
  EXPECT_EQ(b_->channel->GetEncryption(&encrypted), MC_OK);
  EXPECT_TRUE(encrypted);
  // Parameters are refused while running.
  Norvan::tsDtlsParams pa = ka.Params(0);
  EXPECT_EQ(a_->channel->SetDtlsParams(0, &pa), MC_NOT_ALLOWED);
}

INSTANTIATE_TEST_SUITE_P(Codecs, ChannelDtlsCall, ::testing::Values(uint32_t(CT_OPUS), uint32_t(CT_G711_ULAW)));

TEST_F(ChannelCall, MuteHoldStopAndRestartTakeEffectWithinAFrame) {
  Connect(Named(CT_G711_ULAW), true);
  StartBoth(MC_SECURE_SRTP);
  ASSERT_TRUE(WaitFor([&] { return BothHear(); }));

  // Mute: A's encoder sends at most what it was making or had made (on a
  // loaded machine one packet may still wait to leave), then nothing.
  ASSERT_EQ(a_->channel->SetMute(true, 0), MC_OK);
  const uint64_t atMute = a_->PacketsSent();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(a_->PacketsSent(), atMute + 2);
  EXPECT_TRUE(WaitFor([&] { return engineB_->Silent(kToneA); }));
  bool muted = false;
  a_->channel->GetMute(&muted);
  EXPECT_TRUE(muted);
  // Unmuted by the other initiator only: still muted.
  EXPECT_EQ(a_->channel->SetMute(false, 1), MC_OK);
  a_->channel->GetMute(&muted);
  EXPECT_TRUE(muted);
  EXPECT_EQ(a_->channel->SetMute(false, 0), MC_OK);
  EXPECT_TRUE(WaitFor([&] { return engineB_->Hears(kToneA, kToneB); }));

  // Hold on B: B sends nothing more and plays nothing of A.
  ASSERT_EQ(b_->channel->SetHold(true, 0), MC_OK);
  const uint64_t atHold = b_->PacketsSent();
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_LE(b_->PacketsSent(), atHold + 2);
  EXPECT_TRUE(WaitFor([&] { return engineB_->Silent(kToneA) && engineA_->Silent(kToneB); }));
  EXPECT_EQ(b_->channel->SetHold(false, 0), MC_OK);
  EXPECT_TRUE(WaitFor([&] { return BothHear(); }));

  // Stop and restart A on the same ports.
  a_->channel->Stop();
  EXPECT_FALSE(a_->channel->IsStarted());
  EXPECT_TRUE(WaitFor([&] { return engineB_->Silent(kToneA); }));
  ASSERT_EQ(a_->channel->Start(a_->StartTo(*b_, MC_SECURE_SRTP)), MC_OK);
  EXPECT_EQ(a_->channel->Start(a_->StartTo(*b_, MC_SECURE_SRTP)), MC_ALREADY_STARTED);
  EXPECT_TRUE(WaitFor([&] { return BothHear(); }));
  EXPECT_EQ(engineA_->CountNotes(MC_NOTIFY_STARTED), 2u);
  EXPECT_EQ(engineA_->CountNotes(MC_NOTIFY_STOPPED), 1u);
}

TEST_F(ChannelCall, ConferenceControlConnectsAndCarriesTheMuteState) {
  Connect(Named(CT_G711_ULAW), false);
  tsChannelPayloadEntry stat{"norvan-ars", 125, 0};
  for (tEnd* e : {a_.get(), b_.get()}) ASSERT_EQ(e->channel->SetRTPPayloadMapping(&stat, 1, &stat, 1, 3), MC_OK);
  StartBoth(MC_SECURE_NONE);
  ASSERT_TRUE(WaitFor([&] { return a_->channel->ConfConnected() && b_->channel->ConfConnected(); }));
  EXPECT_GE(engineA_->CountNotes(MC_NOTIFY_CONF_CONNECT), 1u);
  ASSERT_EQ(a_->channel->SetMute(true, 0), MC_OK);
  auto stateOf = [](tEngineChannel& c, bool remote) {
    tsConfParticipant p;
    p.mask = MC_CONF_STATE | MC_CONF_SSRC;
    remote ? c.ConfGetRemoteInfo(&p) : c.ConfGetLocalInfo(&p);
    return (p.mask & MC_CONF_STATE) ? p.state : 0xffffffffu;
  };
  EXPECT_TRUE(WaitFor([&] { return stateOf(*b_->channel, true) == 4; }));
  EXPECT_EQ(stateOf(*a_->channel, false), 4u);
  auto hasMask = [](tTestEngine& e, uint32_t kind) {
    for (const auto& n : e.Notes())
      if (n.kind == kind && (n.mask & MC_CONF_STATE)) return true;
    return false;
  };
  EXPECT_TRUE(hasMask(*engineA_, MC_NOTIFY_CONF_LOCAL));
  EXPECT_TRUE(WaitFor([&] { return hasMask(*engineB_, MC_NOTIFY_CONF_REMOTE); }));
  ASSERT_EQ(a_->channel->SetMute(false, 0), MC_OK);
  EXPECT_TRUE(WaitFor([&] { return stateOf(*b_->channel, true) == 0; }));
  uint32_t count = 7, keys[4];
  EXPECT_EQ(b_->channel->ConfGetParticipantCount(&count), MC_OK);
  EXPECT_EQ(count, 0u);
  EXPECT_EQ(b_->channel->ConfGetParticipantInfo(0, nullptr), MC_BAD_ARGUMENT);
  tsConfParticipant none;
  EXPECT_EQ(b_->channel->ConfGetParticipantInfo(0, &none), MC_NO_PARTICIPANT);
  count = 4;
  EXPECT_EQ(b_->channel->ConfEnumParticipants(&count, nullptr, 0), MC_BAD_ARGUMENT);
  EXPECT_EQ(b_->channel->ConfEnumParticipants(&count, keys, 0), MC_OK);
  EXPECT_EQ(count, 0u);
}

TEST_F(ChannelCall, OpenAndClose100TimesLeavesNoThread) {
  const tCodec codec = Named(CT_G711_ULAW);
  const int baseline = ThreadCount();
  for (int i = 0; i < 100; ++i) {
    tEnd a(engineA_.get(), uint64_t(i + 1));
    ASSERT_EQ(a.Prepare(codec), MC_OK);
    tsChannelStartParams s = a.StartTo(a, MC_SECURE_NONE);
    ASSERT_EQ(a.channel->Start(s), MC_OK) << i;
    EXPECT_EQ(engineA_->VoiceUsers(), 1);
    if (i % 2) a.channel->Stop();
    a.channel->Close();
    EXPECT_EQ(engineA_->VoiceUsers(), 0);
  }
  EXPECT_TRUE(WaitFor([&] { return ThreadCount() <= baseline; })) << ThreadCount() << " > " << baseline;
  EXPECT_EQ(engineA_->activeChannels.load(), 0);
}

}  // namespace
