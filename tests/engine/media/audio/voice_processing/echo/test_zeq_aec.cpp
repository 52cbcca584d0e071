// The processor on synthetic talkers through synthetic rooms: echo return
// loss enhancement, echo path change, double talk, delay following and
// long runs in every mode.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>
#include <random>

#include "engine/media/audio/voice_processing/echo/zeq_aec.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

using namespace zeq;
using namespace zeq_test;

namespace {



struct RunResult {
  std::vector<int16_t> out;
  std::vector<int> delays;  // selected delay per 10 ms
};

RunResult Process(ZeqAec* aec, const std::vector<int16_t>& far, const std::vector<int16_t>& mic) {
  RunResult r;
  r.out = mic;
  for (size_t i = 0; i + 160 <= far.size(); i += 160) {
    ZeqAec_Process(aec, far.data() + i, r.out.data() + i, 160);
    ZeqAecStats s;
    ZeqAec_GetStats(aec, &s);
    r.delays.push_back(s.delayBlocks);
  }
  return r;
}

// ERLE over one-second windows.
std::vector<double> ErlePerSecond(const std::vector<float>& echo, const std::vector<int16_t>& out) {
  std::vector<double> erle;
  for (size_t s = 0; (s + 1) * kSecond <= echo.size(); ++s)
    erle.push_back(Db(Energy(echo, s * kSecond, (s + 1) * kSecond) / Energy(out, s * kSecond, (s + 1) * kSecond)));
  return erle;
}

void Print(const char* what, const std::vector<double>& v) {
  printf("%s:", what);
  for (double x : v) printf(" %.1f", x);
  printf("\n");
}

ZeqAec* Make(int mode, bool linearOnly) {
  ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, mode, 16000, 16000);
  if (aec && linearOnly) {
    ZeqAec_SetNs(aec, false);
    ZeqAec_SetNlp(aec, false);
    ZeqAec_SetCng(aec, false);
    ZeqAecParams p;
    ZeqAec_GetParams(aec, &p, mode);
    p.suppressionGainsOn = 0;
    ZeqAec_SetParams(aec, &p, mode);
  }
  return aec;
}

// The processor on far and mic with noise suppression off (it exists to
// take a steady tone away); the processor is destroyed after the run.
RunResult ProcessWithoutNs(ZeqAec* aec, const std::vector<int16_t>& far, const std::vector<int16_t>& mic) {
  ZeqAec_SetNs(aec, false);
  RunResult r = Process(aec, far, mic);
  ZeqAec_Destroy(aec);
  return r;
}

}  // namespace

TEST(ZeqAecEcho, ConvergesThroughRoomAndFollowsPathChange) {
  const size_t n = 16 * kSecond;
  const auto farF = Talker(n, kRate, 3000, 1);
  const auto far = ToInt16(farF);
  const auto h1 = RoomResponse(kRate, 200, 480, 0.25, 7);
  const auto h2 = RoomResponse(kRate, 150, 800, 0.3, 8);
  std::vector<float> echo = Convolve(farF, h1);
  const auto echo2 = Convolve(farF, h2);
  for (size_t i = 8 * kSecond; i < n; ++i) echo[i] = echo2[i];  // path change at 8 s
  const auto noise = WhiteNoise(n, 3, 11);
  std::vector<float> micF(n);
  for (size_t i = 0; i < n; ++i) micF[i] = echo[i] + noise[i];
  const auto mic = ToInt16(micF);

  struct Case {
    const char* name;
    bool linearOnly;
    // afterChange from the third second after the change on; changeSecond
    // in the second it happens, where the filter learns the new path.
    double settled, afterChange, changeSecond;
  } cases[] = {{"full canceller", false, 30, 20, 35}, {"linear filter alone", true, 15, 10, 12}};
  for (const Case& c : cases) {
    ZeqAec* aec = Make(0, c.linearOnly);
    ASSERT_NE(aec, nullptr);
    RunResult r = Process(aec, far, mic);
    const auto erle = ErlePerSecond(echo, r.out);
    Print(c.name, erle);
    printf("delays:");
    for (size_t i = 0; i < r.delays.size(); i += 50) printf(" %d", r.delays[i]);
    printf("\n");
    for (size_t s = 2; s < 8; ++s) EXPECT_GE(erle[s], c.settled) << c.name << " second " << s;
    EXPECT_GE(erle[8], c.changeSecond) << c.name << " in the second of the change";
    for (size_t s = 10; s < 16; ++s) EXPECT_GE(erle[s], c.afterChange) << c.name << " second " << s;
    ZeqAec_Destroy(aec);
  }
}

TEST(ZeqAecEcho, DoubleTalkKeepsNearEnd) {
  const size_t n = 12 * kSecond;
  const auto farF = Talker(n, kRate, 3000, 21);
  const auto far = ToInt16(farF);
  const auto echo = Convolve(farF, RoomResponse(kRate, 200, 320, 0.25, 5));
  // The near end talks from 5 s to 11 s over the far end.
  auto nearF = Talker(n, kRate, 2000, 33, 220);
  for (size_t i = 0; i < 5 * kSecond; ++i) nearF[i] = 0;
  for (size_t i = 11 * kSecond; i < n; ++i) nearF[i] = 0;
  std::vector<float> micF(n);
  for (size_t i = 0; i < n; ++i) micF[i] = echo[i] + nearF[i];
  ZeqAec* aec = Make(0, false);
  ASSERT_NE(aec, nullptr);
  RunResult r = Process(aec, far, ToInt16(micF));
  ZeqAec_Destroy(aec);
  Print("double talk, ERLE per second", ErlePerSecond(echo, r.out));
  printf("delays:");
  for (size_t i = 0; i < r.delays.size(); i += 50) printf(" %d", r.delays[i]);
  printf("\n");
  // Near-end loss over its active 100 ms pieces.
  double inE = 0, outE = 0;
  for (size_t s = 5 * kSecond; s + 1600 <= 11 * kSecond; s += 1600) {
    const double e = Energy(nearF, s, s + 1600);
    if (e < 1600.0 * 300 * 300) continue;
    inE += e;
    outE += Energy(r.out, s, s + 1600);
  }
  const double loss = Db(inE / outE);
  const double erle = Db(Energy(echo, 4 * kSecond, 5 * kSecond) / Energy(r.out, 4 * kSecond, 5 * kSecond));
  printf("double talk: near-end loss %.2f dB, ERLE before it %.1f dB\n", loss, erle);
  EXPECT_LE(loss, 6.0);
  EXPECT_GE(erle, 30.0);
}

struct DelayCase {
  double delayMs;
  double ppm;
};

class ZeqAecDelay : public ::testing::TestWithParam<DelayCase> {};

// Echo delays up to 280 ms (the estimator looks 300 ms back) and a capture
// clock 100 ppm fast.
TEST_P(ZeqAecDelay, EstimateFollowsBulkDelayAndDrift) {
  const DelayCase c = GetParam();
  const size_t n = size_t(20 * kLongRunScale > 8 ? 20 * kLongRunScale : 8) * kSecond;
  const auto farF = Talker(n, kRate, 3000, 41);
  const size_t bulk = size_t(c.delayMs * 16);
  const auto echo = Convolve(farF, RoomResponse(kRate, 30, 0, 0.25, 9));
  // Delay and drift by resampling the echo.
  std::vector<float> mic(n, 0.0f);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) * (1.0 + c.ppm * 1e-6) - double(bulk);
    if (t < 0) continue;
    const size_t k = size_t(t);
    if (k + 1 >= n) break;
    const double f = t - double(k);
    mic[i] = float(echo[k] * (1 - f) + echo[k + 1] * f);
  }
  ZeqAec* aec = Make(0, false);
  ASSERT_NE(aec, nullptr);
  RunResult r = Process(aec, ToInt16(farF), ToInt16(mic));
  ZeqAec_Destroy(aec);
  int worst = 0;
  for (size_t b = 500; b < r.delays.size(); ++b) {
    // True delay in 2 ms blocks at this time (the drift adds up).
    const double t = double(b) * 0.01;
    const double truth = (c.delayMs - t * c.ppm * 1e-3) / 2.0;
    const int err = abs(int(lrint(r.delays[b] - truth)));
    if (err > worst) worst = err;
  }
  const size_t tail = n - 3 * kSecond;
  const double erle = Db(Energy(mic, tail, n) / Energy(r.out, tail, n));
  printf("delay %.0f ms, drift %.0f ppm: estimate %d blocks at the end, worst error %d block(s) after 5 s, ERLE %.1f dB\n",
         c.delayMs, c.ppm, r.delays.back(), worst, erle);
  EXPECT_LE(worst, 1);
  EXPECT_GE(erle, c.ppm > 0 ? 20.0 : 30.0);
}

INSTANTIATE_TEST_SUITE_P(Delays, ZeqAecDelay,
                         ::testing::Values(DelayCase{0, 0}, DelayCase{40, 0}, DelayCase{150, 0}, DelayCase{280, 0},
                                           DelayCase{100, 100}));

TEST(ZeqAecEcho, CancelsAtEightKilohertz) {
  const double rate = 8000;
  const size_t n = 10 * 8000;
  const auto farF = Talker(n, rate, 3000, 51);
  const auto echo = Convolve(farF, RoomResponse(rate, 100, 160, 0.25, 6));
  ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, 0, 8000, 8000);
  ASSERT_NE(aec, nullptr);
  const auto far = ToInt16(farF);
  auto out = ToInt16(echo);
  for (size_t i = 0; i + 160 <= n; i += 160) ZeqAec_Process(aec, far.data() + i, out.data() + i, 160);
  ZeqAec_Destroy(aec);
  const double erle = Db(Energy(echo, 4 * 8000, n) / Energy(out, 4 * 8000, n));
  printf("8 kHz: ERLE after 4 s %.1f dB\n", erle);
  EXPECT_GE(erle, 30.0);
}

// No echo at all (a headset), a steady near-end tone, and the far end
// sending that tone back faintly beside its own (its canceller's leak): the
// filter, never converged on echo, must not learn to remove the near end.
TEST(ZeqAecEcho, NearEndToneSentBackByTheFarEndIsKept) {
  const size_t n = 6 * kSecond;
  std::vector<int16_t> far(n), mic(n);
  for (size_t i = 0; i < n; ++i) {
    const double t = double(i) / kRate;
    mic[i] = int16_t(9800 * sin(2 * kPi * 700 * t));
    far[i] = int16_t(1250 * sin(2 * kPi * 1100 * t) + 150 * sin(2 * kPi * 700 * (t - 0.043)));
  }
  ZeqAec* aec = Make(0, false);
  ASSERT_NE(aec, nullptr);
  RunResult r = Process(aec, far, mic);
  ZeqAec_Destroy(aec);
  // The near end's level per 100 ms against its level in the second second.
  const double settled = Energy(r.out, kSecond, 2 * kSecond) / 10;
  double worst = 0;
  for (size_t s = 2 * kSecond; s + 1600 <= n; s += 1600) worst = std::max(worst, Db(settled / Energy(r.out, s, s + 1600)));
  printf("near-end tone: worst drop %.1f dB below its settled level\n", worst);
  EXPECT_LE(worst, 6.0);
}

// A steady near-end tone with no echo path, while the far end plays its own
// tone (loud at first, as a call starts) and carries a trace of the near-end
// one: neither the filter, the residual suppression nor the noise
// suppression may take the near-end tone down. In the last case the far
// end's chain ripples its tone every 5 ms, so a side tone 200 Hz off falls
// on the near-end one, 28 dB below the microphone, and the far end is muted
// from 2 s to 4.5 s.
TEST(ZeqAecEcho, NearEndToneKeepsItsLevelBesideItsTraceInTheReference) {
  struct Case {
    double trace;  // amplitude of the near-end tone in the reference
    double start;  // far-end tone amplitude over the first second
    double farHz = 1100, farLevel = 1250;
    double ripple = 0;                // depth of the far tone's 200 Hz ripple
    double muteFrom = 0, muteTo = 0;  // seconds the far end is silent
  };
  const Case cases[] = {{25, 12000}, {150, 12000}, {25, 1250}, {0, 12000}, {0, 1970, 900, 1970, 0.4, 2, 4.5}};
  const size_t n = 10 * kSecond;
  auto level = [](const std::vector<int16_t>& x, size_t from, size_t to, double hz) {
    const double k = 2 * cos(2 * kPi * hz / kRate);
    double s1 = 0, s2 = 0;
    for (size_t i = from; i < to; ++i) {
      const double v = x[i] + k * s1 - s2;
      s2 = s1;
      s1 = v;
    }
    return sqrt(std::max(0.0, s1 * s1 + s2 * s2 - k * s1 * s2)) * 2 / double(to - from);
  };
  for (const Case& c : cases) {
    std::vector<int16_t> far(n), mic(n);
    for (size_t i = 0; i < n; ++i) {
      const double t = double(i) / kRate;
      mic[i] = int16_t(9800 * sin(2 * kPi * 700 * t));
      const double own = i < size_t(kSecond) ? c.start : c.farLevel;
      const bool muted = t >= c.muteFrom && t < c.muteTo;
      const double tone = own * (1 + c.ripple * cos(2 * kPi * 200 * t)) * sin(2 * kPi * c.farHz * t);
      far[i] = muted ? 0 : int16_t(tone + c.trace * sin(2 * kPi * 700 * (t - 0.043)));
    }
    ZeqAec* aec = Make(0, false);
    ASSERT_NE(aec, nullptr);
    RunResult r = Process(aec, far, mic);
    ZeqAec_Destroy(aec);
    const double in = level(mic, 0, kSecond, 700);
    double worst = 0;
    for (size_t s = kSecond / 2; s + kSecond / 2 <= n; s += kSecond / 2)
      worst = std::max(worst, 20 * log10(in / level(r.out, s, s + kSecond / 2, 700)));
    printf("trace %.0f, start %.0f, far %.0f Hz: worst %.1f dB below the microphone\n", c.trace, c.start, c.farHz,
           worst);
    EXPECT_LE(worst, 3.0) << "trace " << c.trace << " start " << c.start << " far " << c.farHz << " Hz";
  }
}

// No echo path (a headset, or a test's null sink), a steady near-end tone
// and the far end's own tone in the reference: the filter, fitted to the
// near end it cannot remove, must never be subtracted, or the far end gets
// its own tone back. Every 100 ms of the output holds the far tone below
// -70 dBFS, with and without non-linear processing, at either level; with
// noise suppression off (it exists to take a steady tone away) the near
// tone keeps its level unless the far end is the louder one (the soft
// start's half duplex).
TEST(ZeqAecEcho, NoEchoPathSendsNoFarEndToneBack) {
  struct Case {
    double farHz, nearHz, farLevel, nearLevel;
  };
  const Case cases[] = {{440, 700, 16000, 16000},
                        {700, 440, 16000, 16000},
                        {440, 700, 4000, 16000},
                        {1000, 700, 16000, 4000},
                        {300, 1200, 8000, 8000}};
  const size_t n = 6 * kSecond;
  for (const Case& c : cases)
    for (bool nlp : {true, false}) {
      std::vector<int16_t> far(n), mic(n);
      for (size_t i = 0; i < n; ++i) {
        const double t = double(i) / kRate;
        mic[i] = int16_t(c.nearLevel * sin(2 * kPi * c.nearHz * t + 0.3));
        far[i] = int16_t(c.farLevel * sin(2 * kPi * c.farHz * t));
      }
      ZeqAec* aec = Make(0, false);
      ASSERT_NE(aec, nullptr);
      ZeqAec_SetNlp(aec, nlp);
      RunResult r = ProcessWithoutNs(aec, far, mic);
      double worst = 0, nearWorst = 1e9;
      for (size_t k = 0; k + 1600 <= n; k += 800) {
        worst = std::max(
            worst, audio_test::WindowedAmplitude(r.out.data() + k, 1600, c.farHz, kRate) / 32768);
        if (k >= kSecond)
          nearWorst = std::min(
              nearWorst,
              audio_test::WindowedAmplitude(r.out.data() + k, 1600, c.nearHz, kRate) / c.nearLevel);
      }
      printf(
          "far %.0f Hz at %.0f, near %.0f Hz at %.0f, nlp %d: far tone at most %.1f dBFS, near "
          "tone %.1f dB\n",
          c.farHz, c.farLevel, c.nearHz, c.nearLevel, nlp, 20 * log10(worst + 1e-12),
          20 * log10(nearWorst));
      EXPECT_LT(20 * log10(worst + 1e-12), -70.0)
          << "far " << c.farHz << " near " << c.nearHz << " nlp " << nlp;
      if (c.farLevel <= c.nearLevel) {
        EXPECT_GT(20 * log10(nearWorst), -1.0)
            << "far " << c.farHz << " near " << c.nearHz << " nlp " << nlp;
      }
    }
}

// No echo path, a steady near-end tone, and a far-end tone whose 10 ms
// blocks now and then jump in phase, as a renderer that falls behind skips
// or repeats part of its stream: the filter, fitting the near-end tone with
// the jumping one, takes a little of it off for a while, which before
// convergence must not get its output subtracted. Every 100 ms of the
// output holds the far tone below -70 dBFS.
TEST(ZeqAecEcho, FarToneJumpingInPhaseIsNotSentBack) {
  struct Case {
    double farHz, nearHz;
    unsigned seed;
  };
  const Case cases[] = {{440, 700, 2}, {440, 700, 8}, {440, 700, 21}, {700, 440, 2}, {700, 440, 5}, {1000, 700, 3}};
  const size_t n = 8 * kSecond;
  for (const Case& c : cases) {
    std::mt19937 rng(c.seed);
    std::uniform_real_distribution<double> u(0, 1);
    std::vector<int16_t> far(n), mic(n);
    double phase = 0;
    for (size_t b = 0; b + 160 <= n; b += 160) {
      // One block in twenty starts up to 2.5 ms of the tone early or late.
      if (u(rng) < 0.05) phase += 2 * kPi * c.farHz * (std::floor(u(rng) * 80) - 40) / kRate;
      for (size_t i = b; i < b + 160; ++i) {
        phase += 2 * kPi * c.farHz / kRate;
        far[i] = int16_t(16000 * sin(phase));
        mic[i] = int16_t(16000 * sin(2 * kPi * c.nearHz * double(i) / kRate + 0.3));
      }
    }
    ZeqAec* aec = Make(0, false);
    ASSERT_NE(aec, nullptr);
    RunResult r = ProcessWithoutNs(aec, far, mic);
    double worst = 0;
    size_t at = 0;
    for (size_t k = 0; k + 1600 <= n; k += 800) {
      const double a = audio_test::WindowedAmplitude(r.out.data() + k, 1600, c.farHz, kRate) / 32768;
      if (a > worst) worst = a, at = k;
    }
    printf("far %.0f Hz, near %.0f Hz, seed %u: far tone at most %.1f dBFS (%.2f s)\n", c.farHz, c.nearHz, c.seed,
           20 * log10(worst + 1e-12), double(at) / kRate);
    EXPECT_LT(20 * log10(worst + 1e-12), -70.0) << "far " << c.farHz << " near " << c.nearHz << " seed " << c.seed;
  }
}

// The soft start's half duplex with the far tone at about the switching
// ratio to the near one (twice it), a little noise on both, no echo path:
// the direction must not switch back and forth inside the tones' periods,
// whose gain would print the far tone onto the near one. Every second of
// the output holds the far tone below -70 dBFS.
TEST(ZeqAecEcho, NearAndFarAtTheHalfDuplexRatioSendNoFarToneBack) {
  struct Case {
    double farLevel, nearLevel, noise;
  };
  const Case cases[] = {{8490, 4239, 22}, {10813, 5373, 29}, {15904, 7961, 11}, {5200, 2595, 28}, {4000, 2000, 5}};
  const size_t n = 8 * kSecond;
  for (const Case& c : cases) {
    std::mt19937 rng(unsigned(c.farLevel));
    std::normal_distribution<double> noise(0, c.noise);
    std::vector<int16_t> far(n), mic(n);
    for (size_t i = 0; i < n; ++i) {
      const double t = double(i) / kRate;
      mic[i] = int16_t(lrint(c.nearLevel * sin(2 * kPi * 700 * t + 1.0) + noise(rng)));
      far[i] = t < 0.2 ? 0 : int16_t(lrint(c.farLevel * sin(2 * kPi * 440 * t) + noise(rng)));
    }
    ZeqAec* aec = Make(0, false);
    ASSERT_NE(aec, nullptr);
    RunResult r = ProcessWithoutNs(aec, far, mic);
    double worst = 0;
    for (size_t k = 0; k + kSecond <= n; k += kSecond / 4)
      worst = std::max(worst, audio_test::WindowedAmplitude(r.out.data() + k, kSecond, 440, kRate) / 32768);
    printf("far %.0f, near %.0f: far tone at most %.1f dBFS\n", c.farLevel, c.nearLevel, 20 * log10(worst + 1e-12));
    EXPECT_LT(20 * log10(worst + 1e-12), -70.0) << "far " << c.farLevel << " near " << c.nearLevel;
  }
}
