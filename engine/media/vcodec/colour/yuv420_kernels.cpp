#include "engine/media/vcodec/colour/yuv420_kernels.h"

#include "engine/media/vcodec/colour/cpu_flags.h"
#include "engine/media/vcodec/colour/rgb_store_sse.h"

#include <emmintrin.h>
#include <tmmintrin.h>
#include <string.h>

#include <type_traits>

namespace {

using vcRgbStore::Out;
using vcRgbStore::Store;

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

// The vector variants split each sum exactly: with k the chroma term plus 512,
// 1192 (Y - 16) + k = 1024 (Y - 16 + q) + 168 Y + r, where k - 2688 = 1024 q + r
// and 0 <= r < 1024; so the shifted sum is Y - 16 + q + ((168 Y + r) >> 10),
// whose last term fits unsigned 16 bits. q and r are made once per chroma
// sample; the packing instructions do the clamp.
// One component of sixteen pixels in each of two rows, from the component's
// chroma sums (32-bit, samples 0..3 and 4..7) and the rows' luma.
__attribute__((always_inline)) inline void Component(__m128i lo, __m128i hi, const __m128i* yy, const __m128i* m,
                                                     __m128i* row0, __m128i* row1) {
  const __m128i mask = _mm_set1_epi32(1023);
  __m128i qq = _mm_packs_epi32(_mm_srai_epi32(lo, 10), _mm_srai_epi32(hi, 10));
  __m128i rr = _mm_packs_epi32(_mm_and_si128(lo, mask), _mm_and_si128(hi, mask));
  const __m128i qL = _mm_unpacklo_epi16(qq, qq), qH = _mm_unpackhi_epi16(qq, qq);
  const __m128i rL = _mm_unpacklo_epi16(rr, rr), rH = _mm_unpackhi_epi16(rr, rr);
  auto px = [](__m128i m, __m128i r, __m128i y, __m128i q) {
    return _mm_add_epi16(_mm_srli_epi16(_mm_add_epi16(m, r), 10), _mm_add_epi16(y, q));
  };
  *row0 = _mm_packus_epi16(px(m[0], rL, yy[0], qL), px(m[1], rH, yy[1], qH));
  *row1 = _mm_packus_epi16(px(m[2], rL, yy[2], qL), px(m[3], rH, yy[3], qH));
}

// Sixteen pixels of two rows sharing eight chroma samples: R, G, B bytes of
// row 0 in rgb[0..2] and of row 1 in rgb[3..5].
__attribute__((always_inline)) inline void Block(const uint8_t* y0, const uint8_t* y1, const uint8_t* u,
                                                 const uint8_t* v, __m128i* rgb) {
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), one = _mm_set1_epi16(1);
  const __m128i k168 = _mm_set1_epi16(168);
  __m128i uu = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(u)), zero), c128);
  __m128i vv = _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(v)), zero), c128);
  __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y0));
  __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(y1));
  __m128i yy[4] = {_mm_unpacklo_epi8(a, zero), _mm_unpackhi_epi8(a, zero), _mm_unpacklo_epi8(b, zero),
                   _mm_unpackhi_epi8(b, zero)};
  __m128i m[4] = {_mm_mullo_epi16(yy[0], k168), _mm_mullo_epi16(yy[1], k168), _mm_mullo_epi16(yy[2], k168),
                  _mm_mullo_epi16(yy[3], k168)};
  // The constant carries the rounding 512, the -2688 of the split and the -16 of the luma.
  const int32_t base = 512 - 2688 - 16 * 1024;
  const __m128i kR = _mm_set1_epi32(int32_t((uint32_t(uint16_t(base)) << 16) | 1634));
  const __m128i kB = _mm_set1_epi32(int32_t((uint32_t(uint16_t(base)) << 16) | 2066));
  const __m128i kG = _mm_set1_epi32(int32_t((uint32_t(uint16_t(-401)) << 16) | uint16_t(-832)));
  const __m128i gBase = _mm_set1_epi32(base);
  Component(_mm_madd_epi16(_mm_unpacklo_epi16(vv, one), kR), _mm_madd_epi16(_mm_unpackhi_epi16(vv, one), kR), yy, m,
            &rgb[0], &rgb[3]);
  Component(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(vv, uu), kG), gBase),
            _mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(vv, uu), kG), gBase), yy, m, &rgb[1], &rgb[4]);
  Component(_mm_madd_epi16(_mm_unpacklo_epi16(uu, one), kB), _mm_madd_epi16(_mm_unpackhi_epi16(uu, one), kB), yy, m,
            &rgb[2], &rgb[5]);
}

// The 256-bit form splits the sum otherwise: 1192 (Y - 16) + k = 8 (149 Y) + K
// with K = k - 19072, so the shifted sum is (149 Y + (K >> 3)) >> 7. 149 Y fits
// unsigned 16 bits; the positive and negative parts of K >> 3 are added and
// taken off with unsigned saturation, which keeps every sum from 0 to 32767
// exact and turns the rest into 0 or at least 256, so the packing clamps it.
struct Consts32 {
  __m256i one, k149, kR, kB, kG, gBase;
};

__attribute__((target("avx2"), always_inline)) inline Consts32 MakeConsts32() {
  const int32_t base = 512 - 16 * 1192;
  Consts32 c;
  c.one = _mm256_set1_epi16(1);
  c.k149 = _mm256_set1_epi16(149);
  c.kR = _mm256_set1_epi32(int32_t((uint32_t(uint16_t(base)) << 16) | 1634));
  c.kB = _mm256_set1_epi32(int32_t((uint32_t(uint16_t(base)) << 16) | 2066));
  c.kG = _mm256_set1_epi32(int32_t((uint32_t(uint16_t(-401)) << 16) | uint16_t(-832)));
  c.gBase = _mm256_set1_epi32(base);
  // Kept in registers as they are: the compiler would turn the multiply by 149 into shifts and adds.
  __asm__("" : "+x"(c.k149));
  return c;
}

// One component of the pixels of two rows, from K (32-bit) in lo and hi and
// the rows' 149 Y in m[0..3], for either vector width (P the intrinsics'
// prefix, V the vector): the lanes of lo cover m[0] and m[2], those of hi
// m[1] and m[3], and the results keep the order within lanes.
#define VC_COMPONENT(P, V)                                                             \
  lo = P##_srai_epi32(lo, 3);                                                          \
  hi = P##_srai_epi32(hi, 3);                                                          \
  const V zero = P##_set1_epi32(0);                                                    \
  const V pos = P##_packus_epi32(lo, hi);                                              \
  const V neg = P##_packus_epi32(P##_sub_epi32(zero, lo), P##_sub_epi32(zero, hi));    \
  const V pL = P##_unpacklo_epi16(pos, pos), pH = P##_unpackhi_epi16(pos, pos);        \
  const V nL = P##_unpacklo_epi16(neg, neg), nH = P##_unpackhi_epi16(neg, neg);        \
  const V s0 = P##_srli_epi16(P##_subs_epu16(P##_adds_epu16(m[0], pL), nL), 7);        \
  const V s1 = P##_srli_epi16(P##_subs_epu16(P##_adds_epu16(m[1], pH), nH), 7);        \
  const V s2 = P##_srli_epi16(P##_subs_epu16(P##_adds_epu16(m[2], pL), nL), 7);        \
  const V s3 = P##_srli_epi16(P##_subs_epu16(P##_adds_epu16(m[3], pH), nH), 7);        \
  *row0 = P##_packus_epi16(s0, s1);                                                    \
  *row1 = P##_packus_epi16(s2, s3);

// Thirty-two pixels of each row: chroma samples 0-3, 8-11 in lo and 4-7,
// 12-15 in hi.
__attribute__((target("avx2"), always_inline)) inline void Component32(__m256i lo, __m256i hi, const __m256i* m,
                                                                       __m256i* row0, __m256i* row1) {
  VC_COMPONENT(_mm256, __m256i)
}

// With kDwordOrder the pixels come out in Store32's dword order: the luma is
// permuted by groups of four and the chroma by pairs to match.
template <bool kDwordOrder>
__attribute__((target("avx2"), always_inline)) inline void Block32(const uint8_t* y0, const uint8_t* y1,
                                                                   const uint8_t* u, const uint8_t* v,
                                                                   const Consts32& c, __m256i* rgb) {
  const __m256i zero = _mm256_setzero_si256(), c128 = _mm256_set1_epi16(128);
  __m128i u8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u));
  __m128i v8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(v));
  __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y0));
  __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(y1));
  if (kDwordOrder) {
    const __m128i pairs = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
    const __m256i quads = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    u8 = _mm_shuffle_epi8(u8, pairs);
    v8 = _mm_shuffle_epi8(v8, pairs);
    a = _mm256_permutevar8x32_epi32(a, quads);
    b = _mm256_permutevar8x32_epi32(b, quads);
  }
  __m256i uu = _mm256_sub_epi16(_mm256_cvtepu8_epi16(u8), c128);
  __m256i vv = _mm256_sub_epi16(_mm256_cvtepu8_epi16(v8), c128);
  __m256i m[4] = {_mm256_mullo_epi16(_mm256_unpacklo_epi8(a, zero), c.k149),
                  _mm256_mullo_epi16(_mm256_unpackhi_epi8(a, zero), c.k149),
                  _mm256_mullo_epi16(_mm256_unpacklo_epi8(b, zero), c.k149),
                  _mm256_mullo_epi16(_mm256_unpackhi_epi8(b, zero), c.k149)};
  Component32(_mm256_madd_epi16(_mm256_unpacklo_epi16(vv, c.one), c.kR),
              _mm256_madd_epi16(_mm256_unpackhi_epi16(vv, c.one), c.kR), m, &rgb[0], &rgb[3]);
  Component32(_mm256_add_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(vv, uu), c.kG), c.gBase),
              _mm256_add_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(vv, uu), c.kG), c.gBase), m, &rgb[1],
              &rgb[4]);
  Component32(_mm256_madd_epi16(_mm256_unpacklo_epi16(uu, c.one), c.kB),
              _mm256_madd_epi16(_mm256_unpackhi_epi16(uu, c.one), c.kB), m, &rgb[2], &rgb[5]);
}

// The groups of 32 of one row pair; returns how many pixels they covered.
template <Out kind>
__attribute__((target("avx2"), always_inline)) inline uint32_t Wide32(uint8_t* out, const uint8_t* ly,
                                                                      const uint8_t* lu, const uint8_t* lv,
                                                                      uint32_t dp, uint32_t yp, uint32_t w,
                                                                      const Consts32& c) {
  constexpr uint32_t bpp = (kind == Out::kBgr24 || kind == Out::kRgb24) ? 3 : 4;
  uint32_t x = 0;
  for (; x + 32 <= w; x += 32) {
    __m256i rgb[6];
    Block32<bpp == 4>(ly + x, ly + yp + x, lu + x / 2, lv + x / 2, c, rgb);
    vcRgbStore::Store32<kind, bpp == 4>(out + size_t(x) * bpp, rgb);
    vcRgbStore::Store32<kind, bpp == 4>(out + dp + size_t(x) * bpp, rgb + 3);
  }
  return x;
}

// The same for sixty-four pixels of two rows in 512-bit vectors. For
// four-byte pixels the luma's and the chroma's groups of four bytes are
// transposed as 4 x 4 first, so that the interleaving of the components
// within lanes leaves whole pixels in order.
VC_TARGET_BEGIN("avx2,avx512f,avx512bw")
namespace wide512 {

inline void Component64(__m512i lo, __m512i hi, const __m512i* m, __m512i* row0, __m512i* row1) {
  VC_COMPONENT(_mm512, __m512i)
}

// Thirty-two chroma samples less 128, in 16 bits, pairs transposed like the
// luma's groups of four where the pixels have four bytes.
template <bool kTransposed>
inline __m512i Chroma(const uint8_t* p, __m512i quads, __m512i c128) {
  const __m512i c = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(p)));
  return _mm512_sub_epi16(kTransposed ? _mm512_permutexvar_epi32(quads, c) : c, c128);
}

template <bool kTransposed>
inline __m512i Luma(const uint8_t* p, __m512i quads) {
  const __m512i l = _mm512_loadu_si512(p);
  return kTransposed ? _mm512_permutexvar_epi32(quads, l) : l;
}

// The groups of 64 of one row pair; returns how many pixels they covered.
template <Out kind>
uint32_t Wide64(uint8_t* out, const uint8_t* ly, const uint8_t* lu, const uint8_t* lv, uint32_t dp, uint32_t yp,
                uint32_t w) {
  const int32_t base = 512 - 16 * 1192;
  const __m512i one = _mm512_set1_epi16(1), c128 = _mm512_set1_epi16(128), zero = _mm512_setzero_si512();
  __m512i k149 = _mm512_set1_epi16(149);
  __asm__("" : "+v"(k149));  // a multiply, not shifts and adds
  const __m512i kR = _mm512_set1_epi32(int32_t((uint32_t(uint16_t(base)) << 16) | 1634));
  const __m512i kB = _mm512_set1_epi32(int32_t((uint32_t(uint16_t(base)) << 16) | 2066));
  const __m512i kG = _mm512_set1_epi32(int32_t((uint32_t(uint16_t(-401)) << 16) | uint16_t(-832)));
  const __m512i gBase = _mm512_set1_epi32(base);
  const __m512i quads = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  constexpr bool four = kind != Out::kBgr24 && kind != Out::kRgb24;
  constexpr uint32_t bpp = four ? 4 : 3;
  uint32_t x = 0;
  for (; x + 64 <= w; x += 64) {
    const __m512i uu = Chroma<four>(lu + x / 2, quads, c128), vv = Chroma<four>(lv + x / 2, quads, c128);
    const __m512i a = Luma<four>(ly + x, quads), b = Luma<four>(ly + yp + x, quads);
    const __m512i m[4] = {
        _mm512_mullo_epi16(_mm512_unpacklo_epi8(a, zero), k149), _mm512_mullo_epi16(_mm512_unpackhi_epi8(a, zero), k149),
        _mm512_mullo_epi16(_mm512_unpacklo_epi8(b, zero), k149), _mm512_mullo_epi16(_mm512_unpackhi_epi8(b, zero), k149)};
    __m512i rgb[6];
    Component64(_mm512_madd_epi16(_mm512_unpacklo_epi16(vv, one), kR),
                _mm512_madd_epi16(_mm512_unpackhi_epi16(vv, one), kR), m, &rgb[0], &rgb[3]);
    Component64(_mm512_add_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(vv, uu), kG), gBase),
                _mm512_add_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(vv, uu), kG), gBase), m, &rgb[1], &rgb[4]);
    Component64(_mm512_madd_epi16(_mm512_unpacklo_epi16(uu, one), kB),
                _mm512_madd_epi16(_mm512_unpackhi_epi16(uu, one), kB), m, &rgb[2], &rgb[5]);
    vcRgbStore::Store64<kind>(out + size_t(x) * bpp, rgb);
    vcRgbStore::Store64<kind>(out + dp + size_t(x) * bpp, rgb + 3);
  }
  return x;
}

}  // namespace wide512
VC_TARGET_END
#undef VC_COMPONENT

// The row pairs; wide() converts a row pair's leading pixels and returns how many.
template <Out kind, bool kSsse3, typename Wide = uint32_t (*)(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*)>
__attribute__((always_inline)) inline void VectorBody(uint8_t* dst, const uint8_t* y, const uint8_t* u,
                                                      const uint8_t* v, uint32_t dp, uint32_t yp, uint32_t up,
                                                      uint32_t vp, uint32_t w, uint32_t h, Wide wide = nullptr) {
  constexpr uint32_t bpp = (kind == Out::kBgr24 || kind == Out::kRgb24) ? 3 : 4;
  if (w < 16 || h < 2 || dp < w * bpp) return;
  for (uint32_t r = 0; r + 1 < h; r += 2) {
    const uint8_t* ly = y + size_t(r) * yp;
    const uint8_t* lu = u + size_t(r / 2) * up;
    const uint8_t* lv = v + size_t(r / 2) * vp;
    uint8_t* out = dst + size_t(r) * dp;
    uint32_t x = 0;
    if constexpr (!std::is_pointer_v<Wide>) x = wide(out, ly, lu, lv);
    for (; x + 16 <= w; x += 16) {
      __m128i rgb[6];
      Block(ly + x, ly + yp + x, lu + x / 2, lv + x / 2, rgb);
      Store<kind, kSsse3>(out + size_t(x) * bpp, rgb);
      Store<kind, kSsse3>(out + dp + size_t(x) * bpp, rgb + 3);
    }
  }
}

template <Out kind>
void VectorSse2(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t dp, uint32_t yp,
                uint32_t up, uint32_t vp, uint32_t w, uint32_t h) {
  VectorBody<kind, false>(dst, y, u, v, dp, yp, up, vp, w, h);
}

// With k512 the leading groups of 64 pixels take 512-bit vectors.
template <Out kind, bool k512>
__attribute__((target("avx2"))) void VectorAvx2(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                                uint32_t dp, uint32_t yp, uint32_t up, uint32_t vp, uint32_t w,
                                                uint32_t h) {
  constexpr uint32_t bpp = (kind == Out::kBgr24 || kind == Out::kRgb24) ? 3 : 4;
  const Consts32 c = MakeConsts32();
  VectorBody<kind, true>(dst, y, u, v, dp, yp, up, vp, w, h,
                         [&](uint8_t* out, const uint8_t* ly, const uint8_t* lu, const uint8_t* lv)
                             __attribute__((target("avx2"))) {
                               uint32_t x = 0;
                               if constexpr (k512) x = wide512::Wide64<kind>(out, ly, lu, lv, dp, yp, w);
                               return x + Wide32<kind>(out + size_t(x) * bpp, ly + x, lu + x / 2, lv + x / 2, dp,
                                                       yp, w - x, c);
                             });
}

template <Out kind>
__attribute__((target("ssse3"))) void VectorSsse3(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v,
                                                  uint32_t dp, uint32_t yp, uint32_t up, uint32_t vp, uint32_t w,
                                                  uint32_t h) {
  VectorBody<kind, true>(dst, y, u, v, dp, yp, up, vp, w, h);
}

}  // namespace

const uint8_t* ColorFormats_YUV420Clamp() { return Clamp().t + 2048; }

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
void ColorFormats_YUV420ToBGR24_SSE2(VC_PARAMS) { VectorSse2<Out::kBgr24>(VC_ARGS); }
void ColorFormats_YUV420ToBGR24_SSSE3(VC_PARAMS) { VectorSsse3<Out::kBgr24>(VC_ARGS); }
void ColorFormats_YUV420ToRGB24_SSE2(VC_PARAMS) { VectorSse2<Out::kRgb24>(VC_ARGS); }
void ColorFormats_YUV420ToRGB24_SSSE3(VC_PARAMS) { VectorSsse3<Out::kRgb24>(VC_ARGS); }
void ColorFormats_YUV420ToRGB32_SSE2(VC_PARAMS) { VectorSse2<Out::kRgb32>(VC_ARGS); }
void ColorFormats_YUV420ToRGB32_SSSE3(VC_PARAMS) { VectorSsse3<Out::kRgb32>(VC_ARGS); }
void ColorFormats_YUV420ToBGR32_SSE2(VC_PARAMS) { VectorSse2<Out::kBgr32>(VC_ARGS); }
void ColorFormats_YUV420ToBGR32_SSSE3(VC_PARAMS) { VectorSsse3<Out::kBgr32>(VC_ARGS); }
void ColorFormats_YUV420ToRGB32KeepX_SSE2(VC_PARAMS) { VectorSse2<Out::kRgb32Keep>(VC_ARGS); }
void ColorFormats_YUV420ToRGB32KeepX_SSSE3(VC_PARAMS) { VectorSsse3<Out::kRgb32Keep>(VC_ARGS); }
void ColorFormats_YUV420ToBGR32KeepX_SSE2(VC_PARAMS) { VectorSse2<Out::kBgr32Keep>(VC_ARGS); }
void ColorFormats_YUV420ToBGR32KeepX_SSSE3(VC_PARAMS) { VectorSsse3<Out::kBgr32Keep>(VC_ARGS); }
void ColorFormats_YUV420ToBGR24_AVX2(VC_PARAMS) { VectorAvx2<Out::kBgr24, false>(VC_ARGS); }
void ColorFormats_YUV420ToRGB24_AVX2(VC_PARAMS) { VectorAvx2<Out::kRgb24, false>(VC_ARGS); }
void ColorFormats_YUV420ToRGB32_AVX2(VC_PARAMS) { VectorAvx2<Out::kRgb32, false>(VC_ARGS); }
void ColorFormats_YUV420ToBGR32_AVX2(VC_PARAMS) { VectorAvx2<Out::kBgr32, false>(VC_ARGS); }
void ColorFormats_YUV420ToRGB32KeepX_AVX2(VC_PARAMS) { VectorAvx2<Out::kRgb32Keep, false>(VC_ARGS); }
void ColorFormats_YUV420ToBGR32KeepX_AVX2(VC_PARAMS) { VectorAvx2<Out::kBgr32Keep, false>(VC_ARGS); }
void ColorFormats_YUV420ToBGR24_AVX512(VC_PARAMS) { VectorAvx2<Out::kBgr24, true>(VC_ARGS); }
void ColorFormats_YUV420ToRGB24_AVX512(VC_PARAMS) { VectorAvx2<Out::kRgb24, true>(VC_ARGS); }
void ColorFormats_YUV420ToRGB32_AVX512(VC_PARAMS) { VectorAvx2<Out::kRgb32, true>(VC_ARGS); }
void ColorFormats_YUV420ToBGR32_AVX512(VC_PARAMS) { VectorAvx2<Out::kBgr32, true>(VC_ARGS); }
void ColorFormats_YUV420ToRGB32KeepX_AVX512(VC_PARAMS) { VectorAvx2<Out::kRgb32Keep, true>(VC_ARGS); }
void ColorFormats_YUV420ToBGR32KeepX_AVX512(VC_PARAMS) { VectorAvx2<Out::kBgr32Keep, true>(VC_ARGS); }

// The MMX members run the SSE2 code: every x86-64 processor has SSE2.
void ColorFormats_YUV420ToBGR24_MMX(VC_PARAMS) { ColorFormats_YUV420ToBGR24_SSE2(VC_ARGS); }
void ColorFormats_YUV420ToRGB24_MMX(VC_PARAMS) { ColorFormats_YUV420ToRGB24_SSE2(VC_ARGS); }
void ColorFormats_YUV420ToRGB32_MMX(VC_PARAMS) { ColorFormats_YUV420ToRGB32_SSE2(VC_ARGS); }
void ColorFormats_YUV420ToBGR32_MMX(VC_PARAMS) { ColorFormats_YUV420ToBGR32_SSE2(VC_ARGS); }
void ColorFormats_YUV420ToRGB32KeepX_MMX(VC_PARAMS) { ColorFormats_YUV420ToRGB32KeepX_SSE2(VC_ARGS); }
void ColorFormats_YUV420ToBGR32KeepX_MMX(VC_PARAMS) { ColorFormats_YUV420ToBGR32KeepX_SSE2(VC_ARGS); }
#define VC_DISPATCH(name, plain)                                   \
  void name(VC_PARAMS, uint32_t features) {                        \
    switch (ColorFormats_YUV420Variant(w, h, features)) {          \
      case 0: plain(VC_ARGS); break;                               \
      case 1: name##_MMX(VC_ARGS); break;                          \
      case 2: name##_SSE2(VC_ARGS); break;                         \
      default:                                                     \
        if (ColorFormats_HasAvx512Bw()) name##_AVX512(VC_ARGS);    \
        else if (ColorFormats_HasAvx2()) name##_AVX2(VC_ARGS);     \
        else name##_SSSE3(VC_ARGS);                                \
        break;                                                     \
    }                                                              \
  }
VC_DISPATCH(ColorFormats_YUV420ToBGR24, ColorFormats_YUV420ToBGR24_Plain)
VC_DISPATCH(ColorFormats_YUV420ToRGB24, ColorFormats_YUV420ToRGB24_Plain)
VC_DISPATCH(ColorFormats_YUV420ToRGB32, ColorFormats_YUV420ToRGB32_Plain)
VC_DISPATCH(ColorFormats_YUV420ToBGR32, ColorFormats_YUV420ToBGR32_Plain)
VC_DISPATCH(ColorFormats_YUV420ToRGB32KeepX, ColorFormats_YUV420ToRGB32_Plain)
VC_DISPATCH(ColorFormats_YUV420ToBGR32KeepX, ColorFormats_YUV420ToBGR32_Plain)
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
