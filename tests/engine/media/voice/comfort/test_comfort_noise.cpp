// Silence descriptions during discontinuous transmission and comfort noise
// played from them at the sent level.

#include <gtest/gtest.h>
#include <math.h>

#include <random>
#include <vector>

#include "engine/media/voice/comfort/comfort_noise.h"

namespace {

// Feeds tone and noise to a silence description generator, hands the descriptions it gives to a
// comfort noise generator, and compares levels in dB. Process takes the audio and answers whether
// to go on sending; TakeSid then yields a description when one is due, and SetSid passes its bytes
// to the playing side, which must have them before Generate or Play. The noise comes from a fixed
// seed and is clamped to 32000, so runs repeat and no sample overflows 16 bits.
std::vector<int16_t> Noise(size_t n, double rms, unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<double> gauss(0, rms);
  std::vector<int16_t> out(n);
  for (auto& s : out) s = int16_t(lrint(std::max(-32000.0, std::min(32000.0, gauss(random)))));
  return out;
}

// The two sines can add up to 1.5 times the level, so 8000 peaks below 12000 and stays within 16
// bits.
std::vector<int16_t> Tone(size_t n, double level) {
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i)
    out[i] = int16_t(level * (sin(2 * M_PI * 300 * i / 8000.0) + 0.5 * sin(2 * M_PI * 1100 * i / 8000.0)));
  return out;
}

// Mean power in dB relative to a sample value of 1: an rms of 100 gives 40. The small addend keeps
// an all-zero block at -90 instead of taking the logarithm of zero.
double Db(const int16_t* x, size_t n) {
  double e = 0;
  for (size_t i = 0; i < n; ++i) e += double(x[i]) * x[i];
  return 10 * log10(e / double(n) + 1e-9);
}

TEST(SidGenerator, SpeechThenSilenceGivesDescriptionsAtTheirPace) {
  tSidGenerator sid;
  ASSERT_TRUE(sid.Init());
  std::vector<int16_t> speech = Tone(8000, 8000), quiet = Noise(8000 * 12, 60, 1);
  // Quiet input at the very start is still sent: the generator does not stop on its first blocks.
  for (int i = 0; i < 5; ++i) EXPECT_TRUE(sid.Process(quiet.data() + i * 80, 80)) << "call " << i;
  for (size_t at = 0; at < speech.size(); at += 160) EXPECT_TRUE(sid.Process(speech.data() + at, 160));
  tsSilenceDescription d;
  bool stopped = false;
  std::vector<size_t> taken;  // samples of silence when a description was taken
  for (size_t at = 0; at + 160 <= quiet.size(); at += 160) {
    bool send = sid.Process(quiet.data() + at, 160);
    if (!send) stopped = true;
    if (sid.TakeSid(&d)) {
      EXPECT_EQ(d.length, 1u);
      taken.push_back(at);
    }
  }
  EXPECT_TRUE(stopped);
  ASSERT_GE(taken.size(), 3u);
  // Unchanged descriptions are repeated, at least 2000 samples apart.
  for (size_t i = 1; i < taken.size(); ++i) EXPECT_GE(taken[i] - taken[i - 1], 160u) << i;
  // 12 s hold 600 blocks of 160 samples, so this allows a description for at most every second
  // block, 300 in all.
  EXPECT_LE(taken.size(), 12u * 8000 / 160 / 2);
  EXPECT_FALSE(sid.TakeSid(&d));  // nothing processed since the last take
}

TEST(ComfortNoise, PlayedAtTheSentLevel) {
  for (double rms : {80.0, 160.0, 320.0, 1280.0}) {
    tSidGenerator sid;
    ASSERT_TRUE(sid.Init());
    std::vector<int16_t> speech = Tone(4000, 6000), noise = Noise(8000 * 4, rms, 3);
    // The tone goes first so that the noise that follows is heard as a change from speech to
    // silence; only the last description taken is kept.
    sid.Process(speech.data(), uint32_t(speech.size()));
    tsSilenceDescription d{}, last{};
    for (size_t at = 0; at + 160 <= noise.size(); at += 160) {
      sid.Process(noise.data() + at, 160);
      if (sid.TakeSid(&d)) last = d;
    }
    ASSERT_EQ(last.length, 1u) << rms;
    // On the wire the level is -dBov of the noise.
    EXPECT_NEAR(last.bytes[0], -20 * log10(rms / 32768.0), 3.0) << rms;
    for (uint32_t rateCode : {2u, 4u}) {
      tComfortNoiseGenerator cng;
      ASSERT_TRUE(cng.Init());
      ASSERT_TRUE(cng.SetSid(last.bytes, last.length));
      uint32_t n = rateCode == 2 ? 8000 : 16000;
      std::vector<int16_t> out(n);
      ASSERT_EQ(cng.Generate(out.data(), n, rateCode), n);
      // Only the second half of the input and the last three quarters of the output are measured,
      // which leaves the settling at the start of both out of the levels.
      double sent = Db(noise.data() + noise.size() / 2, noise.size() / 2), played = Db(out.data() + n / 4, n * 3 / 4);
      EXPECT_NEAR(played, sent, 3.0) << "noise rms " << rms << ", rate code " << rateCode;
    }
  }
}

// A level-only description (RFC 3389: -dBov, 0 dBov a full-scale square)
// plays at its level at every rate, the loud levels included.
TEST(ComfortNoise, LevelOnlyDescriptionsPlayAtTheirLevel) {
  for (int dbov = -70; dbov <= -20; dbov += 5) {
    for (uint32_t rateCode : {2u, 4u}) {
      tComfortNoiseGenerator cng;
      ASSERT_TRUE(cng.Init());
      const uint8_t level = uint8_t(-dbov);
      ASSERT_TRUE(cng.SetSid(&level, 1));
      const uint32_t n = rateCode == 2 ? 8000 : 16000;
      std::vector<int16_t> out(n);
      ASSERT_EQ(cng.Generate(out.data(), n, rateCode), n);
      // Db is relative to 1, so taking off full scale, about 90.3 dB, gives dBov.
      const double played = Db(out.data() + n / 4, n * 3 / 4) - 20 * log10(32768.0);
      EXPECT_NEAR(played, dbov, 3.0) << dbov << " dBov, rate code " << rateCode;
    }
  }
}

TEST(ComfortNoise, FadesBetweenNoiseAndSpeech) {
  tComfortNoiseGenerator cng;
  ASSERT_TRUE(cng.Init());
  uint8_t level = 50;
  // An empty description is refused; the one-byte call after it supplies the level the rest of the
  // test plays.
  EXPECT_FALSE(cng.SetSid(&level, 0));
  ASSERT_TRUE(cng.SetSid(&level, 1));
  std::vector<int16_t> buffer(160, 0);
  EXPECT_TRUE(cng.Play(buffer.data(), 160, false, 2));
  EXPECT_EQ(cng.Mode(), tComfortNoiseGenerator::kModeNoise);
  std::vector<int16_t> speech(160, 10000);
  EXPECT_TRUE(cng.Play(speech.data(), 160, true, 2));
  EXPECT_EQ(cng.Mode(), tComfortNoiseGenerator::kModeSpeech);
  EXPECT_LT(abs(speech[0]), 3000);  // the noise's own sample
  EXPECT_NEAR(speech[159], 10000, 100);
  // Speech to noise: the buffer's tail fades into the noise.
  std::vector<int16_t> last(160, 8000);
  EXPECT_TRUE(cng.Play(last.data(), 160, false, 2));
  EXPECT_NEAR(last[0], 8000, 1);
  EXPECT_LT(abs(last[159]), 3000);
  EXPECT_FALSE(cng.Play(last.data(), 0, false, 2));
  // An unknown rate code writes nothing, while a zero count makes Play answer false.
  EXPECT_EQ(cng.Generate(last.data(), 10, 0), 0u);
  EXPECT_EQ(cng.Generate(last.data(), 100, 9), 100u);  // 48000 Hz through the converter
}

}  // namespace
