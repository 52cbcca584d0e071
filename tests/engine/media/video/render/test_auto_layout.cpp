// Grid placement of automatic layout and the aspect snapping it uses.
#include <gtest/gtest.h>

#include <vector>

#include "engine/media/video/render/advanced_render.h"

namespace {

// One layout to check: picture sizes in stream order, and the rectangle expected for the picture
// at the same index, as left, top, right, bottom.
struct tGridCase {
  const char* name;
  uint32_t width, height;
  std::vector<std::pair<uint32_t, uint32_t>> pictures;
  std::vector<_HX_tRect> expected;
};

// Each picture is fitted into an equal cell and centred there. Two pictures in 1280x720 get
// 640x720 cells, so 640x480 leaves 720 - 480 = 240 spare rows, 120 above and 120 below. Snapping
// comes before fitting: 645x480 counts as 4:3, so in 1000x1000 it is 750 high, from 125 to 875.
TEST(AutoLayout, GridRectangles) {
  const tGridCase cases[] = {
      {"two 4:3 in 720p: one row", 1280, 720, {{640, 480}, {640, 480}}, {{0, 120, 640, 600}, {640, 120, 1280, 600}}},
      {"three 4:3: 2x2, the last row not centred", 1280, 720, {{640, 480}, {640, 480}, {640, 480}},
       {{80, 0, 560, 360}, {720, 0, 1200, 360}, {80, 360, 560, 720}}},
      {"four 4:3: 2x2", 1280, 720, {{640, 480}, {640, 480}, {640, 480}, {640, 480}},
       {{80, 0, 560, 360}, {720, 0, 1200, 360}, {80, 360, 560, 720}, {720, 360, 1200, 720}}},
      {"720p in 640x480", 640, 480, {{1280, 720}}, {{0, 60, 640, 420}}},
      {"portrait", 1280, 720, {{480, 640}}, {{370, 0, 910, 720}}},
      {"645x480 snaps to 4:3", 1000, 1000, {{645, 480}}, {{0, 125, 1000, 875}}},
      {"700x480 snaps to 22:15", 1000, 1000, {{700, 480}}, {{0, 159, 1000, 840}}},
      {"4:3 beside 16:9", 1280, 720, {{640, 480}, {1280, 720}}, {{0, 120, 640, 600}, {640, 180, 1280, 540}}},
  };
  for (const tGridCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<tLayoutEntry> entries;
    for (auto& p : c.pictures) entries.push_back({1, p.first, p.second, p.first * p.second, 0});
    std::vector<_HX_tRect> rects(entries.size());
    ASSERT_TRUE(GridLayout(uint32_t(entries.size()), c.width, c.height, entries.data(), rects.data()));
    uint64_t area = 0;
    for (size_t i = 0; i < rects.size(); ++i) {
      const _HX_tRect& r = rects[i];
      const _HX_tRect& e = c.expected[i];
      EXPECT_EQ(r.left, e.left) << i;
      EXPECT_EQ(r.top, e.top) << i;
      EXPECT_EQ(r.right, e.right) << i;
      EXPECT_EQ(r.bottom, e.bottom) << i;
      area += uint64_t(r.right - r.left) * uint64_t(r.bottom - r.top);
    }
    // Selects only the first case; the mixed 4:3 and 16:9 case also has two pictures, but its
    // second is 1280 wide. The area is 2 * 640 * 480 = 614400.
    if (c.pictures.size() == 2 && c.width == 1280 && c.pictures[1].first == 640) {
      EXPECT_EQ(area, 614400u);
    }
    // Four 480x360 rectangles: 4 * 172800 = 691200.
    if (c.pictures.size() == 4) {
      EXPECT_EQ(area, 691200u);
    }
  }
  tLayoutEntry one = {1, 640, 480, 640 * 480, 0};
  // Filled with a marker value: after the calls with a zero count, width or height are refused,
  // left must still be 7.
  _HX_tRect r = {7, 7, 7, 7};
  EXPECT_FALSE(GridLayout(0, 1280, 720, &one, &r));
  EXPECT_FALSE(GridLayout(1, 0, 720, &one, &r));
  EXPECT_FALSE(GridLayout(1, 1280, 0, &one, &r));
  EXPECT_EQ(r.left, 7);
}

// A ratio near a known one is replaced by it, others pass unchanged: 1.25 is about 0.028 from 11/9
// and snaps, while 1.30 is about 0.033 from 4/3 and stays. Ratios below 1 mirror those above, so 1
// / 2.02 becomes 0.5.
TEST(AutoLayout, AspectSnapping) {
  const struct {
    double in, out;
  } cases[] = {
      {645.0 / 480, 4.0 / 3}, {700.0 / 480, 22.0 / 15}, {1.02, 1.0},       {1.25, 11.0 / 9},
      {1.30, 1.30},           {1.0, 1.0},               {2.02, 2.0},       {2.1, 2.1},
      {480.0 / 645, 3.0 / 4}, {1 / 2.02, 0.5},          {1 / 1.30, 1 / 1.30}, {16.0 / 9 - 0.02, 16.0 / 9},
  };
  for (auto& c : cases) EXPECT_DOUBLE_EQ(SnapAspectRatio(c.in), c.out) << c.in;
}

}  // namespace
