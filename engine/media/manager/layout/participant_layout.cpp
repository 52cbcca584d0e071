/*
 * Works out where each participant's picture goes and writes it to the dest of its record, keeping
 * nothing between calls. UpdateLayout scales a fixed design of up to 9 places to the area, and
 * UpdateGrid searches for the rows and columns whose tiles cover most of it. UpdateLayout1 gives
 * record 0 a block of 3 by 3 matrix cells and lines the others up beside or below it: GetMatrix
 * picks the matrix, and the aspect it reports selects the branch in the Make function that
 * follows. Rectangles are turned over last and once, since a second TurnOver would undo the first.
 */
#include "engine/media/manager/layout/participant_layout.h"

#include <math.h>
#include <string.h>

#include <algorithm>

namespace Norvan {
namespace Renderer {

namespace {

constexpr int kIndentW = 2;  // gap between places, design units
constexpr int kIndentH = 2;
// How far a speaker may leave 16:9: K1 widens it, K2 heightens it. K1 * R is about 1.877, so 720
// high allows 1351 wide; K2 * Q is 0.625, so 960 wide allows 600 high.
constexpr float K1 = 1.0555556f;  // 19/18
constexpr float K2 = 1.1111112f;  // 10/9
constexpr float R = 1.7777778f;   // 16:9
constexpr float Q = 0.5625f;      // 9:16
constexpr float kThird = 0.33333334f;
constexpr int kWide = 178;

// The speaker takes 3 by 3 cells and the others share the rest: {4, 4} leaves 16 - 9 = 7, enough
// for n = 8 but not for kTypes9. Order matters from kTypes5 on: index 0 and 1 go to MakeNRow,
// which needs one side to be exactly 3, later ones to MakeRowsAndCols.
const tMatrixItem kTypes2[] = {{3, 4}, {4, 3}};
const tMatrixItem kTypes5[] = {{3, 5}, {5, 3}, {4, 4}};
const tMatrixItem kTypes8[] = {{3, 6}, {6, 3}, {4, 4}, {4, 5}, {5, 4}};
const tMatrixItem kTypes9[] = {{3, 6}, {6, 3}, {4, 5}, {5, 4}};

void Set(_HX_tRect& r, int32_t left, int32_t top, int32_t right, int32_t bottom) {
  r.left = left;
  r.top = top;
  r.right = right;
  r.bottom = bottom;
}

// y downward → y upward from the bottom edge.
void TurnOver(_HXVideoRender_tStreamParams* records, unsigned int n, uint32_t H) {
  for (unsigned int i = 0; i < n; ++i) {
    _HX_tRect& r = records[i].dest;
    // Kept because r.top is overwritten before r.bottom is worked out. With H = 720, 0..375
    // becomes 345..720.
    const int32_t top = r.top;
    r.top = int32_t(H) - r.bottom;
    r.bottom = int32_t(H) - top;
  }
}

void ClearFrom(_HXVideoRender_tStreamParams* records, unsigned int from, unsigned int n) {
  for (unsigned int i = from; i < n; ++i) Set(records[i].dest, 0, 0, 0, 0);
}

// Hundredths, rounded to nearest: a ratio from 1.775 to just under 1.785 gives 178 and counts as
// 16:9.
int Aspect(int w, int h) { return int((float(w) / float(h) + 0.005f) * 100.0f); }

// The overlap a line that is not full may take.
int Overlap(int u, int v) { return u == 0 ? 0 : v - int(float(u) * float(v) * kThird); }

struct tDesign {
  int cw, ch;
  float U;
  int count;
  _HX_tRect places[9];
};

// Design of the speaker layout for n places (1 to 9). Right edges are kept
// inside the canvas.
void MakeDesign(unsigned int n, float P, tDesign& d) {
  memset(&d, 0, sizeof d);
  d.count = int(n);
  // Cuts the right edge to d.cw, so cw has to be set before the first put: with n = 6 the column
  // ending at 940 is cut to 939.
  auto put = [&](int i, int l, int t, int r, int b) { Set(d.places[i], l, t, std::min(r, d.cw), b); };
  auto row = [&](int first, int lefts[], int rights[], int k, int top, int bottom) {
    for (int j = 0; j < k; ++j) put(first + j, lefts[j], top, rights[j], bottom);
  };
  switch (n) {
    case 1: {
      const int h = int(668.0f * P);
      d.cw = 668, d.ch = h, d.U = 1.9f;
      put(0, 0, 0, 668, h);
      break;
    }
    case 2: {
      // P is height over width: at 0.5625 the speaker is 672 x 378, and the second place, 448
      // wide, starts at (672 - 448) / 2 = 112 to sit centred below it.
      const int A = int(672.0f * P);
      d.cw = 672, d.ch = int(1120.0f * P) + kIndentH, d.U = 2.1f;
      put(0, 0, 0, 672, A);
      put(1, 112, A + kIndentH, 560, A + kIndentH + int(448.0f * P));
      break;
    }
    case 3: {
      const int A = int(672.0f * P), B = A + kIndentH, C = B + int(448.0f * P);
      d.cw = 898, d.ch = int(1120.0f * P) + kIndentH, d.U = 2.1f;
      put(0, 113, 0, 785, A);
      put(1, 0, B, 448, C);
      put(2, 450, B, 898, C);
      break;
    }
    case 4: {
      const int A = int(672.0f * P), B = A + kIndentH, C = B + int(320.0f * P);
      d.cw = 964, d.ch = int(992.0f * P) + kIndentH, d.U = 2.1f;
      put(0, 146, 0, 818, A);
      int l[] = {0, 322, 644}, r[] = {320, 642, 964};
      row(1, l, r, 3, B, C);
      break;
    }
    case 5:
    case 6: {
      const int A = int(626.0f * P), h = int(312.0f * P), B = A + kIndentH, C = B + h;
      d.cw = 939, d.U = 2.6083333f;
      d.ch = n == 5 ? int(938.0f * P) + kIndentH : int(935.99994f * P) + 2 * kIndentH;
      put(0, 0, 0, 626, A);
      int first = 1;
      // The extra place stacks above the one beside the speaker. At P = 0.5625, A = 352 and h =
      // 175, so the two take 0..175 and 177..352.
      if (n == 6) put(first++, 628, A - 2 * h - kIndentH, 940, A - h - kIndentH);
      put(first++, 628, A - h, 940, A);
      int l[] = {0, 314, 628}, r[] = {312, 626, 940};
      row(first, l, r, 3, B, C);
      break;
    }
    case 7:
    case 8: {
      const int A = int(467.28f * P), h = int(311.52f * P), B = A + kIndentH, C = B + h;
      d.cw = 938, d.ch = int(1090.32f * P) + 2 * kIndentH, d.U = 2.655f;
      int first = 1;
      if (n == 7) {
        put(0, 235, 0, 702, A);
      } else {
        put(0, 79, 0, 546, A);
        put(first++, 626, A - h, 937, A);
      }
      int l[] = {0, 313, 626}, r[] = {311, 624, 937};
      row(first, l, r, 3, B, C);
      row(first + 3, l, r, 3, C + kIndentH, C + kIndentH + h);
      break;
    }
    default: {
      const int A = int(466.63998f * P), h = int(232.32f * P), B = A + kIndentH, C = B + h;
      d.cw = 935, d.ch = int(931.28f * P) + 2 * kIndentH, d.U = 2.6513636f;
      d.count = 9;
      put(0, 234, 0, 700, A);
      int l[] = {0, 234, 468, 702}, r[] = {232, 466, 700, 934};
      row(1, l, r, 4, B, C);
      row(5, l, r, 4, C + kIndentH, C + kIndentH + h);
      break;
    }
  }
}

}  // namespace

void UpdateLayout(unsigned int n, _HXVideoRender_tStreamParams* records, const _HX_tSize& size, float P) {
  if (n == 0 || !records) return;
  // The designs stop at 9 places. The rest are emptied here and left out of TurnOver, which would
  // make top = bottom = H of them.
  ClearFrom(records, 9, n);
  tDesign d;
  MakeDesign(std::min(n, 9u), P, d);
  const uint32_t W = size.width, H = size.height;
  // Cross-multiplied test of which side limits the scale. For 1280 x 720 and the 672 x 632 design
  // of n = 2, 720 * 672 < 1280 * 632, so the height decides: s = 720 / 632 = 1.139, and half the
  // spare width gives ox = 257.
  float s = H * uint32_t(d.cw) < W * uint32_t(d.ch) ? float(H) / float(d.ch) : float(W) / float(d.cw);
  // Caps growth on large areas: n = 1 has U = 1.9, so s stops at about 6.32 and the place at about
  // 4219 wide.
  if (d.U * s > 12.0f) s = 12.0f / d.U;
  const int ox = int((float(W) - float(d.cw) * s) * 0.5f);
  const int oy = int((float(H) - float(d.ch) * s) * 0.5f);
  for (int i = 0; i < d.count; ++i) {
    const _HX_tRect& p = d.places[i];
    Set(records[i].dest, int(float(p.left) * s + float(ox)), int(float(p.top) * s + float(oy)),
        int(float(p.right) * s + float(ox)), int(float(p.bottom) * s + float(oy)));
  }
  TurnOver(records, unsigned(d.count), H);
}

void GetParticipantRect(_HX_tRect& out, unsigned int index, unsigned int n, unsigned int rows, unsigned int columns,
                        const _HX_tRect& area) {
  if (columns == 0 || rows == 0) {
    Set(out, 0, 0, 0, 0);
    return;
  }
  uint32_t column = index % columns;
  const uint32_t row = index / columns;
  const uint32_t width = uint32_t(area.right - area.left), height = uint32_t(area.bottom - area.top);
  uint32_t shift = 0;
  if (n != rows * columns && row == rows - 1) {
    // Centres the m places of a short last row. With an odd number of free cells it moves by half
    // the free width: 2 places in 3 columns over 900 shift by (900 - 600) / 2 = 150. With an even
    // number it moves by whole columns and stays in line with the rows above.
    const uint32_t m = n - columns * row;
    if ((columns - m) % 2)
      shift = (width - m * width / columns) / 2;
    else
      column += (columns - m) / 2;
  }
  // Multiplying before dividing lets neighbours share an edge, so rounding leaves no gaps: 100 in
  // 3 columns splits at 0, 33, 66 and 100.
  out.left = int32_t(uint32_t(area.left) + shift + column * width / columns);
  out.right = int32_t(uint32_t(area.left) + shift + (column + 1) * width / columns);
  out.top = int32_t(uint32_t(area.top) + row * height / rows);
  out.bottom = int32_t(uint32_t(area.top) + (row + 1) * height / rows);
}

// Tries each row count from 1 to n with just enough columns and fits tiles of height P * width
// into the area. For n = 3 on 1280 x 720 with P = 0.5625 the scores are 307200 for 1 row, 691200
// for 2 rows of 2 and 306720 for 3 rows, so 2 by 2 wins.
void UpdateGrid(unsigned int n, _HXVideoRender_tStreamParams* records, const _HX_tSize& size, float P) {
  if (n == 0 || !records) return;
  const int W = int(size.width), H = int(size.height);
  int bestRows = 1, bestCols = int(n), bestW = 0, bestH = 0;
  int64_t best = -1;
  for (int r = 1;; ++r) {
    const int c = (int(n) + r - 1) / r;
    const double rowH = double(H) / r, colW = double(W) / c;
    int gw, gh;
    if (rowH / colW > double(P)) {
      gw = W;
      gh = std::min(int(colW * r * double(P)), H);
    } else {
      gh = H;
      gw = std::min(int(rowH * c / double(P)), W);
    }
    const int32_t area = int32_t(uint32_t(gw) * uint32_t(gh));
    // Scales the grid's area by the share of cells in use, so empty cells count against it. A tie
    // keeps the fewer rows.
    const int64_t score = int64_t(double(n) / double(r * c) * double(area));
    if (score > best) {
      best = score;
      bestRows = r, bestCols = c, bestW = gw, bestH = gh;
    }
    if (c == 1) break;
  }
  _HX_tRect grid;
  grid.left = (W - bestW) / 2;
  grid.top = (H - bestH) / 2;
  grid.right = grid.left + bestW;
  grid.bottom = grid.top + bestH;
  for (unsigned int i = 0; i < n; ++i) {
    _HX_tRect& r = records[i].dest;
    GetParticipantRect(r, i, n, unsigned(bestRows), unsigned(bestCols), grid);
    // Takes a pixel off each side, which leaves 2 between neighbours. The second test keeps a
    // rectangle 1 wide from inverting; it ends empty.
    if (r.left < r.right) {
      ++r.left;
      if (r.left < r.right) --r.right;
    }
    if (r.top < r.bottom) {
      ++r.top;
      if (r.top < r.bottom) --r.bottom;
    }
  }
  TurnOver(records, n, size.height);
}

// Chooses the matrix whose speaker block suits 16:9 best and returns its index in items; count
// must be at least 1. An exact 178 wins at once. Otherwise the second loop trims each candidate a
// little and takes the first that reaches 178, or else the closest. For 1280 x 720 and kTypes2 the
// blocks give 237 and 133, trimmed 211 and 141, so index 0 wins though 133 was nearer at first.
int GetMatrix(const tMatrixItem* items, int count, int W, int H, tMatrixDesc& out) {
  struct tCandidate {
    int w, h, a, index;
  };
  tCandidate cand[8];
  int found = 0, smallest = 0;
  for (int j = 0; j < count && j < 8; ++j) {
    const int w = W * 3 / items[j].columns, h = H * 3 / items[j].rows, a = Aspect(w, h);
    if (a == kWide) {
      out = {w, h, a, j};
      return j;
    }
    const int distance = abs(a - kWide);
    // Keeps entries no farther off than the best before them; equal distances stay in for the
    // trimming test to decide.
    if (j == 0 || distance <= smallest) cand[found++] = {w, h, a, j};
    if (j == 0 || distance < smallest) smallest = distance;
  }
  int answer = 0;
  if (found > 1) {
    answer = -1;
    int closest = 0, closestDistance = 0;
    for (int k = 0; k < found && answer < 0; ++k) {
      const tCandidate& c = cand[k];
      int trimmed;
      bool pass;
      // A narrow block loses 1/18 of its height, a wide one 1/9 of its width; it passes if that
      // reaches or crosses 16:9.
      if (c.a < kWide) {
        trimmed = int((float(c.w) / float(int(float(c.h) * 0.9444444f + 0.5f)) + 0.005f) * 100.0f);
        pass = trimmed >= kWide;
      } else {
        trimmed = int((float(int(float(c.w) * 0.8888889f + 0.5f)) / float(c.h) + 0.005f) * 100.0f);
        pass = trimmed <= kWide;
      }
      if (pass) answer = k;
      const int d = abs(trimmed - kWide);
      if (k == 0 || d < closestDistance) closest = k, closestDistance = d;
    }
    if (answer < 0) answer = closest;
  }
  const tCandidate& c = cand[answer];
  out = {c.w, c.h, c.a, c.index};
  return c.index;
}

namespace {

// Speaker with one line of up to three places, n = 2 to 4.
void MakeOneStrip(unsigned int n, _HXVideoRender_tStreamParams* records, int W, int H, const tMatrixItem& item,
                  const tMatrixDesc& desc) {
  // Places in a line that is not full: 0 for n = 4, 1 for n = 2, 2 for n = 3. Overlap then lets
  // the speaker reach two thirds of a place into the strip for 1, one third for 2, and not at all
  // for 0.
  const int u = int(n - 1) % 3;
  const bool column = item.columns > item.rows;
  int sw, sh, pw, ph, stripLeft = 0, stripTop = 0;
  if (desc.aspect == kWide) {
    sw = W * 3 / item.columns, sh = H * 3 / item.rows;
    pw = W / item.columns, ph = H / item.rows;
    stripLeft = sw, stripTop = sh;
  } else if (column && desc.aspect < kWide) {
    const int unit = W / item.columns;
    sw = W - unit + Overlap(u, unit);
    sh = std::min(int(float(sw) * K2 * Q + 0.5f), H);
    ph = H / item.rows;
    pw = int(float(ph) * R + 0.5f);
    stripLeft = W - pw;
  } else if (column) {
    // The speaker is as wide as K1 allows for the full height. A negative rest is what does not
    // fit: the strip moves to the right edge, and the speaker narrows only if Overlap cannot
    // absorb it. At 1720 x 720, width0 = 1351, pw = 450 and rest = -81: n = 2 may overlap by 300
    // and keeps 1351, n = 4 drops to 1270.
    const int width0 = int(float(H) * K1 * R + 0.5f);
    pw = int(float(width0) * kThird);
    const int rest = W - width0 - pw;
    sw = width0, stripLeft = width0;
    if (rest < 0) {
      stripLeft = W - pw;
      if (Overlap(u, pw) < -rest) sw = width0 + rest + Overlap(u, pw);
    }
    sh = std::min(int(float(sw) * Q + 0.5f), H);
    ph = int(float(sh) * kThird);
  } else if (desc.aspect < kWide) {
    const int height0 = int(float(W) * K2 * Q + 0.5f);
    ph = int(float(height0) * kThird);
    const int rest = H - height0 - ph;
    sh = height0, stripTop = height0;
    if (rest < 0) {
      stripTop = H - ph;
      if (Overlap(u, ph) < -rest) sh = height0 + rest + Overlap(u, ph);
    }
    sw = std::min(int(float(sh) * R + 0.5f), W);
    pw = int(float(sw) * kThird);
  } else {
    // Height is settled first, and the strip rests on the bottom edge. For 1280 x 720 and n = 2,
    // unit = 180 and the overlap is 120, so the speaker is 660 high and 1239 wide while the strip
    // starts at 480.
    const int unit = H / item.rows;
    sh = H - unit + Overlap(u, unit);
    sw = std::min(int(float(sh) * K1 * R + 0.5f), W);
    pw = W / item.columns;
    ph = int(float(pw) * Q + 0.5f);
    stripTop = H - ph;
  }
  Set(records[0].dest, 0, 0, sw, sh);
  for (int k = 0; k + 1 < int(n); ++k) {
    if (column)
      Set(records[k + 1].dest, stripLeft, k * ph, stripLeft + pw, (k + 1) * ph);
    else
      Set(records[k + 1].dest, k * pw, stripTop, (k + 1) * pw, stripTop + ph);
  }
}

}  // namespace

// Speaker plus k lines of three places, to its right when the matrix has more columns, else below.
// Lines fill in order: n = 9 with k = 3 places 3, 3 and 2. On return desc holds the speaker's
// final size instead of the cell size.
void MakeNRow(unsigned int n, _HXVideoRender_tStreamParams* records, int W, int H, const tMatrixItem& item,
              tMatrixDesc& desc) {
  const bool columns = item.rows < item.columns;
  const int k = columns ? item.columns - 3 : item.rows - 3;
  int sw, sh, pw, ph;
  if (desc.aspect == kWide) {
    sw = W * 3 / item.columns, sh = H * 3 / item.rows;
    pw = W / item.columns, ph = H / item.rows;
  } else if (columns && desc.aspect < kWide) {
    pw = W / item.columns;
    sw = 3 * pw;
    sh = std::min(int(float(sw) * K2 * Q + 0.5f), H);
    ph = int(float(sh) * kThird + 0.5f);
  } else if (columns) {
    sh = H;
    // A line is a third as wide as the speaker, so the whole is 1 + k / 3 speakers wide. For {5,
    // 3} at 2400 x 720: total = 2252, sw = 1351, pw = 450.
    const int total = std::min(int((float(k) * kThird + 1.0f) * float(H) * K1 * R + 0.5f), W);
    sw = total * 3 / item.columns;
    pw = (total - sw) / k;
    ph = int(float(H) * kThird + 0.5f);
  } else if (desc.aspect < kWide) {
    sw = W;
    const int total = std::min(int((float(k) * kThird + 1.0f) * float(W) * K2 * Q + 0.5f), H);
    sh = total * 3 / item.rows;
    ph = (total - sh) / k;
    pw = int(float(W) * kThird + 0.5f);
  } else {
    ph = H / item.rows;
    sh = 3 * ph;
    sw = std::min(int(float(sh) * K1 * R + 0.5f), W);
    pw = int(float(sw) * kThird + 0.5f);
  }
  desc.width = sw, desc.height = sh;
  Set(records[0].dest, 0, 0, sw, sh);
  for (int i = 0; i < k; ++i) {
    const int places = std::min(3, int(n) - 1 - 3 * i);
    for (int j = 0; j < places; ++j) {
      _HX_tRect& r = records[1 + 3 * i + j].dest;
      if (columns) {
        const int x = sw + i * pw;
        Set(r, x, j * ph, x + pw, (j + 1) * ph);
      } else {
        const int y = sh + i * ph;
        Set(r, j * pw, y, (j + 1) * pw, y + ph);
      }
    }
  }
}

// Speaker with c columns to its right and g rows below. Lines of three on the side with more lines
// fill first (below, if equal); the lines on the other side run through the corner and take the
// rest. For {4, 4} and n = 8, 3 places go below and 4 into the right column.
void MakeRowsAndCols(unsigned int n, _HXVideoRender_tStreamParams* records, int W, int H, const tMatrixItem& item,
                     tMatrixDesc& desc) {
  const int g = item.rows - 3, c = item.columns - 3, u = int(n - 1) % 3;
  // No overlap is to be had when the last line is full. With n = 8 in {4, 4}, u is 1, yet all 4
  // cells of the right column are taken.
  const bool special = u == 0 || (n == 8 && item.rows == item.columns);
  int sw, sh, pw, ph, start = 0;
  if (desc.aspect == kWide) {
    pw = W / item.columns, ph = H / item.rows;
    sw = 3 * pw, sh = 3 * ph;
  } else if (desc.aspect > kWide) {
    ph = H / item.rows;
    const int h1 = int(float(H) * K1 + 0.5f);
    if (special) {
      const int total = std::min(int(float(h1) * R + 0.5f), W);
      sw = total * 3 / item.columns;
      sh = H - ph * g;
      pw = int(float(sw) * kThird);
    } else if (g < c) {
      // desc.width is still the cell width from GetMatrix here; it is overwritten only after the
      // sizes are settled.
      sh = int(float(desc.width) * Q + 0.5f);
      ph = int(float(sh) * kThird);
      const int rest = H - sh - ph;
      if (rest < 0 && Overlap(u, ph) < -rest) sh += rest + Overlap(u, ph);
      sw = int(float(sh) * R + 0.5f);
      pw = int(float(sw) * kThird);
      start = std::min(sh, H - g * ph);
    } else {
      // x is the total width wanted, larger when the last line is short. At 1600 x 720 with {4, 4}
      // and n = 5, h1 = 760 and ph = 180, so (940 - 60) * 16 / 9 gives x = 1564 and sw = 1173.
      const int x = int(float((h1 + ph) - int(float(ph) * float(u) * kThird)) * R + 0.5f);
      // When x does not fit, the speaker falls back to its cell width and narrows further only if
      // the overlap v is less than the excess. At 1300 x 720, n = 5: sw = 975, v = 589 - 196 =
      // 393, excess 264, so 975 stays.
      if (W - x < 0) {
        sw = W * 3 / item.columns;
        int v = (x - sw) / c;
        v -= int(float(u) * float(v) * kThird);
        if (v < x - W) sw += (W - x) + v;
      } else {
        sw = x * 3 / item.columns;
      }
      pw = int(float(sw) * kThird + 0.5f);
      sh = H - ph * g;
      start = std::min(sw, W - c * pw);
    }
  } else {
    // Narrower than 16:9, so the wanted total is a height, bounded by H, and K2 takes the place of
    // K1.
    pw = W / item.columns;
    const int w1 = int(float(W) * K2 + 0.5f);
    if (special) {
      const int total = std::min(int(float(w1) * Q + 0.5f), H);
      sh = total * 3 / item.rows;
      sw = W - pw * c;
      ph = int(float(sh) * kThird);
    } else {
      const int y = std::min(int(float((w1 + pw) - int(float(pw) * float(u) * kThird)) * Q + 0.5f), H);
      if (c <= g) {
        const int s = y * 3 / item.rows;
        sw = int(float(s) * R + 0.5f);
        pw = int(float(sw) * kThird);
        const int rest = W - sw - pw;
        if (rest < 0 && Overlap(u, pw) < -rest) sw += rest + Overlap(u, pw);
        sh = int(float(sw) * Q + 0.5f);
        ph = int(float(sh) * kThird);
        start = std::min(sw, W - c * pw);
      } else {
        sh = y * 3 / item.rows;
        ph = int(float(sh) * kThird + 0.5f);
        sw = W - pw * c;
        start = std::min(sh, H - g * ph);
      }
    }
  }
  desc.width = sw, desc.height = sh;
  Set(records[0].dest, 0, 0, sw, sh);
  unsigned int next = 1;
  if (g < c) {
    for (int i = 0; i < c; ++i) {
      const int x = sw + i * pw;
      for (int j = 0; j < 3 && next < n; ++j) Set(records[next++].dest, x, j * ph, x + pw, (j + 1) * ph);
    }
    // start is 0 when no overlap was worked out; the rows then begin at the speaker's bottom edge.
    for (int y = start ? start : sh; next < n; y += ph)
      for (int j = 0; j < item.columns && next < n; ++j) Set(records[next++].dest, j * pw, y, (j + 1) * pw, y + ph);
  } else {
    for (int i = 0; i < g; ++i) {
      const int y = sh + i * ph;
      for (int j = 0; j < 3 && next < n; ++j) Set(records[next++].dest, j * pw, y, (j + 1) * pw, y + ph);
    }
    for (int x = start ? start : sw; next < n; x += pw)
      for (int j = 0; j < item.rows && next < n; ++j) Set(records[next++].dest, x, j * ph, x + pw, (j + 1) * ph);
  }
}

void UpdateLayout1(unsigned int n, _HXVideoRender_tStreamParams* records, const _HX_tSize& size, float) {
  if (n == 0 || !records) return;
  const int W = int(size.width), H = int(size.height);
  if (n == 1) {
    const int a = int((float(W) / float(H) + 0.005f) * 100.0f);
    _HX_tRect& r = records[0].dest;
    Set(r, 0, 0, W, H);
    // A lone speaker fills the area unless that is 4 or more pixels off 16:9; then the longer side
    // is cut to the 16:9 size plus the stretch. 2000 x 720 gives 1280 + 71 = 1351 wide, 1280 x
    // 1024 gives 720 + 80 = 800 high.
    if (a > kWide) {
      const int x = int(float(H) * R + 0.5f);
      if (abs(x - W) >= 4) r.right = std::min(x + int(float(H) * 0.05555556f * R), W);
    } else if (a < kWide) {
      const int y = int(float(W) * Q + 0.5f);
      if (abs(y - H) >= 4) r.bottom = std::min(y + int(float(W) * 0.11111112f * Q), H);
    }
    TurnOver(records, 1, size.height);
    return;
  }
  tMatrixDesc desc;
  if (n <= 4) {
    const int index = GetMatrix(kTypes2, 2, W, H, desc);
    MakeOneStrip(n, records, W, H, kTypes2[index], desc);
  } else {
    const tMatrixItem* table = kTypes9;
    int count = 4;
    if (n <= 7)
      table = kTypes5, count = 3;
    else if (n == 8)
      table = kTypes8, count = 5;
    ClearFrom(records, 9, n);
    const unsigned int places = std::min(n, 9u);
    const int index = GetMatrix(table, count, W, H, desc);
    if (index < 2)
      MakeNRow(places, records, W, H, table[index], desc);
    else
      MakeRowsAndCols(places, records, W, H, table[index], desc);
  }
  TurnOver(records, std::min(n, 9u), size.height);
}

}  // namespace Renderer
}  // namespace Norvan
