// Engine pictures: layouts, life, copies, names and standard sizes.
#include <gtest/gtest.h>

#include <string.h>

#include "engine/media/vcodec/colour/picture.h"

namespace {

TEST(Picture, PitchesAndBufferSizes) {
  // Chroma width rounds up before alignment: 5 luma columns need 3 chroma bytes, padded to 4.
  EXPECT_EQ(ColorFormats_GetPlanePitch(0, 5, 1, 4), 4u);
  EXPECT_EQ(ColorFormats_GetPlanePitch(6, 5, 0, 4), 16u);
  // A packed format has no second plane, so asking for one gives pitch 0 and not an error code.
  EXPECT_EQ(ColorFormats_GetPlanePitch(6, 5, 1, 4), 0u);
  // Alignment 0 yields 0 bytes.
  EXPECT_EQ(ColorFormats_BitsToAlignedBytes(9, 0), 0u);
  struct Case {
    int32_t f;
    uint32_t size;
  } cases[] = {{0, 460800}, {19, 460800}, {15, 460800}, {1, 614400}, {2, 921600}, {21, 0}, {3, 0}};
  // Size 0 is the answer for a format without a raw layout, so a caller has to test for it before
  // allocating.
  for (const Case& c : cases) EXPECT_EQ(ColorFormats_GetPictureBufferSize(c.f, 640, 480, 4), c.size) << c.f;
  // Luma is 8 * 5 = 40 bytes and the two chroma planes are 4 * 3 = 12 each, 64 in total.
  EXPECT_EQ(ColorFormats_GetPictureBufferSize(0, 5, 5, 4), 64u);
  // Format 15 has a buffer size but reports 0 bits per pixel, so its size can't be derived from
  // this function.
  EXPECT_EQ(ColorFormats_GetBitsPerPixel(15), 0u);
  EXPECT_EQ(ColorFormats_GetBitsPerPixel(12), 16u);
  EXPECT_EQ(ColorFormats_GetBitsPerPixel(20), 0u);
}

TEST(Picture, CreateLaysOutPlanes) {
  tPicture* p = ColorFormats_CreatePicture(0, 5, 5, 4);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->pitch[0], 8u);
  EXPECT_EQ(p->plane[1], p->plane[0] + 40);
  EXPECT_EQ(p->plane[2], p->plane[1] + 3 * 4);  // three chroma rows
  // Chroma coordinates are halved with truncation: (3, 3) lands on row 1, column 1, which is byte
  // 5 of the plane.
  EXPECT_EQ(ColorFormats_GetPlaneOffset(p, 1, 3, 3), 1u * 4 + 1);
  EXPECT_EQ(ColorFormats_GetPlaneOffset(p, 0, 0, 0), 0u);
  ColorFormats_DestroyPicture(&p);
  EXPECT_EQ(p, nullptr);
  // Destroy clears the caller's pointer, which makes a second call on the same variable harmless.
  ColorFormats_DestroyPicture(&p);
  EXPECT_EQ(ColorFormats_CreatePicture(21, 640, 480, 4), nullptr);
  EXPECT_EQ(ColorFormats_CreatePicture(20, 640, 480, 4), nullptr);
  // A zero width still returns a picture, with null planes. The caller must check the planes
  // before writing and must still destroy the picture.
  tPicture* empty = ColorFormats_CreatePicture(0, 0, 480, 4);
  ASSERT_NE(empty, nullptr);
  EXPECT_EQ(empty->plane[0], nullptr);
  EXPECT_EQ(empty->plane[1], nullptr);
  ColorFormats_DestroyPicture(&empty);
}

TEST(Picture, CopyTakesTheCommonArea) {
  tPicture* a = ColorFormats_CreatePicture(15, 640, 480, 4);
  tPicture* b = ColorFormats_CreatePicture(15, 320, 240, 4);
  // The planes lie back to back in one buffer, so a fill from plane 0 with the full size reaches
  // the second plane too.
  memset(a->plane[0], 1, ColorFormats_GetPictureBufferSize(15, 640, 480, 4));
  memset(b->plane[0], 0, ColorFormats_GetPictureBufferSize(15, 320, 240, 4));
  a->plane[1][0] = 9;
  ASSERT_TRUE(ColorFormats_CopyPicture(b, a));
  EXPECT_EQ(b->plane[0][320 * 240 - 1], 1);
  EXPECT_EQ(b->plane[1][0], 9);
  EXPECT_EQ(b->plane[1][320 * 120 - 1], 1);  // 120 chroma rows, never more
  tPicture* c = ColorFormats_CreatePicture(0, 320, 240, 4);
  memset(c->plane[0], 5, 320 * 240);
  // Differing formats are refused before any byte of the destination changes; the 5 written above
  // must survive.
  EXPECT_FALSE(ColorFormats_CopyPicture(c, a));
  EXPECT_EQ(c->plane[0][0], 5);
  ColorFormats_DestroyPicture(&a);
  ColorFormats_DestroyPicture(&b);
  ColorFormats_DestroyPicture(&c);
}

TEST(Picture, NamesRatesAndStandardSizes) {
  char t[16];
  EXPECT_STREQ(ColorFormats_GetFormatName(t, 0), "YUV420 planar");
  EXPECT_STREQ(ColorFormats_GetFormatName(t, 15), "Unknown");
  EXPECT_STREQ(ColorFormats_GetFormatName(t, 65535), "Unsupported");
  EXPECT_EQ(ColorFormats_GetFormatClass(13), 0u);
  EXPECT_EQ(ColorFormats_GetFormatClass(8), 1u);
  EXPECT_EQ(ColorFormats_GetFormatClass(11), 2u);
  EXPECT_EQ(ColorFormats_GetFormatClass(15), 3u);
  EXPECT_TRUE(ColorFormats_IsSameFrameRate(30000, 1001, 30, 1));
  // A zero denominator is taken as 1, so 25/0 equals 25/1.
  EXPECT_TRUE(ColorFormats_IsSameFrameRate(25, 0, 25, 1));
  // 7.5 against 8 still counts as the same rate, so the match tolerates a difference of half a
  // frame per second.
  EXPECT_TRUE(ColorFormats_IsSameFrameRate(15, 2, 8, 1));
  EXPECT_FALSE(ColorFormats_IsSameFrameRate(15, 1, 8, 1));
  EXPECT_EQ(ColorFormats_GetStandardSizeIndex(1600, 1200), 16u);
  // 17 means the size is not in the table; width 17 below accordingly reads as 0. The nearest-size
  // lookup still finds an entry for the same input.
  EXPECT_EQ(ColorFormats_GetStandardSizeIndex(1280, 720), 17u);
  EXPECT_EQ(ColorFormats_GetNearestStandardSize(1280, 720), 14u);
  EXPECT_EQ(ColorFormats_GetNearestStandardSize(0, 0), 3u);
  EXPECT_EQ(ColorFormats_GetStandardWidth(17), 0u);
  EXPECT_EQ(ColorFormats_GetStandardHeight(5), 288u);
  // The two formats differ only in the three values of the inner braces, which the comparison must
  // ignore.
  tPictureFormat x = {0, 4, 4, {4, 2, 2}}, y = {0, 4, 4, {8, 8, 8}};
  EXPECT_TRUE(ColorFormats_IsSamePictureFormat(&x, &y));
}

}  // namespace
