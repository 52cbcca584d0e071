// The synthesis filterbank against its direct form: the 64 x 32 cosine
// matrix into a 1024-value FIFO, the 512 window products and the 32 sums,
// in double, on the window's own integer taps.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/decoder/mpa_decoder_state.h"

namespace {

class DirectSynthesis {
 public:
  explicit DirectSynthesis(const MpaWindows* w) : w_(w), v_(1024, 0.0) {}

  // One slot of 32 subband samples (2^25 = 1.0) into 32 rounded, saturated samples.
  void Slot(const int32_t* s, int stride, int16_t* out) {
    for (int i = 1023; i >= 64; --i) v_[i] = v_[i - 64];
    for (int i = 0; i < 64; ++i) {
      double sum = 0.0;
      for (int k = 0; k < 32; ++k) sum += std::cos((16 + i) * (2 * k + 1) * M_PI / 64.0) * s[k * stride];
      v_[i] = sum;
    }
    for (int j = 0; j < 32; ++j) {
      double sum = 0.0;
      for (int i = 0; i < 8; ++i) {
        sum += v_[128 * i + j] * w_->synthesis[64 * i + j];
        sum += v_[128 * i + 96 + j] * w_->synthesis[64 * i + 32 + j];
      }
      const double y = std::nearbyint(sum / 67108864.0);
      out[j] = int16_t(std::min(32767.0, std::max(-32768.0, y)));
    }
  }

 private:
  const MpaWindows* w_;
  std::vector<double> v_;
};

TEST(MpaSynthesisTest, FastFilterbankMatchesTheDirectMatrixingAndSaturates) {
  const MpaWindows* w = MpaWindows_Get(nullptr);
  auto d = std::make_unique<MpaDecState>();
  d->windows = w;
  DirectSynthesis direct[2] = {DirectSynthesis(w), DirectSynthesis(w)};
  std::mt19937 random(54);
  // Frames of random subband samples: quiet, near full scale, overdriven;
  // the two channels apart.
  const double levels[] = {0.01, 0.06, 0.6};
  int differ = 0, saturated = 0, samples = 0;
  for (double level : levels) {
    std::uniform_real_distribution<double> value(-level * 33554432.0, level * 33554432.0);
    for (int ch = 0; ch < 2; ++ch)
      for (int k = 0; k < 32; ++k)
        for (int s = 0; s < 36; ++s) d->subbands[ch][k][s] = int32_t(value(random) * (ch ? 0.5 : 1.0));
    MpaDec_Synthesis(d.get(), 36, true);
    for (int ch = 0; ch < 2; ++ch)
      for (int s = 0; s < 36; ++s) {
        int16_t out[32];
        direct[ch].Slot(&d->subbands[ch][0][s], 36, out);
        for (int j = 0; j < 32; ++j) {
          const int ours = d->pcm[32 * s + j][ch];
          ASSERT_LE(std::abs(ours - out[j]), 1) << "level " << level << " channel " << ch << " slot " << s << " sample " << j;
          differ += ours != out[j];
          saturated += out[j] == 32767 || out[j] == -32768;
          ++samples;
        }
      }
  }
  EXPECT_GT(saturated, 100);
  // Off by one only where the exact sum lies within rounding of a half.
  EXPECT_LT(differ, samples / 200) << differ << " of " << samples;
}

}  // namespace
