#include <gtest/gtest.h>

#include <algorithm>

#include "engine/media/core/ars/ars_statistics.h"

namespace {

tsArsRecord Sent(uint32_t time, uint16_t size = 100) {
  tsArsRecord r;
  r.sendTime = time;
  r.pid.time = time;
  r.pid.size = size;
  r.pid.flags = ARS_FLAG_MAIN;
  r.sendCount = 1;
  return r;
}

tsArsRecord Reported(uint32_t time, uint32_t recv, int32_t response, uint16_t size = 100) {
  tsArsRecord r = Sent(time, size);
  r.reported = true;
  r.recvTime = recv;
  r.response = response;
  r.rtt = response;
  r.pass = 1;
  return r;
}

TEST(ArsStatistics, FirstPacketOnlyPlacesTheFirstBucket) {
  struct {
    uint32_t time, start;
  } cases[] = {{1234, 1300}, {1300, 1400}, {99, 100}};
  for (auto& c : cases) {
    tArsStatistics s;
    EXPECT_FALSE(s.AddSent(c.time, Sent(c.time)));
    EXPECT_EQ(s.GetFirstBucketStart(), c.start);
    EXPECT_TRUE(s.AddSent(c.start + 250, Sent(c.start + 250)));
    EXPECT_EQ(s.GetBucketCount(), 3u);
    s.Reset();
    EXPECT_EQ(s.GetBucketCount(), 0u);
  }
}

// Sends 50 packets a second with the given response spread, asking for the
// interval every 200 ms as the search does; lossEvery n loses every n-th,
// which is lostSize bytes long (the others 100).
struct tSeen {
  double minLossFactor = 1.0;
  uint32_t shortTrouble = 0, longTrouble = 0, t = 0;
};
tsArsStat Feed(tArsStatistics& s, uint32_t from, uint32_t ms, uint32_t spread, bool report,
               uint32_t lossEvery = 0, tSeen* seen = nullptr, uint16_t lostSize = 100) {
  uint32_t k = 0;
  tsArsStat last, st;
  for (uint32_t t = from; t < from + ms; t += 20, ++k) {
    const bool lose = lossEvery && k % lossEvery == 0;
    s.AddSent(t, Sent(t, lose ? lostSize : 100));
    const uint32_t response = 100 + (k % 2 ? spread : 0);
    if (report) {
      if (lose) {
        tsArsRecord lost = Sent(t, lostSize);
        lost.pid.flags |= ARS_FLAG_LOST;
        lost.pass = 1;
        s.AddReport(t + response, lost);
      } else {
        s.AddReport(t + response, Reported(t, t + response / 2, int32_t(response)));
      }
    }
    s.Advance(t);
    if ((t - from) % 200 == 0 && s.GetInterval(t, st, true)) {
      last = st;
      if (seen) {
        seen->minLossFactor = std::min(seen->minLossFactor, st.longWin.lossFactor);
        seen->shortTrouble |= st.shortWin.trouble;
        seen->longTrouble |= st.longWin.trouble;
        seen->t |= st.t;
      }
    }
  }
  return last;
}

TEST(ArsStatistics, WindowLengthsFollowTheResponseSpread) {
  tArsStatistics s;
  tsArsStat st;
  EXPECT_FALSE(s.GetInterval(1000, st, false));  // nothing closed yet
  for (uint32_t t = 1000; t < 4000; t += 20) {
    s.AddSent(t, Sent(t));
    s.AddReport(t + 100, Reported(t, t + 50, 100));
    s.Advance(t + 100);
  }
  ASSERT_TRUE(s.GetInterval(4100, st, true));
  EXPECT_EQ(s.GetShortLength(), 500u);
  EXPECT_EQ(s.GetLongLength(), 2000u);
  EXPECT_EQ(st.shortWin.sTime, 500u);
  EXPECT_EQ(st.longWin.sTime, 2000u);
  EXPECT_FALSE(s.GetInterval(4100, st, true));  // no new bucket
  // Response times 100 and 400 alternating: a deviation of 150 ms.
  tArsStatistics w;
  st = Feed(w, 1000, 8000, 300, true);
  EXPECT_EQ(w.GetShortLength(), 800u);
  EXPECT_EQ(w.GetLongLength(), 2600u);
  EXPECT_EQ(st.longWin.sTime, 2600u);
  EXPECT_EQ(st.shortWin.sTime, 800u);
}

TEST(ArsStatistics, WithoutReportsEveryPacketIsUnconfirmedAndUTroubleShows) {
  tArsStatistics s;
  uint32_t t = 1000;
  for (; t < 6000; t += 20) {
    s.AddSent(t, Sent(t));
    s.Advance(t);
  }
  // The tracker resolves them as unknown.
  for (uint32_t u = 1020; u < 6000; u += 20) {
    tsArsRecord r = Sent(u);
    r.pass = 1;
    s.AddReport(u + 100, r);
  }
  s.Advance(6500);
  tsArsStat st;
  ASSERT_TRUE(s.GetInterval(6500, st, true));
  EXPECT_EQ(st.longWin.confP, 0u);
  EXPECT_GT(st.longWin.unconfP, 0u);
  EXPECT_TRUE(st.shortWin.trouble & ARS_TROUBLE_U);
  EXPECT_TRUE(st.longWin.trouble & ARS_TROUBLE_U);
  EXPECT_DOUBLE_EQ(st.longWin.lossFactor, 1.0);
}

TEST(ArsStatistics, LossFactorRatesAndLossTrouble) {
  tArsStatistics s;
  tsArsStat st = Feed(s, 1000, 8000, 0, true);
  EXPECT_DOUBLE_EQ(st.longWin.lossFactor, 1.0);
  EXPECT_NEAR(st.longWin.sr, 50 * 100 * 8, 2000);  // 40 kbit/s
  EXPECT_NEAR(st.longWin.rTrend, 1.0, 0.05);
  EXPECT_NEAR(st.longWin.rr, st.longWin.sr, 2000);
  EXPECT_EQ(st.longWin.trouble, 0u);
  EXPECT_EQ(st.t, 0u);
  // Every packet lost from now on: loss above the long-term level.
  tSeen seen;
  Feed(s, 9000, 2000, 0, true, 1, &seen);
  EXPECT_LT(seen.minLossFactor, 0.7);
  EXPECT_TRUE(seen.longTrouble & ARS_TROUBLE_L);
  EXPECT_TRUE(seen.shortTrouble & ARS_TROUBLE_L);
  EXPECT_EQ(seen.t, 2u);  // the losses are recent
}

// The long-term loss mean lifts the LossFactor only once the static values
// are known (60 s after the first request): before, steady loss through a
// narrow link reads as loss and raises L trouble.
TEST(ArsStatistics, StaticLossEntersTheLossFactorOnlyOnceKnown) {
  struct {
    uint32_t lossEvery;
    uint16_t lostSize;
    double lift;         // s + sqrt(0.005 s) with s the packet loss ratio
    bool troubleBefore;  // long-window L trouble before known
  } cases[] = {
      {4, 300, 0.25 + 0.0354, true},   // 300 of 600 bytes lost: 0.5 before, about 0.785 after
      {5, 100, 0.20 + 0.0316, false},  // 20 % loss: 0.8 before, 1.0 (at most) after
  };
  for (auto& c : cases) {
    SCOPED_TRACE(c.lossEvery);
    tArsStatistics s;
    tsArsStat st = Feed(s, 1000, 50000, 0, true, c.lossEvery, nullptr, c.lostSize);
    const tsArsWindow* l = &st.longWin;
    ASSERT_GT(l->lossP, 0u);
    double bytes = double(l->confB) / (double(l->confB) + l->lossB);
    EXPECT_DOUBLE_EQ(l->lossFactor, bytes);
    EXPECT_NEAR(st.shortWin.lossFactor,
                double(st.shortWin.confB) / (double(st.shortWin.confB) + st.shortWin.lossB), 1e-12);
    EXPECT_EQ(bool(l->trouble & ARS_TROUBLE_L), c.troubleBefore);
    // The same link past 60 s.
    st = Feed(s, 51000, 11000, 0, true, c.lossEvery, nullptr, c.lostSize);
    ASSERT_GT(l->lossP, 0u);
    bytes = double(l->confB) / (double(l->confB) + l->lossB);
    EXPECT_NEAR(l->lossFactor, std::min(1.0, bytes + c.lift), 0.02);
    EXPECT_GE(l->lossFactor, std::min(1.0, bytes + 0.2));
    EXPECT_FALSE(l->trouble & ARS_TROUBLE_L);
  }
}

TEST(ArsStatistics, LateReportsAreMissedAndMomentsHalve) {
  tArsStatistics s;
  Feed(s, 1000, 3000, 0, false);
  s.Advance(8000);
  const uint32_t missed = s.GetMissed();
  s.AddReport(8000, Reported(1100, 1150, 100));  // its bucket closed long ago
  EXPECT_EQ(s.GetMissed(), missed + 1);
  tArsStatistics m;
  uint32_t t = 1000;
  m.AddSent(t, Sent(t));
  for (int i = 0; i < 201; ++i, t += 20) {
    m.AddSent(t + 200, Sent(t + 200));
    m.AddReport(t + 300, Reported(t + 200, t + 250, 100));
  }
  EXPECT_EQ(m.GetResponseCount(), 201u);
  m.Advance(t + 300);
  EXPECT_EQ(m.GetResponseCount(), 100u);
}

}  // namespace
