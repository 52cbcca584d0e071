// Sample kernels: the values every variant must give, and the vector
// variants against the plain ones on odd counts.

#include <gtest/gtest.h>

#include <math.h>

#include <vector>

#include "engine/media/audio/convert/sample_kernels.h"

namespace {

TEST(SampleKernels, FloatToInt16LimitsAndRoundsToEven) {
  // The vector variants define the results; values padded to a group of 8.
  alignas(16) float in[16] = {1.0f, 2.0f, -1.0f, -5.0f, 0.5f, 0.0f, -0.5f, 1e-9f};
  const int16_t expect[8] = {32767, 32767, -32767, -32767, 16384, 0, -16384, 0};
  for (tSampleKernelVariant v : {kKernelSse2, kKernelSse}) {
    alignas(16) int16_t out[16] = {};
    SampleKernels_Variant(v).floatToInt16(in, out, 8);
    for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], expect[i]) << "variant " << v << " value " << in[i];
  }
  int16_t plain[8];
  SampleKernels_Variant(kKernelPlain).floatToInt16(in, plain, 8);
  EXPECT_EQ(plain[4], 16383);  // the plain fallback truncates
  EXPECT_EQ(plain[3], -32767);
  int16_t dispatched[16];
  Samples_FloatToInt16(in, dispatched, 8);
  EXPECT_EQ(dispatched[4], 16384);
}

TEST(SampleKernels, Int16RoundTripNeverGivesMinus32768) {
  alignas(16) int16_t in[16] = {-32768, -32767, 32767, 0, 1, -1, 12345, -12345};
  alignas(16) float f[16];
  alignas(16) int16_t back[16];
  Samples_Int16ToFloat(in, f, 8);
  EXPECT_LT(f[0], -1.0f);
  EXPECT_EQ(f[2], 32767 * kInt16ToFloatScale);
  Samples_FloatToInt16(f, back, 8);
  EXPECT_EQ(back[0], -32767);
  for (int i = 1; i < 8; ++i) EXPECT_EQ(back[i], in[i]);
}

TEST(SampleKernels, RampStopsShortOfTheEndGain) {
  alignas(16) float ones[8] = {1, 1, 1, 1, 1, 1, 1, 1}, out[8];
  for (tSampleKernelVariant v : {kKernelPlain, kKernelSse2}) {
    SampleKernels_Variant(v).ramp(ones, out, 4, 0.0f, 1.0f);
    EXPECT_FLOAT_EQ(out[0], 0.0f);
    EXPECT_FLOAT_EQ(out[1], 0.25f);
    EXPECT_FLOAT_EQ(out[2], 0.5f);
    EXPECT_FLOAT_EQ(out[3], 0.75f);
  }
}

TEST(SampleKernels, VariantsAgreeOnOddCountsInPlace) {
  const size_t n = 37;
  std::vector<float> src(n + 8);
  std::vector<int16_t> src16(n + 8);
  for (size_t i = 0; i < n; ++i) {
    src[i] = float(sin(double(i) * 0.7) * 1.2);
    src16[i] = int16_t((int(i) * 1777) % 65536 - 32768);
  }
  const tSampleKernels plain = SampleKernels_Variant(kKernelPlain);
  for (tSampleKernelVariant v : {kKernelSse, kKernelSse2}) {
    const tSampleKernels k = SampleKernels_Variant(v);
    std::vector<float> a(src), b(src);
    plain.scale(a.data(), a.data(), n, 0.3f);
    k.scale(b.data(), b.data(), n, 0.3f);
    for (size_t i = 0; i < n; ++i) EXPECT_FLOAT_EQ(a[i], b[i]);
    std::vector<float> c(n + 8), d(n + 8);
    plain.ramp(src.data(), c.data(), n, 0.9f, 0.1f);
    k.ramp(src.data(), d.data(), n, 0.9f, 0.1f);
    for (size_t i = 0; i < n; ++i) EXPECT_NEAR(c[i], d[i], 1e-5f);
    std::vector<float> e(n + 8), f(n + 8);
    plain.int16ToFloat(src16.data(), e.data(), n);
    k.int16ToFloat(src16.data(), f.data(), n);
    for (size_t i = 0; i < n; ++i) EXPECT_EQ(e[i], f[i]);
  }
}

}  // namespace
