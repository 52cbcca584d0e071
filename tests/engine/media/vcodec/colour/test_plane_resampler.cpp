// The plane resampler's fast kernels against a plain copy of the scalar
// resampler, byte for byte.

#include <gtest/gtest.h>
#include <math.h>
#include <stdlib.h>

#include <random>
#include <thread>
#include <vector>

#include "engine/media/vcodec/colour/plane_resampler.h"

namespace {

// --- reference: the straightforward per-call, per-sample resampler ---

bool RefWeights(int S, int D, int& taps, std::vector<int32_t>& sc, std::vector<int32_t>& fixed) {
  // Source samples per destination sample: above 1 the plane shrinks, below 1 it grows. Shrinking
  // stretches the filter by that factor so that no source sample falls between two outputs, while
  // enlarging keeps a radius of 1. Going from 640 to 320 gives scale 2, radius 2 and 5 taps; going
  // from 10 to 25 gives scale 0.4, radius 1 and 3 taps.
  double scale = double(S) / double(D);
  double c = scale > 1.0 ? scale : 1.0;
  double radius = 1.0 * c;
  taps = 2 * int(ceil(radius)) + 1;
  std::vector<double> w(size_t(D) * taps, 0.0);
  sc.assign(size_t(D) * 2, 0);
  for (int i = 0; i < D; ++i) {
    // Sample centres lie at half positions, hence the 0.5 here and in the filter argument below.
    // With scale 2, output 1 has its centre at 3.0 and covers source samples 1 to 4. Output 0 has
    // its centre at 1.0, and its window from -1 to 3 is cut at the plane's edge to samples 0 to 2.
    double centre = (i + 0.5) * scale;
    int left = int(floor(centre - radius));
    if (left < 0) left = 0;
    int right = int(ceil(centre + radius));
    if (right > S) right = S;
    int n = right - left;
    double* row = &w[size_t(i) * taps];
    double sum = 0;
    int k = 0;
    while (k < n) {
      double v = ColorFormats_TentFilter((left + k - centre + 0.5) / c);
      // A zero weight at the front moves the window's start instead of taking a slot. k stays 0,
      // so the next sample lands in row[0] and the stored start still matches the first weight.
      if (v == 0.0 && k == 0) {
        ++left;
        --n;
        continue;
      }
      if (v == 0.0 && k == n - 1) {
        --n;
        break;
      }
      if (k < taps) row[k] = v;
      sum += v;
      ++k;
    }
    // Dividing by the sum makes the weights add up to 1 even where the plane's edge cut the
    // window; without it the border samples would come out darker. Unused slots are zeroed so that
    // a row has the same length whatever its count.
    if (n > taps) n = taps;
    if (n > 0 && sum != 0.0)
      for (int j = 0; j < n; ++j) row[j] /= sum;
    if (n < 0) n = 0;
    for (int j = n; j < taps; ++j) row[j] = 0;
    // Two entries for each output: the first source index and the number of weights in use.
    sc[2 * i] = left;
    sc[2 * i + 1] = n;
  }
  fixed.resize(w.size());
  // Weights become integers with 22 fractional bits, rounded half away from zero: 0.5 turns into
  // 2097152. The kernels must match to the byte, so this rounding is part of the result.
  for (size_t i = 0; i < w.size(); ++i) fixed[i] = int32_t(w[i] * 4194304.0 + (w[i] < 0 ? -0.5 : 0.5));
  return true;
}

// Drops the 22 fractional bits and limits the result to a byte. Rounded weights may add up to
// slightly more than 1, so a white area needs the upper limit.
uint8_t RefClamp(int64_t sum) {
  int64_t k = sum >> 22;
  return k < 0 ? 0 : (k > 255 ? 255 : uint8_t(k));
}

// Horizontal pass: the weights for x are the same in all rows. The sum starts at 1 << 21, half a
// unit, so that the shift in RefClamp rounds to nearest. An output without weights is written as
// 0.
void RefRows(const uint8_t* src, uint8_t* dst, int sw, int rows, int sp, int dw, int dp) {
  int taps;
  std::vector<int32_t> sc, f;
  RefWeights(sw, dw, taps, sc, f);
  for (int r = 0; r < rows; ++r)
    for (int x = 0; x < dw; ++x) {
      int64_t sum = 1 << 21;
      for (int k = 0; k < sc[2 * x + 1]; ++k) sum += int64_t(src[size_t(r) * sp + sc[2 * x] + k]) * f[size_t(x) * taps + k];
      dst[size_t(r) * dp + x] = sc[2 * x + 1] ? RefClamp(sum) : 0;
    }
}

// Vertical pass: the weights are chosen by y, and successive taps are one source pitch apart in
// the same column.
void RefColumns(const uint8_t* src, uint8_t* dst, int sh, int sp, int columns, int dh, int dp) {
  int taps;
  std::vector<int32_t> sc, f;
  RefWeights(sh, dh, taps, sc, f);
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < columns; ++x) {
      int64_t sum = 1 << 21;
      for (int k = 0; k < sc[2 * y + 1]; ++k) sum += int64_t(src[size_t(sc[2 * y] + k) * sp + x]) * f[size_t(y) * taps + k];
      dst[size_t(y) * dp + x] = sc[2 * y + 1] ? RefClamp(sum) : 0;
    }
}

// Equal sizes return without writing, so the caller's destination stays as it was. When both
// directions change, rows go first and the result is rounded to bytes before the columns read it;
// the other order could round differently and give other bytes.
void RefScale(const uint8_t* src, uint8_t* dst, int sw, int sh, int sp, int dw, int dh, int dp) {
  if (sw == dw && sh == dh) return;
  if (sh == dh) return RefRows(src, dst, sw, sh, sp, dw, dp);
  if (sw == dw) return RefColumns(src, dst, sh, sp, dw, dh, dp);
  std::vector<uint8_t> temp(size_t(sh) * dp);
  RefRows(src, temp.data(), sw, sh, sp, dw, dp);
  RefColumns(temp.data(), dst, sh, dp, dw, dh, dp);
}

// --- cases ---

struct Size {
  int sw, sh, dw, dh;
};

// Halvings of even and odd sizes (odd ones are not exact 2:1 and take the
// general taps), tiny planes, thin strips, other factors and enlargements.
// The exact halvings span the widths where the whole-plane vector path
// starts for each vector size (destination 33/34 and 65/66 wide) and its
// shortest height (3 rows), and both ways of being 2:1 in one direction only.
const Size kSizes[] = {
    {1280, 720, 640, 360}, {640, 480, 320, 240}, {2, 2, 1, 1},     {4, 4, 2, 2},     {6, 2, 3, 1},
    {66, 34, 33, 17},      {130, 70, 65, 35},    {67, 35, 33, 17}, {127, 63, 63, 31}, {64, 64, 32, 64},
    {64, 64, 64, 32},      {98, 4, 49, 2},       {2, 98, 1, 49},   {100, 60, 37, 23}, {160, 90, 40, 22},
    {10, 10, 25, 15},      {33, 17, 66, 34},     {200, 3, 100, 1}, {3, 200, 1, 100},  {1000, 8, 500, 4},
    {3, 3, 1, 1},          {3, 3, 2, 2},         {6, 6, 3, 3},     {68, 6, 34, 3},    {68, 4, 34, 2},
    {132, 6, 66, 3},       {132, 200, 66, 100},  {258, 42, 129, 21}, {1282, 10, 641, 5}, {640, 480, 320, 480},
    {640, 480, 640, 240},  {132, 6, 66, 2},      {131, 6, 65, 3},
};

// Kernels are numbered from 0 up to the best one reported, inclusive, so a new kernel joins these
// tests once that number covers it.
std::vector<int> Kernels() {
  std::vector<int> k;
  for (int i = 0; i <= ColorFormats_BestPlaneKernel(); ++i) k.push_back(i);
  return k;
}

// kStripes is in fact a checkerboard: neighbours differ both across and down, so horizontal and
// vertical passes both meet full steps from 0 to 255.
enum Fill { kRandom, kWhite, kBlack, kStripes };

// Bytes between the width and the pitch hold 0xA5. A kernel that weighs padding into a black or
// white plane therefore changes the result.
std::vector<uint8_t> Plane(int w, int h, int pitch, Fill fill, std::mt19937& rng) {
  std::vector<uint8_t> p(size_t(pitch) * h, 0xA5);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      uint8_t v = 0;
      switch (fill) {
        case kRandom: v = uint8_t(rng()); break;
        case kWhite: v = 255; break;
        case kBlack: v = 0; break;
        case kStripes: v = ((x + y) & 1) ? 255 : 0; break;
      }
      p[size_t(y) * pitch + x] = v;
    }
  return p;
}

// Scales with every kernel and compares the whole destination, padding
// included, with the reference.
void Check(const Size& s, int srcPad, int dstPad, Fill fill, std::mt19937& rng) {
  int sp = s.sw + srcPad, dp = s.dw + dstPad;
  std::vector<uint8_t> src = Plane(s.sw, s.sh, sp, fill, rng);
  // Both buffers start from the same 0x5A, so a write into the destination's padding shows up as a
  // mismatch.
  std::vector<uint8_t> want(size_t(dp) * s.dh, 0x5A);
  RefScale(src.data(), want.data(), s.sw, s.sh, sp, s.dw, s.dh, dp);
  for (int k : Kernels()) {
    std::vector<uint8_t> got(want.size(), 0x5A);
    ASSERT_TRUE(ColorFormats_ScalePlaneWith(k, src.data(), got.data(), s.sw, s.sh, sp, s.dw, s.dh, dp));
    for (size_t i = 0; i < got.size(); ++i)
      ASSERT_EQ(got[i], want[i]) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " kernel " << k
                                 << " fill " << fill << " at row " << i / dp << " column " << i % dp;
  }
}

// The first pass uses tight planes, the second pads source rows by 13 bytes and destination rows
// by 7: 640 to 320 then runs with pitches 653 and 327.
TEST(PlaneResamplerKernels, MatchTheScalarResamplerOnRandomPlanes) {
  std::mt19937 rng(20261217);
  for (int pass = 0; pass < 2; ++pass)  // the second pass runs on cached weights
    for (const Size& s : kSizes) Check(s, pass * 13, pass * 7, kRandom, rng);
}

// White takes the accumulator to about 255 x 4194304 = 1069547520, and the checkerboard puts the
// largest steps between neighbours.
TEST(PlaneResamplerKernels, MatchAtTheExtremesOfTheSampleRange) {
  std::mt19937 rng(7);
  for (Fill f : {kWhite, kBlack, kStripes})
    for (const Size& s : kSizes) Check(s, 3, 0, f, rng);
}

// The halving's vector blocks are placed by the destination's address, so
// every offset of the destination within a vector, with odd source offsets
// and pitches, must give the same bytes.
TEST(PlaneResamplerKernels, HalvingMatchesAtEveryDestinationOffset) {
  std::mt19937 rng(5);
  const Size sizes[] = {{272, 14, 136, 7}, {140, 8, 70, 4}};
  for (const Size& s : sizes)
    for (int srcOffset : {0, 1, 63})
      for (int dstOffset = 0; dstOffset <= 64; ++dstOffset) {
        int sp = s.sw + srcOffset % 7, dp = s.dw + dstOffset % 5;
        std::vector<uint8_t> src = Plane(s.sw, s.sh, sp, kRandom, rng);
        // Inserting may move the storage, so the source pointer is taken from data() again
        // afterwards.
        src.insert(src.begin(), size_t(srcOffset), 0x33);
        // The 64 extra bytes make room for the largest offset. Whole buffers are compared, so
        // stray writes before or after the plane also fail.
        std::vector<uint8_t> want(size_t(dp) * s.dh + 64, 0x5A);
        RefScale(src.data() + srcOffset, want.data() + dstOffset, s.sw, s.sh, sp, s.dw, s.dh, dp);
        for (int k : Kernels()) {
          std::vector<uint8_t> got(want.size(), 0x5A);
          ASSERT_TRUE(ColorFormats_ScalePlaneWith(k, src.data() + srcOffset, got.data() + dstOffset, s.sw, s.sh, sp,
                                                  s.dw, s.dh, dp));
          ASSERT_EQ(got, want) << s.sw << "x" << s.sh << " kernel " << k << " source offset " << srcOffset
                               << " destination offset " << dstOffset;
        }
      }
}

TEST(PlaneResamplerKernels, PublicPassesUseTheFastestKernelWithTheSameResult) {
  std::mt19937 rng(99);
  const int sw = 322, sh = 182, dw = 161, dh = 91;
  std::vector<uint8_t> src = Plane(sw, sh, sw, kRandom, rng);
  std::vector<uint8_t> want(size_t(dw) * sh), got(want.size());
  RefRows(src.data(), want.data(), sw, sh, sw, dw, dw);
  ASSERT_TRUE(ColorFormats_ResampleRows(src.data(), got.data(), sw, sh, sw, dw, dw, &ColorFormats_Tent));
  EXPECT_EQ(got, want);
  // The column pass is checked on its own with the full source width, 322 x 91, and is not fed
  // from the row pass. Both buffers are cleared so that earlier results cannot pass for new ones.
  want.assign(size_t(sw) * dh, 0), got.assign(want.size(), 0);
  RefColumns(src.data(), want.data(), sh, sw, sw, dh, sw);
  ASSERT_TRUE(ColorFormats_ResampleColumns(src.data(), got.data(), sh, sw, sw, dh, sw, &ColorFormats_Tent));
  EXPECT_EQ(got, want);
  want.assign(size_t(dw) * dh, 0), got.assign(want.size(), 0);
  RefScale(src.data(), want.data(), sw, sh, sw, dw, dh, dw);
  ASSERT_TRUE(ColorFormats_ScaleYUV420Planes(src.data(), got.data(), sw, sh, sw, dw, dh, dw));
  EXPECT_EQ(got, want);
}

TEST(PlaneResamplerKernels, BadArgumentsFailWithoutWriting) {
  uint8_t src[16] = {1}, dst[16] = {};
  EXPECT_FALSE(ColorFormats_ScaleYUV420Planes(nullptr, dst, 4, 4, 4, 2, 2, 2));
  EXPECT_FALSE(ColorFormats_ScaleYUV420Planes(src, nullptr, 4, 4, 4, 2, 2, 2));
  EXPECT_FALSE(ColorFormats_ScaleYUV420Planes(src, dst, 4, 4, 4, 0, 2, 2));
  EXPECT_FALSE(ColorFormats_ScaleYUV420Planes(src, dst, 4, 4, 4, 2, -1, 2));
  EXPECT_FALSE(ColorFormats_ResampleColumns(src, dst, 4, 4, -3, 2, 4, &ColorFormats_Tent));
  EXPECT_FALSE(ColorFormats_ResampleRows(src, dst, 4, 1, 4, 2, 2, nullptr));
  for (uint8_t v : dst) EXPECT_EQ(v, 0);
  // src[0] is 1, so a copy would be seen in dst[0].
  EXPECT_TRUE(ColorFormats_ScaleYUV420Planes(src, dst, 4, 4, 4, 4, 4, 4));  // same size: nothing to do
  for (uint8_t v : dst) EXPECT_EQ(v, 0);
}

TEST(PlaneResamplerKernels, ThreadsScalingDifferentSizesAgree) {
  std::vector<std::thread> threads;
  // One counter per thread, sized before the threads start, so they need no lock. The counters are
  // read after the joins.
  std::vector<int> failures(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([t, &failures] {
      std::mt19937 rng{unsigned(t)};
      for (int round = 0; round < 6; ++round) {
        // Thread 0 takes entries 0 to 5, thread 1 entries 5 to 10 and so on, so neighbouring
        // threads share one size and otherwise work on different ones.
        const Size& s = kSizes[size_t(t * 5 + round) % (sizeof kSizes / sizeof kSizes[0])];
        std::vector<uint8_t> src = Plane(s.sw, s.sh, s.sw, kRandom, rng);
        std::vector<uint8_t> want(size_t(s.dw) * s.dh), got(want.size());
        RefScale(src.data(), want.data(), s.sw, s.sh, s.sw, s.dw, s.dh, s.dw);
        if (!ColorFormats_ScaleYUV420Planes(src.data(), got.data(), s.sw, s.sh, s.sw, s.dw, s.dh, s.dw) || got != want)
          ++failures[size_t(t)];
      }
    });
  for (std::thread& th : threads) th.join();
  for (int f : failures) EXPECT_EQ(f, 0);
}

}  // namespace
