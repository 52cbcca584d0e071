// Decoder output conversion, encoder source conversion, filters and the
// plane resampler against values worked out by hand.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "engine/media/vcodec/codec/picture_convert.h"
#include "engine/media/vcodec/codec/vc_filters.h"
#include "engine/media/vcodec/colour/plane_resampler.h"

namespace {

// Feeds small pictures with known contents through the picture converters, the filters and the
// plane resampler and compares the bytes that come out. The converters follow one order of calls:
// init for a format and size, convert a picture, read the result, free. A conversion rewrites the
// plane pointers and pitches of the picture it is given, so the output tests pass a copy and keep
// the source description for the next call. The tests that limit the vector width change a setting
// held outside the converter and put it back to 512 at their end.
struct Yuv {
  int y, u, v;
};

// A flat I420 picture of one colour.
struct Flat {
  std::vector<uint8_t> y, u, v;
  NORVAN_VC_SPicture pic = {};
  // Width and height have to be even, as chroma gets w * h / 4 bytes at a pitch of w / 2. The
  // picture points into this object's own vectors, so the object must outlive each use of pic, and
  // a copied Flat would still point at the first one's bytes.
  Flat(uint32_t w, uint32_t h, Yuv c) : y(w * h, uint8_t(c.y)), u(w * h / 4, uint8_t(c.u)), v(w * h / 4, uint8_t(c.v)) {
    pic.Plane[0] = y.data(), pic.Plane[1] = u.data(), pic.Plane[2] = v.data();
    pic.Pitch[0] = int32_t(w), pic.Pitch[1] = pic.Pitch[2] = int32_t(w / 2);
  }
};

// Luma 16 to 235 is stretched to 0 to 255: for 126, (126 - 16) * 255 / 219 = 128.08, which gives
// 128. The red case shows the byte orders: format 8 stores blue first, format 7 red first, and
// both end in a zero byte. Format 10 puts red in bits 10 to 14, so pure red is 0x7C00, stored low
// byte first.
TEST(OutputConverter, StudioRangeToPackedRgb) {
  struct Case {
    Yuv in;
    uint32_t format;
    std::vector<uint8_t> px;
  } cases[] = {
      {{235, 128, 128}, 8, {255, 255, 255, 0}}, {{16, 128, 128}, 8, {0, 0, 0, 0}},
      {{81, 90, 240}, 8, {0, 0, 255, 0}},       {{81, 90, 240}, 7, {255, 0, 0, 0}},
      {{126, 128, 128}, 6, {128, 128, 128}},    {{81, 90, 240}, 5, {0, 0, 255}},
      {{235, 128, 128}, 9, {0xFF, 0xFF}},       {{81, 90, 240}, 10, {0x00, 0x7C}},
  };
  for (const Case& c : cases) {
    Flat f(16, 4, c.in);
    vcOutputConverter conv = {};
    NORVAN_VC_SImageFormat fmt = {c.format, 16, 4, {0, 0}};
    ASSERT_EQ(vcOutputConverterInit(&conv, &fmt), NORVAN_VC_OK);
    NORVAN_VC_SPicture p = f.pic;
    vcOutputConverterConvert(&conv, &p);
    // Only the first pixel is compared, which is enough for a flat picture. It is read before the
    // free because p now points at the converted picture.
    EXPECT_EQ(std::vector<uint8_t>(p.Plane[0], p.Plane[0] + c.px.size()), c.px) << c.format;
    vcOutputConverterFree(&conv);
  }
}

TEST(OutputConverter, ColumnsWrittenAndLayouts) {
  Flat f(100, 4, {235, 128, 128});
  vcOutputConverter conv = {};
  NORVAN_VC_SImageFormat rgb = {6, 100, 4, {0, 0}};
  ASSERT_EQ(vcOutputConverterInit(&conv, &rgb), NORVAN_VC_OK);
  NORVAN_VC_SPicture p = f.pic;
  vcOutputConverterConvert(&conv, &p);
  EXPECT_EQ(p.Plane[0][95 * 3], 255);  // groups of 8: 96 columns
  EXPECT_EQ(p.Plane[0][96 * 3], 0);
  NORVAN_VC_SImageFormat yuyv = {12, 100, 4, {0, 0}};
  ASSERT_EQ(vcOutputConverterInit(&conv, &yuyv), NORVAN_VC_OK);
  p = f.pic;
  vcOutputConverterConvert(&conv, &p);
  // Two bytes a pixel, luma first. Column 99 is odd, so its second byte is the V sample of the
  // pair 98 and 99.
  EXPECT_EQ(p.Plane[0][99 * 2], 235);  // all 100 columns
  EXPECT_EQ(p.Plane[0][99 * 2 + 1], 128);
  // Format 1 is refused at the odd width 101 and format 0 at a size that would otherwise do.
  // Format 11 gives luma alone, hence the null second plane below.
  NORVAN_VC_SImageFormat odd = {1, 101, 4, {0, 0}}, none = {0, 16, 16, {0, 0}}, gray = {11, 100, 4, {0, 0}};
  EXPECT_EQ(vcOutputConverterInit(&conv, &odd), NORVAN_VC_ERR_FORMAT);
  EXPECT_EQ(vcOutputConverterInit(&conv, &none), NORVAN_VC_ERR_FORMAT);
  ASSERT_EQ(vcOutputConverterInit(&conv, &gray), NORVAN_VC_OK);
  p = f.pic;
  vcOutputConverterConvert(&conv, &p);
  EXPECT_EQ(p.Plane[0], f.y.data());  // same pitch: the luma is handed on
  EXPECT_EQ(p.Plane[1], nullptr);
  vcOutputConverterFree(&conv);
}

// Every U, V pair (a 256 x 256 chroma plane) under random luma, 520 pixels
// wide so that whole groups of 16, a last group of 8 and unwritten columns
// all occur; each pixel against the per-pixel rule, with 512- and 256-bit
// vectors where the processor has them.
TEST(OutputConverter, EveryChromaPairMatchesThePixelRule) {
  // Chroma is 262 wide and 256 high, so U runs through 0 to 255 along a row and V through 0 to 255
  // down the rows. The 520 written columns cover 260 chroma columns, so no pair falls into the
  // unwritten end.
  const uint32_t w = 524, h = 512, cw = w / 2;
  std::vector<uint8_t> y(w * h), u(cw * h / 2), v(cw * h / 2);
  uint32_t seed = 12345;
  // Bits 16 to 23 of the generator are used because the low bits of such a sequence repeat after a
  // few steps. The fixed seed makes a failure repeatable.
  for (auto& b : y) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
  for (uint32_t r = 0; r < h / 2; ++r)
    for (uint32_t x = 0; x < cw; ++x) u[r * cw + x] = uint8_t(x), v[r * cw + x] = uint8_t(r);
  NORVAN_VC_SPicture in = {};
  in.Plane[0] = y.data(), in.Plane[1] = u.data(), in.Plane[2] = v.data();
  in.Pitch[0] = int32_t(w), in.Pitch[1] = in.Pitch[2] = int32_t(cw);
  struct Order {
    uint32_t format, bpp;
    int r, g, b;
  } orders[] = {{5, 3, 2, 1, 0}, {6, 3, 0, 1, 2}, {7, 4, 0, 1, 2}, {8, 4, 2, 1, 0}};
  for (int bits : {512, 256}) {
    for (const Order& o : orders) {
      // Set before the init, so that it holds for whatever the init chooses as well as for the
      // conversion.
      vcOutputConverterLimitVectors(bits);
      vcOutputConverter conv = {};
      NORVAN_VC_SImageFormat fmt = {o.format, w, h, {0, 0}};
      ASSERT_EQ(vcOutputConverterInit(&conv, &fmt), NORVAN_VC_OK);
      NORVAN_VC_SPicture p = in;
      vcOutputConverterConvert(&conv, &p);
      for (uint32_t r = 0; r < h; ++r)
        for (uint32_t x = 0; x < w; ++x) {
          // Rows are stepped by the pitch the converter reports, which need not be w * bpp.
          const uint8_t* px = p.Plane[0] + r * uint32_t(p.Pitch[0]) + x * o.bpp;
          if (x >= 520) {  // past the last whole group of 8: left as allocated
            ASSERT_EQ(px[0] | px[1] | px[2], 0) << o.format;
            continue;
          }
          uint8_t want[3];
          // Four luma samples share one chroma pair, so both coordinates are halved: the pixel at
          // column 5, row 3 takes chroma column 2, row 1.
          vcYuvToRgb(y[r * w + x], u[(r / 2) * cw + x / 2], v[(r / 2) * cw + x / 2], &want[0], &want[1], &want[2]);
          ASSERT_EQ(px[o.r], want[0]) << bits << " " << o.format << " at " << x << "," << r;
          ASSERT_EQ(px[o.g], want[1]) << bits << " " << o.format << " at " << x << "," << r;
          ASSERT_EQ(px[o.b], want[2]) << bits << " " << o.format << " at " << x << "," << r;
          // The fourth byte is padding and has to be written as 0, not left to chance or set to an
          // opaque alpha.
          if (o.bpp == 4) {
            ASSERT_EQ(px[3], 0);
          }
        }
      vcOutputConverterFree(&conv);
    }
  }
  // The limit takes no converter and would otherwise stay in force for the tests that run after
  // this one.
  vcOutputConverterLimitVectors(512);
}

// Flat pictures 200 wide: groups of 64, 32 or 16 by the vector width, and
// the last 8 pixels one by one, all giving the colours worked out from the
// rule, near the clamps and at the lumas where a rounding slip would show.
TEST(OutputConverter, EveryVectorWidthGivesTheWorkedColours) {
  // Luma 159 and 232 sit just above a half: (159 - 16) * 255 / 219 = 166.51 must give 167, and 232
  // gives 251.51 and so 252. With all three inputs 0, red and blue fall below zero and clamp,
  // while green stays at 135.
  struct Case {
    Yuv in;
    uint8_t r, g, b;
  } cases[] = {
      {{235, 128, 128}, 255, 255, 255}, {{16, 128, 128}, 0, 0, 0},   {{159, 128, 128}, 167, 167, 167},
      {{232, 128, 128}, 252, 252, 252}, {{0, 0, 0}, 0, 135, 0},      {{255, 255, 255}, 255, 125, 255},
      {{81, 90, 240}, 255, 0, 0},       {{0, 255, 0}, 0, 35, 238},   {{255, 0, 255}, 255, 225, 20},
      {{145, 54, 34}, 0, 255, 1},       {{41, 240, 110}, 0, 0, 255},
  };
  // 200 is a multiple of 8, so here there are no unwritten columns and the whole row can be
  // checked.
  const uint32_t w = 200, h = 2;
  for (int bits : {512, 256, 128}) {
    vcOutputConverterLimitVectors(bits);
    for (const Case& c : cases) {
      // Formats 8 and 5 both store blue, green, red, so one set of checks serves the four-byte and
      // the three-byte layout.
      for (uint32_t format : {8u, 5u}) {
        const uint32_t bpp = format == 8 ? 4 : 3;
        Flat f(w, h, c.in);
        vcOutputConverter conv = {};
        NORVAN_VC_SImageFormat fmt = {format, w, h, {0, 0}};
        ASSERT_EQ(vcOutputConverterInit(&conv, &fmt), NORVAN_VC_OK);
        NORVAN_VC_SPicture p = f.pic;
        vcOutputConverterConvert(&conv, &p);
        for (uint32_t r = 0; r < h; ++r)
          for (uint32_t x = 0; x < w; ++x) {
            const uint8_t* px = p.Plane[0] + r * uint32_t(p.Pitch[0]) + x * bpp;
            ASSERT_EQ(px[0], c.b) << bits << " " << format << " " << c.in.y << "," << c.in.u << "," << c.in.v << " at " << x;
            ASSERT_EQ(px[1], c.g) << bits << " " << format << " " << c.in.y << "," << c.in.u << "," << c.in.v << " at " << x;
            ASSERT_EQ(px[2], c.r) << bits << " " << format << " " << c.in.y << "," << c.in.u << "," << c.in.v << " at " << x;
          }
        vcOutputConverterFree(&conv);
      }
    }
  }
  vcOutputConverterLimitVectors(512);
}

// Random pictures whose widths leave groups of 64, 32, 16 and 8 and odd
// columns; every written pixel against the per-pixel rule, with each
// vector width the processor has.
TEST(OutputConverter, RandomPicturesOfOddWidths) {
  uint32_t seed = 777;
  // The seed is carried on from plane to plane and width to width, so no two pictures start the
  // sequence afresh.
  auto next = [&] { return uint8_t((seed = seed * 1103515245u + 12345u) >> 16); };
  // For example 88 is 64 + 16 + 8, 120 is 64 + 32 + 16 + 8, and 107 is 64 + 32 + 8 with 3 columns
  // left over.
  for (uint32_t w : {24u, 40u, 56u, 88u, 107u, 120u}) {
    // Rounded up so that an odd last column has a chroma sample: 107 luma columns need 54.
    const uint32_t h = 6, cw = (w + 1) / 2;
    std::vector<uint8_t> y(w * h), u(cw * h / 2), v(cw * h / 2);
    for (auto* pl : {&y, &u, &v})
      for (auto& b : *pl) b = next();
    NORVAN_VC_SPicture in = {};
    in.Plane[0] = y.data(), in.Plane[1] = u.data(), in.Plane[2] = v.data();
    in.Pitch[0] = int32_t(w), in.Pitch[1] = in.Pitch[2] = int32_t(cw);
    for (int bits : {512, 256, 128}) {
      for (uint32_t format : {5u, 6u, 7u, 8u}) {
        vcOutputConverterLimitVectors(bits);
        const uint32_t bpp = format <= 6 ? 3 : 4;
        // Red and blue swap ends between the formats and green stays in the middle: formats 5 and
        // 8 give ri = 2, bi = 0, formats 6 and 7 the reverse.
        const int ri = (format == 5 || format == 8) ? 2 : 0, bi = 2 - ri;
        vcOutputConverter conv = {};
        NORVAN_VC_SImageFormat fmt = {format, w, h, {0, 0}};
        ASSERT_EQ(vcOutputConverterInit(&conv, &fmt), NORVAN_VC_OK);
        NORVAN_VC_SPicture p = in;
        vcOutputConverterConvert(&conv, &p);
        for (uint32_t r = 0; r < h; ++r)
          for (uint32_t x = 0; x < (w & ~7u); ++x) {
            const uint8_t* px = p.Plane[0] + r * uint32_t(p.Pitch[0]) + x * bpp;
            uint8_t want[3];
            vcYuvToRgb(y[r * w + x], u[(r / 2) * cw + x / 2], v[(r / 2) * cw + x / 2], &want[0], &want[1], &want[2]);
            ASSERT_EQ(px[ri], want[0]) << w << " " << bits << " " << format << " at " << x << "," << r;
            ASSERT_EQ(px[1], want[1]) << w << " " << bits << " " << format << " at " << x << "," << r;
            ASSERT_EQ(px[bi], want[2]) << w << " " << bits << " " << format << " at " << x << "," << r;
          }
        vcOutputConverterFree(&conv);
      }
    }
  }
  vcOutputConverterLimitVectors(512);
}

// White gives luma 254, not 255, because the three luma weights add up to 65535 and the shift by
// 16 drops the rest. The fourth byte of format 7 has no effect: red with a 9 there gives the same
// 76, 85, 255. Format 9 widens five bits by shifting only, so full red is 31 * 8 = 248 and its
// luma (19595 * 248) >> 16 = 74.
TEST(SourceConverter, FullRangeRgbToI420) {
  struct Case {
    uint32_t format;
    std::vector<uint8_t> px;
    Yuv out;
  } cases[] = {
      {6, {255, 255, 255}, {254, 128, 128}},
      {6, {255, 0, 0}, {76, 85, 255}},
      {5, {0, 0, 255}, {76, 85, 255}},
      {7, {255, 0, 0, 9}, {76, 85, 255}},
      {9, {0x00, 0xF8}, {74, 86, 252}},  // 0xF800: red 248
  };
  for (const Case& c : cases) {
    // The pixel's byte count doubles as the format's bytes per pixel, so each case must list a
    // whole pixel.
    const uint32_t bpp = uint32_t(c.px.size());
    std::vector<uint8_t> src;
    for (int i = 0; i < 4 * 4; ++i) src.insert(src.end(), c.px.begin(), c.px.end());
    vcSourceConverter conv = {};
    ASSERT_EQ(vcSourceConverterInit(&conv, c.format, 4, 4), 1);
    NORVAN_VC_SPicture p = {};
    p.Plane[0] = src.data();
    p.Pitch[0] = int32_t(4 * bpp);
    vcSourceConverterConvert(&conv, &p);
    EXPECT_EQ(p.Plane[0][0], c.out.y) << c.format;
    EXPECT_EQ(p.Plane[1][0], c.out.u) << c.format;
    EXPECT_EQ(p.Plane[2][0], c.out.v) << c.format;
    vcSourceConverterFree(&conv);
  }
  vcSourceConverter conv = {};
  // This init answers 1 when it takes the format and 0 for format 11, unlike the output
  // converter's, which returns a status code.
  EXPECT_EQ(vcSourceConverterInit(&conv, 11, 4, 4), 0);
}

// Random RGB pictures 53 x 7 (groups of 16, a ragged end, an odd last row
// and column) in every packed order against the sums written out here.
// Widths that leave groups of 32 and 16 and odd columns for the plain loop.
TEST(SourceConverter, EveryPixelOfEachOrder) {
  // 53 is 32 + 16 + 5, 101 is 3 * 32 + 5 and 134 is 4 * 32 + 6.
  for (uint32_t w : {53u, 101u, 134u}) {
  const uint32_t h = 7;
  struct Order {
    uint32_t format, bpp;
    int r, g, b;
  } orders[] = {{5, 3, 2, 1, 0}, {6, 3, 0, 1, 2}, {7, 4, 0, 1, 2}, {8, 4, 2, 1, 0}};
  for (const Order& o : orders) {
    std::vector<uint8_t> src(w * o.bpp * h);
    uint32_t seed = o.format + w;
    for (auto& b : src) b = uint8_t((seed = seed * 1103515245u + 12345u) >> 16);
    for (uint32_t k = 0; k < 4 * o.bpp; ++k) src[k] = 255;  // white corner: the largest sums
    vcSourceConverter c = {};
    ASSERT_EQ(vcSourceConverterInit(&c, o.format, w, h), 1);
    NORVAN_VC_SPicture p = {};
    p.Plane[0] = src.data();
    p.Pitch[0] = int32_t(w * o.bpp);
    vcSourceConverterConvert(&c, &p);
    auto px = [&](uint32_t x, uint32_t y, int ch) { return int(src[y * w * o.bpp + x * o.bpp + uint32_t(ch)]); };
    // Walks whole 2 x 2 blocks, since a chroma sample is the mean of four pixels. With 7 rows the
    // blocks start at 0, 2 and 4. The odd last row and column are converted but not compared.
    for (uint32_t y = 0; y + 1 < h; y += 2)
      for (uint32_t x = 0; x + 1 < w; x += 2) {
        long su = 0, sv = 0;
        for (uint32_t j = 0; j < 2; ++j)
          for (uint32_t i = 0; i < 2; ++i) {
            int r = px(x + i, y + j, o.r), g = px(x + i, y + j, o.g), b = px(x + i, y + j, o.b);
            ASSERT_EQ(p.Plane[0][(y + j) * uint32_t(p.Pitch[0]) + x + i], (19595 * r + 38469 * g + 7471 * b) >> 16)
                << o.format << " at " << x + i << "," << y + j;
            // The weights of each chroma sum add up to 1 in 65536, so grey lands on 128. The sums
            // are kept unshifted over the four pixels, because rounding each pixel first could
            // give another result.
            su += 32768 * b - 11036 * r - 21731 * g;
            sv += 32768 * r - 27439 * g - 5328 * b;
          }
        // 8388608 is 128 * 65536, added once for each of the four pixels. The shift of 18 is 16
        // for the weights and 2 for the mean. The offset also keeps the total positive: the lowest
        // sum is -32767 * 255 * 4 = -33422340, against 33554432 added.
        ASSERT_EQ(p.Plane[1][(y / 2) * uint32_t(p.Pitch[1]) + x / 2], std::min<long>((su + 4 * 8388608) >> 18, 255))
            << o.format << " U at " << x << "," << y;
        ASSERT_EQ(p.Plane[2][(y / 2) * uint32_t(p.Pitch[2]) + x / 2], std::min<long>((sv + 4 * 8388608) >> 18, 255))
            << o.format << " V at " << x << "," << y;
      }
    vcSourceConverterFree(&c);
  }
  }
}

TEST(PreFilters, LineBlendingAndAdaptiveVertical) {
  uint8_t col[3] = {10, 30, 50};
  // Each row becomes the mean of itself and the row below, in place from the top: (10 + 30) / 2 =
  // 20, then (30 + 50) / 2 = 40. Going upwards would give 25 in the first row. The last row has
  // none below and stays.
  vcLineBlend(1, 3, 1, col);
  EXPECT_EQ(col[0], 20);
  EXPECT_EQ(col[1], 40);
  EXPECT_EQ(col[2], 50);
  // The correction grows faster than the difference: 200 between two 100s drops by 50, 110 only by
  // 3, and a level column does not move. The outer rows must keep their values.
  struct Case {
    uint8_t up, mid, down, out;
  } cases[] = {{100, 200, 100, 150}, {100, 110, 100, 107}, {80, 80, 80, 80}};
  for (const Case& c : cases) {
    uint8_t p[3] = {c.up, c.mid, c.down}, row[1];
    vcAdaptiveVerticalFilter(1, 3, 1, p, row);
    EXPECT_EQ(p[1], c.out);
    EXPECT_EQ(p[0], c.up);
    EXPECT_EQ(p[2], c.down);
  }
}

TEST(PostFilters, ColourAdjustment) {
  struct Case {
    int32_t b, c, s;
    int y, expectY, chroma, expectC;
  } cases[] = {
      // Division truncates toward zero, so values below 128 move up by one.
      {10, 256, 256, 200, 210, 100, 101}, {10, 256, 256, 100, 111, 200, 200}, {10, 256, 256, 250, 255, 100, 101},
      {0, 512, 256, 128, 128, 100, 101},  {0, 512, 256, 192, 255, 100, 101},  {0, 256, 0, 50, 51, 30, 128},
  };
  // 256 stands for a factor of one in contrast and saturation, and both work around 128: contrast
  // 512 takes 192 to 128 + 2 * 64 = 256, clamped to 255, and saturation 0 takes chroma 30 to 128.
  for (const Case& k : cases) {
    Flat f(4, 4, {k.y, k.chroma, k.chroma});
    vcPostfilterState st = {};
    ASSERT_EQ(vcPostfilterCreate(&st, 4, 4, 8), 1);
    NORVAN_VC_SPostfilterSettings set = {8, k.b, k.c, k.s};
    NORVAN_VC_SPicture p = f.pic;
    vcPostfilterColour(&st, &p, &set);
    EXPECT_EQ(p.Plane[0][0], k.expectY) << k.y << " " << k.b << " " << k.c;
    EXPECT_EQ(p.Plane[1][0], k.expectC);
    vcPostfilterFree(&st);
  }
  Flat f(4, 4, {50, 50, 50});
  vcPostfilterState st = {};
  vcPostfilterCreate(&st, 4, 4, 8);
  NORVAN_VC_SPostfilterSettings neutral = {8, 0, 256, 256};
  NORVAN_VC_SPicture p = f.pic;
  vcPostfilterColour(&st, &p, &neutral);
  // Neutral settings must hand the source plane on untouched. Running the arithmetic would move
  // values below 128 up by one even here.
  EXPECT_EQ(p.Plane[0], f.y.data());
  vcPostfilterFree(&st);
}

TEST(PlaneResampler, WeightsOfAHalvingTent) {
  int32_t* sc = nullptr;
  double* w = nullptr;
  // Halving stretches the tent to two source samples on each side. Output 1 is centred at source
  // 2.5, so sources 1 to 4 lie 1.5, 0.5, 0.5 and 1.5 away and weigh 0.25, 0.75, 0.75, 0.25,
  // divided by their sum 2.
  int taps = ColorFormats_ComputeFilterWeights(8, 4, &ColorFormats_Tent, &sc, &w);
  ASSERT_EQ(taps, 5);
  // sc holds a pair for each output, the first source index and the number of sources. The weights
  // lie in rows of taps entries, of which an output may use fewer.
  EXPECT_EQ(sc[2], 1);  // output 1 starts at source 1
  EXPECT_EQ(sc[3], 4);
  const double one[] = {0.125, 0.375, 0.375, 0.125};
  for (int k = 0; k < 4; ++k) EXPECT_DOUBLE_EQ(w[taps + k], one[k]);
  // Output 0 is centred at 0.5 and its source -1 does not exist. The remaining 0.75, 0.75 and 0.25
  // are divided by 1.75, so the weights still add up to one.
  EXPECT_EQ(sc[0], 0);
  EXPECT_EQ(sc[1], 3);
  EXPECT_NEAR(w[0], 3.0 / 7, 1e-12);
  EXPECT_NEAR(w[1], 3.0 / 7, 1e-12);
  EXPECT_NEAR(w[2], 1.0 / 7, 1e-12);
  free(sc);
  free(w);
}

TEST(PlaneResampler, UniformPlanesStayUniformAndEnlargingInterpolates) {
  struct Case {
    int sw, sh, dw, dh;
  } cases[] = {{64, 48, 20, 15}, {64, 48, 64, 10}, {30, 30, 90, 30}, {16, 16, 7, 33}};
  for (const Case& c : cases) {
    // The buffers hold a single plane. A flat value survives only if the weights of each output
    // sum to one, at the edges too, so 77 must come back exactly.
    std::vector<uint8_t> src(size_t(c.sw * c.sh), 77), dst(size_t(c.dw * c.dh), 0);
    ASSERT_TRUE(ColorFormats_ScaleYUV420Planes(src.data(), dst.data(), c.sw, c.sh, c.sw, c.dw, c.dh, c.dw));
    for (uint8_t v : dst) ASSERT_EQ(v, 77) << c.dw << "x" << c.dh;
  }
  const uint8_t row[2] = {0, 200};
  uint8_t out[4];
  ASSERT_TRUE(ColorFormats_ResampleRows(row, out, 2, 1, 2, 4, 4, &ColorFormats_Tent));
  // Sample centres at half-integers: 0, 50, 150, 200.
  EXPECT_EQ(out[0], 0);
  EXPECT_EQ(out[1], 50);
  EXPECT_EQ(out[2], 150);
  EXPECT_EQ(out[3], 200);
}

}  // namespace
