// The audio rate search of a channel between two engines through a relay
// that shapes one direction: under a bandwidth limit the encoder's bit rate
// falls, and it climbs again once the limit is gone; under loss it comes
// back and auto-FEC follows the loss pattern; the parameters' rules.

#include <dirent.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <iostream>
#include <fstream>
#include <map>
#include <mutex>
#include <sstream>
#include <utility>

#include "engine/base/log/engine_log.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/core/channel/channel_ars.h"
#include "tests/engine/media/core/channel/channel_fixture.h"
#include "tests/engine/media/rtp/session/udp_relay.h"

using namespace channel_test;

namespace {

class tArsEngine : public tTestEngine {
 public:
  using tTestEngine::tTestEngine;
  tTraceFileManager* TraceManager() override { return &traces_; }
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
  tTraceFileManager traces_{true};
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
    b_.reset(new tEnd(engineB_.get(), 2));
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
    relay_->TrackRepeats(true);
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
  // The FEC group (data, parity) of A's last applied decision.
  std::pair<uint32_t, uint32_t> FecOfA() {
    const std::vector<tsChannelArsNote> notes = engineA_->ArsNotes();
    return notes.empty() ? std::make_pair(0u, 0u) : std::make_pair(notes.back().fecMedia, notes.back().fecPackets);
  }
  // The packets A sent into the relay, forwarded or dropped, a resent one
  // counted once.
  uint64_t FromA() {
    uint64_t n = 0;
    for (int leg : {0, 1})
      n += uint64_t(relay_->Forwarded(leg)) + relay_->Dropped(leg) + relay_->Shaped(leg) - relay_->Repeats(leg);
    return n;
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
#if defined(__SANITIZE_THREAD__)
  // Under ThreadSanitizer's slowdown the sender makes less than the limited
  // link carries, so the link is no bottleneck and the rate rightly holds.
  GTEST_SKIP() << "the sender cannot fill the shaped link under ThreadSanitizer";
#endif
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

// Random loss on the way to B: a cluster of losses may make the search
// probe lower, but the rate comes back up while the loss goes on, and
// auto-FEC turns on. Bursts of four then take a group with four parity
// packets. Every packet A sent ends confirmed, lost or unconfirmed, and the
// losses are the relay's drops.
TEST_F(ChannelArs, LossKeepsTheRateTurnsOnFecAndEveryPacketIsAccounted) {
  tsChannelArsParams params = OpusArs(0x56);
  params.autofec = 1;
  ASSERT_EQ(a_->channel->SetARSParams(params), MC_OK);
  const auto started = std::chrono::steady_clock::now();
  StartThroughRelay();
  tChannelArs& ars = a_->channel->Ars();
  uint32_t state = 0;
  tsArsInterval last;
  ASSERT_TRUE(WaitFor([&] { return ars.ReportsSeen() > 50 && ars.LastInterval(&state, nullptr) && state > 1; },
                      30000));
  // The waits for loss below are sized for 20-ms packets (50 a second); a
  // sender that makes fewer in this run (a slowed or loaded machine) is
  // given time in proportion, for the same number of packets.
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  const double rate = double(relay_->Forwarded(0)) / seconds;
  const int lossWait = int(30000 * std::max(1.0, 50.0 / std::max(rate, 1.0)));
  std::cout << "A sends " << rate << " packets a second; waits for loss of " << lossWait << " ms" << std::endl;
  // Packets that reached B before its channel started are lost without the
  // relay: once everything up to now is resolved they are known.
  const uint64_t early = FromA();
  ASSERT_TRUE(WaitFor([&] { return ars.TrackerCounts().sent >= early; }, 30000));
  const uint64_t lostBefore = ars.TrackerCounts().lost;
  ASSERT_EQ(relay_->Dropped(0), 0u);

  // The search's loss figure, lowest while the static loss mean is still
  // small (later it makes up for a steady loss).
  double lowestLossFactor = 1.0;
  auto interval = [&] {
    if (!ars.LastInterval(&state, &last)) return false;
    lowestLossFactor = std::min(lowestLossFactor, last.stat.longWin.lossFactor);
    return true;
  };
  relay_->SetLegLoss(0, 0.05);
  ASSERT_TRUE(WaitFor([&] { return interval() && FecOfA().second > 0; }, lossWait));
  const uint32_t fecOn = relay_->Dropped(0);
  ASSERT_TRUE(WaitFor(
      [&] { return interval() && relay_->Dropped(0) >= fecOn + 20 && last.pRate >= 50000 && FecOfA().second > 0; },
      lossWait))
      << last.pRate << " " << relay_->Dropped(0) - fecOn;
  EXPECT_LT(lowestLossFactor, 1.0);
  const std::pair<uint32_t, uint32_t> spread = FecOfA();
  EXPECT_LE(spread.first, 5u);  // the default maximum data count

  // Bursts of four at about the same mean loss: a group of five and four.
  relay_->SetLegLoss(0, 0);
  relay_->SetBurstLoss(0, 0.05 / 4, 4);
  ASSERT_TRUE(WaitFor([&] { return FecOfA().second >= 4; }, lossWait))
      << spread.first << "+" << spread.second << " then " << FecOfA().first << "+" << FecOfA().second;
  const std::pair<uint32_t, uint32_t> burst = FecOfA();
  EXPECT_EQ(burst, std::make_pair(5u, 4u));
  EXPECT_GT(double(burst.second) / burst.first, double(spread.second) / spread.first);

  // Once the loss ends, everything that went through the relay is resolved;
  // each stream resolves in send order, so the last drops are known once
  // some later packets are.
  relay_->SetBurstLoss(0, 0, 0);
  // Datagrams forwarded after the change show that no drop decision is
  // still under way.
  const uint32_t forwardedAtEnd = relay_->Forwarded(0);
  ASSERT_TRUE(WaitFor([&] { return relay_->Forwarded(0) >= forwardedAtEnd + 5; }, 30000));
  const uint32_t dropped = relay_->NeverForwarded(0);
  const uint64_t total = FromA();
  ASSERT_TRUE(WaitFor([&] { return ars.TrackerCounts().sent >= total + 150; }, lossWait))
      << ars.TrackerCounts().sent << " of " << total;
  const tArsTracker::tCounts c = ars.TrackerCounts();
  EXPECT_LE(c.sent, FromA());
  EXPECT_EQ(c.sent, c.confirmed + c.lost + c.unconfirmed);
  // A packet the relay never forwarded (no resent copy either) is never
  // confirmed, a forwarded one never lost; one whose report came too late
  // counts as unconfirmed.
  EXPECT_LE(c.lost - lostBefore, dropped);
  EXPECT_GE(c.lost - lostBefore + c.unconfirmed, dropped);
  EXPECT_LE(c.confirmed + lostBefore, uint64_t(relay_->Forwarded(0)) + relay_->Forwarded(1) - relay_->Repeats(0) -
                                          relay_->Repeats(1));
  EXPECT_EQ(relay_->Shaped(0) + relay_->Shaped(1), 0u);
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

// ---- the sample traces ----------------------------------------------------------------

std::string ReadFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> FilesIn(const std::string& dir) {
  std::vector<std::string> out;
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') out.push_back(e->d_name);
    closedir(d);
  }
  std::sort(out.begin(), out.end());
  return out;
}

// The complete lines of a file that may still be written.
std::vector<std::string> CompleteLines(const std::string& text, const std::string& end = "\n") {
  std::vector<std::string> out;
  size_t pos = 0, n;
  while ((n = text.find(end, pos)) != std::string::npos) {
    out.push_back(text.substr(pos, n - pos));
    pos = n + end.size();
  }
  return out;
}

std::vector<std::string> Split(const std::string& line) {
  std::vector<std::string> out;
  size_t pos = 0, n;
  while ((n = line.find(';', pos)) != std::string::npos) {
    out.push_back(line.substr(pos, n - pos));
    pos = n + 1;
  }
  out.push_back(line.substr(pos));
  return out;
}

bool Unsigned(const std::string& v) { return !v.empty() && v.find_first_not_of("0123456789") == std::string::npos; }
bool Signed(const std::string& v) { return Unsigned(v[0] == '-' ? v.substr(1) : v); }

const char* const kArsInHeader = "T;RecvTime;ReportTime;SSRC;PT;Info;Err;Delay;Hash;SN;Size\n";
const char* const kArsOutHeader =
    "T;ID;SendTime;ReportTime;RecvTime;Reporter;ReportSN;SSRC;PT;Info;Err;Delay;Hash;SN;Size;RTT;Jitter;Response;"
    "ResponsePeak;Pass\n";
const char* const kArsTlHeader =
    "time;lasttime;?.count;?.bytes;total.count;total.bytes;main.count;main.bytes;confirm.count;confirm.bytes;"
    "loss.count;loss.bytes;unconfirm.count;unconfirm.bytes;jitter.avg;jitter.max;rtt.avg;rtt.max;rtt.acc;rtt.acc2;"
    "responce.avg;responce.max;delay.avg;delay.max;rtime.avg;rtime.min;rtime.max;\n";
const char* const kRateTlHeader =
    "T;W;SR;RR;RTrend;LossFactor;Delay;Miss;Proc;Send.B;Send.P;Loss.B;Loss.P;Unconf.B;Unconf.P;Miss.P;Rtt.A;Rtt.X;"
    "Rtt.D;Resp.A;Resp.X;S.Time;S.Count;S.X0;S.Y0;S.X;S.Y;S.XX;S.XY;S.YY;StaticLoss;StaticTrend;Trouble;Dir;DRate;"
    "PRate;Bound\n";
const char* const kAEncHeader = "T;ID;CT;M;SN;TS;Size\n";
const char* const kAJbHeader =
    "PID;Type;Time;TS;QSize;Delay;SRateDiff;PLC.time;PLC.packets;Recv.TS;Play.TS;RTP.PT;RTP.SN;RTP.TS;Variance;"
    "Wnd.Var\n";
const char* const kXrHeader = "Time;SSRC;In/Out;Loss;RTT;ESD;NoiseLvl;SigLvl;RERL;R;MOSLQ;MOSCQ;JBnom\n";

class ChannelArsTraces : public ChannelArs {
 protected:
  void SetUp() override {
    char tmpl[] = "/tmp/channel_ars_traces_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    dir_ = tmpl;
    ASSERT_TRUE(tLogObjects::SetPath(dir_.c_str()));
    ChannelArs::SetUp();
  }
  void TearDown() override {
    ChannelArs::TearDown();
    tLogObjects::SetPath("");
    const std::string cmd = "rm -rf '" + dir_ + "'";
    (void)!system(cmd.c_str());
  }
  // A's files, and the rate timelines of its engine's registry, go into its
  // engine's folder of the log folder.
  std::string EngineDir() const { return dir_ + "/" + engineA_->TraceManager()->FolderName(); }
  std::string File(const char* name) const { return ReadFile(EngineDir() + "/" + name); }
  // Rows after the header line.
  std::vector<std::string> Rows(const char* name, const char* header) {
    const std::string text = File(name);
    if (text.compare(0, strlen(header), header) != 0) return {};
    return CompleteLines(text.substr(strlen(header)));
  }
  std::map<std::string, size_t> Sizes() {
    std::map<std::string, size_t> out;
    for (const std::string& f : FilesIn(EngineDir())) out[f] = File(f.c_str()).size();
    return out;
  }
  uint64_t Sent() { return a_->PacketsSent(); }

  std::string dir_;
};

// One end's trace switch: the files open at the start of the call with their
// exact headers, fill with well-formed rows, and stop when switched off; the
// other end, never switched on, writes nothing.
TEST_F(ChannelArsTraces, SampleTracesWriteTheRateSearchAndVoiceFiles) {
  ASSERT_EQ(a_->channel->SetARSParams(OpusArs(0x71)), MC_OK);
  ASSERT_EQ(a_->channel->SetSampleTrace(true), MC_OK);
  ChannelArs_SetTrace(engineA_->ArsEngineKey(), true);
  // A stopped channel only keeps the flag; no search runs yet.
  EXPECT_TRUE(FilesIn(dir_).empty());
  StartThroughRelay();

  ASSERT_TRUE(WaitFor(
      [&] {
        return Rows("ch-1-stat-ars-out.csv", kArsOutHeader).size() > 100 &&
               Rows("ch-1-stat-ars-in.csv", kArsInHeader).size() > 20 &&
               Rows("ch-1-stat-ars-tl.csv", kArsTlHeader).size() > 2 &&
               CompleteLines(File("ch-1-stat-ars-afec-proc.csv"), "\r\n").size() > 20 &&
               Rows("ars-113-rate-tl.csv", kRateTlHeader).size() > 2 &&
               Rows("ch-1-stat-a-enc.csv", kAEncHeader).size() > 20 &&
               Rows("ch-1-stat-a-jb.csv", kAJbHeader).size() > 20;
      },
      20000))
      << ::testing::PrintToString(Sizes());
  EXPECT_EQ(File("ch-1-stat-a-rtcp-xr.csv").compare(0, strlen(kXrHeader), kXrHeader), 0);

  // The reports' round trip through the relay's 2 x 20 ms reached the
  // outgoing channel meter.
  tStatAverages avg{};
  a_->channel->Session().OutMeter()->GetStatistics(engineA_->NowMs(), nullptr, &avg);
  EXPECT_GE(avg.rate1, 15.0f);
  EXPECT_LT(avg.rate1, 1500.0f);

  ASSERT_EQ(a_->channel->SetSampleTrace(false), MC_OK);
  ChannelArs_SetTrace(engineA_->ArsEngineKey(), false);
  // Once the closed files are written out their sizes hold while the call
  // goes on.
  std::map<std::string, size_t> sizes;
  ASSERT_TRUE(WaitFor([&] {
    const uint64_t before = Sent();
    const std::map<std::string, size_t> first = Sizes();
    if (!WaitFor([&] { return Sent() >= before + 50; })) return false;
    sizes = Sizes();
    return sizes == first;
  }));
  const uint64_t before = Sent();
  ASSERT_TRUE(WaitFor([&] { return Sent() >= before + 50; }));
  EXPECT_EQ(Sizes(), sizes);

  // B never switched on: only A's files exist.
  for (const std::string& f : FilesIn(EngineDir()))
    EXPECT_EQ(f.find("ch-2-"), std::string::npos) << f;
  // A's folder alone (B has none); in it the search's rate timeline, the
  // five rate-search files, the three voice files and the packet dumps.
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{engineA_->TraceManager()->FolderName()}));
  EXPECT_EQ(FilesIn(EngineDir()),
            (std::vector<std::string>{"ars-113-rate-tl.csv", "ch-1-input.brtp", "ch-1-output.brtp",
                                      "ch-1-stat-a-enc.csv", "ch-1-stat-a-jb.csv",
                                      "ch-1-stat-a-rtcp-xr.csv", "ch-1-stat-ars-afec-proc.csv",
                                      "ch-1-stat-ars-afec.csv", "ch-1-stat-ars-in.csv",
                                      "ch-1-stat-ars-out.csv", "ch-1-stat-ars-tl.csv"}));

  // Every row is complete and has the columns of its kind.
  const std::string out = File("ch-1-stat-ars-out.csv");
  ASSERT_EQ(out.compare(0, strlen(kArsOutHeader), kArsOutHeader), 0);
  ASSERT_EQ(out.back(), '\n');
  size_t confirmed = 0;
  for (const std::string& row : Rows("ch-1-stat-ars-out.csv", kArsOutHeader)) {
    const std::vector<std::string> v = Split(row);
    ASSERT_FALSE(v.empty());
    if (v[0] == "s" || v[0] == "r") continue;
    ASSERT_EQ(v.size(), 20u) << row;
    ASSERT_TRUE(v[0] == "?" || v[0] == "+" || v[0] == "-" || v[0] == "~") << row;
    for (size_t i : {1, 2, 3, 4, 5, 6, 7, 8, 9, 12, 13, 14, 15, 17, 18, 19}) EXPECT_TRUE(Unsigned(v[i])) << row;
    EXPECT_EQ(v[2].size(), 9u) << row;
    EXPECT_EQ(v[3].size(), 9u) << row;
    EXPECT_TRUE(Signed(v[11]) && Signed(v[16])) << row;
    confirmed += v[0] == "+";
  }
  EXPECT_GT(confirmed, 50u);

  size_t packets = 0;
  for (const std::string& row : Rows("ch-1-stat-ars-in.csv", kArsInHeader)) {
    const std::vector<std::string> v = Split(row);
    ASSERT_TRUE(v[0] == "s" || v[0] == "r") << row;
    if (v[0] != "s" || v.back() == "create" || v.back() == "free") continue;
    ASSERT_EQ(v.size(), 11u) << row;
    for (size_t i = 1; i < v.size(); ++i) EXPECT_TRUE(Signed(v[i])) << row;
    EXPECT_EQ(std::stol(v[7]), std::stol(v[2]) - std::stol(v[1])) << row;  // Delay = ReportTime - RecvTime
    ++packets;
  }
  EXPECT_GT(packets, 20u);

  for (const std::string& row : Rows("ch-1-stat-ars-tl.csv", kArsTlHeader)) {
    const std::vector<std::string> v = Split(row);
    ASSERT_EQ(v.size(), 27u) << row;
    for (const std::string& x : v) EXPECT_TRUE(Unsigned(x)) << row;
  }

  const std::string proc = File("ch-1-stat-ars-afec-proc.csv");
  ASSERT_GE(proc.size(), 2u);
  EXPECT_EQ(proc.substr(proc.size() - 2), "\r\n");
  for (const std::string& row : CompleteLines(proc, "\r\n")) {
    const std::vector<std::string> v = Split(row);
    ASSERT_EQ(v.size(), 6u) << row;
    for (const std::string& x : v) EXPECT_TRUE(Signed(x)) << row;
  }
  for (const std::string& row : CompleteLines(File("ch-1-stat-ars-afec.csv"), "\r\n"))
    EXPECT_EQ(Split(row).size(), 4u) << row;

  const size_t rateColumns = Split(std::string(kRateTlHeader, strlen(kRateTlHeader) - 1)).size();
  for (const std::string& row : Rows("ars-113-rate-tl.csv", kRateTlHeader)) {
    const std::vector<std::string> v = Split(row);
    ASSERT_EQ(v.size(), rateColumns) << row;
    EXPECT_EQ(v[1], "2") << row;
    EXPECT_TRUE(v[32].find_first_not_of("smthRLTU+") == std::string::npos) << row;
  }
  for (const std::string& row : Rows("ch-1-stat-a-enc.csv", kAEncHeader)) EXPECT_EQ(Split(row).size(), 7u) << row;
  for (const std::string& row : Rows("ch-1-stat-a-jb.csv", kAJbHeader)) EXPECT_EQ(Split(row).size(), 16u) << row;
}

// The engine-wide switch reaches a registry made after it, and a new search
// of a traced registry opens its rate timeline; off, nothing is opened.
TEST_F(ChannelArsTraces, RegistryFollowsTheEngineSwitch) {
  ASSERT_EQ(a_->channel->SetARSParams(OpusArs(0x72)), MC_OK);
  StartThroughRelay();
  ASSERT_TRUE(WaitFor([&] { return Sent() > 50; }));
  EXPECT_TRUE(FilesIn(dir_).empty()) << ::testing::PrintToString(FilesIn(dir_));
  ChannelArs_SetTrace(engineA_->ArsEngineKey(), true);
  ASSERT_TRUE(WaitFor([&] { return File("ars-114-rate-tl.csv") == kRateTlHeader ||
                                   Rows("ars-114-rate-tl.csv", kRateTlHeader).size() > 0; }));
  // A key of its own while traced: the new search opens at once.
  tsChannelArsParams p = OpusArs(0x73);
  ASSERT_EQ(a_->channel->SetARSParams(p), MC_OK);
  ASSERT_TRUE(WaitFor([&] { return File("ars-115-rate-tl.csv").compare(0, strlen(kRateTlHeader), kRateTlHeader) == 0; }));
  ChannelArs_SetTrace(engineA_->ArsEngineKey(), false);
  p.group = 0x74;
  ASSERT_EQ(a_->channel->SetARSParams(p), MC_OK);
  const uint64_t before = Sent();
  ASSERT_TRUE(WaitFor([&] { return Sent() >= before + 50; }));
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{engineA_->TraceManager()->FolderName()}));
  EXPECT_EQ(FilesIn(EngineDir()),
            (std::vector<std::string>{"ars-114-rate-tl.csv", "ars-115-rate-tl.csv"}));
}

}  // namespace
