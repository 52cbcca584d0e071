// Linear-prediction pieces and the splice shifter of the voice changer:
// conversions that must round-trip, filters that must pass or guard, and
// shifts whose lengths and pitches must come out as asked.

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>

#include <vector>

#include "engine/media/audio/voice_processing/changer/lpc_engines.h"
#include "engine/media/audio/voice_processing/changer/lpc_toolkit.h"
#include "engine/media/audio/voice_processing/changer/splice_shifter.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/engine/media/audio/voice_processing/speech/voice_signals.h"

namespace {

using namespace voice_test;

TEST(LpcToolkitTest, BlockLengthsWindowAndSetOfSample) {
  const int32_t table[][2] = {{8000, 240},  {10000, 260}, {11025, 270}, {12000, 280}, {16000, 440},
                              {22050, 580}, {32000, 955}, {44100, 1080}, {24000, 716}};
  for (const auto& row : table) EXPECT_EQ(VoiceChanger_BlockLength(row[0]), row[1]) << row[0];

  std::vector<float> w(440);
  Window_Analysis(w.data(), 440);
  EXPECT_FLOAT_EQ(w[0], 0.0f);
  EXPECT_FLOAT_EQ(w[65], 1.0f);  // d = 66
  EXPECT_FLOAT_EQ(w[220], 1.0f);
  EXPECT_NEAR(w[439], 0.08f, 1e-6);

  const double h = 110;
  for (int n : {0, 109, 110, 219, 220, 329, 330, 439}) EXPECT_EQ(Lpc_SetOfSample(n, 440, h, false), n / 110) << n;
  for (int n : {0, 219, 329}) EXPECT_EQ(Lpc_SetOfSample(n, 440, h, true), 0) << n;
  for (int n : {330, 439}) EXPECT_EQ(Lpc_SetOfSample(n, 440, h, true), 1) << n;
}

TEST(LpcToolkitTest, SilenceGivesAPassingFilter) {
  std::vector<float> zero(440, 0.0f);
  float a[11];
  Lpc_Analyze(zero.data(), 440, 10, a);
  EXPECT_EQ(a[0], 1.0f);
  for (int i = 1; i <= 10; ++i) EXPECT_EQ(a[i], 0.0f);
  float* sets[4] = {a, a, a, a};
  std::vector<int16_t> x = ToInt16(Noise(440, teNoise::White, 3000, 1)), e(440), y(440);
  int16_t ih[10] = {}, sh[10] = {};
  Lpc_InverseFilter(sets, 10, ih, x.data(), e.data(), 440, 110, false);
  Lpc_Synthesize(sets, 10, sh, e.data(), y.data(), 440, 110, false);
  EXPECT_EQ(e, x);
  EXPECT_EQ(y, x);
}

TEST(LpcToolkitTest, LineSpectralFrequenciesRoundTrip) {
  // Stable sets from speech-like frames, single and double precision.
  for (uint32_t seed = 1; seed <= 6; ++seed) {
    std::vector<double> talk = Talker(4000, 16000, 100 + 20 * seed, 3000, seed);
    std::vector<float> frame(440);
    for (int i = 0; i < 440; ++i) frame[i] = float(talk[2000 + i]);
    float a[11], lsf[10], back[11], again[10];
    Lpc_Analyze(frame.data(), 440, 10, a);
    Lpc_ToLsf(a, 10, lsf);
    for (int i = 1; i < 10; ++i) EXPECT_GT(lsf[i], lsf[i - 1]) << seed;
    Lsf_ToLpc(lsf, 10, back);
    Lpc_ToLsf(back, 10, again);
    for (int i = 0; i < 10; ++i) EXPECT_NEAR(again[i], lsf[i], 2 * 3.1416 * 0.00079375 * 1.01) << seed << " " << i;
    // The polynomial from the frequencies is the polynomial analysed.
    for (int i = 1; i <= 10; ++i) EXPECT_NEAR(back[i], a[i], 0.15) << seed << " " << i;
  }
  // A first frequency of 0 spreads the set evenly from 0.022 to the last.
  float lsf[10] = {0, 0.5f, 0.9f, 1.2f, 1.5f, 1.9f, 2.2f, 2.5f, 2.8f, 3.0f}, a[11], out[10];
  Lsf_ToLpc(lsf, 10, a);
  Lpc_ToLsf(a, 10, out);
  const double lo = 0.022, hi = 3.0 / (2 * 3.14159265358979);
  for (int i = 0; i < 10; ++i) EXPECT_NEAR(out[i] / (2 * 3.14159265358979), lo + i * (hi - lo) / 9, 0.0008) << i;
}

TEST(LpcToolkitTest, SynthesisGuardLowersTheCoefficientsUntilInRange) {
  // a[1] = -1.0: one sample of 20000 after 10000 gives 30000 before the guard.
  double set[17] = {1, -1.0};
  double* sets[4] = {set, set, set, set};
  int16_t history[16] = {10000};
  int16_t u[1] = {20000}, y[1];
  Lpc_Synthesize(sets, 16, history, u, y, 1, 0.25, false);
  // 30000, 29500, 28550, 27267, 25814: the fifth retry (g = 0.75) fits.
  EXPECT_EQ(y[0], int16_t(trunc(20000 + 10000 * 0.95 * 0.90 * 0.85 * 0.80 * 0.75)));
  EXPECT_NEAR(set[1], -0.95 * 0.90 * 0.85 * 0.80 * 0.75, 1e-12);  // stays scaled
  // An excitation beyond the range alone is limited.
  int16_t big[1] = {30000}, out[1];
  double zero[17] = {1};
  double* zs[4] = {zero, zero, zero, zero};
  int16_t h2[16] = {};
  Lpc_Synthesize(zs, 16, h2, big, out, 1, 0.25, false);
  EXPECT_EQ(out[0], 24999);
}

TEST(LpcToolkitTest, FoldingAtTheTopFactor) {
  EXPECT_EQ(tLpcFolder::Fold(1, 15000), 1);
  EXPECT_EQ(tLpcFolder::Fold(2, 15000), 2);
  EXPECT_EQ(tLpcFolder::Fold(3, 15000), -1);
  for (int e = -32767; e <= 32767; e += 7) {
    const int16_t f = tLpcFolder::Fold(int16_t(e), 15000);
    ASSERT_GE(f, -2);
    ASSERT_LE(f, 2);
    ASSERT_EQ(tLpcFolder::Fold(int16_t(e), 1.0), e);
  }
}

// Mean frequency of a tone from its rising zero crossings, interpolated.
double CrossingFrequency(const std::vector<int16_t>& x, size_t from, size_t n, double rate) {
  double first = -1, last = -1;
  int count = 0;
  for (size_t i = from + 1; i < from + n; ++i) {
    if (x[i - 1] < 0 && x[i] >= 0) {
      const double at = double(i - 1) + double(-x[i - 1]) / double(x[i] - x[i - 1]);
      if (first < 0) first = at;
      else ++count;
      last = at;
    }
  }
  return count > 0 ? rate * count / (last - first) : 0;
}

TEST(SpliceShifterTest, LengthsPassesAndPitchOfEachRatio) {
  const int32_t n = 440;
  {
    tSpliceShifter s;
    s.Reset();
    s.Configure(n, n);
    std::vector<int16_t> x = ToInt16(Noise(n, teNoise::White, 5000, 2)), y(n);
    s.Process(x.data(), y.data());
    EXPECT_EQ(y, x);  // no delay, no change
  }
  struct tCase {
    double q;
    double tolerance;  // relative
  };
  // At the top ratio the carries left after a drop are short, and a short
  // carry places the drop only roughly: about 2.4 % low.
  const tCase cases[] = {{1.5, 0.02}, {0.7, 0.02}, {0.5, 0.02}, {0.4, 0.02}, {1.99, 0.03}};
  for (const tCase& c : cases) {
    tSpliceShifter s;
    s.Reset();
    const int32_t m = int32_t(n * c.q);
    s.Configure(n, m);
    const double q = double(m) / n;
    EXPECT_NEAR(s.FirstRatio(), std::max(0.634, q), 1e-12) << c.q;
    EXPECT_NEAR(s.SecondRatio(), q < 0.634 ? q / 0.634 : 1.0, 1e-12) << c.q;
    EXPECT_NEAR(s.FirstRatio() * s.SecondRatio(), c.q, 0.003) << c.q;
    std::vector<int16_t> tone = audio_test::SineInt16(200, 16000, n * 80, 8000), out(tone.size());
    std::vector<int16_t> flat(n, 1234), flatOut(n);
    for (size_t b = 0; b < 80; ++b) s.Process(tone.data() + b * n, out.data() + b * n);
    const double f = CrossingFrequency(out, n * 10, n * 70, 16000);
    const double want = 200.0 * n / m;
    printf("[ figures ] splice ratio %.3f: 200 Hz tone comes out at %.2f Hz (asked %.2f)\n", c.q, f, want);
    EXPECT_NEAR(f, want, want * c.tolerance) << "ratio " << c.q;
    // A constant stays constant once the carries hold it too.
    tSpliceShifter k;
    k.Reset();
    k.Configure(n, m);
    for (int b = 0; b < 6; ++b) k.Process(flat.data(), flatOut.data());
    for (int16_t v : flatOut) ASSERT_NEAR(v, 1234, 1) << c.q;
  }
}

}  // namespace
