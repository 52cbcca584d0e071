// Noise suppression and comfort noise of the processor, and long runs of
// every mode record.

#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <stdlib.h>

#include <algorithm>

#include "engine/media/audio/voice_processing/echo/zeq_aec.h"
#include "tests/engine/media/audio/signal_analysis.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

using namespace zeq;
using namespace zeq_test;

namespace {


std::vector<int16_t> Process(ZeqAec* aec, const std::vector<int16_t>& far, const std::vector<int16_t>& mic) {
  std::vector<int16_t> out = mic;
  for (size_t i = 0; i + 160 <= far.size(); i += 160) ZeqAec_Process(aec, far.data() + i, out.data() + i, 160);
  return out;
}

}  // namespace

TEST(ZeqAecNoise, SuppressesStationaryNoiseAndKeepsSpeech) {
  const size_t n = 20 * kSecond;
  const auto speech = Talker(n, kRate, 3000, 5);
  const auto noise = WhiteNoise(n, 3000 / sqrt(10.0), 6);  // 10 dB SNR against active speech
  std::vector<float> micF(n);
  for (size_t i = 0; i < n; ++i) micF[i] = speech[i] + noise[i];
  const std::vector<int16_t> far(n, 0);
  ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, 0, 16000, 16000);
  ASSERT_NE(aec, nullptr);
  const auto out = Process(aec, far, ToInt16(micF));
  ZeqAec_Destroy(aec);
  // 20 ms pieces after 4 s: pauses (speech silent) and loud speech.
  double noiseIn = 0, noiseOut = 0, speechIn = 0, speechOut = 0;
  const size_t piece = 320;
  for (size_t s = 4 * kSecond; s + piece <= n; s += piece) {
    const double e = Energy(speech, s, s + piece);
    if (e < piece * 10.0 * 10.0) {
      noiseIn += Energy(noise, s, s + piece);
      noiseOut += Energy(out, s, s + piece);
    } else if (e > piece * 3000.0 * 3000.0) {
      speechIn += e;
      speechOut += Energy(out, s, s + piece);
    }
  }
  const double reduction = Db(noiseIn / noiseOut);
  const double speechChange = Db(speechOut / speechIn);
  printf("noise reduced by %.1f dB, loud speech changed by %+.2f dB\n", reduction, speechChange);
  EXPECT_GE(reduction, 10.0);
  EXPECT_LE(reduction, 15.0);
  EXPECT_LE(fabs(speechChange), 2.0);
}

// A steady tone on a quiet line is no noise while the noise power is seeded
// from the first blocks: at the bottom of the band (a voice's fundamental),
// in the middle and at the top it keeps its input level over the first
// seconds, at either rate.
TEST(ZeqAecNoise, ASteadyToneKeepsItsLevelWhileTheNoiseIsSeeded) {
  struct Case {
    int32_t rate;
    double hz;
  };
  const Case cases[] = {{16000, 150}, {16000, 300}, {16000, 440}, {16000, 1100}, {16000, 3000}, {16000, 7700},
                        {8000, 150},  {8000, 300},  {8000, 440},  {8000, 1100},  {8000, 3700}};
  for (const Case& c : cases) {
    // Blocks of whole processor blocks (32 samples) at both rates.
    const size_t second = size_t(c.rate), n = 3 * second, block = 160;
    const auto mic = audio_test::SineInt16(c.hz, c.rate, n, 0.3 * 32767);
    const std::vector<int16_t> far(n, 0);
    ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, 0, c.rate, c.rate);
    ASSERT_NE(aec, nullptr);
    std::vector<int16_t> out = mic;
    for (size_t i = 0; i + block <= n; i += block) ZeqAec_Process(aec, far.data() + i, out.data() + i, int32_t(block));
    ZeqAec_Destroy(aec);
    // Seconds 1 to 3.
    const std::vector<float> in(mic.begin() + long(second), mic.end()), kept(out.begin() + long(second), out.end());
    const double changeDb = 2 * Db(audio_test::GoertzelAmplitude(kept.data(), kept.size(), c.hz, c.rate) /
                                   audio_test::GoertzelAmplitude(in.data(), in.size(), c.hz, c.rate));
    EXPECT_GE(changeDb, -1.0) << c.hz << " Hz at " << c.rate << " Hz";
  }
}

TEST(ZeqAecNoise, ComfortNoiseFillsSuppressedEchoAtTheNoiseLevel) {
  const size_t n = 20 * kSecond;
  // Far end talks from 2 s to 13 s; background noise throughout.
  auto farF = Talker(n, kRate, 3000, 8);
  for (size_t i = 0; i < 2 * kSecond; ++i) farF[i] = 0;
  for (size_t i = 13 * kSecond; i < n; ++i) farF[i] = 0;
  const auto echo = Convolve(farF, RoomResponse(kRate, 150, 160, 0.3, 4));
  const auto noise = WhiteNoise(n, 100, 9);
  std::vector<float> micF(n);
  for (size_t i = 0; i < n; ++i) micF[i] = echo[i] + noise[i];
  struct Case {
    bool cng;
  } cases[] = {{true}, {false}};
  for (const Case& c : cases) {
    ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, 0, 16000, 16000);
    ASSERT_NE(aec, nullptr);
    ZeqAec_SetCng(aec, c.cng);
    const auto out = Process(aec, ToInt16(farF), ToInt16(micF));
    ZeqAec_Destroy(aec);
    const double quiet = Energy(out, 15 * kSecond, 20 * kSecond) / (5.0 * kSecond);
    const double during = Energy(out, 7 * kSecond, 13 * kSecond) / (6.0 * kSecond);
    const double diff = Db(during / quiet);
    printf("echo left %.1f dB\n", Db(Energy(out, 7 * kSecond, 13 * kSecond) / Energy(echo, 7 * kSecond, 13 * kSecond)));
    printf("comfort noise %s: output during far-end speech %.1f dB against the noise level after suppression (%.1f rms)\n",
           c.cng ? "on" : "off", diff, sqrt(quiet));
    if (c.cng) {
      EXPECT_LE(fabs(diff), 3.0);
    } else {
      EXPECT_LT(diff, 0.0);  // without it the suppressed echo leaves a gap
    }
  }
}

// In double talk the second output carries the noise-suppressed error, not
// comfort noise: the near end is heard over its own background, with no
// noise added. A run with comfort noise and one without differ there only
// by what the comfort noise changed before.
TEST(ZeqAecNoise, DoubleTalkGetsNoComfortNoise) {
  const size_t n = 20 * kSecond;
  const auto farF = Talker(n, kRate, 3000, 21);
  const auto echo = Convolve(farF, RoomResponse(kRate, 120, 320, 0.3, 22));
  const auto nearF = Talker(n, kRate, 1500, 23, 210);
  const auto noise = WhiteNoise(n, 300, 24);
  std::vector<float> micF(n);
  for (size_t i = 0; i < n; ++i) micF[i] = echo[i] + (i >= 8 * kSecond ? nearF[i] : 0.0f) + noise[i];
  const auto far = ToInt16(farF), mic = ToInt16(micF);
  std::vector<int16_t> out[2];
  std::vector<bool> doubleTalk;
  for (int cng = 0; cng < 2; ++cng) {
    ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, 0, 16000, 16000);
    ASSERT_NE(aec, nullptr);
    ZeqAec_SetCng(aec, cng != 0);
    out[cng] = mic;
    for (size_t i = 0; i + 160 <= n; i += 160) {
      ZeqAec_Process(aec, far.data() + i, out[cng].data() + i, 160);
      ZeqAecStats st;
      ZeqAec_GetStats(aec, &st);
      if (cng) doubleTalk.push_back((st.flags & kFlagDoubleTalk) != 0);
    }
    ZeqAec_Destroy(aec);
  }
  double diff = 0, level = 0;
  size_t blocks = 0;
  for (size_t b = 10 * kSecond / 160; b < doubleTalk.size(); ++b) {
    if (!doubleTalk[b]) continue;
    ++blocks;
    for (size_t i = b * 160; i < b * 160 + 160; ++i) {
      const double d = double(out[1][i]) - out[0][i];
      diff += d * d;
      level += double(out[1][i]) * out[1][i];
    }
  }
  printf("double talk in %zu blocks: comfort noise changes the output by %.1f dB against it\n", blocks,
         Db(diff / level));
  ASSERT_GT(blocks, 100u);
  EXPECT_LT(Db(diff / level), -40.0);
}

class ZeqAecModes : public ::testing::TestWithParam<int> {};

TEST_P(ZeqAecModes, RunsAMinuteCleanly) {
  const int mode = GetParam();
  const size_t seconds = size_t(60 * kLongRunScale);
  const size_t n = seconds * kSecond;
  const auto farF = Talker(n, kRate, 3000, 12);
  const auto echo = Convolve(farF, RoomResponse(kRate, 40, 200, 1.0, 3));
  auto nearF = Talker(n, kRate, 3000, 13, 210);
  const auto noise = WhiteNoise(n, 50, 14);
  std::vector<float> micF(n);
  const size_t loudFrom = n * 2 / 3, loudTo = loudFrom + n / 12;
  for (size_t i = 0; i < n; ++i) {
    // Near end in the second half of every 10 s (of every second when cut
    // short), far end overdriven for a twelfth of the run.
    const bool nearOn = (i / size_t(5 * kSecond * kLongRunScale)) % 2 == 1;
    micF[i] = echo[i] * (i >= loudFrom && i < loudTo ? 8.0f : 1.0f) + (nearOn ? nearF[i] : 0) + noise[i];
  }
  const auto mic = ToInt16(micF);
  const auto far = ToInt16(farF);
  ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, mode, 16000, 16000);
  ASSERT_NE(aec, nullptr);
  std::vector<int16_t> out = mic;
  bool finite = true;
  for (size_t i = 0; i + 160 <= n; i += 160) {
    ZeqAec_Process(aec, far.data() + i, out.data() + i, 160);
    ZeqAecStats s;
    ZeqAec_GetStats(aec, &s);
    if (!std::isfinite(s.meanXi)) finite = false;
  }
  // Output never pinned at full scale where the input it comes from is not,
  // and not silent. The processed output lags the input by three blocks (a
  // 128-sample frame; mode 4 passes the samples through as they are); the
  // emphasis filters spread a sample over its neighbours.
  const size_t lag = mode == 4 ? 0 : 96;
  size_t pinned = 0;
  for (size_t i = lag + 2; i < n; ++i) {
    if (out[i] < 32767 && out[i] > -32767) continue;
    int loudest = 0;
    for (size_t j = i - lag - 2; j <= i - lag + 2; ++j) loudest = std::max(loudest, abs(mic[j]));
    if (loudest < 30000) ++pinned;
  }
  const double level = sqrt(Energy(out, 0, n) / double(n));
  ZeqAecStats s;
  ZeqAec_GetStats(aec, &s);
  printf("mode %d (%s), %zu s: output %.0f rms, %zu samples at full scale, converged %d\n", mode,
         EcStateName(aec->Record(mode).state), seconds, level, pinned, s.converged);
  EXPECT_TRUE(finite);
  EXPECT_EQ(pinned, 0u);
  EXPECT_GT(level, 10.0);
  ZeqAec_Destroy(aec);
}

INSTANTIATE_TEST_SUITE_P(EveryMode, ZeqAecModes, ::testing::Range(0, 8));
