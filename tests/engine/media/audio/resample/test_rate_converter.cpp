// Rate converter over rate indices: when a resampler exists, when history is
// reset, and how one converter takes over another's set-up.

#include <gtest/gtest.h>

#include <vector>

#include "engine/media/audio/resample/rate_converter.h"
#include "engine/media/audio/resample/sample_rate_converter.h"
#include "tests/engine/media/audio/signal_analysis.h"

using namespace audio_test;

namespace {

TEST(RateConverter, EqualIndicesCopyAndDifferentOnesResample) {
  struct Case {
    uint32_t in, out;
    bool resamples;
    float ratio;
    // ratio counts input samples per output sample, so 480 inputs at 3.0 make 160 outputs and 80
    // inputs at 1/6 make 480. The ranges leave a sample of play for 9 to 4 and 8 to 9, while plain
    // copies and the sixfold case must be exact.
    uint32_t inputs, expectLo, expectHi;
  };
  const Case cases[] = {
      {9, 9, false, 1.0f, 480, 480, 480},
      {0, 0, false, 1.0f, 16, 16, 16},
      {9, 4, true, 3.0f, 480, 159, 160},
      {2, 9, true, 1.0f / 6, 80, 480, 480},
      {8, 9, true, 441.0f / 480, 441, 479, 481},
  };
  for (const Case& tc : cases) {
    tRateConverter rc;
    ASSERT_TRUE(rc.SetRates(tc.in, tc.out));
    EXPECT_EQ(rc.Resampler() != nullptr, tc.resamples) << tc.in << "->" << tc.out;
    EXPECT_FLOAT_EQ(rc.Ratio(), tc.ratio);
    // Sixfold growth is the largest in the table: 80 inputs then fill 480 of 488 places. The
    // tone's nominal rate does not matter, since just counts and copied bytes are checked.
    std::vector<int16_t> x = SineInt16(440, 8000, tc.inputs, 1000), y(tc.inputs * 6 + 8);
    uint32_t got = rc.Process(x.data(), y.data(), tc.inputs);
    EXPECT_GE(got, tc.expectLo);
    EXPECT_LE(got, tc.expectHi);
    if (!tc.resamples) EXPECT_EQ(0, memcmp(x.data(), y.data(), tc.inputs * 2));
  }
}

// Reset leaves the filter history alone while the converter is fresh. Process ends that state but
// ProcessFloat does not, so the float block run first survives the first Reset and alters the
// 16-bit output after it.
TEST(RateConverter, SameRatesTwiceKeepTheResamplerAndResetOnlyAfterUse) {
  tRateConverter rc;
  ASSERT_TRUE(rc.SetRates(9, 4));
  const tSampleRateConverter* first = rc.Resampler();
  ASSERT_TRUE(rc.SetRates(9, 4));
  EXPECT_EQ(rc.Resampler(), first);
  EXPECT_TRUE(rc.IsFresh());

  std::vector<int16_t> x = SineInt16(1000, 48000, 480, 20000), y(200), z(200);
  std::vector<float> xf(480), yf(200);
  for (int i = 0; i < 480; ++i) xf[i] = x[i] / 32767.0f;
  rc.ProcessFloat(xf.data(), yf.data(), 480);
  EXPECT_TRUE(rc.IsFresh());  // float use leaves it fresh
  rc.Reset();                 // fresh: history is kept
  uint32_t n1 = rc.Process(x.data(), y.data(), 480);
  EXPECT_FALSE(rc.IsFresh());

  // After the reset the same input gives what a new converter gives.
  rc.Reset();
  EXPECT_TRUE(rc.IsFresh());
  uint32_t n2 = rc.Process(x.data(), z.data(), 480);
  // A reference that has seen no samples: z can match it only if the second Reset removed the
  // float history as well as the 16-bit one.
  tRateConverter fresh;
  fresh.SetRates(9, 4);
  std::vector<int16_t> w(200);
  uint32_t n3 = fresh.Process(x.data(), w.data(), 480);
  ASSERT_EQ(n2, n3);
  EXPECT_EQ(0, memcmp(z.data(), w.data(), n2 * 2));
  // The first run was not from silence: the float block was still in the lines.
  ASSERT_EQ(n1, n3);
  EXPECT_NE(0, memcmp(y.data(), w.data(), n1 * 2));
}

TEST(RateConverter, CopyFromTakesRatesAndHistoryOrFallsBackToCopying) {
  tRateConverter a, b;
  a.SetRates(4, 9);
  std::vector<int16_t> x = SineInt16(500, 16000, 320, 9000), ya(1000), yb(1000);
  a.Process(x.data(), ya.data(), 160);
  // b has processed nothing itself, so its next block can equal a's only if the filter history
  // came over along with the rates.
  b.CopyFrom(&a);
  EXPECT_EQ(b.InRate(), 4u);
  EXPECT_EQ(b.OutRate(), 9u);
  EXPECT_FALSE(b.IsFresh());
  uint32_t na = a.Process(x.data() + 160, ya.data(), 160);
  uint32_t nb = b.Process(x.data() + 160, yb.data(), 160);
  ASSERT_EQ(na, nb);
  EXPECT_EQ(0, memcmp(ya.data(), yb.data(), na * 2));

  // Without a SetRates call this one has no resampler, and copying from it must make b drop its
  // own.
  tRateConverter plain;
  b.CopyFrom(&plain);
  EXPECT_EQ(b.Resampler(), nullptr);
  EXPECT_EQ(b.InRate(), 0u);
  EXPECT_TRUE(b.IsFresh());
  EXPECT_FLOAT_EQ(b.Ratio(), 1.0f);
  b.CopyFrom(nullptr);
  EXPECT_EQ(b.Resampler(), nullptr);
}

}  // namespace
