#include <gtest/gtest.h>

#include <algorithm>

#include "engine/media/core/ars/ars_search.h"
#include "tests/engine/media/core/ars/ars_link_sim.h"

namespace {

struct tSim {
  explicit tSim(uint32_t start, uint32_t top = 256000, uint32_t seed = 7) : target(start, top), link(&target, seed) {
    link.rateSource = &target.rate;
  }
  tFakeTarget target;
  tLinkSim link;
};

TEST(ArsSearchSim, CleanLinkClimbsToTheTopRate) {
  tSim sim(20000, 128000);
  uint32_t reachedAt = 0;
  for (uint32_t t = 0; t < 30000 && !reachedAt; t += 10) {
    sim.link.Tick();
    if (sim.target.rate >= 128000) reachedAt = t;
  }
  // 108 kbit/s at up to 25 kbit/s a step after the start-up: a few seconds.
  ASSERT_NE(reachedAt, 0u) << "rate " << sim.target.rate;
  EXPECT_LT(reachedAt, 15000u);
  EXPECT_EQ(sim.target.lowers, 0u);
  sim.link.Run(5000);
  EXPECT_EQ(sim.target.rate, 128000u);
}

TEST(ArsSearchSim, BottleneckSettlesBelowItAndRecoversWhenLifted) {
  tSim sim(40000, 256000);
  sim.link.phase.bottleneck = 64000;
  sim.link.Run(10000);
  // Within 10 s the rate is below the bottleneck (with its header overhead)
  // most of the time and the queue stays bounded.
  uint32_t above = 0, samples = 0;
  sim.link.maxQueueMs = 0;
  for (int i = 0; i < 1000; ++i) {
    sim.link.Tick();
    ++samples;
    if (sim.target.rate > 64000) ++above;
  }
  EXPECT_LT(above * 4, samples) << "rate " << sim.target.rate;
  EXPECT_LE(sim.link.maxQueueMs, 300u);
  EXPECT_GT(sim.target.lowers, 0u);
  // The limit lifts: the rate climbs back.
  sim.link.phase.bottleneck = 0;
  uint32_t back = 0;
  for (uint32_t t = 0; t < 30000 && !back; t += 10) {
    sim.link.Tick();
    if (sim.target.rate >= 150000) back = t;
  }
  EXPECT_NE(back, 0u) << "rate " << sim.target.rate;
}

TEST(ArsSearchSim, LossBurstLowersAtOnce) {
  tSim sim(100000, 256000);
  sim.link.Run(8000);
  const uint32_t before = sim.target.rate;
  ASSERT_GT(before, 100000u);
  // Heavy loss for two seconds.
  sim.link.phase.randomLoss = 0.5;
  uint32_t lowered = 0;
  for (uint32_t t = 0; t < 2000 && !lowered; t += 10) {
    sim.link.Tick();
    if (sim.target.rate < before) lowered = t;
  }
  EXPECT_NE(lowered, 0u);
  EXPECT_LT(lowered, 1600u);
  sim.link.Run(2000);
  EXPECT_LT(sim.target.rate, before);
  sim.link.phase.randomLoss = 0;
  const uint32_t low = sim.target.rate;
  sim.link.Run(20000);
  EXPECT_GT(sim.target.rate, low);
}

// Once the long-term trend is known (60 s), a delay that keeps growing is a
// rate-trend drop: the search verifies, then lowers step by step and never
// raises while it lasts.
TEST(ArsSearchSim, PersistentDelayTrendLowers) {
  tSim sim(40000, 2000000);
  sim.link.Run(70000);
  const uint32_t start = sim.target.rate;
  ASSERT_EQ(start, 2000000u);
  sim.link.phase.delayGrowth = 100;  // the receiver sees 10 % less rate
  bool verified = false;
  uint32_t highest = 0;
  for (int i = 0; i < 1000; ++i) {
    sim.link.Tick();
    highest = std::max(highest, sim.target.rate);
    if (sim.link.search.GetState() == ARS_STATE_VERIFY) verified = true;
    const tsArsInterval* last = sim.link.search.GetLast();
    if (i > 300 && last) EXPECT_LE(last->decision.dir, 0) << i;
  }
  EXPECT_TRUE(verified);
  EXPECT_LE(highest, start);
  EXPECT_LT(sim.target.rate, start * 3 / 4);
  EXPECT_TRUE(sim.link.search.GetLast()->stat.longWin.trouble & ARS_TROUBLE_R);
}

// The camera fills less than the search decides, so the bound search at the
// narrowing finds nothing; the decided rate from before the trouble must not
// come back while the link stays narrow, and the sent rate climbs back to
// what the camera fills once it clears.
TEST(ArsSearchSim, NarrowedLinkKeepsBelowTheRateBeforeIt) {
  for (uint32_t camera : {600000u, 700000u}) {
    SCOPED_TRACE(camera);
    tSim sim(1000000, 4000000);
    uint32_t sent = camera;
    sim.link.rateSource = &sent;
    auto run = [&](uint32_t ms, uint32_t* highest) {
      for (uint32_t t = 0; t < ms; t += 10) {
        sent = std::min(sim.target.rate, camera);
        sim.link.Tick();
        if (highest) *highest = std::max(*highest, sent);
      }
    };
    run(70000, nullptr);
    ASSERT_GT(sim.target.rate, camera * 3 / 2);
    sim.link.phase.bottleneck = 500000;
    run(8000, nullptr);
    // The old rate came back about 11 s after the narrowing.
    uint32_t highest = 0;
    run(12000, &highest);
    EXPECT_LT(highest, camera * 95 / 100);
    EXPECT_GT(sim.link.search.GetWeight(), 0u);
    run(10000, nullptr);
    sim.link.phase.bottleneck = 0;
    uint32_t back = 0;
    for (uint32_t t = 0; t < 30000 && !back; t += 10) {
      run(10, nullptr);
      if (sent >= camera) back = t;
    }
    EXPECT_NE(back, 0u);
    EXPECT_LT(back, 20000u);
  }
}

TEST(ArsSearch, StepTimingRules) {
  tFakeTarget target(50000, 256000);
  tArsSearch search(&target, nullptr);
  EXPECT_EQ(search.Step(1000), 1);  // first step: start-up from the group's state
  EXPECT_EQ(search.GetState(), uint32_t(ARS_STATE_STARTUP));
  EXPECT_EQ(search.GetHistorySize(), 1u);
  EXPECT_EQ(search.Step(1000), 0);  // the same tc
  EXPECT_EQ(search.Step(1100), 0);  // less than 200 ms: only the clock
  EXPECT_EQ(search.Step(1300), 1);  // no data: no record
  EXPECT_EQ(search.GetHistorySize(), 1u);
  EXPECT_EQ(search.Step(1300 + 10001), 0);  // a long gap resets
  EXPECT_EQ(search.GetState(), uint32_t(ARS_STATE_IDLE));
  EXPECT_EQ(search.Step(20000), 1);
  EXPECT_EQ(search.GetState(), uint32_t(ARS_STATE_STARTUP));
  EXPECT_FALSE(search.SetMaxOverdraftFactor(0.99));
  EXPECT_TRUE(search.SetMaxOverdraftFactor(1.5));
  EXPECT_DOUBLE_EQ(search.GetMaxOverdraftFactor(), 1.5);
}

TEST(ArsSearch, ZoneAndLowerRules) {
  struct {
    uint32_t bound, zone;
  } zones[] = {{100000, 200000}, {400000, 200000}, {800000, 300000}, {2000000, 600000}, {5000000, 600000}};
  for (auto& z : zones) EXPECT_EQ(tArsSearch::ZoneOf(z.bound), z.zone) << z.bound;
  struct {
    uint32_t base;
    bool fast, severe, trouble;
    uint32_t rate;
  } lowers[] = {
      {1000000, true, true, false, 800000},    // base/5
      {1000000, true, false, true, 900000},    // base/10
      {1000000, true, false, false, 950000},   // base/20
      {1000000, false, true, false, 980000},   // base/50
      {1000000, false, false, false, 995000},  // base/200
      {100000000, false, false, false, 99900000},  // step at most 100000
      {20000, true, true, false, 16000},       // 4000 step
      {3000, true, false, false, 10000},       // never below 10000
      {12000, false, false, false, 11500},     // step at least 500
  };
  for (auto& l : lowers)
    EXPECT_EQ(tArsSearch::LowerRate(l.base, l.fast, l.severe, l.trouble), l.rate) << l.base << " " << l.fast;
}

}  // namespace
