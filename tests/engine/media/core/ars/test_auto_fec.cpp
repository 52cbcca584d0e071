/*
 * Checks how packet loss turns into a choice of data and parity counts. Some tests drive
 * tLossPatternEstimator directly through Append and Propose, the others go through tAutoFec with
 * timed OnPacket and OnTick calls. The flag has opposite senses: true means received for Append
 * but lost for OnPacket. Random patterns use fixed seeds, so a run repeats.
 */
#include <gtest/gtest.h>

#include <random>

#include "engine/media/core/ars/auto_fec.h"

namespace {

TEST(AutoFec, NewEstimatorHistograms) {
  tLossPatternEstimator e(400, 0.0025f, 0.45f);
  EXPECT_EQ(e.GetSize(), 428u);
  EXPECT_EQ(e.GetFilled(), 428u);
  for (uint32_t i = 0; i < 8; ++i) {
    // This is 409 for i = 0 and 402 for i = 7, the number of places a run of 20 + i packets fits
    // in 428. All of them are in bucket 0: a new history counts as free of loss.
    EXPECT_EQ(e.GetHistogram(i, 0), 428u - 19 - i);
    EXPECT_EQ(e.GetWindowCount(i), 428u - 19 - i);
  }
  // The counts stay constant once the history is full.
  for (int k = 0; k < 1000; ++k) e.Append(k % 3 != 0);
  for (uint32_t i = 0; i < 8; ++i) EXPECT_EQ(e.GetWindowCount(i), 428u - 19 - i) << i;
}

TEST(AutoFec, NoLossChoosesNoFecAfterOneSecond) {
  tAutoFec fec;
  EXPECT_FALSE(fec.OnPacket(0, true));  // a first lost packet records nothing
  EXPECT_EQ(fec.GetPacketCount(), 0u);
  EXPECT_FALSE(fec.OnTick(1000));
  for (uint32_t t = 1000; t < 2000; t += 20) EXPECT_TRUE(fec.OnPacket(t, false));
  EXPECT_FALSE(fec.OnTick(1999));
  EXPECT_FALSE(fec.OnTick(2000));
  EXPECT_EQ(fec.GetMode(), 0u);
  EXPECT_EQ(fec.GetDataCount(), 0u);
  EXPECT_EQ(fec.GetParityCount(), 0u);
  // No packets at all: heavy mode, still no FEC.
  EXPECT_FALSE(fec.OnTick(3000));
  EXPECT_EQ(fec.GetMode(), 2u);
}

// Runs a loss pattern for a while and answers the choice.
struct tChoice {
  uint32_t n, k, mode;
};
tChoice RunPattern(bool burst, double rate, uint32_t seconds) {
  tAutoFec fec;
  std::mt19937 random(11);
  uint32_t tc = 1000;
  fec.OnPacket(tc, false);
  fec.OnTick(tc);
  uint32_t burstLeft = 0;
  for (uint32_t i = 0; i < seconds * 50; ++i) {
    tc += 20;
    bool lost;
    if (burst) {
      // At rate 0.05 a burst starts with chance 0.0125 at a packet outside one, then 4 in a row
      // are lost. That averages 79 kept per 4 lost, about 4.8 %, so both patterns lose a similar
      // share and differ in grouping.
      if (burstLeft == 0 && std::uniform_real_distribution<double>(0, 1)(random) < rate / 4) burstLeft = 4;
      lost = burstLeft > 0;
      if (burstLeft) --burstLeft;
    } else {
      lost = std::uniform_real_distribution<double>(0, 1)(random) < rate;
    }
    fec.OnPacket(tc, lost);
    fec.OnTick(tc);
  }
  return {fec.GetDataCount(), fec.GetParityCount(), fec.GetMode()};
}

TEST(AutoFec, RandomAndBurstLossPatterns) {
  const tChoice random = RunPattern(false, 0.05, 60);
  EXPECT_EQ(random.mode, 1u);
  ASSERT_GT(random.n, 0u);
  ASSERT_GT(random.k, 0u);
  EXPECT_LE(random.n, 5u);  // never above the maximum data count
  EXPECT_LE(double(random.k) / (random.n + random.k), 0.45);
  const tChoice burst = RunPattern(true, 0.05, 60);
  EXPECT_EQ(burst.mode, 1u);
  ASSERT_GT(burst.n, 0u);
  // Bursts of four need more parity per group than spread losses.
  EXPECT_GT(double(burst.k) / burst.n, double(random.k) / random.n);
  const tChoice heavy = RunPattern(false, 0.6, 20);
  EXPECT_EQ(heavy.mode, 2u);
  EXPECT_EQ(heavy.n + heavy.k, 0u);
}

TEST(AutoFec, QuotaLimitsAndImmediateProposal) {
  tAutoFec fec;
  // 0.5 is above both caps, so each estimator stays at its own; 0.2 is below both and is taken
  // unchanged.
  fec.SetMaxParityRatio(0.5f);
  EXPECT_FLOAT_EQ(fec.GetLong().GetMaxParityRatio(), 0.376f);
  EXPECT_FLOAT_EQ(fec.GetShort().GetMaxParityRatio(), 0.45f);
  fec.SetMaxParityRatio(0.2f);
  EXPECT_FLOAT_EQ(fec.GetLong().GetMaxParityRatio(), 0.2f);
  EXPECT_FLOAT_EQ(fec.GetShort().GetMaxParityRatio(), 0.2f);
  // A full history with losses yields a proposal at once after a change.
  tLossPatternEstimator e(400, 0.0025f, 0.45f);
  for (int k = 0; k < 500; ++k) {
    e.Append(false);
    for (int j = 0; j < 9; ++j) e.Append(true);
  }
  e.Propose();
  const uint32_t n = e.GetDataCount(), k = e.GetParityCount();
  EXPECT_GT(k, 0u);
  // Propose is not called again: the setter alone must bring the counts under the new limit.
  e.SetMaxDataCount(3);
  EXPECT_LE(e.GetDataCount(), 3u);
  EXPECT_GT(e.GetDataCount(), 0u);
  e.SetMaxDataCount(5);
  EXPECT_EQ(e.GetDataCount(), n);
  EXPECT_EQ(e.GetParityCount(), k);
}

TEST(AutoFec, ProposalChangesAtMostOncePer20Received) {
  tLossPatternEstimator e(400, 0.0025f, 0.45f);
  // sinceChange starts above 20 so that the first proposal may come at any point.
  uint32_t changes = 0, received = 0, lastN = 0, lastK = 0, sinceChange = 100;
  std::mt19937 random(3);
  for (int i = 0; i < 5000; ++i) {
    const bool ok = std::uniform_real_distribution<double>(0, 1)(random) > (i < 2500 ? 0.02 : 0.15);
    e.Append(ok);
    // Lost packets do not count towards the 20.
    if (ok) ++received, ++sinceChange;
    e.Propose();
    if (e.GetDataCount() != lastN || e.GetParityCount() != lastK) {
      EXPECT_GE(sinceChange, 20u);
      sinceChange = 0;
      ++changes;
      lastN = e.GetDataCount();
      lastK = e.GetParityCount();
    }
  }
  // Without a change the spacing check in the loop would never have run.
  EXPECT_GT(changes, 0u);
  (void)received;
}

}  // namespace
