// DTMF detection over the tone engine: every digit at the engine rates from
// the generator, twist and timing limits, talk-off on speech-like sound,
// suppression, and the engine's own events.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/media/audio/tones/dtmf_detector.h"
#include "engine/media/audio/tones/tone_detector.h"
#include "engine/media/audio/tones/tone_generator.h"
#include "tests/engine/media/audio/signal_analysis.h"

using namespace audio_test;

namespace {

struct tReport {
  int digit, duration;
  int64_t timestamp;
};

class tDetector {
 public:
  explicit tDetector(bool suppress = false) : m_memory(DtmfDetector_GetSize() + 16) {
    DtmfDetectorCallbackRecord rec = {&tDetector::OnReport, this, uint8_t(suppress)};
    d = DtmfDetector_Init(Aligned(), &rec);
  }
  ~tDetector() { DtmfDetector_Clear(d); }

  // Feeds x in 10 ms blocks at the rate index; timestamps count blocks.
  void Feed(std::vector<int16_t>& x, int32_t rateIndex, size_t block) {
    for (size_t at = 0; at + block <= x.size(); at += block) DtmfDetector_Process(d, rateIndex, &x[at], block, m_block++);
  }
  std::vector<tReport> starts() const {
    std::vector<tReport> r;
    for (const tReport& x : reports)
      if (x.duration == 0) r.push_back(x);
    return r;
  }
  std::vector<tReport> ends() const {
    std::vector<tReport> r;
    for (const tReport& x : reports)
      if (x.duration != 0) r.push_back(x);
    return r;
  }

  DtmfDetector* d;
  std::vector<tReport> reports;

 private:
  void* Aligned() { return reinterpret_cast<void*>((reinterpret_cast<uintptr_t>(m_memory.data()) + 15) & ~uintptr_t(15)); }
  static void OnReport(void* user, int digit, int duration, int64_t ts) {
    static_cast<tDetector*>(user)->reports.push_back({digit, duration, ts});
  }
  std::vector<uint8_t> m_memory;
  int64_t m_block = 0;
};

const char kDigits[] = "0123456789*#ABCD";

// Two tones of the given amplitudes for ms milliseconds, silence around.
std::vector<int16_t> TonePair(double fHigh, double aHigh, double fLow, double aLow, double rate, double ms,
                              double leadMs = 30, double tailMs = 100) {
  size_t lead = size_t(rate * leadMs / 1000), n = size_t(rate * ms / 1000), tail = size_t(rate * tailMs / 1000);
  std::vector<int16_t> x(lead + n + tail, 0);
  for (size_t i = 0; i < n; ++i) {
    double t = double(i) / rate;
    x[lead + i] = int16_t(lrint(aHigh * sin(2 * kPi * fHigh * t) + aLow * sin(2 * kPi * fLow * t + 0.3)));
  }
  return x;
}

TEST(DtmfDetector, EveryGeneratedDigitIsFoundAtEveryRate) {
  struct Rate {
    int32_t index;
    double hz;
  };
  for (Rate r : {Rate{2, 8000}, Rate{4, 16000}, Rate{9, 48000}}) {
    const size_t block = size_t(r.hz / 100);
    tDetector det;
    std::vector<int> expected;
    for (uint32_t digit = 0; digit < 16; ++digit) {
      ToneGenerator g;
      ToneGenerator_Start(&g, digit, 480, 16000, 0);  // 60 ms of tone
      std::vector<int16_t> y(block * 30, 0);
      uint32_t n = 0;
      for (size_t at = 0; at < y.size(); at += block) n += ToneGenerator_Generate(&g, r.index, &y[at], uint32_t(block));
      ASSERT_GT(n, 0u);
      // Independent check of the generated pair.
      int high, low;
      ToneGenerator_Frequencies(digit, &high, &low);
      const size_t steadyStart = block, steadyLen = size_t(r.hz * 0.06);
      EXPECT_NEAR(GoertzelAmplitude(&y[steadyStart], steadyLen, high, r.hz), 8889, 400) << kDigits[digit];
      EXPECT_NEAR(GoertzelAmplitude(&y[steadyStart], steadyLen, low, r.hz), 7111, 400) << kDigits[digit];
      det.Feed(y, r.index, block);
      expected.push_back(int(digit));
    }
    std::vector<tReport> s = det.starts(), e = det.ends();
    ASSERT_EQ(s.size(), 16u) << r.hz;
    ASSERT_EQ(e.size(), 16u) << r.hz;
    for (int i = 0; i < 16; ++i) {
      EXPECT_EQ(s[i].digit, expected[i]) << r.hz;
      EXPECT_EQ(e[i].digit, expected[i]) << r.hz;
      // Start to end: the tone (60 to 80 ms with fades) and the two pause blocks.
      EXPECT_GE(e[i].duration, 500) << kDigits[i] << " at " << r.hz;
      EXPECT_LE(e[i].duration, 900) << kDigits[i] << " at " << r.hz;
    }
  }
}

TEST(DtmfDetector, SixtyMillisecondDigitReportsStartAndEnd) {
  tDetector det;
  std::vector<int16_t> x = TonePair(1209, 8000, 852, 8000, 8000, 60);
  det.Feed(x, 2, 80);
  ASSERT_EQ(det.reports.size(), 2u);
  EXPECT_EQ(det.reports[0].digit, 7);
  EXPECT_EQ(det.reports[0].duration, 0);
  EXPECT_EQ(det.reports[1].digit, 7);
  EXPECT_GE(det.reports[1].duration, 600);
  EXPECT_LE(det.reports[1].duration, 750);
  // The end comes two 12.5 ms blocks after the tone (30 + 60 + 25 ms, in 10 ms blocks).
  EXPECT_GE(det.reports[1].timestamp, 10);
  EXPECT_LE(det.reports[1].timestamp, 13);
}

TEST(DtmfDetector, TwistInsideTheLimitIsAcceptedAndOutsideRefused) {
  struct Case {
    double rowDb;  // row tone level against the column tone
    bool found;
  };
  const Case cases[] = {{0, true}, {-6, true}, {-9, true}, {+9, true}, {-12.5, false}, {+12.5, false}, {-20, false}};
  for (const Case& tc : cases) {
    double aCol = 8000, aRow = aCol * pow(10, tc.rowDb / 20);
    if (aRow > 12000) {
      aCol *= 12000 / aRow;
      aRow = 12000;
    }
    tDetector det;
    std::vector<int16_t> x = TonePair(1336, aCol, 770, aRow, 8000, 80);
    det.Feed(x, 2, 80);
    EXPECT_EQ(det.starts().size(), tc.found ? 1u : 0u) << tc.rowDb << " dB";
    if (tc.found && !det.starts().empty()) EXPECT_EQ(det.starts()[0].digit, 5);
  }
}

TEST(DtmfDetector, DurationAndLevelLimits) {
  struct Case {
    double ms, amplitude;
    size_t ends;
  };
  const Case cases[] = {
      {40, 8000, 1}, {100, 8000, 1}, {500, 8000, 1},  // long enough
      {8, 8000, 0},                                    // under one block: never a digit
      {60, 150, 1},                                    // quiet but above the minimum level
      {60, 80, 0},                                     // below it
  };
  for (const Case& tc : cases) {
    for (double lead : {30.0, 36.25}) {  // block-aligned and not
      tDetector det;
      std::vector<int16_t> x = TonePair(1477, tc.amplitude, 941, tc.amplitude, 8000, tc.ms, lead);
      det.Feed(x, 2, 80);
      EXPECT_EQ(det.ends().size(), tc.ends) << tc.ms << " ms at " << tc.amplitude << " lead " << lead;
      for (const tReport& e : det.ends()) EXPECT_EQ(e.digit, 11);
    }
  }
}

// Speech-shaped noise: noise through three moving formant resonators of
// speech-like bandwidth, in syllable envelopes with pauses, with a share of
// buzz (a jittered pulse train) for voiced syllables.
std::vector<int16_t> SpeechLike(double seconds, double rate, uint32_t seed, double voicedShare, double pole) {
  std::mt19937 rng(seed);
  std::uniform_real_distribution<double> u(0, 1);
  std::normal_distribution<double> noise(0, 1);
  const size_t n = size_t(seconds * rate);
  std::vector<double> raw(n);
  double f0 = 120, phase = 0, syllable = 0, sylLen = 0.2, env = 0;
  double formant[3] = {500, 1500, 2500}, target[3] = {500, 1500, 2500};
  double z[3][2] = {};
  bool voiced = true, pause = false;
  for (size_t i = 0; i < n; ++i) {
    if (syllable <= 0) {
      sylLen = 0.08 + 0.25 * u(rng);
      syllable = sylLen;
      pause = u(rng) < 0.15;
      voiced = u(rng) < voicedShare;
      target[0] = 250 + 600 * u(rng);
      target[1] = 800 + 1600 * u(rng);
      target[2] = 2200 + 900 * u(rng);
      f0 = 85 + 170 * u(rng);
    }
    syllable -= 1 / rate;
    double pos = 1 - syllable / sylLen;
    env = pause ? 0 : sin(kPi * pos);
    f0 *= 1 + 0.00002 * noise(rng);
    double excitation;
    phase += f0 / rate;
    if (voiced) {
      excitation = phase >= 1 ? 0.5 : 0.0;
      if (phase >= 1) phase -= 1 + 0.2 * (u(rng) - 0.5);
      excitation += 0.5 * noise(rng);
    } else {
      excitation = 0.3 * noise(rng);
    }
    double y = excitation;
    for (int k = 0; k < 3; ++k) {
      formant[k] += (target[k] - formant[k]) * 0.0005;
      double r = pole, w = 2 * kPi * formant[k] / rate;
      double v = y + 2 * r * cos(w) * z[k][0] - r * r * z[k][1];
      z[k][1] = z[k][0];
      z[k][0] = v;
      y = v * (1 - r);
    }
    raw[i] = y * env;
  }
  double rms = Rms(raw.data(), n);
  std::vector<int16_t> out(n);
  for (size_t i = 0; i < n; ++i) out[i] = int16_t(std::max(-32767.0, std::min(32767.0, raw[i] * 4000 / rms)));
  return out;
}

// No digit is confirmed in a minute of speech-like sound. The engine
// announces a digit at its first matching 12.5 ms block, so an odd block of
// noise may start one that it then gives up: every end must come from the
// give-up time-out (duration past 1200), and such blips stay rare.
TEST(DtmfDetector, NoDigitConfirmedInAMinuteOfSpeechLikeSound) {
  struct Case {
    double seconds, rate;
    int32_t index;
    uint32_t seed;
    double voiced, pole;
  };
  const Case cases[] = {{60, 8000, 2, 5, 0.0, 0.90}, {60, 8000, 2, 7, 0.75, 0.95}, {20, 16000, 4, 6, 0.5, 0.95}};
  for (const Case& tc : cases) {
    std::vector<int16_t> x = SpeechLike(tc.seconds, tc.rate, tc.seed, tc.voiced, tc.pole);
    ASSERT_GT(Rms(x.data(), x.size()), 2000);  // loud enough to matter
    tDetector det;
    det.Feed(x, tc.index, size_t(tc.rate / 100));
    for (const tReport& e : det.ends()) EXPECT_GT(e.duration, 1200) << "digit " << e.digit << " seed " << tc.seed;
    EXPECT_LE(det.starts().size(), size_t(tc.seconds / 10)) << "seed " << tc.seed;
  }
}

TEST(DtmfDetector, SuppressionMutesWithinTenMillisecondsAndFadesBack) {
  tDetector det(true);
  std::vector<int16_t> x = TonePair(1209, 8000, 697, 8000, 8000, 100, 30, 300);
  std::vector<int16_t> orig = x;
  det.Feed(x, 2, 80);
  ASSERT_EQ(det.ends().size(), 1u);
  // Muted from at most 10 ms after the first detection block until after
  // the digit ended; the trailing silence is untouched.
  size_t firstZeroRun = 0;
  for (size_t i = 240; i < 240 + 800; ++i)
    if (x[i] == 0 && orig[i] != 0) {
      firstZeroRun = i;
      break;
    }
  ASSERT_GT(firstZeroRun, 0u);
  EXPECT_LE(firstZeroRun, 240u + 100 + 80 + 80);
  for (size_t i = 240 + 400; i < 240 + 800; ++i) ASSERT_EQ(x[i], 0);
  // Sound after the digit passes again.
  std::vector<int16_t> after = SineInt16(440, 8000, 800, 5000), copy = after;
  det.Feed(after, 2, 80);
  EXPECT_EQ(after[700], copy[700]);
}

TEST(DtmfDetector, BadArgumentsAndCallbackRecord) {
  tDetector det;
  int16_t x[80] = {};
  EXPECT_EQ(DtmfDetector_Process(nullptr, 2, x, 80, 0), 0);
  EXPECT_EQ(DtmfDetector_Process(det.d, 0, x, 80, 0), 0);
  EXPECT_EQ(DtmfDetector_Process(det.d, 2, nullptr, 80, 0), 0);
  EXPECT_EQ(DtmfDetector_Process(det.d, 2, x, 0, 0), 0);
  EXPECT_EQ(DtmfDetector_Process(det.d, 2, x, 80, 0), 1);
  EXPECT_EQ(DtmfDetector_Init(nullptr, nullptr), nullptr);
  DtmfDetectorCallbackRecord rec;
  ASSERT_EQ(DtmfDetector_GetCallback(det.d, &rec), 1);
  EXPECT_EQ(rec.suppress, 0);
  rec.suppress = 1;
  EXPECT_EQ(DtmfDetector_SetCallback(det.d, &rec), 1);
  EXPECT_EQ(DtmfDetector_GetCallback(nullptr, &rec), 0);
}

// The engine alone, without a callback: events are kept and returned.
TEST(ToneDetector, EventsOfADigitAndOfAGivenUpBurst) {
  const ToneDetectorConfig* cfg = ToneDetector_DtmfConfig();
  std::vector<uint8_t> mem(ToneDetector_GetSize(cfg));
  ToneDetector* e = ToneDetector_Init(mem.data(), cfg);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(ToneDetector_BlockLength(e), 100);

  auto collect = [&](const std::vector<int16_t>& x) {
    std::vector<std::pair<int, ToneEvent>> ev;  // block index, event
    for (size_t b = 0; b * 100 < x.size(); ++b) {
      const ToneEvent* got = ToneDetector_Process(e, &x[b * 100], std::min<size_t>(100, x.size() - b * 100));
      if (got) ev.push_back({int(b), *got});
    }
    return ev;
  };
  // "5" for 40 ms from a block boundary: start in block 0, end two blocks after.
  std::vector<int16_t> five = TonePair(1336, 8000, 770, 8000, 8000, 40, 0, 100);
  auto ev = collect(five);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].second.code, 0x4011u);
  EXPECT_EQ(ev[0].second.flags, 0x1000u);
  EXPECT_EQ(ev[0].first, 0);
  EXPECT_EQ(ev[1].second.flags, 0xA000u);
  EXPECT_EQ(ev[1].first, 4);  // block 3 holds only the tone's last 20 samples and already counts as pause

  ToneDetector_Reset(e);
  std::vector<int16_t> burst = TonePair(1336, 8000, 770, 8000, 8000, 12.5, 0, 100);
  ev = collect(burst);
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_EQ(ev[0].second.flags, 0x1000u);
  EXPECT_EQ(ev[1].second.flags, 0x4000u);
  EXPECT_EQ(ev[1].first, 1);

  // Strong energy at 1134 Hz stops a "1".
  ToneDetector_Reset(e);
  std::vector<int16_t> one = TonePair(1209, 7000, 697, 7000, 8000, 60, 0, 50);
  std::vector<int16_t> spoiler = SineInt16(1134, 8000, one.size(), 7000 * 0.95);
  for (size_t i = 0; i < 480; ++i) one[i] = int16_t(one[i] / 2 + spoiler[i] / 2);
  ev = collect(one);
  EXPECT_TRUE(ev.empty());
}

}  // namespace
