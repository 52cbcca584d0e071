// The analysis filterbank against its direct form: the 512-sample FIFO times
// the window, 64 partial sums and the 64 x 32 cosine matrix, in double, on
// the window's own integer taps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/layer2enc/mp2_analysis.h"

namespace {

// Subband k of the block whose newest sample is signal[newest] (zeros before
// the signal), on the 2^30 scale.
std::vector<double> Direct(const MpaWindows* w, const std::vector<int16_t>& signal, long newest) {
  double y[64] = {};
  for (int i = 0; i < 512; ++i) {
    const long at = newest - i;
    const double x = at >= 0 ? signal[at] : 0.0;
    y[i % 64] += (w->analysisSmallOnly[i] + 2.0 * w->analysisLargeOnly[i]) / 32.0 * x;
  }
  std::vector<double> s(32, 0.0);
  for (int k = 0; k < 32; ++k)
    for (int i = 0; i < 64; ++i) s[k] += std::cos((2 * k + 1) * (i - 16) * M_PI / 64.0) * y[i];
  return s;
}

TEST(Mp2AnalysisTest, FastFilterbankMatchesTheDirectMatrixing) {
  const MpaWindows* w = MpaWindows_Get(nullptr);
  // Three frames: the second and third read the first ones as history; full
  // scale noise, then a loud tone.
  std::mt19937 random(54);
  std::uniform_int_distribution<int> noise(-32768, 32767);
  std::vector<int16_t> signal(3 * 1152);
  for (size_t i = 0; i < signal.size(); ++i)
    signal[i] = i < 1152 ? int16_t(noise(random)) : int16_t(std::lround(32000 * std::sin(0.37 * double(i))));
  int16_t history[512] = {};
  int32_t subbands[32][36];
  double worst = 0.0, largest = 0.0;
  for (int frame = 0; frame < 3; ++frame) {
    Mp2Enc_Analyse(w, history, signal.data() + 1152 * frame, 1, subbands);
    for (int b = 0; b < 36; ++b) {
      const std::vector<double> s = Direct(w, signal, 1152L * frame + 32 * b + 31);
      for (int k = 0; k < 32; ++k) {
        worst = std::max(worst, std::fabs(subbands[k][b] - s[k]));
        largest = std::max(largest, std::fabs(s[k]));
      }
    }
  }
  EXPECT_GT(largest, 1e8);
  // 2^15 units are one input step; the float window sums stay far inside.
  EXPECT_LT(worst, 256.0) << "largest subband sample " << largest;
}

}  // namespace
