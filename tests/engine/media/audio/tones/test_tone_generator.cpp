// DTMF generator: the shape of a digit in time, rate changes, stopping, and
// the two frequencies checked with an independent Goertzel.

#include <gtest/gtest.h>

#include <vector>

#include "engine/media/audio/tones/tone_generator.h"
#include "tests/engine/media/audio/signal_analysis.h"

using namespace audio_test;

namespace {

// Generates until idle, in blocks; returns every sample written.
std::vector<int16_t> Drain(ToneGenerator* g, int32_t rateIndex, uint32_t block = 160) {
  std::vector<int16_t> out;
  std::vector<int16_t> buf(block);
  // The bound keeps a tone that never goes idle, such as a continuous one, from hanging the test.
  for (int guard = 0; guard < 100000; ++guard) {
    std::fill(buf.begin(), buf.end(), 0);
    uint32_t n = ToneGenerator_Generate(g, rateIndex, buf.data(), block);
    out.insert(out.end(), buf.begin(), buf.begin() + n);
    // A short block means idle. When the length is a multiple of the block, as with 1280 samples
    // in blocks of 160, a ninth call returns 0 and ends the loop.
    if (n < block) break;
  }
  return out;
}

TEST(ToneGenerator, DigitShapeAtEightKilohertz) {
  ToneGenerator g;
  ASSERT_EQ(ToneGenerator_Start(&g, 5, 800, 16000, 0), 1);
  std::vector<int16_t> y = Drain(&g, 2);
  // Fade-in, tone, fade-out and trailing silence at 8 kHz: 10, 100, 10 and 40 ms, 1280 samples in
  // all.
  ASSERT_EQ(y.size(), 80u + 800 + 80 + 320);
  for (size_t i = 960; i < y.size() - 320; ++i) ASSERT_NE(y[i], 32767);
  for (size_t i = y.size() - 320; i < y.size(); ++i) ASSERT_EQ(y[i], 0);
  int peak = 0;
  for (size_t i = 80; i < 880; ++i) peak = std::max(peak, abs(y[i]));
  EXPECT_NEAR(peak, 16000, 300);
  int16_t more[10];
  EXPECT_EQ(ToneGenerator_Generate(&g, 2, more, 10), 0u);
}

TEST(ToneGenerator, FirstSampleRotatesBeforeOutput) {
  ToneGenerator g;
  ToneGenerator_Start(&g, 1, 0, 16000, 0);
  int16_t s[1];
  ASSERT_EQ(ToneGenerator_Generate(&g, 2, s, 1), 1u);
  // After the multiplication by 32767 below, each tone stands at 1/80 of its full amplitude: about
  // 111.1 for the high one and 88.9 for the low.
  double g1 = 16000 * (5.0 / 9) / 2621360, g2 = 16000 * (4.0 / 9) / 2621360;
  double w1 = 2 * kPi * 1209 / 8000, w2 = 2 * kPi * 697 / 8000;
  // An output taken before the first phase step would be 0. One step gives 90.35 + 46.27 = 136.6,
  // negated and truncated towards zero to -136.
  EXPECT_EQ(s[0], int16_t(-(g1 * sin(w1) + g2 * sin(w2)) * 32767));
}

TEST(ToneGenerator, EveryDigitCarriesItsTwoFrequenciesAtEveryRate) {
  struct Rate {
    int32_t index;
    double hz;
  };
  for (Rate r : {Rate{2, 8000}, Rate{4, 16000}, Rate{9, 48000}}) {
    for (uint32_t digit = 0; digit < 16; ++digit) {
      ToneGenerator g;
      ToneGenerator_Start(&g, digit, 800, 16000, 0);
      std::vector<int16_t> y = Drain(&g, r.index, uint32_t(r.hz / 100));
      const size_t fade = size_t(r.hz / 100), steady = size_t(r.hz / 10);
      ASSERT_EQ(y.size(), fade + steady + fade + size_t(r.hz * 0.04)) << digit << " at " << r.hz;
      int high, low;
      ToneGenerator_Frequencies(digit, &high, &low);
      // The fade-in is skipped because its changing amplitude would lower the Goertzel results.
      const int16_t* tone = y.data() + fade;
      double ah = GoertzelAmplitude(tone, steady, high, r.hz);
      double al = GoertzelAmplitude(tone, steady, low, r.hz);
      EXPECT_NEAR(ah, 16000 * 5.0 / 9, 200) << digit << " at " << r.hz;
      EXPECT_NEAR(al, 16000 * 4.0 / 9, 200) << digit << " at " << r.hz;
      // Nothing else of note beside the two tones.
      size_t n = 1;
      while (n * 2 <= steady) n *= 2;
      std::vector<float> f(tone, tone + n);
      std::vector<double> p = PowerSpectrum(f.data(), n);
      // Nearest spectrum bins: at 8 kHz n is 512, so 1209 Hz falls at 77.4 and rounds to bin 77.
      size_t kh = size_t(lrint(high * double(n) / r.hz)), kl = size_t(lrint(low * double(n) / r.hz));
      double in = 0, out = 0;
      for (size_t i = 1; i < p.size(); ++i) {
        // Ten bins either side count as the tone, to take in its spectral leakage. The sums avoid
        // kh - 10 and kl - 10, which would wrap in size_t for a bin below 10.
        bool near = (i + 10 >= kh && i <= kh + 10) || (i + 10 >= kl && i <= kl + 10);
        (near ? in : out) += p[i];
      }
      // 50 dB means the two tones hold over 100000 times the power of everything else.
      EXPECT_GT(10 * log10(in / out), 50.0) << digit << " at " << r.hz;
    }
  }
}

TEST(ToneGenerator, RateChangeScalesRemainingLengths) {
  ToneGenerator g;
  ToneGenerator_Start(&g, 7, 800, 16000, 0);
  int16_t first[40];
  ASSERT_EQ(ToneGenerator_Generate(&g, 2, first, 40), 40u);  // half the fade-in at 8 kHz
  // Only the rate index changes, with no second Start. Unscaled lengths would leave 40 + 800 + 80
  // + 320 = 1240 samples instead of 2480.
  std::vector<int16_t> y = Drain(&g, 4);
  EXPECT_EQ(y.size(), 80u + 1600 + 160 + 640);  // the rest of the fade-in doubled, then 16 kHz lengths
}

TEST(ToneGenerator, SilenceAndShortDurations) {
  ToneGenerator g;
  ToneGenerator_Start(&g, kToneSilence, 1000, 16000, 0);
  std::vector<int16_t> y = Drain(&g, 2);
  // Silence gets neither fades nor a trailing gap; a digit of this duration would add 480 samples.
  EXPECT_EQ(y.size(), 1000u);
  for (int16_t s : y) ASSERT_EQ(s, 0);

  ToneGenerator_Start(&g, 3, 100, 16000, 0);
  // Short digits are raised to 40 ms, which is 320 samples at 8 kHz.
  EXPECT_EQ(g.duration, 320u);
  EXPECT_EQ(ToneGenerator_Start(&g, 16, 800, 16000, 0), 0);
  EXPECT_EQ(ToneGenerator_Start(&g, 255, 800, 16000, 0), 0);
}

TEST(ToneGenerator, FadeOutFirstFadesTheBlockThenLeavesAGap) {
  ToneGenerator g;
  ToneGenerator_Start(&g, 9, 400, 16000, 1);
  // The buffer starts at a constant 8000 because this mode fades the sound already in it: 80
  // samples of fade-out, 320 of gap, then 80 of the digit's fade-in.
  std::vector<int16_t> buf(80 + 320 + 80, 8000);
  ASSERT_EQ(ToneGenerator_Generate(&g, 2, buf.data(), uint32_t(buf.size())), buf.size());
  EXPECT_EQ(buf[0], 8000);
  // Halfway through the linear fade, 40 steps of 100 have brought 8000 down to 4000.
  EXPECT_EQ(buf[40], 8000 - 40 * 8000 / 80);
  for (int i = 80; i < 400; ++i) ASSERT_EQ(buf[i], 0);
  EXPECT_NE(buf[400 + 40], 0);  // fade-in under way
}

TEST(ToneGenerator, StoppingContinuousAndTimedTones) {
  struct Case {
    // Zero means continuous, so such a tone ends only through the stop.
    uint32_t duration;
    uint32_t before;  // samples generated before the stop
    int immediately;
    size_t after;  // samples still coming
  };
  const Case cases[] = {
      {0, 80 + 500, 0, 80 + 320},        // continuous, already past 40 ms: fade and silence
      {0, 80 + 100, 0, 220 + 80 + 320},  // continuous, 100 samples in: runs to 40 ms
      {320, 80 + 100, 0, 220 + 80 + 320},  // short timed tone runs out as planned
      {0, 80 + 100, 1, 0},               // at once
  };
  for (const Case& tc : cases) {
    ToneGenerator g;
    ToneGenerator_Start(&g, 0, tc.duration, 16000, 0);
    std::vector<int16_t> pre(tc.before);
    // The count includes the 80 samples of fade-in, so 180 samples leave the tone 100 into its
    // steady part, 220 short of the 320 minimum.
    ASSERT_EQ(ToneGenerator_Generate(&g, 2, pre.data(), tc.before), tc.before);
    ToneGenerator_Stop(&g, tc.immediately);
    EXPECT_EQ(Drain(&g, 2).size(), tc.after) << tc.duration << "/" << tc.before;
  }
}

}  // namespace
