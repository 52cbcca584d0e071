// The half-duplex frequency mode's noise estimate (bins 8-64 and the refined
// eight lowest bins) and its comfort noise.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <algorithm>
#include <vector>

#include "engine/media/audio/voice_processing/echo/zeq_aec.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

using namespace zeq;
using namespace zeq_test;

namespace {

constexpr int kHalfDuplexMode = 3;  // record with state HALF_DUPLEX_FD

void Feed(ZeqAec* aec, const std::vector<int16_t>& far, std::vector<int16_t>& mic, size_t from, size_t to) {
  for (size_t i = from; i + 160 <= to; i += 160) ZeqAec_Process(aec, far.data() + i, mic.data() + i, 160);
}

double FineMean(const ZeqAec* aec, int bin) {
  double s = 0;
  for (int j = 0; j < 16; ++j) s += ZeqAec_HalfDuplexNoise(aec, bin, j);
  return s / 16;
}

// Coarse estimates of a few bins and the refined mean of bins 0-7.
struct Snapshot {
  double coarse[65];
  double fine[8];
};

Snapshot Take(const ZeqAec* aec) {
  Snapshot s;
  for (int k = 0; k < 65; ++k) s.coarse[k] = ZeqAec_HalfDuplexNoise(aec, k);
  for (int k = 0; k < 8; ++k) s.fine[k] = FineMean(aec, k);
  return s;
}

// Feeds [from, to) and averages, in dB, the estimates taken every 50 ms over
// its last half second: one look at a tracker that follows a noisy minimum
// is itself a noisy sample.
Snapshot FeedAndTake(ZeqAec* aec, const std::vector<int16_t>& far, std::vector<int16_t>& mic, size_t from,
                     size_t to) {
  const size_t step = kSecond / 20, looks = 10;
  Feed(aec, far, mic, from, to - looks * step);
  Snapshot sum{};
  for (size_t i = 0; i < looks; ++i) {
    Feed(aec, far, mic, to - (looks - i) * step, to - (looks - i - 1) * step);
    const Snapshot s = Take(aec);
    for (int k = 0; k < 65; ++k) sum.coarse[k] += log(s.coarse[k]) / looks;
    for (int k = 0; k < 8; ++k) sum.fine[k] += log(s.fine[k]) / looks;
  }
  for (int k = 0; k < 65; ++k) sum.coarse[k] = exp(sum.coarse[k]);
  for (int k = 0; k < 8; ++k) sum.fine[k] = exp(sum.fine[k]);
  return sum;
}

}  // namespace

// White noise whose level steps up by 6 dB and back: the estimate rises
// slowly, falls within seconds, and the refined powers of the
// lowest bins average to the coarse one. The estimate follows the noise
// after the noise suppressor, whose gain moves with its own smoothed
// ratios, so each level is the geometric mean of ten looks and of five
// noise recordings: a bin that does not follow is off in every one.
TEST(ZeqHalfDuplexNoise, EstimateFollowsAStationaryNoiseLevel) {
  const size_t phase = 20 * kSecond;
  const size_t n = 3 * phase;
  const unsigned seeds[] = {21, 22, 23, 24, 25};
  Snapshot low{}, high{}, back{};
  auto add = [&](Snapshot* to, const Snapshot& s) {
    for (int k = 0; k < 65; ++k) to->coarse[k] += log(s.coarse[k]) / 5;
    for (int k = 0; k < 8; ++k) to->fine[k] += log(s.fine[k]) / 5;
  };
  for (unsigned seed : seeds) {
    const auto noise = WhiteNoise(n, 1.0, seed);
    std::vector<float> micF(n);
    for (size_t i = 0; i < n; ++i) micF[i] = noise[i] * (i >= phase && i < 2 * phase ? 600.0f : 300.0f);
    std::vector<int16_t> mic = ToInt16(micF);
    const std::vector<int16_t> far(n, 0);
    ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, kHalfDuplexMode, 16000, 16000);
    ASSERT_NE(aec, nullptr);
    add(&low, FeedAndTake(aec, far, mic, 0, phase));
    add(&high, FeedAndTake(aec, far, mic, phase, 2 * phase));
    add(&back, FeedAndTake(aec, far, mic, 2 * phase, 2 * phase + 3 * kSecond));  // 2.5-3 s back lower
    ZeqAec_Destroy(aec);
  }
  for (Snapshot* s : {&low, &high, &back}) {
    for (double& v : s->coarse) v = exp(v);
    for (double& v : s->fine) v = exp(v);
  }

  // Each bin follows a noisy minimum: loose per bin, tight on the average.
  struct Check {
    const char* what;
    const double *to, *from;
    int first, last;
    double expect, meanTolerance;
  } checks[] = {
      {"up", high.coarse, low.coarse, 2, 62, 6.0, 0.75},
      {"back", back.coarse, low.coarse, 2, 62, 0.0, 0.75},
      {"refined against coarse", low.fine, low.coarse, 1, 7, 0.0, 1.5},
      {"refined up", high.fine, low.fine, 1, 7, 6.0, 1.0},
  };
  for (const Check& c : checks) {
    double mean = 0;
    for (int k = c.first; k <= c.last; ++k) {
      ASSERT_GT(c.from[k], 0.0) << c.what << " bin " << k;
      const double change = Db(c.to[k] / c.from[k]);
      EXPECT_NEAR(change, c.expect, 3.0) << c.what << " bin " << k;
      mean += change / (c.last - c.first + 1);
    }
    EXPECT_NEAR(mean, c.expect, c.meanTolerance) << c.what;
    printf("%s: %+.2f dB on average\n", c.what, mean);
  }
  printf("bin 20: %.3g -> %.3g (+%.1f dB) -> %.3g; bin 4 refined mean %.3g against %.3g\n", low.coarse[20],
         high.coarse[20], Db(high.coarse[20] / low.coarse[20]), back.coarse[20], low.fine[4], low.coarse[4]);
}

// A steady tone inside one low bin lands in one or two of its refined powers.
TEST(ZeqHalfDuplexNoise, RefinedPowersResolveAToneInsideALowBin) {
  const size_t n = 15 * kSecond;
  const double freq = 5 * 125.0 + 40.0;  // inside bin 5 (125 Hz apart)
  const auto noise = WhiteNoise(n, 30.0, 22);
  std::vector<float> micF(n);
  for (size_t i = 0; i < n; ++i) micF[i] = float(2000.0 * sin(2 * M_PI * freq * double(i) / kRate)) + noise[i];
  std::vector<int16_t> mic = ToInt16(micF);
  const std::vector<int16_t> far(n, 0);
  ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, kHalfDuplexMode, 16000, 16000);
  ASSERT_NE(aec, nullptr);
  Feed(aec, far, mic, 0, n);
  std::vector<double> p(16);
  for (int j = 0; j < 16; ++j) p[j] = ZeqAec_HalfDuplexNoise(aec, 5, j);
  ZeqAec_Destroy(aec);
  std::vector<double> sorted = p;
  std::sort(sorted.begin(), sorted.end());
  const double top2 = sorted[15] + sorted[14];
  double rest = 0;
  for (int j = 0; j < 14; ++j) rest += sorted[j];
  printf("bin 5 refined: two largest %.3g, other fourteen %.3g\n", top2, rest);
  EXPECT_GT(top2, 10.0 * rest);
}

// Lifecycle and switches: the estimate survives every initialisation, runs
// only in the half-duplex frequency mode with comfort noise on, and other
// pairs read 0.
TEST(ZeqHalfDuplexNoise, RunsOnlyInItsModeAndSurvivesInitialisation) {
  const size_t n = 4 * kSecond;
  const auto noiseF = WhiteNoise(n, 300.0, 23);
  const std::vector<int16_t> far(n, 0);
  struct Case {
    int mode;
    bool cng;
    bool estimates;
  } cases[] = {{kHalfDuplexMode, true, true}, {7, true, true}, {kHalfDuplexMode, false, false},
               {0, true, false},              {2, true, false}};
  for (const Case& c : cases) {
    ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, c.mode, 16000, 16000);
    ASSERT_NE(aec, nullptr);
    ZeqAec_SetCng(aec, c.cng);
    std::vector<int16_t> mic = ToInt16(noiseF);
    Feed(aec, far, mic, 0, n);
    const double before = ZeqAec_HalfDuplexNoise(aec, 20);
    EXPECT_EQ(before > 0, c.estimates) << "mode " << c.mode << " cng " << c.cng;
    for (int kind = 0; kind < 4; ++kind) {
      ZeqAec_Reinit(aec, kind);
      EXPECT_EQ(ZeqAec_HalfDuplexNoise(aec, 20), before) << "kind " << kind;
    }
    EXPECT_EQ(ZeqAec_HalfDuplexNoise(aec, 8, 0), 0.0);
    EXPECT_EQ(ZeqAec_HalfDuplexNoise(aec, 65), 0.0);
    EXPECT_EQ(ZeqAec_HalfDuplexNoise(aec, -1), 0.0);
    EXPECT_EQ(ZeqAec_HalfDuplexNoise(aec, 3, 16), 0.0);
    ZeqAec_Destroy(aec);
  }
}

// Far-end speech with background noise: while the half-duplex gains take out
// the echo, comfort noise keeps every second near the background's level;
// with the switch off the output gates well below it. Without far-end speech
// the switch changes nothing.
TEST(ZeqHalfDuplexNoise, ComfortNoiseKeepsTheBackgroundDuringFarEndSpeech) {
  const size_t n = 20 * kSecond;
  auto farF = Talker(n, kRate, 3000, 24);
  for (size_t i = 0; i < 10 * kSecond; ++i) farF[i] = 0;
  const auto echo = Convolve(farF, RoomResponse(kRate, 150, 160, 1.0, 25));
  const auto noise = WhiteNoise(n, 100, 26);
  std::vector<float> micF(n);
  for (size_t i = 0; i < n; ++i) micF[i] = echo[i] + noise[i];
  const auto far = ToInt16(farF);
  {
    const int mode = kHalfDuplexMode;
    double quiet[2], lowest[2];
    for (int on = 0; on < 2; ++on) {
      ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, mode, 16000, 16000);
      ASSERT_NE(aec, nullptr);
      ZeqAec_SetCng(aec, on == 1);
      std::vector<int16_t> out = ToInt16(micF);
      Feed(aec, far, out, 0, n);
      ZeqAec_Destroy(aec);
      quiet[on] = Energy(out, 6 * kSecond, 10 * kSecond) / (4.0 * kSecond);
      // Each second of far-end speech after the first (the filter converges).
      lowest[on] = 1e30;
      for (size_t s = 11; s < 20; ++s)
        lowest[on] = std::min(lowest[on], Energy(out, s * kSecond, (s + 1) * kSecond) / double(kSecond));
      printf("mode %d comfort noise %s: background %.1f rms, quietest second of far-end speech %.1f dB against it\n",
             mode, on ? "on" : "off", sqrt(quiet[on]), Db(lowest[on] / quiet[on]));
    }
    EXPECT_NEAR(Db(quiet[1] / quiet[0]), 0.0, 0.5) << "mode " << mode;
    EXPECT_LT(Db(lowest[0] / quiet[0]), -8.0) << "mode " << mode;
    EXPECT_GT(Db(lowest[1] / quiet[1]), -6.0) << "mode " << mode;
  }
}
