/*
 * Resizes pictures, choosing a routine by scaling kind and format and optionally cropping the
 * source to the destination's shape first. Planar and grey pictures go through bilinear tables in
 * 8-bit fixed point, strong planar reductions through a separate plane resampler, and packed RGB
 * and 4:2:2 through loops of their own. Cropping and decimation move pixels without blending. The
 * scalers share one signature and return null on refusal, but the crop and decimate routines can
 * return the source itself, so callers must use the returned pointer rather than assume the
 * destination was filled.
 */
#include "engine/media/vcodec/colour/picture_scalers.h"

#include <stdlib.h>
#include <string.h>

#include <vector>

#include "engine/media/vcodec/colour/plane_resampler.h"

namespace {

// The source area after the keep-aspect crop: start offsets and size.
struct Area {
  uint32_t x = 0, y = 0, w = 0, h = 0;
};

// Finds the largest centred source area with the destination's proportions, comparing cross
// products in 64 bits to avoid division and overflow. For 640x480 to 1280x720, 614400 exceeds
// 460800, so the height becomes 640 * 720 / 1280 = 360 starting at row 60. For 1920x1080 to
// 640x480 the width becomes 1440 starting at column 240. An area that rounds to nothing fails.
bool KeepAspect(uint32_t W, uint32_t H, uint32_t w, uint32_t h, bool keep, Area* a) {
  a->x = a->y = 0, a->w = W, a->h = H;
  if (!keep) return true;
  if (uint64_t(H) * w > uint64_t(W) * h) {
    uint32_t nh = uint32_t(uint64_t(W) * h / w);
    if (nh == 0) return false;
    a->y = (H - nh) >> 1, a->h = nh;
  } else {
    uint32_t nw = uint32_t(uint64_t(H) * w / h);
    if (nw == 0) return false;
    a->x = (W - nw) >> 1, a->w = nw;
  }
  return true;
}

// A null flag counts as off, so the whole source is stretched.
bool Keep(const uint8_t* flag) { return flag && *flag; }

// Only the first planes of the given number are checked, so packed formats may leave the others
// null.
bool Valid(const tPicture* s, const tPicture* d, int planes) {
  if (!s || !d || !s->width || !s->height || !d->width || !d->height) return false;
  for (int p = 0; p < planes; ++p)
    if (!s->plane[p] || !d->plane[p] || !s->pitch[p] || !d->pitch[p]) return false;
  return true;
}

}  // namespace

extern "C" {

bool ColorFormats_BuildBilinearTables(uint32_t W, uint32_t H, uint32_t P, uint32_t w, uint32_t h,
                                      ColorFormats_tBilinearEntry* cols, ColorFormats_tBilinearEntry* rows) {
  // Both ends of an axis map onto both ends of the source, which takes at least two samples on
  // each side; the divisors below would otherwise be zero.
  if (P < W || w < 2 || h < 2 || W < 2 || H < 2) return false;
  for (uint32_t i = 0; i + 1 < w; ++i) {
    // Position in 1/256 of a source pixel. For W = 4 and w = 3, column 1 gives 1 * 3 * 256 / 2 =
    // 384: pixel 1, fraction 128.
    uint64_t q = uint64_t(i) * (W - 1) * 256 / (w - 1);
    cols[i] = {int32_t(q & 255), int32_t(q >> 8)};
  }
  // The last entry is set by hand: the formula would land on pixel W - 1, whose right neighbour is
  // outside the row. Starting at W - 2 with fraction 255 keeps the read inside.
  cols[w - 1] = {255, int32_t(W - 2)};
  for (uint32_t j = 0; j + 1 < h; ++j) {
    uint64_t q = uint64_t(j) * (H - 1) * 256 / (h - 1);
    // Row positions are already multiplied by the pitch, so a row table is valid only for planes
    // with that same pitch.
    rows[j] = {int32_t(q & 255), int32_t(P * (q >> 8))};
  }
  rows[h - 1] = {255, int32_t(P * (H - 2))};
  return true;
}

static void BilinearWithTables(const uint8_t* src, uint32_t P, uint8_t* dst, uint32_t w, uint32_t h, uint32_t dp,
                               const ColorFormats_tBilinearEntry* cols, const ColorFormats_tBilinearEntry* rows) {
  for (uint32_t j = 0; j < h; ++j) {
    const int fy = rows[j].fraction;
    const uint8_t* base = src + rows[j].position;
    uint8_t* out = dst + size_t(j) * dp;
    for (uint32_t i = 0; i < w; ++i) {
      const int fx = cols[i].fraction;
      const uint8_t* s = base + cols[i].position;
      // Each pair of weights sums to 256, so two blends scale by 65536 and the shift by 16 undoes
      // both. The largest sum, 255 * 65536, fits in 32 bits.
      uint32_t top = uint32_t(s[0] * (256 - fx) + s[1] * fx), bottom = uint32_t(s[P] * (256 - fx) + s[P + 1] * fx);
      out[i] = uint8_t((top * uint32_t(256 - fy) + bottom * uint32_t(fy)) >> 16);
    }
  }
}

void ColorFormats_BilinearPlane(const uint8_t* src, uint32_t W, uint32_t H, uint32_t P, uint8_t* dst, uint32_t w,
                                uint32_t h, uint32_t dp) {
  // Nothing is written, and nothing reported, when the pitch is too small or a side is under two
  // samples.
  if (dp < w) return;
  std::vector<ColorFormats_tBilinearEntry> cols(w), rows(h);
  if (!ColorFormats_BuildBilinearTables(W, H, P, w, h, cols.data(), rows.data())) return;
  BilinearWithTables(src, P, dst, w, h, dp, cols.data(), rows.data());
}

// Builds the tables once for both chroma planes, which therefore must agree in size and pitch.
void ColorFormats_BilinearTwoPlanes(const uint8_t* srcA, const uint8_t* srcB, uint32_t W, uint32_t H, uint32_t P,
                                    uint8_t* dstA, uint8_t* dstB, uint32_t w, uint32_t h, uint32_t dp) {
  if (dp < w) return;
  std::vector<ColorFormats_tBilinearEntry> cols(w), rows(h);
  if (!ColorFormats_BuildBilinearTables(W, H, P, w, h, cols.data(), rows.data())) return;
  BilinearWithTables(srcA, P, dstA, w, h, dp, cols.data(), rows.data());
  BilinearWithTables(srcB, P, dstB, w, h, dp, cols.data(), rows.data());
}

tPicture* ColorFormats_ScaleI420(const tPicture* s, tPicture* d, const uint8_t* keep) {
  if (!Valid(s, d, 3) || (d->width >> 1) == 0 || (d->height >> 1) == 0) return nullptr;
  Area a, c;
  if (!KeepAspect(s->width, s->height, d->width, d->height, Keep(keep), &a)) return nullptr;
  // Chroma gets its own crop on the halved sizes instead of halving the luma crop, and the check
  // that follows keeps that area inside the chroma plane.
  const uint32_t cw = s->width >> 1, ch = s->height >> 1, dcw = d->width >> 1, dch = d->height >> 1;
  if (!KeepAspect(cw, ch, dcw, dch, Keep(keep), &c) || c.x + c.w > cw || c.y + c.h > ch) return nullptr;
  const uint8_t* y = s->plane[0] + size_t(a.y) * s->pitch[0] + a.x;
  const uint8_t* u = s->plane[1] + size_t(c.y) * s->pitch[1] + c.x;
  const uint8_t* v = s->plane[2] + size_t(c.y) * s->pitch[2] + c.x;
  // Bilinear blending looks at just 2x2 source samples per output pixel, so a larger reduction
  // would skip samples. 1920 to 1280 is exactly 1.5 and takes the other resampler; 1280 to 1024 is
  // 1.25 and stays bilinear. The luma ratio decides for all three planes.
  if (double(a.w) / d->width >= 1.5 || double(a.h) / d->height >= 1.5) {
    // The chain stops at the first failing plane, so a null result can leave earlier planes
    // already written.
    bool ok = ColorFormats_ScaleYUV420Planes(y, d->plane[0], int(a.w), int(a.h), int(s->pitch[0]), int(d->width),
                                             int(d->height), int(d->pitch[0])) &&
              ColorFormats_ScaleYUV420Planes(u, d->plane[1], int(c.w), int(c.h), int(s->pitch[1]), int(dcw),
                                             int(dch), int(d->pitch[1])) &&
              ColorFormats_ScaleYUV420Planes(v, d->plane[2], int(c.w), int(c.h), int(s->pitch[2]), int(dcw),
                                             int(dch), int(d->pitch[2]));
    return ok ? d : nullptr;
  }
  ColorFormats_BilinearPlane(y, a.w, a.h, s->pitch[0], d->plane[0], d->width, d->height, d->pitch[0]);
  // Sharing one set of tables requires equal chroma pitches on both sides.
  if (s->pitch[1] == s->pitch[2] && d->pitch[1] == d->pitch[2]) {
    ColorFormats_BilinearTwoPlanes(u, v, c.w, c.h, s->pitch[1], d->plane[1], d->plane[2], dcw, dch, d->pitch[1]);
  } else {
    ColorFormats_BilinearPlane(u, c.w, c.h, s->pitch[1], d->plane[1], dcw, dch, d->pitch[1]);
    ColorFormats_BilinearPlane(v, c.w, c.h, s->pitch[2], d->plane[2], dcw, dch, d->pitch[2]);
  }
  return d;
}

static tPicture* ScaleRgb(const tPicture* s, tPicture* d, const uint8_t* keep, uint32_t bpp) {
  if (!Valid(s, d, 1) || d->width < 2 || d->height < 2) return nullptr;
  Area a;
  if (!KeepAspect(s->width, s->height, d->width, d->height, Keep(keep), &a)) return nullptr;
  // The crop is expressed by moving the view's first pixel and shrinking its size while the full
  // pitch is kept, so the scaler needs no notion of cropping.
  ColorFormats_tPackedView sv = {a.w, a.h, bpp, s->pitch[0], s->plane[0] + size_t(a.y) * s->pitch[0] + a.x * bpp};
  ColorFormats_tPackedView dv = {d->width, d->height, bpp, d->pitch[0], d->plane[0]};
  ColorFormats_ScalePacked(&dv, &sv);
  return d;
}

tPicture* ColorFormats_ScaleRgb24(const tPicture* s, tPicture* d, const uint8_t* keep) { return ScaleRgb(s, d, keep, 3); }
tPicture* ColorFormats_ScaleRgb32(const tPicture* s, tPicture* d, const uint8_t* keep) { return ScaleRgb(s, d, keep, 4); }

tPicture* ColorFormats_ScaleGray(const tPicture* s, tPicture* d, const uint8_t* keep) {
  if (!Valid(s, d, 1) || d->width < 2 || d->height < 2) return nullptr;
  Area a;
  if (!KeepAspect(s->width, s->height, d->width, d->height, Keep(keep), &a)) return nullptr;
  if (a.x + a.w > s->width || a.y + a.h > s->height) return nullptr;
  ColorFormats_BilinearPlane(s->plane[0] + size_t(a.y) * s->pitch[0] + a.x, a.w, a.h, s->pitch[0], d->plane[0],
                             d->width, d->height, d->pitch[0]);
  return d;
}

tPicture* ColorFormats_ScalePacked422(const tPicture* s, tPicture* d, const uint8_t* keep) {
  if (!Valid(s, d, 1) || d->width < 4 || d->height < 4) return nullptr;
  Area a;
  if (!KeepAspect(s->width, s->height, d->width, d->height, Keep(keep), &a)) return nullptr;
  // The start must be even, as two pixels share one chroma pair; from an odd column the byte
  // offsets below would pick up the wrong samples.
  a.x &= ~1u;
  const uint8_t* src = s->plane[0] + size_t(a.y) * s->pitch[0] + 2 * a.x;
  const uint32_t P = s->pitch[0];
  auto positions = [](uint32_t L, uint32_t n) {
    std::vector<uint32_t> q(n);
    for (uint32_t i = 0; i < n; ++i) q[i] = n > 1 ? uint32_t(uint64_t(i) * (L * 256 - 256) / (n - 1)) : 0;
    // Pulls the last position back to sample L - 2 with fraction 255, so its neighbour still
    // exists. For L = 4 and n = 3 the positions are 0, 384 and 767 instead of 768.
    if (n && L * 256 >= 257 && q[n - 1] > L * 256 - 257) q[n - 1] = L * 256 - 257;
    return q;
  };
  // Chroma has half the columns but all the rows, so it needs its own column table and shares the
  // row table with luma.
  const auto ql = positions(a.w, d->width), qc = positions(a.w / 2, d->width / 2), qr = positions(a.h, d->height);
  const bool yuyv = s->format == 12;
  const int yOff = yuyv ? 0 : 1, uOff = yuyv ? 1 : 0, vOff = yuyv ? 3 : 2;
  auto mix = [&](const uint8_t* p, uint32_t step, int fx, int fy) {
    // The step is the distance to the next sample of the same kind: 2 bytes for luma, 4 for either
    // chroma.
    uint32_t top = uint32_t(p[0] * (256 - fx) + p[step] * fx), bottom = uint32_t(p[P] * (256 - fx) + p[P + step] * fx);
    return uint8_t((top * uint32_t(256 - fy) + bottom * uint32_t(fy)) >> 16);
  };
  for (uint32_t j = 0; j < d->height; ++j) {
    const uint8_t* row = src + size_t(qr[j] >> 8) * P;
    const int fy = int(qr[j] & 255);
    uint8_t* out = d->plane[0] + size_t(j) * d->pitch[0];
    for (uint32_t k = 0; k < d->width / 2; ++k) {  // an odd last pixel stays unwritten
      for (int e = 0; e < 2; ++e) {
        uint32_t q = ql[2 * k + e];
        // The second luma of a group lies two bytes after the first, at 2 in YUYV and at 3 in
        // UYVY. For YUYV with k = 3, pixel 7 lands at byte 14.
        out[4 * k + (e ? (yuyv ? 2 : 3) : yOff)] = mix(row + 2 * (q >> 8) + yOff, 2, int(q & 255), fy);
      }
      uint32_t q = qc[k];
      out[4 * k + uOff] = mix(row + 4 * (q >> 8) + uOff, 4, int(q & 255), fy);
      out[4 * k + vOff] = mix(row + 4 * (q >> 8) + vOff, 4, int(q & 255), fy);
    }
  }
  return d;
}

tPicture* ColorFormats_CropCopy(const tPicture* s, tPicture* d, const uint8_t*) {
  if (!s || !d || s->format != d->format || !s->width || !s->height || !d->width || !d->height) return nullptr;
  // Equal sizes hand back the source and leave the destination unwritten.
  if (s->width == d->width && s->height == d->height) return const_cast<tPicture*>(s);
  const int32_t f = s->format;
  if (f > 13 || (f >= 1 && f <= 4) || f == 9 || f == 10) return nullptr;
  // Centres the crop: 1920 to 1280 starts at column 320. Where the destination is larger, the
  // offset is 0 and the copy sits at the top left.
  const uint32_t dx = d->width < s->width ? (s->width - d->width) >> 1 : 0;
  const uint32_t dy = d->height < s->height ? (s->height - d->height) >> 1 : 0;
  const uint32_t rows = s->height < d->height ? s->height : d->height;
  for (uint32_t p = 0; p < 3; ++p) {
    if (!s->plane[p] || !d->plane[p]) continue;
    const bool narrowSrc = s->width < d->width;
    uint32_t n = narrowSrc ? s->pitch[p] : d->pitch[p];
    if (n > d->pitch[p]) n = d->pitch[p];
    // Format 0 has half as many chroma rows; the remaining accepted formats use the full count.
    const uint32_t count = (f == 0 && p > 0) ? rows >> 1 : rows;
    const uint8_t* from = s->plane[p] + ColorFormats_GetPlaneOffset(s, p, dx, dy);
    for (uint32_t r = 0; r < count; ++r) memcpy(d->plane[p] + size_t(r) * d->pitch[p], from + size_t(r) * s->pitch[p], n);
  }
  return d;
}

tPicture* ColorFormats_Decimate(const tPicture* s, tPicture* d, const uint8_t*) {
  if (!s || !d || s->format != d->format || !s->width || !s->height || !d->width || !d->height) return nullptr;
  if (s->width == d->width && s->height == d->height) return const_cast<tPicture*>(s);
  const int32_t fm = s->format;
  uint32_t bpp;
  if (fm == 0 || fm == 11) bpp = 1;
  else if (fm == 5 || fm == 6) bpp = 3;
  else if (fm == 7 || fm == 8) bpp = 4;
  else return nullptr;
  // The reduction must be one whole factor for both axes. 1280x720 to 320x180 has factor 4; to
  // 640x180 is refused because 720 is not 2 * 180.
  if (s->width < d->width || s->height < d->height || s->width % d->width) return nullptr;
  const uint32_t f = s->width / d->width;
  if (s->height != f * d->height) return nullptr;
  // Keeps the top left pixel of each f by f block without averaging.
  auto plane = [&](const uint8_t* sp, uint32_t spitch, uint8_t* dp, uint32_t dpitch, uint32_t w, uint32_t h) {
    for (uint32_t r = 0; r < h; ++r)
      for (uint32_t c = 0; c < w; ++c)
        memcpy(dp + size_t(r) * dpitch + c * bpp, sp + size_t(r * f) * spitch + size_t(c * f) * bpp, bpp);
  };
  plane(s->plane[0], s->pitch[0], d->plane[0], d->pitch[0], d->width, d->height);
  if (fm == 0)
    for (int p = 1; p <= 2; ++p) plane(s->plane[p], s->pitch[p], d->plane[p], d->pitch[p], d->width / 2, d->height / 2);
  return d;
}

void ColorFormats_ScalePacked(const ColorFormats_tPackedView* dv, const ColorFormats_tPackedView* sv) {
  const uint32_t w = dv->width, h = dv->height, W = sv->width, H = sv->height, bpp = sv->bytesPerPixel;
  if (!w || !h || !W || !H) return;
  // Source column and fraction of every destination column but the last.
  std::vector<uint32_t> cx(w), cf(w);
  // Steps through the source with an integer remainder: x is the whole part of i * (W - 1) / (w -
  // 1) and num the rest. For W = 4 and w = 3, column 1 leaves x = 1 and num = 1, so the fraction
  // is 128.
  for (uint32_t i = 0, x = 0, num = 0; i + 1 < w; ++i) {
    cx[i] = x;
    cf[i] = w > 1 ? num * 256 / (w - 1) : 0;
    num += W - 1;
    while (w > 1 && num >= w - 1) num -= w - 1, ++x;
  }
  // A source with one column or row uses itself as neighbour, so the blend reads nothing outside
  // it.
  const uint32_t nextX = W > 1 ? bpp : 0, nextY = H > 1 ? sv->pitch : 0;
  for (uint32_t j = 0, y = 0, num = 0; j < h; ++j) {
    const uint32_t fy = h > 1 ? num * 256 / (h - 1) : 0;
    const uint8_t* row = sv->pixels + size_t(y) * sv->pitch;
    uint8_t* out = dv->pixels + size_t(j) * dv->pitch;
    // The last row and column land exactly on the source's edge, where no next sample exists. The
    // last row therefore blends only across, the last column only down, and their shared corner is
    // copied.
    const bool lastRow = j + 1 == h && h > 1;
    for (uint32_t i = 0; i < w; ++i) {
      const bool lastCol = i + 1 == w && w > 1;
      uint8_t* o = out + size_t(i) * bpp;
      if (lastRow && lastCol) {
        memcpy(o, sv->pixels + size_t(H - 1) * sv->pitch + size_t(W - 1) * bpp, 3);
        continue;
      }
      const uint8_t* A = row + size_t(lastCol ? W - 1 : cx[i]) * bpp;
      const uint32_t fx = lastCol ? 0 : cf[i];
      // Three channels are written per pixel; in a 32-bit picture the fourth destination byte is
      // not touched.
      for (int k = 0; k < 3; ++k) {
        if (lastRow || h == 1) {
          o[k] = uint8_t(((256 - fx) * A[k] + fx * A[k + nextX]) >> 8);
        } else if (lastCol || w == 1) {
          o[k] = uint8_t((fy * A[k + nextY] + (256 - fy) * A[k]) >> 8);
        } else {
          // The four weights sum to 65536, so the shift by 16 restores the byte range and the sum
          // fits in 32 bits.
          o[k] = uint8_t(((256 - fx) * (256 - fy) * A[k] + fx * (256 - fy) * A[k + nextX] + (256 - fx) * fy * A[k + nextY] +
                          fx * fy * A[k + nextY + nextX]) >> 16);
        }
      }
    }
    num += H - 1;
    while (h > 1 && num >= h - 1) num -= h - 1, ++y;
  }
}

void ColorFormats_FlipRowsInplace(uint8_t* buffer, uint32_t rowBytes, uint32_t rows) {
  if (!buffer || !rowBytes || rows < 2) return;
  std::vector<uint8_t> tmp(rowBytes);
  // Swaps outer rows inwards. With five rows, 0 and 4 then 1 and 3 change places and the middle
  // one stays.
  for (uint32_t k = 0; k < rows / 2; ++k) {
    uint8_t* a = buffer + size_t(k) * rowBytes;
    uint8_t* b = buffer + size_t(rows - 1 - k) * rowBytes;
    memcpy(tmp.data(), a, rowBytes);
    memcpy(a, b, rowBytes);
    memcpy(b, tmp.data(), rowBytes);
  }
}

ColorFormats_tScaler ColorFormats_GetScaler(int32_t kind, int32_t format, uint32_t sw, uint32_t sh, uint32_t dw,
                                            uint32_t dh) {
  // Null here means no scaling is needed; an unknown kind also yields null.
  if (sw == dw && sh == dh) return nullptr;
  if (kind == 4 || kind == 5) {
    // Kinds 4 and 5 choose for themselves: any enlargement scales, and so does a destination under
    // 75 percent of the source area; otherwise the edges are cropped. 1280x720 to 1152x648 gives
    // 81 and crops, to 640x360 gives 25 and scales.
    if (dw > sw || dh > sh) {
      kind = 1;
    } else {
      uint32_t ratio = sw && sh ? dw * dh * 100 / (sw * sh) : 0;
      kind = ratio >= 75 ? 3 : 1;
    }
  }
  switch (kind) {
    case 1:
      switch (format) {
        // Planes are scaled by index, so the order of U and V doesn't matter and format 19 can
        // share this routine.
        case 0: case 19: return ColorFormats_ScaleI420;
        case 5: case 6: return ColorFormats_ScaleRgb24;
        case 7: case 8: return ColorFormats_ScaleRgb32;
        case 11: return ColorFormats_ScaleGray;
        case 12: case 13: return ColorFormats_ScalePacked422;
        default: return ColorFormats_CropCopy;
      }
    case 2: return ColorFormats_Decimate;
    case 3: return ColorFormats_CropCopy;
    default: return nullptr;
  }
}
}
