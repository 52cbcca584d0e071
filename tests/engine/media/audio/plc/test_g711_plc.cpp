// Loss concealment: its fixed delay, the fade over consecutive losses, the
// pitch it continues, and quality at 10 % random loss.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/media/audio/plc/g711_plc.h"
#include "tests/engine/media/audio/signal_analysis.h"

using namespace audio_test;

namespace {

// Feeds frames of x, losing those marked; returns the concatenated output.
std::vector<int16_t> Stream(const std::vector<int16_t>& x, int frame, bool wide, const std::vector<bool>& lost,
                         G711Plc_State* st) {
  G711Plc_Init(st, 160, wide ? 1 : 0);
  std::vector<int16_t> out;
  std::vector<int16_t> buf(frame);
  for (size_t f = 0; f * frame + frame <= x.size(); ++f) {
    if (f < lost.size() && lost[f]) {
      G711Plc_Conceal(st, buf.data());
    } else {
      std::copy(x.begin() + f * frame, x.begin() + f * frame + frame, buf.begin());
      G711Plc_AddHistory(st, buf.data());
    }
    out.insert(out.end(), buf.begin(), buf.end());
  }
  return out;
}

TEST(G711Plc, GoodFramesComeOutSixtySamplesLate) {
  for (bool wide : {false, true}) {
    const int frame = wide ? 160 : 80;
    std::vector<int16_t> x(frame * 20);
    for (size_t i = 0; i < x.size(); ++i) x[i] = int16_t(i % 1000 + 1);
    G711Plc_State st;
    std::vector<int16_t> y = Stream(x, frame, wide, {}, &st);
    for (int i = 0; i < kG711PlcDelay; ++i) ASSERT_EQ(y[i], 0);
    for (size_t i = kG711PlcDelay; i < y.size(); ++i) ASSERT_EQ(y[i], x[i - kG711PlcDelay]) << i;
  }
}

TEST(G711Plc, ConsecutiveLossesFadeOutThenSilence) {
  // Constant-envelope tone with a 64-sample period (125 Hz at 8 kHz).
  std::vector<int16_t> x = SineInt16(125, 8000, 80 * 30, 10000);
  std::vector<bool> lost(30, false);
  for (int f = 10; f < 18; ++f) lost[f] = true;
  G711Plc_State st;
  std::vector<int16_t> y = Stream(x, 80, false, lost, &st);
  // Frame f of the output holds input-time samples [80f - 60, 80f + 20).
  // Peak amplitude per concealed input frame, against the tone's 10000.
  auto peakOf = [&](int inputFrame) {
    int peak = 0;
    for (int i = inputFrame * 80 + 60 + 10; i < inputFrame * 80 + 60 + 70; ++i) peak = std::max(peak, abs(y[i]));
    return peak;
  };
  EXPECT_GT(peakOf(10), 9000);  // first concealed frame: full level
  EXPECT_LT(peakOf(11), 10000 * 0.98);
  EXPECT_GT(peakOf(11), 10000 * 0.75);
  EXPECT_LT(peakOf(13), 10000 * 0.62);
  EXPECT_LT(peakOf(15), 10000 * 0.22);
  EXPECT_EQ(peakOf(16), 0);  // seventh and later: silent
  EXPECT_EQ(peakOf(17), 0);
  EXPECT_EQ(st.eraseCount, 0);  // back to good frames at the end
}

TEST(G711Plc, CountStaysAtSixAndPitchIsTheTonePeriod) {
  for (int period : {40, 64, 100, 120}) {
    std::vector<int16_t> x = SineInt16(8000.0 / period, 8000, 80 * 10, 8000);
    G711Plc_State st;
    std::vector<bool> lost(10, false);
    for (int f = 6; f < 10; ++f) lost[f] = true;
    Stream(x, 80, false, lost, &st);
    EXPECT_EQ(st.pitch % period, 0) << period;
    EXPECT_GE(st.pitch, 40);
    EXPECT_LE(st.pitch, 120);
  }
  G711Plc_State st;
  std::vector<int16_t> x(80 * 20, 0);
  std::vector<bool> lost(20, true);
  Stream(x, 80, false, lost, &st);
  EXPECT_EQ(st.eraseCount, 6);
}

TEST(G711Plc, RandomTenPercentLossKeepsTwentyDecibels) {
  for (bool wide : {false, true}) {
    const int rate = wide ? 16000 : 8000, frame = wide ? 160 : 80;
    const int frames = 1000;
    std::vector<int16_t> x = SineInt16(wide ? 440 : 250, rate, size_t(frame) * frames, 12000);
    std::mt19937 rng(17);
    std::vector<bool> lost(frames);
    int count = 0;
    for (int f = 5; f < frames; ++f) {
      lost[f] = rng() % 10 == 0;
      count += lost[f];
    }
    ASSERT_NEAR(count, frames / 10, 30);
    G711Plc_State st;
    std::vector<int16_t> y = Stream(x, frame, wide, lost, &st);
    double signal = 0, noise = 0;
    for (size_t i = size_t(frame) * 5; i < y.size(); ++i) {
      double ref = x[i - kG711PlcDelay];
      signal += ref * ref;
      noise += (y[i] - ref) * (y[i] - ref);
    }
    EXPECT_GE(10 * log10(signal / noise), 20.0) << (wide ? "wideband" : "narrowband");
  }
}

TEST(G711Plc, FirstGoodFrameIsCrossFadedOverTheGrownOverlap) {
  // A loud tone, one or three losses, then a silent good frame: the fade
  // length shows in how many output samples still carry the tone.
  for (int losses : {1, 3}) {
    std::vector<int16_t> x = SineInt16(125, 8000, 80 * 20, 10000);
    for (size_t i = 80 * (10 + losses); i < x.size(); ++i) x[i] = 0;
    std::vector<bool> lost(20, false);
    for (int f = 10; f < 10 + losses; ++f) lost[f] = true;
    G711Plc_State st;
    std::vector<int16_t> y = Stream(x, 80, false, lost, &st);
    const int pitch = st.pitch, expect = std::min(80, pitch / 4 + (losses - 1) * 32);
    // Input-time start of the good frame in the output: its samples appear 60 later.
    const int start = 80 * (10 + losses) + 60;
    int last = -1;
    for (int i = start; i < start + 80; ++i)
      if (y[i] != 0) last = i - start;
    EXPECT_LT(last, expect) << losses;
    EXPECT_GE(last, expect - 8) << losses;
  }
}

}  // namespace

// A tone, one or two frames concealed, then the frames go on either where
// the concealment stopped (lost) or from the first concealed one (late,
// the stream shifted by the concealed stretch). With the join's extra
// samples before the first good frame every 20 ms of the output keeps the
// tone at half its level or more, and a stream that lost nothing gets none.
TEST(G711Plc, FirstGoodFrameJoinsTheConcealedSignalInPhase) {
  struct Case {
    double hz;
    bool wide;
    int concealed;
    bool late;
  };
  const Case cases[] = {{440, false, 1, true}, {440, false, 1, false}, {440, false, 2, true},
                        {350, false, 1, true}, {650, true, 1, true},   {440, true, 2, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.hz << " Hz, wide " << c.wide << ", " << c.concealed
                                    << " concealed, late " << c.late);
    const int rate = c.wide ? 16000 : 8000, frame = rate / 100;
    const std::vector<int16_t> x = SineInt16(c.hz, rate, size_t(frame) * 40, 8000);
    G711Plc_State st;
    G711Plc_Init(&st, 160, c.wide ? 1 : 0);
    std::vector<int16_t> out, buf(frame), extra(kG711PlcHistory);
    size_t at = 0, joined = 0;
    int extraCount = 0;
    for (int f = 0; at + size_t(frame) <= x.size(); ++f) {
      if (f >= 20 && f < 20 + c.concealed) {
        G711Plc_Conceal(&st, buf.data());
        if (!c.late) at += size_t(frame);
      } else {
        std::copy(x.begin() + long(at), x.begin() + long(at) + frame, buf.begin());
        at += size_t(frame);
        const int n = G711Plc_JoinExtra(&st, buf.data(), extra.data());
        if (f == 20 + c.concealed) {
          extraCount = n;
          joined = out.size();
        } else {
          EXPECT_EQ(n, 0) << "frame " << f;
        }
        out.insert(out.end(), extra.begin(), extra.begin() + n);
        G711Plc_AddHistory(&st, buf.data());
      }
      out.insert(out.end(), buf.begin(), buf.end());
    }
    EXPECT_LT(extraCount, st.pitch);
    if (!c.late) {
      EXPECT_LE(extraCount, 1);
    }
    const size_t w = size_t(rate / 50);
    const double level = GoertzelAmplitude(out.data() + frame * 10, w, c.hz, rate);
    EXPECT_GT(level, 7000);
    for (size_t k = joined - w; k + w <= joined + 2 * w; k += w / 4)
      EXPECT_GT(GoertzelAmplitude(out.data() + k, w, c.hz, rate), level / 2) << "window at " << k;
  }
}
