// Rectangle arithmetic of the window-server stand-in.

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/coregraphics/window_server.h"

namespace cg {

namespace {
// Turns negative sizes round so that the origin is the lower corner: x = 10 with width -4 becomes
// x = 6 with width 4.
tRect Standard(const tRect& r) {
  tRect s = r;
  if (s.width < 0) {
    s.x += s.width;
    s.width = -s.width;
  }
  if (s.height < 0) {
    s.y += s.height;
    s.height = -s.height;
  }
  return s;
}
}  // namespace

bool RectIsNull(const tRect& r) { return std::isinf(r.x) || std::isinf(r.y); }

bool RectIsEmpty(const tRect& r) { return RectIsNull(r) || r.width == 0 || r.height == 0; }

bool RectEqual(const tRect& a, const tRect& b) {
  return a.x == b.x && a.y == b.y && a.width == b.width && a.height == b.height;
}

tRect RectInfinite() {
  // Half of the largest double on each side of 0: the far edge, -big / 2 + big, is still finite,
  // and the finite origin keeps RectIsNull false.
  const double big = std::numeric_limits<double>::max();
  return {-big / 2, -big / 2, big, big};
}

tRect RectIntersection(const tRect& a0, const tRect& b0) {
  const double inf = std::numeric_limits<double>::infinity();
  if (RectIsNull(a0) || RectIsNull(b0)) return {inf, inf, 0, 0};
  tRect a = Standard(a0), b = Standard(b0);
  double x1 = std::max(a.x, b.x), y1 = std::max(a.y, b.y);
  double x2 = std::min(a.x + a.width, b.x + b.width), y2 = std::min(a.y + a.height, b.y + b.height);
  // Rectangles that only touch give a result of zero width or height, not the null one;
  // RectIsEmpty is true for both.
  if (x2 < x1 || y2 < y1) return {inf, inf, 0, 0};
  return {x1, y1, x2 - x1, y2 - y1};
}

tRect RectUnion(const tRect& a0, const tRect& b0) {
  // The infinite origin of a null rectangle would spoil the sums below. The other argument is
  // returned as it came, negative sizes included.
  if (RectIsEmpty(a0)) return b0;
  if (RectIsEmpty(b0)) return a0;
  tRect a = Standard(a0), b = Standard(b0);
  double x1 = std::min(a.x, b.x), y1 = std::min(a.y, b.y);
  double x2 = std::max(a.x + a.width, b.x + b.width), y2 = std::max(a.y + a.height, b.y + b.height);
  return {x1, y1, x2 - x1, y2 - y1};
}

std::vector<uint32_t> GetDisplaysWithRect(tiWindowServer& server, const tRect& bounds,
                                          uint32_t max) {
  std::vector<uint32_t> out;
  std::vector<tRect> displays = server.Displays();
  for (uint32_t i = 0; i < displays.size() && out.size() < max; ++i) {
    tRect overlap = RectIntersection(displays[i], bounds);
    // A display that merely touches the bounds is left out. The results are positions in the
    // Displays() list.
    if (!RectIsEmpty(overlap)) out.push_back(i);
  }
  return out;
}

}  // namespace cg
