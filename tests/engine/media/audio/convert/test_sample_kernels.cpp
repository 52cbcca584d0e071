// Sample kernels: the values every variant must give, the vector variants
// against the plain ones on odd counts, and every count a device block can
// have read and written without a sample past it.

#include <gtest/gtest.h>

#include <math.h>

#include <memory>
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

// Counts 0-17 (every tail of a group of 8) and the 10 ms block of every rate
// the device layer chooses: 8, 11.025, 16, 22.05, 32, 44.1, 48 and 96 kHz.
const size_t kCounts[] = {0,  1,   2,   3,   4,   5,   6,   7,   8,   9,   10,  11, 12, 13,
                          14, 15,  16,  17,  80,  110, 111, 160, 220, 221, 320, 441, 480, 960};
const size_t kGuard = 16;

// A source of exactly `n` values on the heap, so that a read past it is a
// fault under the address sanitizer.
template <typename T>
std::unique_ptr<T[]> Exact(size_t n, T (*value)(size_t)) {
  std::unique_ptr<T[]> p(new T[n ? n : 1]);
  for (size_t i = 0; i < n; ++i) p[i] = value(i);
  return p;
}
float FloatAt(size_t i) { return float(sin(double(i) * 0.37) * 1.3); }
int16_t Int16At(size_t i) { return int16_t(int(i * 2731u % 65536u) - 32768); }

// A destination of `n` values and a guard behind it that must stay untouched.
template <typename T>
struct tGuarded {
  explicit tGuarded(size_t n, T fill) : n(n), v(n + kGuard, fill), fill(fill) {}
  bool GuardIntact() const {
    for (size_t i = n; i < n + kGuard; ++i)
      if (!(v[i] == fill)) return false;
    return true;
  }
  size_t n;
  std::vector<T> v;
  T fill;
};

TEST(SampleKernels, EveryVariantStopsAtTheCountForEveryBlockSize) {
  for (tSampleKernelVariant variant : {kKernelPlain, kKernelSse, kKernelSse2}) {
    const tSampleKernels k = SampleKernels_Variant(variant);
    for (size_t n : kCounts) {
      SCOPED_TRACE(testing::Message() << "variant " << variant << " count " << n);
      auto f = Exact<float>(n, FloatAt);
      auto s16 = Exact<int16_t>(n, Int16At);

      tGuarded<float> toFloat(n, 777.0f);
      k.int16ToFloat(s16.get(), toFloat.v.data(), n);
      EXPECT_TRUE(toFloat.GuardIntact());
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(toFloat.v[i], float(s16[i]) * kInt16ToFloatScale) << i;

      tGuarded<int16_t> toInt(n, int16_t(0x5a5a));
      k.floatToInt16(f.get(), toInt.v.data(), n);
      EXPECT_TRUE(toInt.GuardIntact());
      for (size_t i = 0; i < n; ++i) {
        const float x = f[i] * 32767.0f;
        const float limited = x > 32767.0f ? 32767.0f : x < -32767.0f ? -32767.0f : x;
        // The plain fallback truncates; the vector forms round to even.
        const float want = variant == kKernelPlain ? truncf(limited) : nearbyintf(limited);
        ASSERT_EQ(toInt.v[i], int16_t(want)) << i;
      }

      tGuarded<float> scaled(n, 777.0f);
      k.scale(f.get(), scaled.v.data(), n, 0.3f);
      EXPECT_TRUE(scaled.GuardIntact());
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(scaled.v[i], f[i] * 0.3f) << i;

      tGuarded<float> ramped(n, 777.0f);
      k.ramp(f.get(), ramped.v.data(), n, 0.2f, 1.0f);
      EXPECT_TRUE(ramped.GuardIntact());
      for (size_t i = 0; i < n; ++i) {
        const float gain = 0.2f + float(i) * (0.8f / float(n));
        ASSERT_NEAR(ramped.v[i], f[i] * gain, 1e-5f) << i;
      }

      // In place, as the mixer scales its accumulators.
      tGuarded<float> inPlace(n, 777.0f);
      std::copy(f.get(), f.get() + n, inPlace.v.begin());
      k.scale(inPlace.v.data(), inPlace.v.data(), n, 2.0f);
      EXPECT_TRUE(inPlace.GuardIntact());
      for (size_t i = 0; i < n; ++i) ASSERT_EQ(inPlace.v[i], f[i] * 2.0f) << i;
    }
  }
}

}  // namespace
