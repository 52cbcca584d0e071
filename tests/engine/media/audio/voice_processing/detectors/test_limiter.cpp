// The output gain and limiter that the canceller's near-end detectors hear:
// loud input held below the ceiling, silence never raised, a quiet talker
// raised at onsets but held to the slow-level bound.

#include <gtest/gtest.h>
#include <math.h>

#include <vector>

#include "engine/media/audio/voice_processing/detectors/level_vad.h"
#include "tests/engine/media/audio/voice_processing/echo/zeq_signals.h"

namespace {

// Runs the limiter over 32-sample blocks and checks its output together with the gain and levels
// it keeps in its state. Limiter_Init must come before the first block and again between signals,
// since that state carries over from block to block.
const LimiterConfig kCanceller = {16000, 30000, 1000, 1.0f, 40.0f, 2.0f, 1.0f};

}  // namespace

TEST(Limiter, FullScaleSquareStaysBelowTheCeilingWithTheGainCut) {
  for (int32_t rate : {8000, 16000}) {
    Limiter l;
    LimiterConfig c = kCanceller;
    c.rate = rate;
    Limiter_Init(&l, c);
    int16_t in[32], out[32];
    int16_t worst = 0;
    for (int block = 0; block < rate / 32 * 3; ++block) {
      // The sample index runs on across blocks, so the square flips every 40 samples without a
      // break at block edges.
      for (int n = 0; n < 32; ++n) in[n] = ((block * 32 + n) / 40) % 2 ? 32767 : -32767;
      Limiter_Process(&l, in, out, 32);
      for (int n = 0; n < 32; ++n) worst = int16_t(abs(out[n]) > worst ? abs(out[n]) : worst);
      ASSERT_FALSE(std::isnan(l.gain));
    }
    EXPECT_LE(worst, 30000) << rate;
    EXPECT_LT(l.gain, 1.0f) << rate;
    // Guards against cutting too far: the output peak, relative to full scale, must stay within 3
    // dB of the ceiling, above about 0.647.
    EXPECT_GT(l.outPeak, 0.7071f * 30000 / 32767) << rate;
  }
}

TEST(Limiter, SilenceNeverRaisesTheGainAndAQuietTalkerIsHeldToItsBound) {
  Limiter l;
  Limiter_Init(&l, kCanceller);
  int16_t block[32] = {}, out[32];
  for (int i = 0; i < 16000 / 32 * 2; ++i) {
    Limiter_Process(&l, block, out, 32);
    ASSERT_LE(l.gain, 1.0f);
  }
  for (int16_t o : out) EXPECT_EQ(o, 0);

  Limiter_Init(&l, kCanceller);
  const auto talker = zeq_test::ToInt16(zeq_test::Talker(16000 * 8, 16000, 150, 5));
  const auto floor = zeq_test::WhiteNoise(talker.size(), 5, 9);
  float highest = 0;
  for (size_t at = 0; at + 32 <= talker.size(); at += 32) {
    for (int n = 0; n < 32; ++n) block[n] = int16_t(talker[at + n] + floor[at + n]);
    Limiter_Process(&l, block, out, 32);
    highest = fmaxf(highest, l.gain);
    ASSERT_LE(l.gain, 40.0f);
    // The product is capped near 0.032, so a slow level of 0.01 allows a gain of about 3.2.
    if (l.slowLevel > 0) ASSERT_LE(l.gain * l.slowLevel, 1000.0f / 32767 * 1.05f);
  }
  printf("[ figures ] quiet talker: highest limiter gain %.2f\n", highest);
  // A gain stuck at 1 could meet the bounds above, so it must also rise.
  EXPECT_GT(highest, 1.5f);
}
