// The processor's noise suppression on speech rendered by espeak-ng over
// noise made by sox: the noise estimate learns the background in the
// pauses, not from the talker, follows a louder and a quieter background,
// holds still while the far end plays, and the gain that follows only
// changes takes over while the filter holds the echo.

#include <gtest/gtest.h>
#include <stdio.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "engine/media/audio/voice_processing/echo/zeq_aec.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

using namespace zeq;
using namespace zeq_test;

namespace {

constexpr size_t kPiece = 320;  // 20 ms

// Repeats x with a pause of `pause` samples after each repeat, to n samples.
std::vector<float> Repeat(const std::vector<float>& x, size_t pause, size_t n) {
  std::vector<float> out(n, 0.0f);
  const size_t period = x.size() + pause;
  for (size_t i = 0; i < n; ++i) {
    const size_t k = i % period;
    out[i] = k < x.size() ? x[k] : 0.0f;
  }
  return out;
}

class ZeqNoiseSteps : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    char tmpl[] = "/tmp/zeq_ns_XXXXXX";
    ASSERT_NE(mkdtemp(tmpl), nullptr);
    const std::string dir = tmpl;
    near_ = Speak(dir, "near", "en-gb",
                  "Please send me the minutes of the meeting before Friday, and copy the whole team on it.", 3000);
    far_ = Speak(dir, "far", "de", "Wir sehen uns morgen um neun Uhr im grossen Saal neben der Kantine.", 3000);
    pink_ = SoxNoise(dir, "pinknoise", 40, 1.0);
    brown_ = SoxNoise(dir, "brownnoise", 40, 1.0);
    const std::string rm = "rm -rf " + dir;
    if (system(rm.c_str()) != 0) perror("rm");
  }
  void SetUp() override {
    ASSERT_FALSE(near_.empty()) << "espeak-ng and sox must render the near-end voice";
    ASSERT_FALSE(far_.empty()) << "espeak-ng and sox must render the far-end voice";
    ASSERT_FALSE(pink_.empty()) << "sox must make pink noise";
    ASSERT_FALSE(brown_.empty()) << "sox must make brown noise";
  }
  static std::vector<float> near_, far_, pink_, brown_;
};
std::vector<float> ZeqNoiseSteps::near_, ZeqNoiseSteps::far_, ZeqNoiseSteps::pink_, ZeqNoiseSteps::brown_;

std::vector<int16_t> Cancel(const std::vector<float>& farF, const std::vector<float>& micF) {
  ZeqAec* aec = ZeqAec_Create(&kAlloc, nullptr, 0, 16000, 16000);
  EXPECT_NE(aec, nullptr);
  const auto far = ToInt16(farF);
  auto out = ToInt16(micF);
  if (!aec) return out;
  for (size_t i = 0; i + 160 <= out.size(); i += 160) ZeqAec_Process(aec, far.data() + i, out.data() + i, 160);
  ZeqAec_Destroy(aec);
  return out;
}

// Over [from, to) s: the noise taken out in the talker's pauses, from
// 300 ms after the talker stopped (the gains need that to settle), in dB;
// and the change of the loud talker pieces, in dB.
struct Measure {
  double noiseDown, speechChange;
  size_t pauses;  // pieces measured for the noise
};
Measure Measured(const std::vector<float>& speech, const std::vector<float>& noise, const std::vector<int16_t>& out,
                 double from, double to) {
  double nIn = 0, nOut = 0, sIn = 0, sOut = 0;
  size_t quiet = 0, pauses = 0;  // pieces since the talker stopped
  for (size_t s = 0; s + kPiece <= size_t(to * kRate); s += kPiece) {
    const double e = Energy(speech, s, s + kPiece);
    quiet = e < kPiece * 1.0 ? quiet + 1 : 0;
    if (s < size_t(from * kRate)) continue;
    if (quiet > 15) {
      ++pauses;
      nIn += Energy(noise, s, s + kPiece);
      nOut += Energy(out, s, s + kPiece);
    } else if (e > kPiece * 2500.0 * 2500.0) {
      sIn += e + Energy(noise, s, s + kPiece);
      sOut += Energy(out, s, s + kPiece);
    }
  }
  return {pauses ? Db(nIn / nOut) : 0.0, sIn > 0 ? Db(sOut / sIn) : 0.0, pauses};
}

}  // namespace

// After the far end has talked for 4 s (the filter holds its echo) the
// near end talks over a background. The noise estimate learns it: the
// background falls to the suppression floor (0.25, 12 dB) while the talker
// passes (bins 0-3 have a floor of 0.1, so pink noise loses somewhat more).
// A background that grows by 10 dB passes at first and is learnt within
// 18 s (the estimate rises slowly, the more slowly the further the bin
// stands above it, and only in the pauses); one that falls back by 10 dB is
// down at once (the estimate falls at the short-term rate).
TEST_F(ZeqNoiseSteps, EstimateLearnsTheBackgroundAndFollowsItsLevel) {
  const size_t n = 56 * kSecond, talkFrom = 5 * kSecond;
  std::vector<float> farF(n, 0.0f), speech(n, 0.0f);
  for (size_t i = 0; i < 4 * kSecond; ++i) farF[i] = far_[i % far_.size()];
  const auto talker = Repeat(near_, 2 * kSecond, n - talkFrom);
  for (size_t i = talkFrom; i < n; ++i) speech[i] = talker[i - talkFrom];
  const auto echo = Convolve(farF, RoomResponse(16000, 120, 320, 0.3, 9));
  std::vector<float> noise(n), mic(n);
  for (size_t i = 0; i < n; ++i) {
    const double level = i >= 14 * kSecond && i < 44 * kSecond ? 950.0 : 300.0;
    noise[i] = float(pink_[i % pink_.size()] * level);
    mic[i] = echo[i] + speech[i] + noise[i];
  }
  const auto out = Cancel(farF, mic);
  const struct {
    const char* what;
    double from, to, least, most;
  } spans[] = {{"quiet background", 6, 14, 11, 16},
               {"10 dB louder, its first 6 s", 14, 20, -1, 6},
               {"10 dB louder, from 18 s after the rise", 32, 44, 10, 16},
               {"10 dB quieter again, its first 4 s", 44, 48, 11, 16},
               {"10 dB quieter again, from 4 s after the fall", 48, 56, 11, 16}};
  for (const auto& s : spans) {
    const Measure m = Measured(speech, noise, out, s.from, s.to);
    printf("%s: noise down %.1f dB, loud speech %+.2f dB\n", s.what, m.noiseDown, m.speechChange);
    ASSERT_GT(m.pauses, 10u) << s.what;
    EXPECT_GE(m.noiseDown, s.least) << s.what;
    EXPECT_LE(m.noiseDown, s.most) << s.what;
    EXPECT_LE(fabs(m.speechChange), 2.0) << s.what;
  }
}

// While the far end plays its echo is not taken for background: once it
// stops, the background is down at the floor at once, and the near-end
// talker that follows passes.
TEST_F(ZeqNoiseSteps, FarEndSpeechLeavesTheEstimateAlone) {
  const size_t n = 24 * kSecond;
  std::vector<float> farF(n, 0.0f);
  for (size_t i = 4 * kSecond; i < 14 * kSecond; ++i) farF[i] = far_[(i - 4 * kSecond) % far_.size()];
  const auto echo = Convolve(farF, RoomResponse(16000, 120, 320, 0.3, 9));
  std::vector<float> speech(n, 0.0f), noise(n), mic(n);
  for (size_t i = 16 * kSecond; i < n; ++i) speech[i] = near_[(i - 16 * kSecond) % near_.size()];
  for (size_t i = 0; i < n; ++i) {
    noise[i] = float(brown_[i % brown_.size()] * 300.0);
    mic[i] = echo[i] + speech[i] + noise[i];
  }
  const auto out = Cancel(farF, mic);
  // The echo's tail ends 120 ms after the far end.
  const Measure before = Measured(speech, noise, out, 2, 4);
  const Measure after = Measured(speech, noise, out, 14.2, 16);
  const Measure talk = Measured(speech, noise, out, 16, 24);
  printf("background down %.1f dB before the far end, %.1f dB right after it; near end then %+.2f dB\n",
         before.noiseDown, after.noiseDown, talk.speechChange);
  ASSERT_GT(before.pauses, 10u);
  ASSERT_GT(after.pauses, 10u);
  EXPECT_GE(before.noiseDown, 9.0);
  EXPECT_GE(after.noiseDown, 9.0);
  EXPECT_NEAR(after.noiseDown, before.noiseDown, 2.0);
  EXPECT_LE(fabs(talk.speechChange), 2.0);
}
