// Scaler choice, keep-aspect crops, bilinear positions, crop and
// decimation, and the packed scalers.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "engine/media/vcodec/colour/picture_scalers.h"
#include "engine/media/vcodec/colour/plane_resampler.h"

namespace {

struct Pic {
  tPicture* p;
  Pic(int32_t f, uint32_t w, uint32_t h) : p(ColorFormats_CreatePicture(f, w, h, 4)) {}
  ~Pic() { ColorFormats_DestroyPicture(&p); }
};

TEST(PictureScalers, ChoiceByKindAndAreaRatio) {
  struct Case {
    int32_t kind, format;
    uint32_t sw, sh, dw, dh;
    ColorFormats_tScaler expected;
  } cases[] = {
      {4, 0, 640, 480, 320, 240, ColorFormats_ScaleI420}, {4, 0, 640, 480, 600, 460, ColorFormats_CropCopy},
      {5, 7, 320, 240, 640, 480, ColorFormats_ScaleRgb32}, {4, 0, 640, 480, 640, 480, nullptr},
      {1, 21, 640, 480, 320, 240, ColorFormats_CropCopy},  {6, 0, 640, 480, 320, 240, nullptr},
      {1, 12, 640, 480, 320, 240, ColorFormats_ScalePacked422}, {2, 5, 640, 480, 320, 240, ColorFormats_Decimate},
      {1, 11, 640, 480, 320, 240, ColorFormats_ScaleGray}, {1, 15, 640, 480, 320, 240, ColorFormats_CropCopy},
  };
  for (const Case& c : cases)
    EXPECT_EQ(ColorFormats_GetScaler(c.kind, c.format, c.sw, c.sh, c.dw, c.dh), c.expected) << c.kind << " " << c.format;
}

TEST(PictureScalers, BilinearTablesStayInsideTheSource) {
  std::vector<ColorFormats_tBilinearEntry> cols(7), rows(5);
  ASSERT_TRUE(ColorFormats_BuildBilinearTables(20, 10, 24, 7, 5, cols.data(), rows.data()));
  EXPECT_EQ(cols[6].fraction, 255);
  EXPECT_EQ(cols[6].position, 18);
  EXPECT_EQ(rows[4].position, 24 * 8);
  EXPECT_EQ(cols[3].position, 9);  // 3 * 19 * 256 / 6 = 2432: column 9, fraction 128
  EXPECT_EQ(cols[3].fraction, 128);
  EXPECT_FALSE(ColorFormats_BuildBilinearTables(20, 10, 19, 7, 5, cols.data(), rows.data()));
  EXPECT_FALSE(ColorFormats_BuildBilinearTables(20, 10, 24, 1, 5, cols.data(), rows.data()));
}

// An RGB24 picture whose pixel (x, y) holds x in byte 0 and y in byte 1.
void Coordinates(tPicture* p) {
  for (uint32_t y = 0; y < p->height; ++y)
    for (uint32_t x = 0; x < p->width; ++x) {
      uint8_t* px = p->plane[0] + y * p->pitch[0] + 3 * x;
      px[0] = uint8_t(x / 4), px[1] = uint8_t(y / 4), px[2] = 0;
    }
}

TEST(PictureScalers, KeepAspectCropsTheSourceCentrally) {
  Pic src(6, 640, 480);
  Coordinates(src.p);
  const uint8_t keep = 1;
  // 640 x 480 to 320 x 320: the source becomes 480 x 480 from column 80.
  Pic sq(6, 320, 320);
  ASSERT_NE(ColorFormats_ScaleRgb24(src.p, sq.p, &keep), nullptr);
  EXPECT_EQ(sq.p->plane[0][0], 80 / 4);
  EXPECT_EQ(sq.p->plane[0][1], 0);
  // 640 x 480 to 320 x 120: 640 x 240 from row 120.
  Pic wide(6, 320, 120);
  ASSERT_NE(ColorFormats_ScaleRgb24(src.p, wide.p, &keep), nullptr);
  EXPECT_EQ(wide.p->plane[0][0], 0);
  EXPECT_EQ(wide.p->plane[0][1], 120 / 4);
  // Without the flag the whole source is used.
  ASSERT_NE(ColorFormats_ScaleRgb24(src.p, sq.p, nullptr), nullptr);
  EXPECT_EQ(sq.p->plane[0][0], 0);
  const uint8_t* last = sq.p->plane[0] + 319 * sq.p->pitch[0] + 3 * 319;
  EXPECT_EQ(last[0], 639 / 4);  // the last pixel is the source's last
  EXPECT_EQ(last[1], 479 / 4);
}

TEST(PictureScalers, DecimationAndCrop) {
  Pic src(11, 640, 480);
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) src.p->plane[0][y * src.p->pitch[0] + x] = uint8_t(x + 3 * y);
  Pic half(11, 320, 240), bad(11, 320, 160);
  ASSERT_NE(ColorFormats_Decimate(src.p, half.p, nullptr), nullptr);
  EXPECT_EQ(half.p->plane[0][5 * half.p->pitch[0] + 7], uint8_t(14 + 30));
  EXPECT_EQ(ColorFormats_Decimate(src.p, bad.p, nullptr), nullptr);
  EXPECT_EQ(ColorFormats_Decimate(src.p, src.p, nullptr), src.p);

  Pic small(11, 320, 240), big(11, 640, 480);
  memset(big.p->plane[0], 0xEE, 640 * 480);
  memset(small.p->plane[0], 7, 320 * 240);
  ASSERT_NE(ColorFormats_CropCopy(small.p, big.p, nullptr), nullptr);
  EXPECT_EQ(big.p->plane[0][239 * 640 + 319], 7);
  EXPECT_EQ(big.p->plane[0][239 * 640 + 320], 0xEE);
  EXPECT_EQ(big.p->plane[0][240 * 640], 0xEE);
  ASSERT_NE(ColorFormats_CropCopy(src.p, small.p, nullptr), nullptr);  // centre of the larger source
  EXPECT_EQ(small.p->plane[0][0], uint8_t(160 + 3 * 120));
  Pic nv(15, 64, 64), nv2(15, 32, 32);
  EXPECT_EQ(ColorFormats_CropCopy(nv.p, nv2.p, nullptr), nullptr);
}

TEST(PictureScalers, I420PathsAndPacked422) {
  Pic src(0, 640, 480);
  for (uint32_t i = 0; i < ColorFormats_GetPictureBufferSize(0, 640, 480, 4); ++i) src.p->plane[0][i] = uint8_t(i * 7);
  // Ratio 2: the filtered resampler, plane by plane.
  Pic half(0, 320, 240);
  ASSERT_NE(ColorFormats_ScaleI420(src.p, half.p, nullptr), nullptr);
  std::vector<uint8_t> ref(320 * 240);
  ColorFormats_ScaleYUV420Planes(src.p->plane[0], ref.data(), 640, 480, int(src.p->pitch[0]), 320, 240, 320);
  EXPECT_EQ(0, memcmp(ref.data(), half.p->plane[0], ref.size()));
  // Ratio 1.33: bilinear.
  Pic three(0, 480, 360);
  ASSERT_NE(ColorFormats_ScaleI420(src.p, three.p, nullptr), nullptr);
  std::vector<uint8_t> bil(480 * 360);
  ColorFormats_BilinearPlane(src.p->plane[0], 640, 480, src.p->pitch[0], bil.data(), 480, 360, 480);
  EXPECT_EQ(0, memcmp(bil.data(), three.p->plane[0], bil.size()));

  Pic yuyv(12, 64, 32), narrow(12, 3, 16), flat(12, 32, 16);
  for (uint32_t i = 0; i < 64 * 32 * 2; ++i) yuyv.p->plane[0][i] = (i % 2) ? 100 : 50;  // Y 50, chroma 100
  EXPECT_EQ(ColorFormats_ScalePacked422(yuyv.p, narrow.p, nullptr), nullptr);
  ASSERT_NE(ColorFormats_ScalePacked422(yuyv.p, flat.p, nullptr), nullptr);
  for (uint32_t i = 0; i < 32 * 16 * 2; ++i) ASSERT_EQ(flat.p->plane[0][i], (i % 2) ? 100 : 50) << i;
}

TEST(PictureScalers, RowsFlipInPlace) {
  uint8_t rows[3][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  ColorFormats_FlipRowsInplace(&rows[0][0], 4, 3);
  EXPECT_EQ(rows[0][0], 3);
  EXPECT_EQ(rows[1][0], 2);
  EXPECT_EQ(rows[2][3], 1);
  ColorFormats_FlipRowsInplace(&rows[0][0], 4, 1);
  ColorFormats_FlipRowsInplace(nullptr, 4, 3);
  EXPECT_EQ(rows[0][0], 3);
}

}  // namespace
