// The microphone's analogue gain analysis on its own: requests per 200 ms
// window for idle microphones, pending decreases, the echo guard, the
// target that follows the loudspeaker and a talker that settles.

#include <gtest/gtest.h>
#include <math.h>

#include <algorithm>
#include <vector>

#include "engine/media/audio/voice_processing/gain/zeq_gain_control.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

using namespace zeq;
using namespace zeq_test;

namespace {

const ZeqMicRecord kRecord = {18000, 5000, 10000, 27000, 200, 65535, 124.0};

// Runs the analysis over whole signals and answers the non-zero requests
// per 200 ms window (index = window).
struct Analysis {
  tZeqAnalogAgc agc;
  std::vector<int16_t> requests;  // one per window
  explicit Analysis(int32_t mode = 0, ZeqMicRecord rec = kRecord) { ZeqAgc_AnalogInit(&agc, rec, 16000, mode); }
  void Feed(const std::vector<int16_t>& mic, const std::vector<int16_t>* ref = nullptr) {
    const std::vector<int16_t> silent(32, 0);
    for (size_t i = 0; i + 32 <= mic.size(); i += 32) {
      const int16_t r = ZeqAgc_AnalogAnalyse(&agc, ref ? ref->data() + i : silent.data(), mic.data() + i, 32);
      if ((agc.samplesInWindow == 0)) requests.push_back(r);
    }
  }
  int Increases() const { return int(std::count_if(requests.begin(), requests.end(), [](int16_t r) { return r > 0; })); }
};

// A steady hum: its peak stays at the amplitude.
std::vector<int16_t> Hum(size_t n, int amplitude) {
  std::vector<int16_t> x(n);
  for (size_t i = 0; i < n; ++i) x[i] = int16_t(i % 16 < 8 ? amplitude : -amplitude);
  return x;
}

}  // namespace

TEST(ZeqAnalogAgc, IdleMicrophoneIsBoostedByItsPeak) {
  struct {
    int amplitude, boost, every;
  } cases[] = {{30, 5, 1}, {50, 3, 1}, {70, 2, 1}, {90, 1, 1}, {110, 1, 6}, {0, 0, 1}};
  for (const auto& c : cases) {
    Analysis run;
    run.Feed(Hum(60 * 3200, c.amplitude));  // 60 windows
    ASSERT_EQ(run.requests.size(), 60u);
    for (int w = 0; w < 38; ++w) EXPECT_EQ(run.requests[w], 0) << c.amplitude << " window " << w;
    int boosts = 0;
    for (int w = 38; w < 60; ++w) {
      EXPECT_TRUE(run.requests[w] == 0 || run.requests[w] == c.boost) << c.amplitude << " window " << w << " got " << run.requests[w] << " peak " << run.agc.micPeak;
      if (run.requests[w]) ++boosts;
    }
    if (c.boost == 0) {
      EXPECT_EQ(boosts, 0);
    } else if (c.every == 1) {
      EXPECT_EQ(run.requests[38], c.boost) << c.amplitude;  // the 39th idle window
      EXPECT_EQ(boosts, 22) << c.amplitude;
    } else {
      EXPECT_GE(boosts, 3) << c.amplitude;
      EXPECT_LE(boosts, 4) << c.amplitude;
    }
  }
}

TEST(ZeqAnalogAgc, ClippingAnswersHardAndIsGivenBackWhenIdle) {
  Analysis run;
  // A clipping burst: every active chunk above the clip level.
  std::vector<int16_t> burst(3200);
  for (size_t i = 0; i < burst.size(); ++i) burst[i] = int16_t(i % 16 < 8 ? 32000 : -32000);
  run.Feed(burst);
  ASSERT_EQ(run.requests.size(), 1u);
  EXPECT_EQ(run.requests[0], -100);
  EXPECT_EQ(run.agc.pending, 100);
  // Silence: after the idle countdown the decrease comes back in steps.
  run.Feed(std::vector<int16_t>(200 * 3200, 0));
  int given = 0, firstBack = -1;
  for (size_t w = 1; w < run.requests.size(); ++w) {
    const int16_t r = run.requests[w];
    EXPECT_GE(r, 0);
    EXPECT_LE(r, 3);
    if (r > 0 && firstBack < 0) firstBack = int(w);
    given += r;
  }
  EXPECT_EQ(given, 100);
  EXPECT_GE(firstBack, 39);
  EXPECT_EQ(run.agc.pending, 0);
}

TEST(ZeqAnalogAgc, LoudEchoAloneNeverRaisesTheGain) {
  // Far-end speech with pauses, heard back louder than the loudspeaker's
  // signal (a microphone next to it); no near-end talker.
  const size_t n = 30 * kSecond;
  auto far = Talker(n, 16000, 2000, 11);
  for (size_t i = 0; i < n; ++i)
    if ((i / (2 * kSecond)) % 2) far[i] = 0;
  std::vector<float> echo(n, 0.0f);
  for (size_t i = 320; i < n; ++i) echo[i] = 2.0f * far[i - 320];  // 20 ms, +6 dB
  const auto ref = ToInt16(far);
  Analysis run;
  run.Feed(ToInt16(echo), &ref);
  EXPECT_GT(run.agc.echoLevel, 0.0);
  EXPECT_EQ(run.Increases(), 0);
}

TEST(ZeqAnalogAgc, TargetFollowsTheLoudspeakerEveryThreeSeconds) {
  // A steady far-end tone of peak 8000 (no microphone signal).
  std::vector<int16_t> ref(4 * kSecond);
  for (size_t i = 0; i < ref.size(); ++i) ref[i] = int16_t(lrint(8000 * sin(2 * kPi * 300 * i / 16000.0)));
  const std::vector<int16_t> quiet(ref.size(), 0);
  struct {
    int32_t mode;
    bool withFarEnd;
    int16_t target;
  } cases[] = {{0, true, 10000}, {2, true, 8000}, {3, true, 8000}, {0, false, 5000}, {1, true, 18000}, {1, false, 18000}};
  for (const auto& c : cases) {
    ZeqMicRecord rec = kRecord;
    if (c.mode == 2 || c.mode == 3) rec.lowLevel = 3000;
    Analysis run(c.mode, rec);
    EXPECT_EQ(run.agc.target, 18000);
    run.Feed(quiet, c.withFarEnd ? &ref : nullptr);
    EXPECT_NEAR(run.agc.target, c.target, 10) << c.mode << " " << c.withFarEnd;
    EXPECT_EQ(run.agc.mid, (run.agc.target + 10000) / 2) << c.mode;
  }
}

TEST(ZeqAnalogAgc, TalkerPeakingUpToTwentyThousandSettles) {
  // Mode 1 keeps its target; voiced speech whose syllables (20 ms) peak
  // between 11000 and 20000, words of 400 ms and pauses of 100 ms, no
  // loudspeaker.
  std::vector<int16_t> talk(20 * kSecond, 0);
  for (size_t i = 0; i < talk.size(); ++i) {
    if (i % 8000 >= 6400) continue;
    const double amplitude = 11000 + double((i / 320 * 3793) % 9000);
    talk[i] = int16_t(lrint(amplitude * sin(2 * kPi * 200 * i / 16000.0)));
  }
  Analysis run(1);
  run.Feed(talk);
  // Settled after its first 5 s.
  for (size_t w = 25; w < run.requests.size(); ++w) EXPECT_EQ(run.requests[w], 0) << "window " << w;
  EXPECT_TRUE(run.agc.stable);
  EXPECT_FALSE(run.agc.nearMostlySilent);
}
