// Microphone high-pass: cut-off points measured on tones, flat pass band,
// DC removal and the 16-bit limits.

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/media/audio/filter/high_pass_filter.h"
#include "tests/engine/media/audio/signal_analysis.h"

using namespace audio_test;

namespace {

// Steady-state gain in dB of the filter at f (rate fs), float path.
double GainDb(double f, double fs) {
  // A new filter for each measurement, because the state left by one tone would leak into the next
  // reading.
  std::unique_ptr<tHighPassFilter> h(CreateHighPassFilter());
  const size_t settle = size_t(fs * 8 / f) + size_t(fs * 2);  // several periods and the slow poles
  // About 16 periods in a whole number of samples, so the RMS doesn't depend on the phase: 1000 Hz
  // at 48000 gives 192 * 4 = 768.
  const size_t n = size_t(fs * 4 / f) * 4;
  std::vector<float> x = Sine(f, fs, settle + n, 0.5);
  h->ProcessFloat(x.data(), uint32_t(x.size()));
  return 20 * log10(Rms(x.data() + settle, n) / (0.5 / sqrt(2.0)));
}

// Bisects on a logarithmic scale, the first probe being sqrt(0.5 * 200) = 10 Hz. It relies on the
// gain rising with frequency: a probe below -3.0103 dB (half the power) becomes the lower bound.
double MinusThreeDbPoint(double fs) {
  double lo = 0.5, hi = 200;
  for (int i = 0; i < 30; ++i) {
    double mid = sqrt(lo * hi);
    (GainDb(mid, fs) < -3.0103 ? lo : hi) = mid;
  }
  return sqrt(lo * hi);
}

TEST(HighPassFilter, CutOffScalesWithTheRate) {
  struct Case {
    double fs, cutoff;
  };
  // The filter is never told the rate, so its cut-off is a fixed fraction of it: 20.5 Hz at 48000
  // becomes 6.83 at 16000.
  for (const Case& tc : {Case{48000, 20.5}, Case{16000, 20.5 / 3}, Case{8000, 20.5 / 6}}) {
    double f = MinusThreeDbPoint(tc.fs);
    EXPECT_NEAR(f, tc.cutoff, tc.cutoff * 0.05) << tc.fs;
  }
}

TEST(HighPassFilter, PassBandIsFlat) {
  for (double fs : {16000.0, 48000.0}) {
    for (double f : {100.0, 1000.0, 5000.0}) EXPECT_NEAR(GainDb(f, fs), 0.0, 0.05) << fs << " " << f;
  }
}

TEST(HighPassFilter, ConstantInputDecaysAndSixteenBitLimitsHold) {
  std::unique_ptr<tHighPassFilter> h(CreateHighPassFilter());
  std::vector<int16_t> dc(48000, 10000);
  h->ProcessInt16(dc.data(), uint32_t(dc.size()));
  EXPECT_EQ(dc[0], 9999);  // the first sample passes (less rounding)
  // After nearly 48000 samples at most 30 of the 10000 may remain, 0.3 percent.
  for (size_t i = dc.size() - 480; i < dc.size(); ++i) ASSERT_LE(abs(dc[i]), 30);

  std::unique_ptr<tHighPassFilter> g(CreateHighPassFilter());
  std::vector<int16_t> step(4800);
  // Full-scale jumps every 240 samples push the output past the 16-bit range; the lower limit is
  // -32767, not -32768.
  for (size_t i = 0; i < step.size(); ++i) step[i] = (i / 240) % 2 ? -32768 : 32767;
  g->ProcessInt16(step.data(), uint32_t(step.size()));
  for (int16_t s : step) ASSERT_GE(s, -32767);

  std::unique_ptr<tHighPassFilter> f(CreateHighPassFilter());
  std::vector<float> big = {4.0f, -4.0f, 4.0f, -4.0f};
  f->ProcessFloat(big.data(), 4);
  for (float v : big) {
    EXPECT_LE(v, 1.0f);
    EXPECT_GE(v, -1.0f);
  }
}

TEST(HighPassFilter, SilenceAfterSignalFlushesToExactZero) {
  std::unique_ptr<tHighPassFilter> h(CreateHighPassFilter());
  std::vector<float> x = Sine(50, 16000, 1600, 0.5);
  h->ProcessFloat(x.data(), uint32_t(x.size()));
  // One minute of zeros at 16 kHz; the compare below is exact, so a tiny decaying tail would fail.
  std::vector<float> quiet(16000 * 60, 0.0f);
  h->ProcessFloat(quiet.data(), uint32_t(quiet.size()));
  EXPECT_EQ(quiet.back(), 0.0f);
}

}  // namespace
