// YUV 4:2:0 to packed kernels: hand-worked colours, variant choice, and the
// vector variants giving the plain variant's bytes.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/media/vcodec/colour/yuv420_kernels.h"

namespace {

// Tightly packed planes of random bytes, repeatable for a given seed. Chroma sizes round up, so 5
// x 5 luma has 3 x 3 chroma. The constructor sizes v from u, which works because u is declared
// first.
struct Planes {
  uint32_t w, h;
  std::vector<uint8_t> y, u, v;
  Planes(uint32_t width, uint32_t height, uint32_t seed)
      : w(width), h(height), y(width * height), u(((width + 1) / 2) * ((height + 1) / 2)), v(u.size()) {
    std::mt19937 rng(seed);
    for (auto* p : {&y, &u, &v})
      for (auto& b : *p) b = uint8_t(rng());
  }
  uint32_t cw() const { return (w + 1) / 2; }
};

// The rows follow limited-range BT.601. For luma 81, U 90 and V 240, red is 1.164 x 65 + 1.596 x
// 112, about 254.4, giving 254, while green and blue fall just below zero and are clamped. The
// last two rows lie outside the nominal range and check the clamping at both ends.
TEST(Yuv420Kernels, HandWorkedColours) {
  struct Case {
    uint8_t y, u, v, r, g, b;
  } cases[] = {{16, 128, 128, 0, 0, 0},   {235, 128, 128, 255, 255, 255}, {81, 90, 240, 254, 0, 0},
               {0, 0, 0, 0, 136, 0},      {255, 255, 255, 255, 125, 255}};
  for (const Case& c : cases) {
    uint8_t out[4] = {0xAA, 0xAA, 0xAA, 0xAA};
    // A picture of one pixel cannot go to a vector variant, so the plain code runs although the
    // flags word 0x1041 is set.
    ColorFormats_YUV420ToRGB32(out, &c.y, &c.u, &c.v, 4, 1, 1, 1, 1, 1, 0x1041);
    EXPECT_EQ(out[0], c.r);
    EXPECT_EQ(out[1], c.g);
    EXPECT_EQ(out[2], c.b);
    EXPECT_EQ(out[3], 0xAA);  // the plain variant leaves the fourth byte
  }
}

// At 16 x 2 the flags decide, and 0x1000 together with 0x40 outranks 0x40 alone. A width of 17 or
// a height of 3 falls back to variant 0 whatever the flags.
TEST(Yuv420Kernels, VariantChoice) {
  EXPECT_EQ(ColorFormats_YUV420Variant(16, 2, 0x40), 2);
  EXPECT_EQ(ColorFormats_YUV420Variant(16, 2, 0x1040), 3);
  EXPECT_EQ(ColorFormats_YUV420Variant(16, 2, 0x1), 1);
  EXPECT_EQ(ColorFormats_YUV420Variant(16, 2, 0), 0);
  EXPECT_EQ(ColorFormats_YUV420Variant(17, 2, 0x1041), 0);
  EXPECT_EQ(ColorFormats_YUV420Variant(16, 3, 0x1041), 0);
}

using Kernel = void (*)(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t,
                        uint32_t, uint32_t, uint32_t);

// Each vector kernel runs on the same planes as its plain counterpart. The two "keep" rows reuse
// the plain 32-bit kernels as reference, since those leave the fourth byte alone as well.
TEST(Yuv420Kernels, VectorVariantsGiveThePlainBytes) {
  struct Case {
    const char* name;
    Kernel plain, mmx, sse2, ssse3, avx2, avx512;
    uint32_t bpp;
    // Whether the vector kernels write 0 to the fourth byte of a pixel; when false they must leave
    // it as it was.
    bool zeroX;
  } cases[] = {
      {"bgr24", ColorFormats_YUV420ToBGR24_Plain, ColorFormats_YUV420ToBGR24_MMX, ColorFormats_YUV420ToBGR24_SSE2,
       ColorFormats_YUV420ToBGR24_SSSE3, ColorFormats_YUV420ToBGR24_AVX2,
       ColorFormats_YUV420ToBGR24_AVX512, 3, false},
      {"rgb24", ColorFormats_YUV420ToRGB24_Plain, ColorFormats_YUV420ToRGB24_MMX, ColorFormats_YUV420ToRGB24_SSE2,
       ColorFormats_YUV420ToRGB24_SSSE3, ColorFormats_YUV420ToRGB24_AVX2,
       ColorFormats_YUV420ToRGB24_AVX512, 3, false},
      {"rgb32", ColorFormats_YUV420ToRGB32_Plain, ColorFormats_YUV420ToRGB32_MMX, ColorFormats_YUV420ToRGB32_SSE2,
       ColorFormats_YUV420ToRGB32_SSSE3, ColorFormats_YUV420ToRGB32_AVX2,
       ColorFormats_YUV420ToRGB32_AVX512, 4, true},
      {"bgr32", ColorFormats_YUV420ToBGR32_Plain, ColorFormats_YUV420ToBGR32_MMX, ColorFormats_YUV420ToBGR32_SSE2,
       ColorFormats_YUV420ToBGR32_SSSE3, ColorFormats_YUV420ToBGR32_AVX2,
       ColorFormats_YUV420ToBGR32_AVX512, 4, true},
      {"rgb32 keep", ColorFormats_YUV420ToRGB32_Plain, ColorFormats_YUV420ToRGB32KeepX_MMX,
       ColorFormats_YUV420ToRGB32KeepX_SSE2, ColorFormats_YUV420ToRGB32KeepX_SSSE3,
       ColorFormats_YUV420ToRGB32KeepX_AVX2, ColorFormats_YUV420ToRGB32KeepX_AVX512, 4, false},
      {"bgr32 keep", ColorFormats_YUV420ToBGR32_Plain, ColorFormats_YUV420ToBGR32KeepX_MMX,
       ColorFormats_YUV420ToBGR32KeepX_SSE2, ColorFormats_YUV420ToBGR32KeepX_SSSE3,
       ColorFormats_YUV420ToBGR32KeepX_AVX2, ColorFormats_YUV420ToBGR32KeepX_AVX512, 4, false},
  };
  // Random planes, and at 256 x 512 a sweep: every luma value along each
  // row, every U value down the rows and every V value across them. The
  // widths take each run of groups of 64, 32 and 16 pixels (112 all three).
  struct Size {
    uint32_t w, h;
  } sizes[] = {{16, 2}, {64, 6}, {48, 4}, {80, 6}, {112, 4}, {256, 512}};
  for (const Size& sz : sizes) {
    Planes p(sz.w, sz.h, sz.w + sz.h);
    if (sz.w == 256) {
      for (uint32_t r = 0; r < sz.h; ++r)
        for (uint32_t x = 0; x < sz.w; ++x) p.y[r * sz.w + x] = uint8_t(x);
      for (uint32_t r = 0; r < sz.h / 2; ++r)
        for (uint32_t x = 0; x < sz.w / 2; ++x) {
          p.u[r * 128 + x] = uint8_t(r);
          // x * 2 reaches 254 on even rows, and adding r & 1 gives 1 to 255 on odd rows, so 128
          // columns still cover all 256 values.
          p.v[r * 128 + x] = uint8_t(x * 2 + (r & 1));
        }
    }
    for (const Case& c : cases) {
      // Eight spare bytes per row keep the 0xAA filling in both buffers, so a kernel writing past
      // the row's end is caught.
      const uint32_t pitch = sz.w * c.bpp + 8;
      std::vector<uint8_t> a(pitch * sz.h, 0xAA);
      c.plain(a.data(), p.y.data(), p.u.data(), p.v.data(), pitch, sz.w, p.cw(), p.cw(), sz.w, sz.h);
      for (Kernel vector : {c.mmx, c.sse2, c.ssse3, c.avx2, c.avx512}) {
        // These kernels would stop the test with an illegal instruction on a processor without
        // AVX2 or AVX-512BW, so they are skipped there. The other three run unconditionally.
        if (vector == c.avx2 && !ColorFormats_HasAvx2()) continue;
        if (vector == c.avx512 && !ColorFormats_HasAvx512Bw()) continue;
        std::vector<uint8_t> b(pitch * sz.h, 0xAA);
        vector(b.data(), p.y.data(), p.u.data(), p.v.data(), pitch, sz.w, p.cw(), p.cw(), sz.w, sz.h);
        for (uint32_t i = 0; i < a.size(); ++i) {
          // Picks the fourth byte of pixels within the picture, leaving out the row padding. At
          // width 16 the pitch is 72: byte 63 is a fourth byte, byte 67 is padding and goes
          // through the plain comparison.
          const bool fourth = c.bpp == 4 && i % pitch < sz.w * 4 && (i % pitch) % 4 == 3;
          if (fourth) {
            ASSERT_EQ(b[i], c.zeroX ? 0 : 0xAA) << c.name << " " << i;
            ASSERT_EQ(a[i], 0xAA);
          } else {
            ASSERT_EQ(a[i], b[i]) << c.name << " " << sz.w << "x" << sz.h << " byte " << i;
          }
        }
      }
    }
  }
}

// Each call has one thing wrong: a pitch of 63 where 16 pixels of 4 bytes need 64, or a height of
// 1. The kernels return nothing, so refusal is seen from the 0x55 filling staying whole.
TEST(Yuv420Kernels, VectorVariantsRefuseShortPitchesAndSizes) {
  Planes p(16, 2, 1);
  std::vector<uint8_t> out(16 * 4 * 2, 0x55);
  ColorFormats_YUV420ToBGR32_SSSE3(out.data(), p.y.data(), p.u.data(), p.v.data(), 16 * 4 - 1, 16, 8, 8, 16, 2);
  ColorFormats_YUV420ToBGR24_SSE2(out.data(), p.y.data(), p.u.data(), p.v.data(), 16 * 3, 16, 8, 8, 16, 1);
  if (ColorFormats_HasAvx2()) {
    ColorFormats_YUV420ToBGR32_AVX2(out.data(), p.y.data(), p.u.data(), p.v.data(), 16 * 4 - 1, 16, 8, 8, 16, 2);
    ColorFormats_YUV420ToRGB24_AVX2(out.data(), p.y.data(), p.u.data(), p.v.data(), 16 * 3, 16, 8, 8, 16, 1);
  }
  if (ColorFormats_HasAvx512Bw()) {
    ColorFormats_YUV420ToBGR32_AVX512(out.data(), p.y.data(), p.u.data(), p.v.data(), 16 * 4 - 1, 16, 8, 8, 16, 2);
    ColorFormats_YUV420ToRGB24_AVX512(out.data(), p.y.data(), p.u.data(), p.v.data(), 16 * 3, 16, 8, 8, 16, 1);
  }
  for (uint8_t b : out) ASSERT_EQ(b, 0x55);
}

// In a 5 x 5 picture the last column and row have a chroma sample to themselves. Pixel (4, 4) uses
// luma 4 * 5 + 4 = 24 and chroma 2 * 3 + 2 = 8, and it is compared with the same pixel converted
// alone as a 1 x 1 picture.
TEST(Yuv420Kernels, OddSizesUseTheLastChromaSample) {
  Planes p(5, 5, 9);
  std::vector<uint8_t> out(5 * 5 * 3);
  ColorFormats_YUV420ToRGB24(out.data(), p.y.data(), p.u.data(), p.v.data(), 15, 5, 3, 3, 5, 5, 0x1041);
  uint8_t one[3];
  // Pixel (4, 4) from luma (4, 4) and chroma (2, 2).
  ColorFormats_YUV420ToRGB24(one, &p.y[24], &p.u[8], &p.v[8], 3, 1, 1, 1, 1, 1, 0);
  EXPECT_EQ(out[4 * 15 + 12], one[0]);
  EXPECT_EQ(out[4 * 15 + 13], one[1]);
  EXPECT_EQ(out[4 * 15 + 14], one[2]);
}

TEST(Yuv420Kernels, YuyvPackerLeavesTheOddEdges) {
  Planes p(5, 3, 3);
  std::vector<uint8_t> out(10 * 3, 0xEE);
  ColorFormats_YUV420ToYUYV(out.data(), p.y.data(), p.u.data(), p.v.data(), 10, 5, 3, 3, 5, 3);
  EXPECT_EQ(out[0], p.y[0]);
  EXPECT_EQ(out[1], p.u[0]);
  EXPECT_EQ(out[2], p.y[1]);
  EXPECT_EQ(out[3], p.v[0]);
  // The third pixel of the second row: luma comes from row 1, but chroma still from the first
  // chroma row, which both luma rows share.
  EXPECT_EQ(out[10 + 4], p.y[5 + 2]);
  EXPECT_EQ(out[10 + 5], p.u[1]);
  EXPECT_EQ(out[8], 0xEE);   // fifth column
  EXPECT_EQ(out[20], 0xEE);  // third row
}

}  // namespace
