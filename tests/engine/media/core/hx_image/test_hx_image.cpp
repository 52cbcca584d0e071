/*
 * Checks the translation between the engine's picture descriptions and the _HX_tImage record of
 * the C interface. A table of index and code pairs drives the format lookup in both directions,
 * and the later tests push descriptors and whole pictures through the functions that use such a
 * lookup. Sizes, pitches, plane pointers and times must come across unchanged, and a format
 * without a counterpart must leave the destination as it was. Outputs are filled with marker bytes
 * first, so that a stray write shows.
 */
#include "engine/media/core/hx_image.h"

#include <gtest/gtest.h>

#include <string.h>

namespace {

// One pair: index is the number in the record's format field, code the engine's own. The pairs are
// written out because they follow no formula: 3 goes with 5, but 4 with 8.
struct Mapping {
  uint32_t index;
  int32_t code;
};
// 0 I420, 1 RGB24, 2 RGB32, 3 BGR24, 4 BGR32, 5 YUYV, 6 UYVY, 7 MJPEG.
const Mapping kTable[] = {{0, 0}, {1, 6}, {2, 7}, {3, 5}, {4, 8}, {5, 12}, {6, 13}, {7, 21}};

TEST(HxImage, FormatIndexTableBothWays) {
  for (const Mapping& m : kTable) {
    // 0xDEAD is no entry of the table, so a call that answers true without writing still fails the
    // comparison.
    uint32_t code = 0xDEAD, index = 0xDEAD;
    ASSERT_TRUE(ColorFormats_FromHXImageFormat(&m.index, &code)) << m.index;
    EXPECT_EQ(code, uint32_t(m.code));
    ASSERT_TRUE(ColorFormats_ToHXImageFormat(m.code, &index)) << m.code;
    EXPECT_EQ(index, m.index);
  }
}

TEST(HxImage, UnmappedValuesFailWithoutWriting) {
  // 8 is the first index past the table.
  for (uint32_t index : {8u, 9u, 0xFFFFFFFFu}) {
    uint32_t code = 0xDEAD;
    EXPECT_FALSE(ColorFormats_FromHXImageFormat(&index, &code)) << index;
    EXPECT_EQ(code, 0xDEADu);
  }
  // Planar 4:2:2 and 4:4:4, GRAY8, NV12, YV12, NV21, no format.
  for (int32_t code : {1, 2, 11, 15, 19, 20, 0xFFFF, -1}) {
    uint32_t index = 0xDEAD;
    EXPECT_FALSE(ColorFormats_ToHXImageFormat(code, &index)) << code;
    EXPECT_EQ(index, 0xDEADu);
  }
  // Index 0 and code 0 are both mapped, so only the null pointer can be the cause of these
  // failures.
  uint32_t zero = 0, out;
  EXPECT_FALSE(ColorFormats_FromHXImageFormat(nullptr, &out));
  EXPECT_FALSE(ColorFormats_FromHXImageFormat(&zero, nullptr));
  EXPECT_FALSE(ColorFormats_ToHXImageFormat(0, nullptr));
}

TEST(HxImage, DescriptorsCopyTheirFields) {
  _HX_tImage image = {};
  image.format = 3;
  image.size = {33, 17};
  image.pitches[0] = 100;
  // Pitches are carried over, not worked out from width and format: 7 and 9 have no meaning for a
  // packed picture and still must arrive.
  image.pitches[1] = 7;
  image.pitches[2] = 9;
  tPictureFormat f;
  memset(&f, 0xAB, sizeof f);
  ASSERT_TRUE(ColorFormats_PictureFormatFromHXImage(&image, &f));
  EXPECT_EQ(f.format, 5);
  EXPECT_EQ(f.width, 33u);
  EXPECT_EQ(f.height, 17u);
  EXPECT_EQ(f.pitch[0], 100u);
  EXPECT_EQ(f.pitch[1], 7u);
  EXPECT_EQ(f.pitch[2], 9u);

  // Back again; planes and times stay as they were.
  _HX_tImage back;
  memset(&back, 0, sizeof back);
  uint8_t marker;
  back.planes[1] = &marker;
  back.timeMs = 77;
  back.timestamp = 88;
  f.format = 12;
  ASSERT_TRUE(ColorFormats_PictureFormatToHXImage(&f, &back));
  EXPECT_EQ(back.format, 5u);
  EXPECT_EQ(back.size.width, 33u);
  EXPECT_EQ(back.size.height, 17u);
  EXPECT_EQ(back.pitches[0], 100u);
  EXPECT_EQ(back.pitches[2], 9u);
  EXPECT_EQ(back.planes[1], &marker);
  EXPECT_EQ(back.timeMs, 77u);
  EXPECT_EQ(back.timestamp, 88u);
}

TEST(HxImage, PictureCarriesPlanesAndTimes) {
  // A BGR24 picture 33 pixels wide has a first row pitch of 100 bytes.
  tPicture* p = ColorFormats_CreatePicture(5, 33, 10, 4);
  ASSERT_NE(p, nullptr);
  p->captureTime = 1234;
  p->timestamp = 1234 * 90;
  _HX_tImage image = {};
  ASSERT_TRUE(ColorFormats_PictureToHXImage(p, &image));
  EXPECT_EQ(image.format, 3u);
  EXPECT_EQ(image.size.width, 33u);
  EXPECT_EQ(image.size.height, 10u);
  EXPECT_EQ(image.pitches[0], 100u);
  // BGR24 is packed into one plane, so the second pitch is zero.
  EXPECT_EQ(image.pitches[1], 0u);
  EXPECT_EQ(image.planes[0], p->plane[0]);
  EXPECT_EQ(image.timeMs, 1234u);
  EXPECT_EQ(image.timestamp, 1234u * 90);

  // Round trip of a planar picture through the record.
  tPicture* q = ColorFormats_CreatePicture(0, 31, 15, 4);
  ASSERT_NE(q, nullptr);
  ASSERT_TRUE(ColorFormats_PictureToHXImage(q, &image));
  tPictureFormat f = {};
  ASSERT_TRUE(ColorFormats_PictureFormatFromHXImage(&image, &f));
  EXPECT_TRUE(ColorFormats_IsSamePictureFormat(&f, q));
  for (int k = 0; k < 3; ++k) EXPECT_EQ(f.pitch[k], q->pitch[k]);
  for (int k = 0; k < 3; ++k) EXPECT_EQ(image.planes[k], q->plane[k]);
  // The record only borrowed the plane addresses of the pictures, so image must not be read
  // through from here on.
  ColorFormats_DestroyPicture(&p);
  ColorFormats_DestroyPicture(&q);
}

TEST(HxImage, UnmappedPictureLeavesTheRecord) {
  tPicture* p = ColorFormats_CreatePicture(19, 16, 16, 4);  // YV12 has no index
  ASSERT_NE(p, nullptr);
  _HX_tImage image;
  memset(&image, 0x5A, sizeof image);
  _HX_tImage before;
  // Copying the bytes, padding included, is what makes the memcmp below a fair comparison of the
  // whole record.
  memcpy(&before, &image, sizeof image);
  EXPECT_FALSE(ColorFormats_PictureToHXImage(p, &image));
  EXPECT_FALSE(ColorFormats_PictureFormatToHXImage(p, &image));
  EXPECT_EQ(memcmp(&image, &before, sizeof image), 0);
  image.format = 8;
  tPictureFormat f;
  memset(&f, 0x11, sizeof f);
  tPictureFormat fBefore;
  memcpy(&fBefore, &f, sizeof f);
  EXPECT_FALSE(ColorFormats_PictureFormatFromHXImage(&image, &f));
  EXPECT_EQ(memcmp(&f, &fBefore, sizeof f), 0);
  EXPECT_FALSE(ColorFormats_PictureToHXImage(nullptr, &image));
  ColorFormats_DestroyPicture(&p);
}

}  // namespace
