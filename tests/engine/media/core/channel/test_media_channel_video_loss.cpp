// Loss between two video channels, made by the test's relay: a lost packet
// is asked for by generic NACK and re-sent, and a picture that cannot be
// mended makes the receiver ask for a key frame (PLI and FIR) every second
// until one comes. The receiver's RTCP is read by tshark.
#include <gtest/gtest.h>

#include <stdio.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "engine/media/core/hx.h"
#include "tests/engine/media/core/channel/rtp_relay.h"
#include "tests/engine/media/core/channel/video_engine_env.h"
#include "tests/engine/media/core/channel/video_pictures.h"
#include "tests/support/shell_output.h"
#include "tests/support/temp_folder.h"
#include "tests/support/udp_ports.h"

namespace {

// One RTCP feedback message as tshark reads it.
struct tFeedback {
  double time;  // seconds of the relay's clock
  int pt;   // 205 transport layer, 206 payload-specific
  int fmt;  // 205: 1 generic NACK; 206: 1 PLI, 4 FIR
  std::vector<int> nackIds;
};

std::vector<tFeedback> ReadFeedback(tRtpRelay& relay, int side, const std::string& dir) {
  const std::string cap = dir + "/rtcp.pcap";
  std::vector<tFeedback> out;
  if (!relay.WriteRtcpCapture(side, cap, 5001)) return out;
  const std::string cmd = "tshark -r '" + cap +
                          "' -d udp.port==5001,rtcp -T fields -E occurrence=a -E aggregator=, "
                          "-e frame.time_epoch -e rtcp.pt -e rtcp.rtpfb.fmt -e rtcp.psfb.fmt "
                          "-e rtcp.rtpfb.nack_pid 2>/dev/null";
  int status = -1;
  const std::string text = ShellOutput(cmd, &status);
  EXPECT_EQ(0, status) << "tshark could not read the capture: " << cmd;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::vector<std::string> f;
    std::string cell;
    std::istringstream cells(line);
    while (std::getline(cells, cell, '\t')) f.push_back(cell);
    f.resize(5);
    auto list = [](const std::string& s) {
      std::vector<int> v;
      std::istringstream in(s);
      std::string x;
      while (std::getline(in, x, ',')) v.push_back(x.empty() ? -1 : std::stoi(x));
      return v;
    };
    const std::vector<int> pts = list(f[1]), rtpfb = list(f[2]), psfb = list(f[3]), nacks = list(f[4]);
    size_t r = 0, p = 0;
    for (int pt : pts) {
      if (pt == 205 && r < rtpfb.size()) out.push_back({std::stod(f[0]), pt, rtpfb[r++], nacks});
      if (pt == 206 && p < psfb.size()) out.push_back({std::stod(f[0]), pt, psfb[p++], {}});
    }
  }
  return out;
}

size_t Count(const std::vector<tFeedback>& all, int pt, int fmt) {
  size_t n = 0;
  for (const tFeedback& f : all) n += f.pt == pt && f.fmt == fmt;
  return n;
}

enum tPayload { kH264, kVp8, kH263Plus, kH263 };

tPayload PayloadOf(const tVideoCodecCase& c) {
  const std::string label = c.label;
  return label == "VP8" ? kVp8 : label == "H263Plus" ? kH263Plus : label == "H263" ? kH263 : kH264;
}

// `n` bits of `b` from bit `at`, the most significant first.
uint32_t Bits(const uint8_t* b, int at, int n) {
  uint32_t v = 0;
  for (int i = at; i < at + n; ++i) v = v << 1 | ((b[i / 8] >> (7 - i % 8)) & 1);
  return v;
}

// A packet of a key frame, by its payload's first bytes. H.264: IDR, SPS or
// PPS, alone or in a fragment or an aggregate. VP8: a first partition's
// start whose frame header has the inverse key-frame bit clear. H.263+: a
// picture start (P) whose picture type is intra, in PTYPE or in the
// extended PTYPE's MPPTYPE. H.263 (mode A or B): the I bit clear.
bool KeyFramePacket(tPayload payload, const tRtpRelay::tRtp& p) {
  const uint8_t* h = p.head;
  switch (payload) {
    case kH264: {
      const int nal = h[0] & 0x1F;
      const int inner = nal == 28 ? h[1] & 0x1F : nal;
      return inner == 5 || inner == 7 || inner == 8 || nal == 24;
    }
    case kVp8: {
      size_t at = 1;
      if (h[0] & 0x80) {  // X: I, L, T, K follow
        const uint8_t x = h[1];
        at = 2;
        if (x & 0x80) at += (h[at] & 0x80) ? 2 : 1;  // picture id, 7 or 15 bits
        if (x & 0x40) ++at;                           // TL0PICIDX
        if (x & 0x30) ++at;                           // TID, KEYIDX
      }
      return (h[0] & 0x10) && (h[0] & 0x07) == 0 && (h[at] & 0x01) == 0;
    }
    case kH263Plus: {
      if (!(h[0] & 0x04)) return false;
      const size_t at = 2 + ((h[0] & 0x02) ? 1 : 0) + ((h[0] & 0x01) << 5 | h[1] >> 3);
      if (at + 6 > sizeof p.head) return false;
      const uint8_t* b = h + at;  // the start code's last 6 bits, TR (8), PTYPE
      if (Bits(b, 19, 3) != 7) return Bits(b, 22, 1) == 0;
      return Bits(b, Bits(b, 22, 3) == 1 ? 43 : 25, 3) == 0;
    }
    case kH263:
      if (!(h[0] & 0x80)) return (h[1] & 0x10) == 0;
      return !(h[0] & 0x40) && (h[4] & 0x80) == 0;
  }
  return false;
}

// The engine's notifications of the participant decoders (1011, 1012).
struct tDecoderEvents {
  struct tEvent {
    uint32_t kind;
    uint64_t channel, participant;
    double time;  // seconds of the relay's clock
  };
  static void Handler(void* user, const _HX_tNotification* n) {
    if (n->Kind != 1011 && n->Kind != 1012) return;
    const auto* c = reinterpret_cast<const _HX_tChannelNotification*>(n);
    auto* self = static_cast<tDecoderEvents*>(user);
    std::lock_guard<std::mutex> hold(self->lock);
    self->events.push_back({n->Kind, c->channel, c->value, double(tRtpRelay::Now()) / 1e6});
  }
  std::vector<tEvent> Take() {
    std::lock_guard<std::mutex> hold(lock);
    return events;
  }
  std::mutex lock;
  std::vector<tEvent> events;
};

// Polls `done` every 20 ms for up to `ms`; a slow encoder (VP8 under a
// sanitizer beside other tests) makes few packets a second.
template <typename F>
bool WaitFor(F done, int ms) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
  while (!done()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

class MediaChannelVideoLoss : public ::testing::TestWithParam<tVideoCodecCase> {
 protected:
  void SetUp() override {
    ASSERT_NO_FATAL_FAILURE(env.Start());
    ports[0] = test_ports::FreePortPair(), ports[1] = test_ports::FreePortPair();
    relay.reset(new tRtpRelay(ports[0], ports[1]));
    ASSERT_TRUE(relay->Ready());
  }
  void TearDown() override {
    for (void* c : ch)
      if (c) {
        HXVideo_StopChannel(c);
        HXVideo_DeleteChannel(c);
      }
    relay.reset();
    env.Stop();
  }
  // Side 0 sends its camera, side 1 only receives.
  void Call(uint32_t rtxDelay, uint8_t fecMedia, uint8_t fecPackets) {
    for (int i = 0; i < 2; ++i) {
      ASSERT_EQ(HX_OK, HXVideo_CreateChannel(&ch[i]));
      _HXVideo_tEncoderParams e = EncoderParams(GetParam().name, GetParam().payloadType);
      e.fec = {fecMedia, fecPackets, 0};
      ASSERT_EQ(HX_OK, HXVideo_SetEncoderParams(ch[i], &e));
    }
    ASSERT_EQ(HX_OK, HXVideo_VideoDataHook_Register(ch[1], 2, &tPictures::Hook, &got));
    for (int i = 0; i < 2; ++i) {
      _HXVideo_tStartParams s = StartTo(ports[i], relay->Port(i));
      s.retransmissionDelayMs = rtxDelay;
      ASSERT_EQ(HX_OK, HXVideo_StartChannel(ch[i], &s));
    }
    ASSERT_EQ(HX_OK, HXVideo_SetMute(ch[1], 1));
  }
  // Side 0 muted and its last packets shown.
  void End() {
    ASSERT_EQ(HX_OK, HXVideo_SetMute(ch[0], 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(400));
    EXPECT_EQ(HX_OK, HXVideo_VideoDataHook_Unregister(ch[1], 2, &tPictures::Hook, &got));
  }
  void ExpectEveryFrameShown() {
    const std::vector<tShown> shown = got.Take();
    EXPECT_EQ(0u, got.unreadable);
    EXPECT_EQ(relay->FramesSent(0, GetParam().payloadType), shown.size()) << "frames sent but not shown";
    for (size_t k = 0; k < shown.size(); ++k) {
      EXPECT_GE(shown[k].psnr, 35.0) << "frame " << shown[k].frame;
      if (k) EXPECT_LT(shown[k - 1].frame, shown[k].frame);
    }
  }
  tVideoEngineEnv env;
  uint16_t ports[2] = {};
  std::unique_ptr<tRtpRelay> relay;
  void* ch[2] = {};
  tPictures got;
  TempFolder dir;
};

TEST_P(MediaChannelVideoLoss, ALostPacketIsAskedForAndResentWithoutAKeyFrameRequest) {
  const uint8_t pt = GetParam().payloadType;
  ASSERT_NO_FATAL_FAILURE(Call(100, 0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(600));
  // The next packet is lost once. The receiver learns of the loss from the
  // packet after it (in the same frame, or the next frame's when a frame is
  // one packet, as VP8's often are): from then on it is re-sent within the
  // retransmission delay.
  std::atomic<int> lost{-1};  // written on the relay's thread
  relay->SetFilter([&lost, pt](const tRtpRelay::tRtp& p) {
    if (lost >= 0 || p.from != 0 || p.payloadType != pt) return false;
    lost = p.seq;
    return true;
  });
  WaitFor([&lost] { return lost >= 0; }, 6000);
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  ASSERT_NO_FATAL_FAILURE(End());
  const int seq = lost;
  ASSERT_GE(seq, 0);
  const std::vector<tRtpRelay::tRtp> dropped = relay->Dropped();
  ASSERT_EQ(1u, dropped.size());
  int64_t knownUs = -1, resentUs = -1;
  for (const tRtpRelay::tRtp& p : relay->Forwarded()) {
    if (p.from != 0 || p.payloadType != pt || p.us <= dropped[0].us) continue;
    if (knownUs < 0 && p.seq != seq) knownUs = p.us;
    if (resentUs < 0 && p.seq == seq) resentUs = p.us;
  }
  ASSERT_GE(knownUs, 0) << "nothing sent after the lost packet";
  EXPECT_GE(resentUs, 0) << "never sent again";
  EXPECT_LE(resentUs - knownUs, 100000) << "re-sent later than the retransmission delay";
  const std::vector<tFeedback> fb = ReadFeedback(*relay, 1, dir.path());
  bool asked = false;
  for (const tFeedback& f : fb)
    if (f.pt == 205 && f.fmt == 1)
      for (int id : f.nackIds) asked |= id == seq;
  EXPECT_TRUE(asked) << "no generic NACK for " << seq;
  EXPECT_EQ(0u, Count(fb, 206, 1)) << "PLI";
  EXPECT_EQ(0u, Count(fb, 206, 4)) << "FIR";
  ExpectEveryFrameShown();
}

// With no retransmission wait and FEC 4+1, one loss in a group is rebuilt
// from the group's FEC packet: no NACK, no key-frame request, every frame.
TEST_P(MediaChannelVideoLoss, FecRebuildsOneLossAGroupWithoutAsking) {
  const uint8_t pt = GetParam().payloadType;
  ASSERT_NO_FATAL_FAILURE(Call(0, 4, 1));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // Every 5th media packet: never two in one group of four.
  int media = 0;
  relay->SetFilter([&media, pt](const tRtpRelay::tRtp& p) {
    return p.from == 0 && p.payloadType == pt && ++media % 5 == 0;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(1500));
  WaitFor([this] { return relay->Dropped().size() >= 5; }, 8000);
  // Whole groups, with their FEC packets, before the end.
  relay->SetFilter(nullptr);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  ASSERT_NO_FATAL_FAILURE(End());
  EXPECT_GE(relay->Dropped().size(), 5u);
  EXPECT_GT(relay->FramesSent(0, 125), 0u) << "no FEC packets sent";
  const std::vector<tFeedback> fb = ReadFeedback(*relay, 1, dir.path());
  EXPECT_EQ(0u, Count(fb, 205, 1)) << "NACK";
  EXPECT_EQ(0u, Count(fb, 206, 1)) << "PLI";
  ExpectEveryFrameShown();
}

TEST_P(MediaChannelVideoLoss, ALossBeyondRepairAsksForAKeyFrameEverySecondUntilOneComes) {
  const uint8_t pt = GetParam().payloadType;
  const tPayload payload = PayloadOf(GetParam());
  tDecoderEvents events;
  ASSERT_EQ(HX_OK, HX_SetNotificationHandler(&tDecoderEvents::Handler, &events));
  ASSERT_NO_FATAL_FAILURE(Call(0, 0, 0));
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  // A burst of 15 packets, then every key frame lost for 2.2 s.
  std::atomic<int> burst{0};
  std::atomic<int64_t> start{0};  // the burst's end; both written on the relay's thread
  const int64_t window = 2200000;
  relay->SetFilter([&](const tRtpRelay::tRtp& p) {
    if (p.from != 0 || p.payloadType != pt) return false;
    if (burst < 15) {
      if (++burst == 15) start = p.us;
      return true;
    }
    return p.us - start < window && KeyFramePacket(payload, p);
  });
  ASSERT_TRUE(WaitFor([&start] { return start > 0; }, 8000)) << "the sender sent no 15 packets";
  std::this_thread::sleep_for(std::chrono::microseconds(window));
  const size_t duringOutage = got.Take().size();
  // The next request after the window brings a key frame: 20 pictures.
  const auto since = std::chrono::steady_clock::now();
  while (got.Take().size() < duringOutage + 20 && std::chrono::steady_clock::now() - since < std::chrono::seconds(4))
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  relay->SetFilter(nullptr);
  ASSERT_NO_FATAL_FAILURE(End());
  // The first key frame let through.
  double keyFrame = 0;
  for (const tRtpRelay::tRtp& p : relay->Forwarded())
    if (p.from == 0 && p.payloadType == pt && p.us - start >= window && KeyFramePacket(payload, p)) {
      keyFrame = double(p.us) / 1e6;
      break;
    }
  ASSERT_GT(keyFrame, 0) << "no key frame after the outage";
  const std::vector<tFeedback> fb = ReadFeedback(*relay, 1, dir.path());
  std::vector<double> pli, fir;
  for (const tFeedback& f : fb) {
    if (f.pt == 206 && f.fmt == 1) pli.push_back(f.time);
    if (f.pt == 206 && f.fmt == 4) fir.push_back(f.time);
  }
  // At once, then every 1000 ms while no key frame comes; none once it came.
  ASSERT_GE(pli.size(), 3u);
  ASSERT_GE(fir.size(), 3u);
  for (size_t i = 1; i < pli.size(); ++i) EXPECT_NEAR(1.0, pli[i] - pli[i - 1], 0.2) << "PLI " << i;
  for (size_t i = 1; i < fir.size(); ++i) EXPECT_NEAR(1.0, fir[i] - fir[i - 1], 0.2) << "FIR " << i;
  EXPECT_LE(pli.back(), keyFrame + 0.1) << "asked again after the key frame came";
  EXPECT_LE(fir.back(), keyFrame + 0.1) << "asked again after the key frame came";
  const std::vector<tShown> shown = got.Take();
  ASSERT_GE(shown.size(), duringOutage + 20) << "pictures did not come back after the key frame";
  for (size_t k = duringOutage; k < shown.size(); ++k) EXPECT_GE(shown[k].psnr, 35.0) << "frame " << shown[k].frame;
  // The request set once with the loss (1011), reset by the decoded key
  // frame (1012), both naming the receiving channel and the sender.
  ASSERT_EQ(HX_OK, HX_SetNotificationHandler(nullptr, nullptr));
  uint64_t sender = 0;
  uint32_t n = 1;
  ASSERT_EQ(HX_OK, HXVideo_EnumParticipants(ch[1], &n, &sender, 0));
  const std::vector<tDecoderEvents::tEvent> seen = events.Take();
  std::vector<uint32_t> kinds;
  for (const auto& e : seen) {
    kinds.push_back(e.kind);
    EXPECT_EQ(reinterpret_cast<uint64_t>(ch[1]), e.channel);
    EXPECT_EQ(sender, e.participant);
  }
  ASSERT_EQ(std::vector<uint32_t>({1011, 1012}), kinds);
  EXPECT_GE(seen[1].time, keyFrame) << "1012 before the key frame came";
}

INSTANTIATE_TEST_SUITE_P(Codecs, MediaChannelVideoLoss, ::testing::ValuesIn(kVideoCodecCases),
                         [](const ::testing::TestParamInfo<tVideoCodecCase>& i) { return std::string(i.param.label); });

}  // namespace
