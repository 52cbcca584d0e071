// The fast 32-point transforms against the direct cosine sums on random
// input at the scales the filterbanks feed them.
#include <gtest/gtest.h>

#include <cmath>
#include <random>

#include "engine/codecs/mpegaudio/common/mpa_dct32.h"

namespace {

struct Case {
  const char* name;
  bool transpose;  // false: DCT-II of the synthesis; true: DCT-III of the analysis
  double scale;
};

TEST(MpaDct32Test, FastTransformsMatchTheDirectSumsOnRandomInput) {
  const Case cases[] = {{"II unit", false, 1.0},     {"II subband samples", false, 33554432.0 * 8},
                        {"III unit", true, 1.0},     {"III window sums", true, 1073741824.0 * 4}};
  std::mt19937 random(54);
  for (const Case& c : cases) {
    std::uniform_real_distribution<double> value(-c.scale, c.scale);
    double worst = 0.0;
    for (int trial = 0; trial < 2000; ++trial) {
      double in[32], out[32];
      for (double& v : in) v = value(random);
      c.transpose ? MpaDct32_III(in, out) : MpaDct32_II(in, out);
      for (int m = 0; m < 32; ++m) {
        double direct = 0.0;
        for (int k = 0; k < 32; ++k)
          direct += in[k] * (c.transpose ? std::cos((2 * m + 1) * k * M_PI / 64.0) : std::cos(m * (2 * k + 1) * M_PI / 64.0));
        worst = std::max(worst, std::fabs(out[m] - direct));
      }
    }
    // Double rounding through five halvings: far below one unit of the
    // integer scales (2^25, 2^30) the codecs round to.
    EXPECT_LT(worst, 1e-12 * c.scale) << c.name;
  }
}

}  // namespace
