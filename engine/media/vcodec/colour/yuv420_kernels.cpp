#include "engine/media/vcodec/colour/yuv420_kernels.h"

#include <emmintrin.h>
#include <string.h>

namespace {

// Clamp of the shifted sum over -2048..2303.
struct ClampTable {
  uint8_t t[4352];
  ClampTable() {
    for (int i = 0; i < 4352; ++i) {
      int v = i - 2048;
      t[i] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
  }
};
const ClampTable& Clamp() {
  static const ClampTable c;
  return c;
}

// Byte offsets of R, G, B in a pixel, and its size.
struct Order {
  int r, g, b, size;
};
constexpr Order kBgr24 = {2, 1, 0, 3}, kRgb24 = {0, 1, 2, 3}, kRgb32 = {0, 1, 2, 4}, kBgr32 = {2, 1, 0, 4};

inline void Pixel(uint8_t* out, int y, int u, int v, const Order& o, const uint8_t* t) {
  int c = 1192 * (y - 16);
  out[o.r] = t[((c + 1634 * (v - 128) + 512) >> 10) + 2048];
  out[o.g] = t[((c - 832 * (v - 128) - 401 * (u - 128) + 512) >> 10) + 2048];
  out[o.b] = t[((c + 2066 * (u - 128) + 512) >> 10) + 2048];
}

void Plain(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t dp, uint32_t yp, uint32_t up,
           uint32_t vp, uint32_t w, uint32_t h, const Order& o) {
  const uint8_t* t = Clamp().t;
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t* ly = y + size_t(r) * yp;
    const uint8_t* lu = u + size_t(r / 2) * up;
    const uint8_t* lv = v + size_t(r / 2) * vp;
    uint8_t* out = dst + size_t(r) * dp;
    for (uint32_t x = 0; x < w; ++x) Pixel(out + size_t(x) * o.size, ly[x], lu[x / 2], lv[x / 2], o, t);
  }
}

// Eight pixels of one row: R, G, B as bytes in the low halves.
inline void Eight(const uint8_t* y, const uint8_t* u, const uint8_t* v, __m128i* r8, __m128i* g8, __m128i* b8) {
  const __m128i zero = _mm_setzero_si128();
  __m128i yy = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(y)), zero),
                             _mm_set1_epi16(16));
  __m128i uc = _mm_cvtsi32_si128(*reinterpret_cast<const int32_t*>(u));
  __m128i vc = _mm_cvtsi32_si128(*reinterpret_cast<const int32_t*>(v));
  __m128i uu = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(uc, uc), zero), _mm_set1_epi16(128));
  __m128i vv = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_unpacklo_epi8(vc, vc), zero), _mm_set1_epi16(128));
  const __m128i kR = _mm_set1_epi32((1634 << 16) | 1192);
  const __m128i kGyv = _mm_set1_epi32(int32_t((uint32_t(uint16_t(-832)) << 16) | 1192));
  const __m128i kGu = _mm_set1_epi32((512 << 16) | uint16_t(-401));
  const __m128i kB = _mm_set1_epi32((2066 << 16) | 1192);
  const __m128i one = _mm_set1_epi16(1), round = _mm_set1_epi32(512);
  __m128i yvLo = _mm_unpacklo_epi16(yy, vv), yvHi = _mm_unpackhi_epi16(yy, vv);
  __m128i yuLo = _mm_unpacklo_epi16(yy, uu), yuHi = _mm_unpackhi_epi16(yy, uu);
  __m128i u1Lo = _mm_unpacklo_epi16(uu, one), u1Hi = _mm_unpackhi_epi16(uu, one);
  auto done = [&](__m128i lo, __m128i hi) {
    __m128i s = _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
    return _mm_packus_epi16(s, s);
  };
  *r8 = done(_mm_add_epi32(_mm_madd_epi16(yvLo, kR), round), _mm_add_epi32(_mm_madd_epi16(yvHi, kR), round));
  *g8 = done(_mm_add_epi32(_mm_madd_epi16(yvLo, kGyv), _mm_madd_epi16(u1Lo, kGu)),
             _mm_add_epi32(_mm_madd_epi16(yvHi, kGyv), _mm_madd_epi16(u1Hi, kGu)));
  *b8 = done(_mm_add_epi32(_mm_madd_epi16(yuLo, kB), round), _mm_add_epi32(_mm_madd_epi16(yuHi, kB), round));
}

enum class Out { kBgr24, kRgb24, kRgb32, kBgr32, kRgb32Keep, kBgr32Keep };

void Vector(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t dp, uint32_t yp, uint32_t up,
            uint32_t vp, uint32_t w, uint32_t h, Out kind) {
  const bool wide = kind != Out::kBgr24 && kind != Out::kRgb24;
  if (w < 16 || h < 2 || dp < w * (wide ? 4 : 3)) return;
  const bool bgr = kind == Out::kBgr24 || kind == Out::kBgr32 || kind == Out::kBgr32Keep;
  const bool keep = kind == Out::kRgb32Keep || kind == Out::kBgr32Keep;
  const __m128i alpha = _mm_set1_epi32(int32_t(0xFF000000u));
  for (uint32_t r = 0; r < h; ++r) {
    const uint8_t* ly = y + size_t(r) * yp;
    const uint8_t* lu = u + size_t(r / 2) * up;
    const uint8_t* lv = v + size_t(r / 2) * vp;
    uint8_t* out = dst + size_t(r) * dp;
    for (uint32_t x = 0; x < w; x += 8) {
      __m128i r8, g8, b8;
      Eight(ly + x, lu + x / 2, lv + x / 2, &r8, &g8, &b8);
      __m128i first = bgr ? b8 : r8, third = bgr ? r8 : b8;
      __m128i fg = _mm_unpacklo_epi8(first, g8), tz = _mm_unpacklo_epi8(third, _mm_setzero_si128());
      __m128i p0 = _mm_unpacklo_epi16(fg, tz), p1 = _mm_unpackhi_epi16(fg, tz);
      if (wide) {
        __m128i* o = reinterpret_cast<__m128i*>(out + size_t(x) * 4);
        if (keep) {
          p0 = _mm_or_si128(p0, _mm_and_si128(_mm_loadu_si128(o), alpha));
          p1 = _mm_or_si128(p1, _mm_and_si128(_mm_loadu_si128(o + 1), alpha));
        }
        _mm_storeu_si128(o, p0);
        _mm_storeu_si128(o + 1, p1);
      } else {
        alignas(16) uint8_t px[32];
        _mm_store_si128(reinterpret_cast<__m128i*>(px), p0);
        _mm_store_si128(reinterpret_cast<__m128i*>(px + 16), p1);
        uint8_t* o = out + size_t(x) * 3;
        for (int k = 0; k < 8; ++k) memcpy(o + 3 * k, px + 4 * k, 3);
      }
    }
  }
}

}  // namespace

int ColorFormats_YUV420Variant(uint32_t width, uint32_t height, uint32_t f) {
  if (width % 16 || height % 2) return 0;
  if (f & kYuvKernelSsse3) return 3;
  if (f & kYuvKernelSse2) return 2;
  if (f & kYuvKernelMmx) return 1;
  return 0;
}

extern "C" {

#define VC_ARGS dst, y, u, v, dp, yp, up, vp, w, h
#define VC_PARAMS                                                                                             \
  uint8_t *dst, const uint8_t *y, const uint8_t *u, const uint8_t *v, uint32_t dp, uint32_t yp, uint32_t up, \
      uint32_t vp, uint32_t w, uint32_t h

void ColorFormats_YUV420ToBGR24_Plain(VC_PARAMS) { Plain(VC_ARGS, kBgr24); }
void ColorFormats_YUV420ToRGB24_Plain(VC_PARAMS) { Plain(VC_ARGS, kRgb24); }
void ColorFormats_YUV420ToRGB32_Plain(VC_PARAMS) { Plain(VC_ARGS, kRgb32); }
void ColorFormats_YUV420ToBGR32_Plain(VC_PARAMS) { Plain(VC_ARGS, kBgr32); }
void ColorFormats_YUV420ToBGR24_SSE2(VC_PARAMS) { Vector(VC_ARGS, Out::kBgr24); }
void ColorFormats_YUV420ToRGB24_SSE2(VC_PARAMS) { Vector(VC_ARGS, Out::kRgb24); }
void ColorFormats_YUV420ToRGB32_SSE2(VC_PARAMS) { Vector(VC_ARGS, Out::kRgb32); }
void ColorFormats_YUV420ToBGR32_SSE2(VC_PARAMS) { Vector(VC_ARGS, Out::kBgr32); }
void ColorFormats_YUV420ToRGB32KeepX_SSE2(VC_PARAMS) { Vector(VC_ARGS, Out::kRgb32Keep); }
void ColorFormats_YUV420ToBGR32KeepX_SSE2(VC_PARAMS) { Vector(VC_ARGS, Out::kBgr32Keep); }

// The MMX and SSSE3 members run the SSE2 code: every x86-64 processor has it.
#define VC_DISPATCH(name, plain, vector)                              \
  void name(VC_PARAMS, uint32_t features) {                           \
    if (ColorFormats_YUV420Variant(w, h, features) == 0) plain(VC_ARGS); \
    else vector(VC_ARGS);                                             \
  }
VC_DISPATCH(ColorFormats_YUV420ToBGR24, ColorFormats_YUV420ToBGR24_Plain, ColorFormats_YUV420ToBGR24_SSE2)
VC_DISPATCH(ColorFormats_YUV420ToRGB24, ColorFormats_YUV420ToRGB24_Plain, ColorFormats_YUV420ToRGB24_SSE2)
VC_DISPATCH(ColorFormats_YUV420ToRGB32, ColorFormats_YUV420ToRGB32_Plain, ColorFormats_YUV420ToRGB32_SSE2)
VC_DISPATCH(ColorFormats_YUV420ToBGR32, ColorFormats_YUV420ToBGR32_Plain, ColorFormats_YUV420ToBGR32_SSE2)
VC_DISPATCH(ColorFormats_YUV420ToRGB32KeepX, ColorFormats_YUV420ToRGB32_Plain, ColorFormats_YUV420ToRGB32KeepX_SSE2)
VC_DISPATCH(ColorFormats_YUV420ToBGR32KeepX, ColorFormats_YUV420ToBGR32_Plain, ColorFormats_YUV420ToBGR32KeepX_SSE2)
#undef VC_DISPATCH

void ColorFormats_YUV420ToYUYV(VC_PARAMS) {
  for (uint32_t r = 0; r + 1 < h; r += 2) {
    const uint8_t* lu = u + size_t(r / 2) * up;
    const uint8_t* lv = v + size_t(r / 2) * vp;
    for (uint32_t j = 0; j < 2; ++j) {
      const uint8_t* ly = y + size_t(r + j) * yp;
      uint8_t* o = dst + size_t(r + j) * dp;
      for (uint32_t k = 0; k < w / 2; ++k) {
        o[4 * k] = ly[2 * k];
        o[4 * k + 1] = lu[k];
        o[4 * k + 2] = ly[2 * k + 1];
        o[4 * k + 3] = lv[k];
      }
    }
  }
}
#undef VC_ARGS
#undef VC_PARAMS
}
