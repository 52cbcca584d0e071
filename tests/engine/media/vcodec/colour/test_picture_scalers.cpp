// Scaler choice, keep-aspect crops, bilinear positions, crop and
// decimation, and the packed scalers.
#include <gtest/gtest.h>

#include <string.h>

#include <memory>
#include <vector>

#include "engine/media/vcodec/colour/picture_scalers.h"
#include "engine/media/vcodec/colour/plane_resampler.h"

namespace {

// Frees its picture at scope end. It must not be copied, as both copies would destroy the same
// picture.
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
  // Kind 4 picks by area: 640 x 480 to 320 x 240 is a ratio of 4 and gets scaled, while 600 x 460
  // is about 1.11 and gets cropped. Kind 1 falls back to a crop for formats 21 and 15. Equal sizes
  // and kind 6 give null, which a caller must handle.
  for (const Case& c : cases)
    EXPECT_EQ(ColorFormats_GetScaler(c.kind, c.format, c.sw, c.sh, c.dw, c.dh), c.expected) << c.kind << " " << c.format;
}

TEST(PictureScalers, BilinearTablesStayInsideTheSource) {
  std::vector<ColorFormats_tBilinearEntry> cols(7), rows(5);
  ASSERT_TRUE(ColorFormats_BuildBilinearTables(20, 10, 24, 7, 5, cols.data(), rows.data()));
  // The last column maps to 6 * 19 * 256 / 6, exactly column 19 with fraction 0. It is stored as
  // column 18 with fraction 255 instead, because the scaler also reads the neighbour at position +
  // 1.
  EXPECT_EQ(cols[6].fraction, 255);
  EXPECT_EQ(cols[6].position, 18);
  // Row positions are byte offsets with the pitch already applied: row 8 times 24. They are valid
  // only for the pitch they were built with.
  EXPECT_EQ(rows[4].position, 24 * 8);
  EXPECT_EQ(cols[3].position, 9);  // 3 * 19 * 256 / 6 = 2432: column 9, fraction 128
  EXPECT_EQ(cols[3].fraction, 128);
  // A pitch of 19 is smaller than the width of 20 and is refused.
  EXPECT_FALSE(ColorFormats_BuildBilinearTables(20, 10, 19, 7, 5, cols.data(), rows.data()));
  // The step divides by the destination width minus 1, so a width of 1 can't be served.
  EXPECT_FALSE(ColorFormats_BuildBilinearTables(20, 10, 24, 1, 5, cols.data(), rows.data()));
}

// An RGB24 picture whose pixel (x, y) holds x in byte 0 and y in byte 1.
void Coordinates(tPicture* p) {
  for (uint32_t y = 0; y < p->height; ++y)
    for (uint32_t x = 0; x < p->width; ++x) {
      uint8_t* px = p->plane[0] + y * p->pitch[0] + 3 * x;
      // Division by 4 keeps coordinates within a byte: column 639 becomes 159 and row 479 becomes
      // 119. Four neighbouring pixels share a value, so small interpolation differences don't
      // disturb the checks.
      px[0] = uint8_t(x / 4), px[1] = uint8_t(y / 4), px[2] = 0;
    }
}

TEST(PictureScalers, KeepAspectCropsTheSourceCentrally) {
  Pic src(6, 640, 480);
  Coordinates(src.p);
  // The option is passed as a pointer to a byte; a null pointer means the aspect is not kept.
  const uint8_t keep = 1;
  // 640 x 480 to 320 x 320: the source becomes 480 x 480 from column 80.
  Pic sq(6, 320, 320);
  ASSERT_NE(ColorFormats_ScaleRgb24(src.p, sq.p, &keep), nullptr);
  // (640 - 480) / 2 = 80 columns are cut on the left, stored as 20.
  EXPECT_EQ(sq.p->plane[0][0], 80 / 4);
  EXPECT_EQ(sq.p->plane[0][1], 0);
  // 640 x 480 to 320 x 120: 640 x 240 from row 120.
  Pic wide(6, 320, 120);
  ASSERT_NE(ColorFormats_ScaleRgb24(src.p, wide.p, &keep), nullptr);
  EXPECT_EQ(wide.p->plane[0][0], 0);
  // A width of 640 at the destination's shape needs 640 * 120 / 320 = 240 rows, so (480 - 240) / 2
  // = 120 are skipped, stored as 30.
  EXPECT_EQ(wide.p->plane[0][1], 120 / 4);
  // Without the flag the whole source is used.
  ASSERT_NE(ColorFormats_ScaleRgb24(src.p, sq.p, nullptr), nullptr);
  EXPECT_EQ(sq.p->plane[0][0], 0);
  const uint8_t* last = sq.p->plane[0] + 319 * sq.p->pitch[0] + 3 * 319;
  // Corners map to corners. Columns 638 and 639 both hold 159, so the fraction of 255 at the end
  // doesn't lower the result.
  EXPECT_EQ(last[0], 639 / 4);  // the last pixel is the source's last
  EXPECT_EQ(last[1], 479 / 4);
}

TEST(PictureScalers, DecimationAndCrop) {
  Pic src(11, 640, 480);
  for (uint32_t y = 0; y < 480; ++y)
    for (uint32_t x = 0; x < 640; ++x) src.p->plane[0][y * src.p->pitch[0] + x] = uint8_t(x + 3 * y);
  // 320 x 160 would need a factor of 2 across and 3 down; decimation demands one factor for both.
  Pic half(11, 320, 240), bad(11, 320, 160);
  ASSERT_NE(ColorFormats_Decimate(src.p, half.p, nullptr), nullptr);
  // Pixel (7, 5) is source pixel (14, 10), whose value is 14 + 3 * 10 = 44; samples are picked and
  // not averaged.
  EXPECT_EQ(half.p->plane[0][5 * half.p->pitch[0] + 7], uint8_t(14 + 30));
  EXPECT_EQ(ColorFormats_Decimate(src.p, bad.p, nullptr), nullptr);
  // With equal source and destination the picture itself is returned.
  EXPECT_EQ(ColorFormats_Decimate(src.p, src.p, nullptr), src.p);

  Pic small(11, 320, 240), big(11, 640, 480);
  memset(big.p->plane[0], 0xEE, 640 * 480);
  memset(small.p->plane[0], 7, 320 * 240);
  ASSERT_NE(ColorFormats_CropCopy(small.p, big.p, nullptr), nullptr);
  // A smaller source lands in the top left corner. This is its last pixel; the next two checks
  // look just right of it and at the row below, where the old bytes must remain.
  EXPECT_EQ(big.p->plane[0][239 * 640 + 319], 7);
  EXPECT_EQ(big.p->plane[0][239 * 640 + 320], 0xEE);
  EXPECT_EQ(big.p->plane[0][240 * 640], 0xEE);
  ASSERT_NE(ColorFormats_CropCopy(src.p, small.p, nullptr), nullptr);  // centre of the larger source
  // The crop starts at column (640 - 320) / 2 = 160 and row (480 - 240) / 2 = 120, so the value is
  // 520, or 8 as a byte.
  EXPECT_EQ(small.p->plane[0][0], uint8_t(160 + 3 * 120));
  Pic nv(15, 64, 64), nv2(15, 32, 32);
  // Format 15 is refused by the crop although GetScaler can select it, so a non-null scaler
  // doesn't guarantee success and its result must be checked.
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
  // Width 320 needs no padding, so one comparison covers the luma plane.
  EXPECT_EQ(0, memcmp(ref.data(), half.p->plane[0], ref.size()));
  // Ratio 1.33: bilinear.
  Pic three(0, 480, 360);
  ASSERT_NE(ColorFormats_ScaleI420(src.p, three.p, nullptr), nullptr);
  std::vector<uint8_t> bil(480 * 360);
  ColorFormats_BilinearPlane(src.p->plane[0], 640, 480, src.p->pitch[0], bil.data(), 480, 360, 480);
  EXPECT_EQ(0, memcmp(bil.data(), three.p->plane[0], bil.size()));

  Pic yuyv(12, 64, 32), narrow(12, 3, 16), flat(12, 32, 16);
  for (uint32_t i = 0; i < 64 * 32 * 2; ++i) yuyv.p->plane[0][i] = (i % 2) ? 100 : 50;  // Y 50, chroma 100
  // A destination 3 pixels wide can't be made of whole two-pixel groups and is refused.
  EXPECT_EQ(ColorFormats_ScalePacked422(yuyv.p, narrow.p, nullptr), nullptr);
  ASSERT_NE(ColorFormats_ScalePacked422(yuyv.p, flat.p, nullptr), nullptr);
  // A constant picture must stay constant. Luma and chroma differ, so mixing the two kinds of
  // bytes would show at once.
  for (uint32_t i = 0; i < 32 * 16 * 2; ++i) ASSERT_EQ(flat.p->plane[0][i], (i % 2) ? 100 : 50) << i;
}

// The formula on one pixel: s = source + row offset + column.
int BilinearAt(const uint8_t* src, uint32_t P, const ColorFormats_tBilinearEntry& c, const ColorFormats_tBilinearEntry& r) {
  // Both positions are byte offsets, so they simply add up. The formula reads one column right and
  // one row down, which the tables allow by ending one short of the last.
  const uint8_t* s = src + r.position + c.position;
  int fx = c.fraction, fy = r.fraction;
  // The weights of each direction sum to 256, so the result carries a factor of 65536, removed by
  // the shift with truncation. Corners 10, 20, 30 and 40 with both fractions 128 give 1638400 >>
  // 16 = 25.
  return ((s[0] * (256 - fx) + s[1] * fx) * (256 - fy) + (s[P] * (256 - fx) + s[P + 1] * fx) * fy) >> 16;
}

TEST(PictureScalers, TwoPlanesShareTheirTables) {
  struct Case {
    // The cases cover shrinking, enlarging, the smallest source of 2 x 2, and a step just above
    // one pixel (33 to 32).
    uint32_t W, H, P, w, h, dp;
  } cases[] = {{17, 9, 20, 11, 5, 12}, {20, 12, 20, 31, 23, 33}, {2, 2, 4, 5, 3, 5}, {33, 17, 36, 32, 16, 32}};
  for (const Case& c : cases) {
    std::vector<uint8_t> a(c.P * c.H), b(c.P * c.H);
    for (size_t i = 0; i < a.size(); ++i) a[i] = uint8_t(i * 37 + 11), b[i] = uint8_t(i * i * 13 + 5);
    // The four outputs start out equal, so comparing whole buffers also compares the padding
    // bytes.
    std::vector<uint8_t> oa(c.dp * c.h, 0xEE), ob(c.dp * c.h, 0xEE), ra(oa), rb(ob);
    ColorFormats_BilinearTwoPlanes(a.data(), b.data(), c.W, c.H, c.P, oa.data(), ob.data(), c.w, c.h, c.dp);
    ColorFormats_BilinearPlane(a.data(), c.W, c.H, c.P, ra.data(), c.w, c.h, c.dp);
    ColorFormats_BilinearPlane(b.data(), c.W, c.H, c.P, rb.data(), c.w, c.h, c.dp);
    EXPECT_EQ(oa, ra) << c.W << "x" << c.H << " to " << c.w << "x" << c.h;
    EXPECT_EQ(ob, rb) << c.W << "x" << c.H << " to " << c.w << "x" << c.h;
    // Each pixel by the formula; padding bytes past the width stay as they were.
    std::vector<ColorFormats_tBilinearEntry> cols(c.w), rows(c.h);
    ASSERT_TRUE(ColorFormats_BuildBilinearTables(c.W, c.H, c.P, c.w, c.h, cols.data(), rows.data()));
    for (uint32_t j = 0; j < c.h; ++j)
      for (uint32_t i = 0; i < c.dp; ++i) {
        if (i >= c.w) {
          ASSERT_EQ(ob[j * c.dp + i], 0xEE);
          continue;
        }
        ASSERT_EQ(oa[j * c.dp + i], BilinearAt(a.data(), c.P, cols[i], rows[j])) << i << "," << j;
        ASSERT_EQ(ob[j * c.dp + i], BilinearAt(b.data(), c.P, cols[i], rows[j])) << i << "," << j;
      }
  }
}

TEST(PictureScalers, TwoPlanesRefuseBadSizes) {
  std::vector<uint8_t> a(64, 1), b(64, 2), oa(64, 0xEE), ob(64, 0xEE);
  const std::vector<uint8_t> untouched(64, 0xEE);
  // Each call breaks one requirement. The function reports nothing back, so an unchanged output is
  // the sign of refusal.
  ColorFormats_BilinearTwoPlanes(a.data(), b.data(), 8, 8, 7, oa.data(), ob.data(), 4, 4, 4);  // pitch < width
  ColorFormats_BilinearTwoPlanes(a.data(), b.data(), 8, 8, 8, oa.data(), ob.data(), 4, 4, 3);  // dest pitch < width
  // A source 1 wide has no right neighbour to blend with, and below, a destination 1 high would
  // make the row step divide by zero.
  ColorFormats_BilinearTwoPlanes(a.data(), b.data(), 1, 8, 8, oa.data(), ob.data(), 4, 4, 4);
  ColorFormats_BilinearTwoPlanes(a.data(), b.data(), 8, 8, 8, oa.data(), ob.data(), 4, 1, 4);
  EXPECT_EQ(oa, untouched);
  EXPECT_EQ(ob, untouched);
}

TEST(PictureScalers, I420ChromaSameWithSharedOrOwnTables) {
  // Equal chroma pitches take the shared tables; a source with its own chroma
  // pitches must give the same picture.
  Pic src(0, 150, 90);
  // i * 29 alone repeats every 256 bytes as a byte value; the shifted term breaks that repetition
  // so that misplaced rows are noticed.
  for (uint32_t i = 0; i < ColorFormats_GetPictureBufferSize(0, 150, 90, 4); ++i) src.p->plane[0][i] = uint8_t(i * 29 + (i >> 7));
  // A shallow copy that still borrows planes 0 and 1 from src, so src must outlive it and it must
  // not be destroyed as a picture.
  tPicture odd = *src.p;
  std::vector<uint8_t> v2(80 * 45);
  // Only the 75 visible bytes of a row move, from a pitch of 76 to one of 80. Plane 1 keeps 76, so
  // the two chroma pitches now differ.
  for (uint32_t r = 0; r < 45; ++r) memcpy(&v2[r * 80], src.p->plane[2] + r * src.p->pitch[2], 75);
  odd.plane[2] = v2.data();
  odd.pitch[2] = 80;
  // The layout rounds chroma up to 61 x 39 while the scaler writes 60 x 38, so the comparison
  // leaves out the last column and row.
  Pic shared(0, 121, 77), own(0, 121, 77);
  ASSERT_NE(ColorFormats_ScaleI420(src.p, shared.p, nullptr), nullptr);
  ASSERT_NE(ColorFormats_ScaleI420(&odd, own.p, nullptr), nullptr);
  // The written area: luma 121 x 77, chroma (121 >> 1) x (77 >> 1).
  for (int k = 0; k < 3; ++k)
    for (uint32_t r = 0; r < (k ? 38u : 77u); ++r)
      ASSERT_EQ(0, memcmp(shared.p->plane[k] + r * shared.p->pitch[k], own.p->plane[k] + r * own.p->pitch[k],
                          k ? 60 : 121))
          << k << " " << r;
  std::vector<uint8_t> v(60 * 38);
  // Anchors the result to the single-plane scaler; two equally wrong pictures would pass the
  // comparison above.
  ColorFormats_BilinearPlane(src.p->plane[2], 75, 45, src.p->pitch[2], v.data(), 60, 38, 60);
  for (uint32_t r = 0; r < 38; ++r) ASSERT_EQ(0, memcmp(&v[r * 60], shared.p->plane[2] + r * shared.p->pitch[2], 60)) << r;
}

TEST(PictureScalers, RowsFlipInPlace) {
  uint8_t rows[3][4] = {{1, 1, 1, 1}, {2, 2, 2, 2}, {3, 3, 3, 3}};
  // Rows are exchanged from the outside inwards, so the middle one of three stays where it is.
  ColorFormats_FlipRowsInplace(&rows[0][0], 4, 3);
  EXPECT_EQ(rows[0][0], 3);
  EXPECT_EQ(rows[1][0], 2);
  EXPECT_EQ(rows[2][3], 1);
  // A single row has no partner and stays unchanged, and a null pointer on the next line is
  // ignored.
  ColorFormats_FlipRowsInplace(&rows[0][0], 4, 1);
  ColorFormats_FlipRowsInplace(nullptr, 4, 3);
  EXPECT_EQ(rows[0][0], 3);
}

}  // namespace
