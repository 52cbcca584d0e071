// Draws a layer tree into an RGBA image: each layer's background, contents
// and sublayers, then its border, through the affine map from the layer's
// space (bottom-left origin) to the image's pixels (top-left origin).
// Pixels are sampled at their centres; contents are filtered bilinearly.

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>

#include "platform/coreanimation/layer.h"
#include "platform/coreanimation/tree_lock.h"

namespace ca {

namespace {

// p' = M p with x' = a x + c y + tx, y' = b x + d y + ty.
struct tMatrix {
  double a = 1, b = 0, c = 0, d = 1, tx = 0, ty = 0;
  // The right-hand matrix acts first: (A * B) p is A (B p). DrawLayer depends on this order when
  // it writes m * toParent.
  tMatrix operator*(const tMatrix& m) const {
    return {a * m.a + c * m.b, b * m.a + d * m.b,        a * m.c + c * m.d,
            b * m.c + d * m.d, a * m.tx + c * m.ty + tx, b * m.tx + d * m.ty + ty};
  }
  static tMatrix Translate(double x, double y) { return {1, 0, 0, 1, x, y}; }
  bool Invert(tMatrix* out) const {
    // A layer squashed to a line or a point has a determinant near 0. False then makes Box report
    // nothing to draw, and no division by zero happens.
    const double det = a * d - b * c;
    if (std::fabs(det) < 1e-12) return false;
    out->a = d / det;
    out->b = -b / det;
    out->c = -c / det;
    out->d = a / det;
    // The inverse translation uses the inverted linear part just stored, so out must be a
    // different matrix from this one.
    out->tx = -(out->a * tx + out->c * ty);
    out->ty = -(out->b * tx + out->d * ty);
    return true;
  }
};

inline uint8_t Byte(double v) { return uint8_t(std::clamp(std::lround(v * 255), 0L, 255L)); }

// Source-over for premultiplied pixels: s + d * (255 - alpha) / 255, rounded. The colours in s
// must not exceed s[3], or the sum could pass 255. Half-red {128, 0, 0, 128} over opaque white
// keeps 127 of each channel and gives {255, 127, 127, 255}.
inline void Blend(uint8_t* d, const uint8_t s[4]) {
  if (s[3] == 255) {
    d[0] = s[0], d[1] = s[1], d[2] = s[2], d[3] = 255;
    return;
  }
  const uint32_t keep = 255 - s[3];
  for (int i = 0; i < 4; ++i) d[i] = uint8_t(s[i] + (d[i] * keep + 127) / 255);
}

// Bilinear taps along one axis: the two texels and the second one's weight
// of 256.
struct tTap {
  uint32_t i0, i1, w;
};

inline tTap Tap(double t, long last) {
  const double f = std::floor(t);
  uint32_t w = uint32_t(std::lround((t - f) * 256));
  long i = long(f);
  // A fraction just under 1 rounds to 256: 2.999 becomes texel 3 with weight 0. That lets Sample
  // take its unmixed path and keeps weights in 0..255.
  if (w == 256) w = 0, ++i;
  return {uint32_t(std::clamp(i, 0L, last)), uint32_t(std::clamp(i + 1, 0L, last)), w};
}

// Rows of an image as premultiplied R, G, B, A, converted once per row used.
class tRowCache {
 public:
  explicit tRowCache(const tImage& image) : image_(image), rows_{{}, {}} {
    rows_[0].resize(size_t(image.Width()) * 4);
    rows_[1].resize(size_t(image.Width()) * 4);
  }
  // An enlarged image asks for the same source rows on many output rows, and a hit spares
  // converting them again. The caller keeps y below the image's height.
  const uint8_t* Row(uint32_t y) {
    for (int i = 0; i < 2; ++i)
      if (which_[i] == long(y)) return rows_[i].data();
    const int slot = next_;
    next_ ^= 1;
    which_[slot] = y;
    uint8_t* out = rows_[slot].data();
    image_.ReadRowPremultiplied(y, out);
    return out;
  }

 private:
  const tImage& image_;
  std::vector<uint8_t> rows_[2];
  // No row has number -1, so both slots start out as misses.
  long which_[2] = {-1, -1};
  int next_ = 0;
};

}  // namespace

// Serves one Composite call and holds its target and scratch lists. It reads private layer fields
// without locking, so the tree lock must be held throughout. Composite initialises it as an
// aggregate, so the order of the data members matters.
struct tCompositor {
  tRGBAImage* out;

  // Calls pixel(dst, lx, ly) for every image pixel whose centre maps into
  // rect of the space m maps from.
  template <typename F>
  void Raster(const tMatrix& m, const tRect& rect, F&& pixel) {
    long left, top, right, bottom;
    tMatrix inv;
    if (!Box(m, rect, &inv, &left, &top, &right, &bottom)) return;
    const double rx1 = rect.x + rect.width, ry1 = rect.y + rect.height;
    for (long py = top; py < bottom; ++py) {
      // The start of each row is computed afresh through the inverse, so rounding errors of the
      // additions below don't build up from row to row.
      double lx = inv.a * (left + 0.5) + inv.c * (py + 0.5) + inv.tx;
      double ly = inv.b * (left + 0.5) + inv.d * (py + 0.5) + inv.ty;
      uint8_t* dst = out->pixels.data() + (size_t(py) * out->width + size_t(left)) * 4;
      // One pixel to the right moves the point by (inv.a, inv.b). The test includes the low edges
      // and excludes the high ones, so a centre on the edge shared by two adjoining rectangles
      // belongs to just one.
      for (long px = left; px < right; ++px, lx += inv.a, ly += inv.b, dst += 4)
        if (lx >= rect.x && lx < rx1 && ly >= rect.y && ly < ry1) pixel(dst, lx, ly);
    }
  }

  // The pixels of the image rect may touch, and the map back into its space.
  bool Box(const tMatrix& m, const tRect& rect, tMatrix* inv, long* left, long* top, long* right,
           long* bottom) {
    // Written as !(x > 0) so that a NaN side is refused along with zero and negative ones.
    if (!(rect.width > 0) || !(rect.height > 0) || !m.Invert(inv)) return false;
    double x0 = 1e300, y0 = 1e300, x1 = -1e300, y1 = -1e300;
    // Bit 0 of i picks the right side and bit 1 the upper one, which visits all four corners.
    // Their extremes bound the rectangle under rotation or shear too.
    for (int i = 0; i < 4; ++i) {
      const double lx = rect.x + (i & 1 ? rect.width : 0), ly = rect.y + (i & 2 ? rect.height : 0);
      const double px = m.a * lx + m.c * ly + m.tx, py = m.b * lx + m.d * ly + m.ty;
      x0 = std::min(x0, px), x1 = std::max(x1, px), y0 = std::min(y0, py), y1 = std::max(y1, py);
    }
    *left = std::max(0L, long(std::floor(x0)));
    *top = std::max(0L, long(std::floor(y0)));
    *right = std::min(long(out->width), long(std::ceil(x1)));
    *bottom = std::min(long(out->height), long(std::ceil(y1)));
    // A rectangle wholly outside the image ends up with left >= right or top >= bottom after the
    // clamping, so the callers' loops never see it.
    return *left < *right && *top < *bottom;
  }

  // Axis-aligned maps: the columns and rows whose centres fall inside rect,
  // each with its coordinate in rect's space.
  bool Spans(const tMatrix& m, const tRect& rect, std::vector<std::pair<long, double>>* cols,
             std::vector<std::pair<long, double>>* rows) {
    long left, top, right, bottom;
    tMatrix inv;
    if (!Box(m, rect, &inv, &left, &top, &right, &bottom)) return false;
    cols->clear();
    rows->clear();
    for (long px = left; px < right; ++px) {
      // With b and c both 0, lx depends on the column alone and ly on the row alone, so each is
      // tested once rather than per pixel. Callers must check that before using Spans.
      const double lx = inv.a * (px + 0.5) + inv.tx;
      if (lx >= rect.x && lx < rect.x + rect.width) cols->push_back({px, lx});
    }
    for (long py = top; py < bottom; ++py) {
      const double ly = inv.d * (py + 0.5) + inv.ty;
      if (ly >= rect.y && ly < rect.y + rect.height) rows->push_back({py, ly});
    }
    return !cols->empty() && !rows->empty();
  }

  void Fill(const tMatrix& m, const tRect& rect, const tColor& color) {
    if (!(color.alpha > 0)) return;
    const double a = std::min(1.0, color.alpha);
    // Blend wants premultiplied bytes, so the colours are scaled by alpha here: red 1 at alpha 0.5
    // gives 128 for both red and alpha.
    const uint8_t s[4] = {Byte(color.red * a), Byte(color.green * a), Byte(color.blue * a),
                          Byte(a)};
    if (m.b != 0 || m.c != 0) {
      Raster(m, rect, [&](uint8_t* d, double, double) { Blend(d, s); });
      return;
    }
    if (!Spans(m, rect, &cols_, &rows_)) return;
    for (const auto& row : rows_) {
      uint8_t* line = out->pixels.data() + size_t(row.first) * out->width * 4;
      for (const auto& col : cols_) Blend(line + col.first * 4, s);
    }
  }

  // The image over rect, its top row at the rectangle's top.
  void Draw(const tMatrix& m, const tRect& rect, const tImage& image) {
    // Texels per unit of rect. The half texel subtracted later puts texel centres on whole
    // numbers: with 2 texels over a width of 4, the centre 1.5 maps to 1.5 * 0.5 - 0.5 = 0.25,
    // texels 0 and 1 with weight 64.
    const double sx = image.Width() / rect.width, sy = image.Height() / rect.height;
    // Image rows run downward while y runs upward, so rows are measured from this top edge.
    const double top = rect.y + rect.height;
    const long maxX = long(image.Width()) - 1, maxY = long(image.Height()) - 1;
    tRowCache cache(image);
    if (m.b != 0 || m.c != 0) {
      Raster(m, rect, [&](uint8_t* d, double lx, double ly) {
        const tTap u = Tap((lx - rect.x) * sx - 0.5, maxX), v = Tap((top - ly) * sy - 0.5, maxY);
        Sample(cache.Row(v.i0), cache.Row(v.i1), u, v.w, d);
      });
      return;
    }
    if (!Spans(m, rect, &cols_, &rows_)) return;
    taps_.clear();
    // The horizontal taps are the same for every output row, so they are worked out once and stay
    // parallel to cols_.
    for (const auto& col : cols_) taps_.push_back(Tap((col.second - rect.x) * sx - 0.5, maxX));
    for (const auto& row : rows_) {
      const tTap v = Tap((top - row.second) * sy - 0.5, maxY);
      const uint8_t* r0 = cache.Row(v.i0);
      // With weight 0 Sample doesn't read the second row, so it need not be converted.
      const uint8_t* r1 = v.w ? cache.Row(v.i1) : r0;
      uint8_t* line = out->pixels.data() + size_t(row.first) * out->width * 4;
      for (size_t i = 0; i < cols_.size(); ++i)
        Sample(r0, r1, taps_[i], v.w, line + cols_[i].first * 4);
    }
  }

  static void Sample(const uint8_t* r0, const uint8_t* r1, const tTap& u, uint32_t wv, uint8_t* d) {
    const uint8_t *a = r0 + u.i0 * 4, *b = r0 + u.i1 * 4;
    if (wv == 0 && u.w == 0) return Blend(d, a);  // on a texel: 1:1 pictures
    // Mixes along the upper row, then the lower, then between the two. All four channels get the
    // same weights and rounding, so colours stay within alpha as Blend requires.
    uint32_t p = MixPixel(Load(a), Load(b), u.w);
    if (wv) p = MixPixel(p, MixPixel(Load(r1 + u.i0 * 4), Load(r1 + u.i1 * 4), u.w), wv);
    uint8_t s[4];
    std::memcpy(s, &p, 4);
    Blend(d, s);
  }

  // Which byte lands in which lane doesn't matter: MixPixel treats all four alike and Sample
  // copies the result back the same way.
  static uint32_t Load(const uint8_t* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
  }

  // Two 8-bit channels at a time in 16-bit lanes.
  static uint32_t MixPixel(uint32_t a, uint32_t b, uint32_t w) {
    if (w == 0) return a;
    const uint32_t k = 256 - w;
    // A lane reaches at most 255 * 256 + 128 = 65408, so nothing carries into its neighbour.
    // Mixing 0 and 255 at weight 64 gives (255 * 64 + 128) >> 8 = 64.
    const uint32_t lo = ((a & 0x00ff00ff) * k + (b & 0x00ff00ff) * w + 0x00800080) >> 8;
    const uint32_t hi = ((a >> 8 & 0x00ff00ff) * k + (b >> 8 & 0x00ff00ff) * w + 0x00800080) >> 8;
    return (lo & 0x00ff00ff) | (hi & 0x00ff00ff) << 8;
  }

  std::vector<std::pair<long, double>> cols_, rows_;
  std::vector<tTap> taps_;

  // Where the contents go inside bounds of w x h.
  static tRect Place(const tLayer& layer, const tImage& image, double w, double h) {
    // Size in layer units: 200 pixels at scale 2 cover 100. SetContentsScale keeps the divisor
    // above 0.
    const double iw = image.Width() / layer.contentsScale_,
                 ih = image.Height() / layer.contentsScale_;
    double cw = iw, ch = ih;
    switch (layer.gravity_) {
      case tGravity::kResize:
        return {0, 0, w, h};
      case tGravity::kResizeAspect:
      case tGravity::kResizeAspectFill: {
        // A 200 x 100 image at scale 1 in 100 x 100 bounds fits at 0.5, giving 100 x 50 at y = 25.
        // Filling uses 1, giving 200 x 100 at x = -50; that overhang is drawn, as nothing clips to
        // the layer's bounds.
        const double fit = layer.gravity_ == tGravity::kResizeAspect ? std::min(w / iw, h / ih)
                                                                     : std::max(w / iw, h / ih);
        cw = iw * fit, ch = ih * fit;
        return {(w - cw) / 2, (h - ch) / 2, cw, ch};
      }
      default:
        break;
    }
    // Centred on both axes to begin with; each case below replaces just the axis its edge fixes,
    // and kCenter keeps both.
    double x = (w - cw) / 2, y = (h - ch) / 2;
    switch (layer.gravity_) {
      case tGravity::kTop:
        y = h - ch;
        break;
      case tGravity::kBottom:
        y = 0;
        break;
      case tGravity::kLeft:
        x = 0;
        break;
      case tGravity::kRight:
        x = w - cw;
        break;
      case tGravity::kTopLeft:
        x = 0, y = h - ch;
        break;
      case tGravity::kTopRight:
        x = w - cw, y = h - ch;
        break;
      case tGravity::kBottomLeft:
        x = 0, y = 0;
        break;
      case tGravity::kBottomRight:
        x = w - cw, y = 0;
        break;
      default:
        break;
    }
    return {x, y, cw, ch};
  }

  void DrawLayer(const tLayer& layer, const tMatrix& m) {
    // Returning here leaves out the whole subtree, not only this layer.
    if (layer.hidden_) return;
    const double w = layer.frame_.width, h = layer.frame_.height;
    Fill(m, {0, 0, w, h}, layer.background_);
    if (layer.contents_ && w > 0 && h > 0)
      Draw(m, Place(layer, *layer.contents_, w, h), *layer.contents_);
    for (const auto& sub : layer.sublayers_) {
      const tRect& f = sub->frame_;
      const tAffine& t = sub->transform_;
      const double cx = f.width / 2, cy = f.height / 2;
      // Read from the right: the layer's centre goes to the origin, the linear part acts, then the
      // centre moves to its place in the parent. A horizontal flip of a layer 10 wide at x = 20
      // sends its left edge to 30 and its right edge to 20, so it stays in place.
      const tMatrix toParent = tMatrix::Translate(f.x + cx + t.tx, f.y + cy + t.ty) *
                               tMatrix{t.a, t.b, t.c, t.d, 0, 0} * tMatrix::Translate(-cx, -cy);
      DrawLayer(*sub, m * toParent);
    }
    // Half the shorter side is the limit, so opposite strips never overlap. A 10 x 4 layer with
    // border 3 gets 2: the two horizontal strips cover it and the side strips have height 0.
    const double bw = std::min({layer.borderWidth_, w / 2, h / 2});
    if (bw > 0) {
      Fill(m, {0, 0, w, bw}, layer.borderColor_);
      Fill(m, {0, h - bw, w, bw}, layer.borderColor_);
      // The side strips leave out the corners, which a translucent border would otherwise blend
      // twice.
      Fill(m, {0, bw, bw, h - 2 * bw}, layer.borderColor_);
      Fill(m, {w - bw, bw, bw, h - 2 * bw}, layer.borderColor_);
    }
  }
};

void Composite(const tLayerRef& root, tRGBAImage* out) {
  std::lock_guard<std::recursive_mutex> hold(TreeLock());
  // Cleared first, so a null root or one that rounds to no pixels leaves a 0 x 0 image rather than
  // an earlier picture.
  out->width = out->height = 0;
  out->pixels.clear();
  if (!root) return;
  const long w = std::lround(root->frame_.width), h = std::lround(root->frame_.height);
  if (w <= 0 || h <= 0) return;
  out->width = uint32_t(w);
  out->height = uint32_t(h);
  out->pixels.assign(size_t(w) * size_t(h) * 4, 0);
  tCompositor compositor{out, {}, {}, {}};
  // Turns y upward into rows downward: y' = h - y, so y = 0 lands on the bottom edge and y = h on
  // the top.
  compositor.DrawLayer(*root, tMatrix{1, 0, 0, -1, 0, double(h)});
}

}  // namespace ca
