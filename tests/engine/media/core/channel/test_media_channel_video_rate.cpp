// The video rate search between two channels through a relay whose link to
// the receiver narrows to 500 kbit/s: the sender's rate falls below the
// link, and it climbs back when the link clears; with size adaptation the
// pictures shrink and grow back as the rate model sizes them. The camera
// draws fine noise, so that the encoder fills whatever it is given; quality
// profile 0 takes the table under which a 640x480 picture needs more than
// 500 kbit/s.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <string>
#include <mutex>
#include <thread>
#include <vector>

#include "engine/media/core/ars/ars_video_model.h"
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
  // Whether notification 22 said `direction` in [from, to).
  bool Noted(int64_t from, int64_t to, uint32_t direction) {
    for (const tNote& n : Notes(from, to))
      if (n.direction == direction) return true;
    return false;
  }
  // The pictures whose size differs from the one before them.
  std::vector<tPicture> SizeChanges() {
    std::lock_guard<std::mutex> hold(lock);
    std::vector<tPicture> out;
    for (const tPicture& p : pictures)
      if (out.empty() || p.width != out.back().width || p.height != out.back().height) out.push_back(p);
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
    EXPECT_TRUE(seen.Noted(began, NowMs(), 2)) << "no notification 22 with direction 2";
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
    EXPECT_TRUE(seen.Noted(cleared, NowMs(), 1)) << "no notification 22 with direction 1";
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

// A's encoder rate and the bytes A put on the link, read every 100 ms.
struct tSample {
  int64_t ms;
  uint32_t rate;
  uint64_t wire;
};

class MediaChannelVideoSize : public MediaChannelVideoRate {
 protected:
  void Sample(uint32_t ms) {
    for (uint32_t t = 0; t < ms; t += 100) {
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
      samples.push_back({NowMs(), EncoderRate(), relay.Arrived(0)});
    }
  }
  // The picture A's encoder makes of the 640x480 camera under an area
  // limit: 4:3 kept, the height a multiple of 4, the width even.
  static tsArsVideoSize Coded(tsArsVideoSize limit) {
    const uint64_t area = uint64_t(limit.width) * limit.height;
    if (area >= 640u * 480u) return {640, 480};
    const uint32_t h = uint32_t(floor(sqrt(double(area) / (640.0 * 480.0)) * 480)) & ~3u;
    return {(640 * h / 480) & ~1u, h};
  }
  // Whether the rate model sizes the picture so for an encoder rate: a
  // payload whose usable rate, less the search's decrease, is that rate
  // (the usable rate exceeds the payload at the table's floor), its size
  // chosen, or snapped as after a low rate, which the search's trials of
  // a lower bound may have met.
  bool ModelGives(uint32_t rate, tsArsVideoSize picture) const {
    const double usable = double(rate) * 100.0 / keep;
    for (uint32_t payload = 2000; payload <= usable * 1.02 + 2000; payload += 1000) {
      tsArsVideoSize size;
      uint32_t u = 0;
      model.ChooseSize(payload, &size, &u);
      tsArsVideoSize sizes[2] = {size, size};
      uint32_t us[2] = {u, 0};
      if (tArsVideoModel::SnapSmallSize(&sizes[1])) {
        tArsVideoModel::FitFrameSizeToCodec(model.GetCodecType(), sizes[1], &sizes[1], false);
        model.FrameRateFor(payload, sizes[1], &us[1]);
      }
      for (int i = 0; i < 2; ++i)
        if (us[i] && fabs(us[i] - usable) <= usable * 0.01 + 1000 && Coded(sizes[i]) == picture) return true;
    }
    return false;
  }
  // Every size B showed in [from, to) is one the model gives for a rate A's
  // encoder had in the 2 s before it appeared; returns the last one and, in
  // *least, the smallest area shown over the span.
  tsArsVideoSize CheckSizes(int64_t from, int64_t to, uint32_t* least = nullptr) {
    tsArsVideoSize last;
    if (least) *least = 0;
    for (const tSeen::tPicture& p : seen.SizeChanges()) {
      if (p.ms >= to) break;
      if (least && p.ms >= from && !last.Empty() && (*least == 0 || last.Area() < *least)) *least = last.Area();
      last = {p.width, p.height};
      if (least && p.ms >= from && (*least == 0 || last.Area() < *least)) *least = last.Area();
      if (p.ms < from) continue;
      bool given = false;
      for (const tSample& s : samples)
        if (!given && s.ms >= p.ms - 2000 && s.ms <= p.ms && s.rate) given = ModelGives(s.rate, last);
      EXPECT_TRUE(given) << p.width << "x" << p.height << " at " << p.ms - from
                         << " ms is not the model's for the rates " << Rates(p.ms - 2000, p.ms);
    }
    if (least && *least == 0) *least = last.Area();
    return last;
  }
  std::string Rates(int64_t from, int64_t to) const {
    std::string out;
    for (const tSample& s : samples)
      if (s.ms >= from && s.ms <= to) out += std::to_string(s.rate / 1000) + "k ";
    return out;
  }
  static double Between(const tSample& a, const tSample& b) {
    return b.ms > a.ms ? double(b.wire - a.wire) * 8000.0 / double(b.ms - a.ms) : 0;
  }
  // A's bit/s on the link over [from, to).
  double WireRate(int64_t from, int64_t to) const {
    const tSample *first = nullptr, *last = nullptr;
    for (const tSample& s : samples) {
      if (s.ms < from || s.ms >= to) continue;
      if (!first) first = &s;
      last = &s;
    }
    return first ? Between(*first, *last) : 0;
  }
  // A's bit/s on the link in each whole second of [from, to).
  std::vector<double> WirePerSecond(int64_t from, int64_t to) const {
    std::vector<double> out;
    const tSample* start = nullptr;
    for (const tSample& s : samples) {
      if (s.ms < from || s.ms >= to) continue;
      if (!start) start = &s;
      if (s.ms - start->ms >= 1000) {
        out.push_back(Between(*start, s));
        start = &s;
      }
    }
    return out;
  }
  std::string Trace() {
    std::string out = "\nsizes B showed:";
    const int64_t t0 = samples.empty() ? 0 : samples.front().ms;
    for (const tSeen::tPicture& p : seen.SizeChanges())
      out += " " + std::to_string(p.width) + "x" + std::to_string(p.height) + "@" + std::to_string(p.ms - t0);
    out += "\nencoder rates: " + Rates(t0, NowMs());
    return out;
  }

  tArsVideoModel model;
  uint32_t keep = 100;  // percent of the usable rate the encoder is given
  std::vector<tSample> samples;
};

// About 60 s: the open link, 24 s through the narrow one, 30 s after it
// clears; the search sizes the pictures.
TEST_F(MediaChannelVideoSize, PicturesShrinkThroughTheNarrowLinkAndGrowBack) {
  ASSERT_TRUE(model.SetCodec(CT_VIDEO_N264, 0, {640, 480}));
  ASSERT_NO_FATAL_FAILURE(Call(true));
  _HX_tArsParams ars{};
  ASSERT_EQ(HX_OK, HXVideo_GetArsParams(ch[0], &ars));
  keep = 100 - ars.decrease;
  Sample(6000);
  const auto open = seen.Pictures(NowMs() - 1000, NowMs());
  ASSERT_FALSE(open.empty()) << "no pictures";
  EXPECT_EQ(640u, open.back().width);
  EXPECT_EQ(480u, open.back().height);

  const int64_t narrowed = NowMs();
  relay.SetRate(0, 500000);
  Sample(24000);
  uint32_t least = 0;
  const tsArsVideoSize small = CheckSizes(narrowed, NowMs(), &least);
  EXPECT_LT(small.Area(), 640u * 480u) << "the pictures kept their size" << Trace();
  // The settled part: the rate the search asks of A's encoder is under the
  // link, and what A puts on it, with its headers, hovers about it, far from
  // the 1 Mbit/s asked. The encoder makes more than its rate now and then
  // (for a few seconds after a change of size most), which the search's
  // budget takes back from the next rates.
  const int64_t settled = narrowed + 12000;
  double asked = 0;
  uint32_t n = 0;
  for (const tSample& s : samples)
    if (s.ms >= settled) asked += s.rate, ++n;
  asked = n ? asked / n : 0;
  EXPECT_LT(asked, 500000.0) << "the encoder's rate" << Trace();
  const std::vector<double> wire = WirePerSecond(settled, NowMs());
  std::string seconds;
  for (double w : wire) seconds += std::to_string(int(w / 1000)) + "k ";
  const double sent = WireRate(settled, NowMs());
  EXPECT_LT(sent, 550000.0) << "A's rate on the link; its seconds: " << seconds << Trace();
  EXPECT_GT(sent, 250000.0) << "the link is left unused";
  EXPECT_TRUE(seen.Noted(narrowed, NowMs(), 2)) << "no notification 22 with direction 2";

  const int64_t cleared = NowMs();
  relay.SetRate(0, 0);
  Sample(30000);
  const tsArsVideoSize grown = CheckSizes(cleared, NowMs());
  // The search's climb under the link may grow the pictures before it
  // clears; from the smallest they grow, and the clear shrinks none.
  EXPECT_GT(grown.Area(), least) << "the pictures did not grow back" << Trace();
  EXPECT_GE(grown.Area(), small.Area()) << "the pictures shrank after the link cleared" << Trace();
  double encoder = 0;
  for (const tSample& s : samples)
    if (s.ms >= NowMs() - 3000) encoder = std::max(encoder, double(s.rate));
  EXPECT_GT(encoder, 650000.0) << Trace();
  EXPECT_TRUE(seen.Noted(cleared, NowMs(), 1)) << "no notification 22 with direction 1";
  EXPECT_GT(seen.Pictures(NowMs() - 3000, NowMs()).size(), 10u) << "the pictures stopped";
}

}  // namespace
