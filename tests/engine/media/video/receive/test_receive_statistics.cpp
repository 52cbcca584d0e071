/*
 * Feeds made-up arrivals to the receive statistics and checks the record that comes out: loss from
 * sequence numbers, rates over sliding windows, jitter and running totals. Feed advances the clock
 * before adding each packet, because a packet counts towards the rates only once a window covers
 * its time. The loss table builds its arrivals with Stretch and Join, while the rate test drives
 * its packets directly.
 */
#include <gtest/gtest.h>

#include <vector>

#include "engine/media/video/receive/receive_statistics.h"
#include "tests/engine/media/rtp/fec_test_util.h"

namespace {

struct tArrival {
  uint16_t sn;
  uint32_t at;  // ms
};

// Media packets of 100 payload bytes, 33 ms of media time per SN.
tReceiveStatisticsRecord Feed(tReceiveStatistics& s, const std::vector<tArrival>& arrivals) {
  for (const tArrival& a : arrivals) {
    // 2970 ticks are 33 ms at 90 kHz, matching the arrival spacing in Stretch.
    fectest::OwnedPacket p = fectest::Media(a.sn, 100, 96, true, 1 + a.sn * 2970u);
    s.Advance(a.at);
    s.AddPacket(a.at, &p.d);
  }
  tReceiveStatisticsRecord r;
  s.GetStatistics(&r);
  return r;
}

// A skipped SN keeps its 33 ms slot, so a loss leaves a gap in time as well. SNs wrap: 40 from
// 65520 end at 23.
std::vector<tArrival> Stretch(uint16_t first, uint32_t count, std::vector<uint16_t> skip = {}) {
  std::vector<tArrival> a;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t sn = static_cast<uint16_t>(first + i);
    bool skipped = false;
    for (uint16_t k : skip) skipped |= k == sn;
    if (!skipped) a.push_back({sn, 1000 + i * 33});
  }
  return a;
}

std::vector<tArrival> Join(std::vector<tArrival> a, const std::vector<tArrival>& b) {
  // Starts b 33 ms after the end of a: 20 packets end at 1627, so b shifts by 660. b must not be
  // empty unless a is.
  const uint32_t shift = a.empty() ? 0 : a.back().at + 33 - b.front().at;
  for (tArrival x : b) a.push_back({x.sn, x.at + shift});
  return a;
}

struct LossCase {
  const char* name;
  std::vector<tArrival> arrivals;
  uint32_t lost;
};

TEST(ReceiveStatistics, LossFromSequenceNumbers) {
  std::vector<tArrival> reordered = Stretch(100, 20);
  // The arrival times move with the SNs: 106 comes at 1198 and then 105 at 1165, so time also
  // steps back.
  std::swap(reordered[5], reordered[6]);
  std::vector<tArrival> duplicated = Stretch(100, 20);
  duplicated.insert(duplicated.begin() + 8, duplicated[8]);
  // The first stretch ends at SN 119, so 420 is a jump of 301. In the last case two losses before
  // the jump and one after it make 3.
  const LossCase cases[] = {
      {"in order", Stretch(100, 50), 0},
      {"one missing", Stretch(100, 50, {120}), 1},
      {"three missing across the wrap", Stretch(65520, 40, {65534, 0, 3}), 3},
      {"late and reordered", reordered, 0},
      {"a duplicate", duplicated, 0},
      {"a jump of 301 skips without loss", Join(Stretch(100, 20), Stretch(420, 20)), 0},
      {"a jump keeps the loss before it", Join(Stretch(100, 20, {105, 106}), Stretch(420, 20, {430})), 3},
  };
  for (const LossCase& c : cases) {
    SCOPED_TRACE(c.name);
    tReceiveStatistics s(40, 50);
    const tReceiveStatisticsRecord r = Feed(s, c.arrivals);
    EXPECT_EQ(r.lost, c.lost);
    // Duplicates count as packets: that case expects 21.
    EXPECT_EQ(r.packets, c.arrivals.size());
    EXPECT_EQ(r.payloadBytes, 100u * c.arrivals.size());
  }
}

// 40 windows of 50 ms: rates over the last 2 s, at 50 packets/s of 112 bytes
// and 25 frames/s (a key frame a second).
TEST(ReceiveStatistics, RatesCoverTheLastTwoSeconds) {
  tReceiveStatistics s(40, 50);
  EXPECT_EQ(s.WindowCount(), 40u);
  // 150 packets, the last at 7980. Every second one ends a frame, which makes 75, and those at t =
  // 20, 1020 and 2020 are key frames.
  for (uint32_t t = 0; t < 3000; t += 20) {
    const uint32_t now = 5000 + t;
    fectest::OwnedPacket p = fectest::Media(static_cast<uint16_t>(t / 20), 100, 96, t % 40 == 20, 1 + t * 90);
    s.Advance(now);
    s.AddPacket(now, &p.d);
    if (t % 40 == 20) s.AddFrame(now, t % 1000 == 20);
  }
  s.Advance(8000);
  tReceiveStatisticsRecord r;
  s.GetStatistics(&r);
  // The tolerances leave room for packets at the window edges: 1500 is 3 packets of the 100
  // expected in two seconds.
  EXPECT_NEAR(r.packetsPer1000s, 50000u, 1500u);
  EXPECT_NEAR(r.framesPer1000s, 25000u, 1000u);
  EXPECT_NEAR(r.payloadBytesPerSecond, 5000u, 150u);
  EXPECT_NEAR(r.bytesPerSecond, 5600u, 170u);
  EXPECT_EQ(r.packets, 150u);
  EXPECT_EQ(r.frames, 75u);
  EXPECT_EQ(r.keyFrames, 3u);

  // Three seconds later nothing is left in the windows; the totals stay.
  s.Advance(11001);
  s.GetStatistics(&r);
  EXPECT_EQ(r.packetsPer1000s, 0u);
  EXPECT_EQ(r.bytesPerSecond, 0u);
  EXPECT_EQ(r.packets, 150u);
}

TEST(ReceiveStatistics, EdgeCases) {
  // Values this small are not taken as given: 3 windows of 5 ms become 4 of 10 ms.
  tReceiveStatistics small(3, 5);
  EXPECT_EQ(small.WindowCount(), 4u);
  EXPECT_EQ(small.WindowLength(), 10u);

  // No window covers a packet before the first Advance: totals only.
  tReceiveStatistics s(40, 50);
  fectest::OwnedPacket p = fectest::Media(1, 100, 96, true, 1000);
  s.AddPacket(500, &p.d);
  s.Advance(500);
  tReceiveStatisticsRecord r;
  s.GetStatistics(&r);
  EXPECT_EQ(r.packets, 1u);
  EXPECT_EQ(r.packetsPer1000s, 0u);

  // The same timestamp and arrival add no jitter sample; 10 ms late does.
  tReceiveStatistics j(40, 50);
  EXPECT_EQ(Feed(j, {{1, 1000}}).jitterMs, 0u);
  // SN 2 with the timestamp of SN 1.
  fectest::OwnedPacket same = fectest::Media(2, 100, 96, true, 1 + 1 * 2970u);
  j.AddPacket(1000, &same.d);
  j.GetStatistics(&r);
  EXPECT_EQ(r.jitterMs, 0u);
  // SN 3 is stamped 5940 ticks, or 66 ms, after SN 1 but arrives 76 ms after it; the record shows
  // the whole 10 ms.
  EXPECT_EQ(Feed(j, {{3, 1000 + 66 + 10}}).jitterMs, 10u);

  // Unlike the passing of time, Reset clears the totals too.
  s.Reset();
  s.GetStatistics(&r);
  EXPECT_EQ(r.packets, 0u);
  EXPECT_EQ(r.lost, 0u);
}

}  // namespace
