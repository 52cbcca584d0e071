// The colour library's own step functions: ARGB to NV12/NV21, quarter
// turns, reducing turns into I420, and in-place mirrors and flips.
#include <emmintrin.h>
#include <immintrin.h>
#include <string.h>

#include <algorithm>

#include "engine/media/vcodec/colour/colour_registry.h"
#include "engine/media/vcodec/colour/cpu_flags.h"
#include "engine/media/vcodec/colour/rgb_store_sse.h"

namespace {

int Abs(int v) { return v < 0 ? -v : v; }

// Weighted sums of the B, R and G bytes of four little-endian ARGB words:
// kBR pairs the weights of B (low half) and R, kG the weight of G.
inline __m128i Weigh(__m128i p, __m128i kBR, __m128i kG, __m128i add) {
  const __m128i lowBytes = _mm_set1_epi32(0x00FF00FF);
  __m128i br = _mm_and_si128(p, lowBytes), ga = _mm_and_si128(_mm_srli_epi32(p, 8), lowBytes);
  return _mm_srai_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(br, kBR), _mm_madd_epi16(ga, kG)), add), 13);
}

inline __m128i Pair(int b, int r) { return _mm_set1_epi32(int32_t((uint32_t(uint16_t(r)) << 16) | uint16_t(b))); }

// Sixteen pixels of a row pair: both luma rows and the eight chroma pairs
// from the upper row's even pixels; the same sums as the loop below.
void ArgbBlock16(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* c, bool vFirst) {
  const __m128i kY = Pair(802, 2104), kYg = Pair(4130, 0), addY = _mm_set1_epi32(135168);
  const __m128i kU = Pair(3598, -1214), kUg = Pair(-2384, 0), kV = Pair(-585, 3598), kVg = Pair(-3013, 0);
  const __m128i addC = _mm_set1_epi32(1052672), max235 = _mm_set1_epi16(235), max240 = _mm_set1_epi16(240);
  auto luma = [&](const uint8_t* src, uint8_t* dst) {
    const __m128i* v = reinterpret_cast<const __m128i*>(src);
    __m128i a = _mm_packs_epi32(Weigh(_mm_loadu_si128(v), kY, kYg, addY), Weigh(_mm_loadu_si128(v + 1), kY, kYg, addY));
    __m128i b =
        _mm_packs_epi32(Weigh(_mm_loadu_si128(v + 2), kY, kYg, addY), Weigh(_mm_loadu_si128(v + 3), kY, kYg, addY));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst),
                     _mm_packus_epi16(_mm_min_epi16(a, max235), _mm_min_epi16(b, max235)));
  };
  luma(s0, y0);
  luma(s1, y1);
  const __m128i* v = reinterpret_cast<const __m128i*>(s0);
  auto even = [](__m128i a, __m128i b) {
    return _mm_castps_si128(_mm_shuffle_ps(_mm_castsi128_ps(a), _mm_castsi128_ps(b), _MM_SHUFFLE(2, 0, 2, 0)));
  };
  __m128i e0 = even(_mm_loadu_si128(v), _mm_loadu_si128(v + 1)),
          e1 = even(_mm_loadu_si128(v + 2), _mm_loadu_si128(v + 3));
  __m128i u = _mm_min_epi16(_mm_packs_epi32(Weigh(e0, kU, kUg, addC), Weigh(e1, kU, kUg, addC)), max240);
  __m128i w = _mm_min_epi16(_mm_packs_epi32(Weigh(e0, kV, kVg, addC), Weigh(e1, kV, kVg, addC)), max240);
  __m128i uv = vFirst ? _mm_or_si128(w, _mm_slli_epi16(u, 8)) : _mm_or_si128(u, _mm_slli_epi16(w, 8));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(c), uv);
}

// The same sums for groups of 32 or 64 pixels. The bodies serve 256- and
// 512-bit vectors: P is the intrinsics' prefix, B the width in bits, V the
// vector; a vector holds N / 4 pixels, a group N. Each width brings Luma
// (32-bit sums of four vectors of pixels packed to bytes) and Chroma (the
// U and V sums of two vectors of even pixels packed to 16 bits). Packing
// pairs of vectors leaves the 32-bit groups of four bytes out of order, and
// Order puts them back.
#define VC_ARGB_RULE(P, V)                                                                 \
  /* Each weight as 128 a + b with a and b bytes (802 = 128 * 6 + 34 and so on): two byte  \
     multiply-adds give the pairs of a x and of b x per pixel, and two word multiply-adds  \
     add them up as 128 hi + lo in 32 bits. */                                             \
  __attribute__((always_inline)) inline V Rule8(V p, V hiW, V loW, V add) {                \
    const V k128 = P##_set1_epi16(128), one = P##_set1_epi16(1);                           \
    V hi = P##_madd_epi16(P##_maddubs_epi16(p, hiW), k128);                                \
    V lo = P##_madd_epi16(P##_maddubs_epi16(p, loW), one);                                 \
    return P##_srai_epi32(P##_add_epi32(P##_add_epi32(hi, lo), add), 13);                  \
  }                                                                                        \
  __attribute__((always_inline)) inline V Rule16(V p0, V p1, V hiW, V loW, V add) {        \
    return P##_packs_epi32(Rule8(p0, hiW, loW, add), Rule8(p1, hiW, loW, add));            \
  }                                                                                        \
  inline V Weights(int b, int g, int r) {                                                  \
    const uint32_t w =                                                                     \
        uint32_t(uint8_t(b)) | (uint32_t(uint8_t(g)) << 8) | (uint32_t(uint8_t(r)) << 16); \
    return P##_set1_epi32(int32_t(w));                                                     \
  }
#define VC_ARGB_BLOCKS(P, B, V, N)                                                                \
  template <bool vFirst>                                                                          \
  void Blocks(const uint8_t* s0, const uint8_t* s1, uint8_t* y0, uint8_t* y1, uint8_t* c,         \
              int groups) {                                                                       \
    const ptrdiff_t ahead = 2 * (s1 - s0); /* the next row pair */                                \
    for (int k = 0; k < groups; ++k, s0 += 4 * N, s1 += 4 * N, y0 += N, y1 += N, c += N) {        \
      for (int line = 0; line < 4 * N; line += 64) {                                              \
        _mm_prefetch(reinterpret_cast<const char*>(s0 + ahead + line), _MM_HINT_T0);              \
        _mm_prefetch(reinterpret_cast<const char*>(s1 + ahead + line), _MM_HINT_T0);              \
      }                                                                                           \
      const V* a = reinterpret_cast<const V*>(s0);                                                \
      const V* b = reinterpret_cast<const V*>(s1);                                                \
      const V a0 = P##_loadu_si##B(a), a1 = P##_loadu_si##B(a + 1), a2 = P##_loadu_si##B(a + 2),  \
              a3 = P##_loadu_si##B(a + 3);                                                        \
      const V b0 = P##_loadu_si##B(b), b1 = P##_loadu_si##B(b + 1), b2 = P##_loadu_si##B(b + 2),  \
              b3 = P##_loadu_si##B(b + 3);                                                        \
      /* The largest sums give 235 and 240: the limits need no instruction here. */               \
      P##_storeu_si##B(reinterpret_cast<V*>(y0), Order(Luma(a0, a1, a2, a3)));                    \
      P##_storeu_si##B(reinterpret_cast<V*>(y1), Order(Luma(b0, b1, b2, b3)));                    \
      /* Chroma of the upper row's even pixels. */                                                \
      const V e0 =                                                                                \
          P##_castps_si##B(P##_shuffle_ps(P##_castsi##B##_ps(a0), P##_castsi##B##_ps(a1), 0x88)); \
      const V e1 =                                                                                \
          P##_castps_si##B(P##_shuffle_ps(P##_castsi##B##_ps(a2), P##_castsi##B##_ps(a3), 0x88)); \
      V u, v;                                                                                     \
      Chroma(e0, e1, &u, &v);                                                                     \
      V uv =                                                                                      \
          vFirst ? P##_or_si##B(v, P##_slli_epi16(u, 8)) : P##_or_si##B(u, P##_slli_epi16(v, 8)); \
      P##_storeu_si##B(reinterpret_cast<V*>(c), Order(uv));                                       \
    }                                                                                             \
  }

VC_TARGET_BEGIN("avx2")
namespace argb256 {
// The groups come in the order 0 2 4 6 | 1 3 5 7.
inline __m256i Order(__m256i v) { return _mm256_permutevar8x32_epi32(v, _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7)); }
inline __m256i Pairs(int b, int r) {
  return _mm256_set1_epi32(int32_t((uint32_t(uint16_t(r)) << 16) | uint16_t(b)));
}
// Here the pixels' B and R and their G and X are taken apart as 16-bit
// lanes, and one word multiply-add for each pair gives the sums exactly in
// 32 bits: no byte multiplies, which compete for the same units.
__attribute__((always_inline)) inline __m256i Sum8(__m256i p, __m256i kBR, __m256i kG,
                                                   __m256i add) {
  const __m256i br = _mm256_and_si256(p, _mm256_set1_epi32(0x00FF00FF)),
                gx = _mm256_srli_epi16(p, 8);
  const __m256i sum = _mm256_add_epi32(_mm256_madd_epi16(br, kBR), _mm256_madd_epi16(gx, kG));
  return _mm256_srai_epi32(_mm256_add_epi32(sum, add), 13);
}
inline __m256i Luma(__m256i p0, __m256i p1, __m256i p2, __m256i p3) {
  const __m256i kY = Pairs(802, 2104), kYg = Pairs(4130, 0), add = _mm256_set1_epi32(135168);
  return _mm256_packus_epi16(_mm256_packs_epi32(Sum8(p0, kY, kYg, add), Sum8(p1, kY, kYg, add)),
                             _mm256_packs_epi32(Sum8(p2, kY, kYg, add), Sum8(p3, kY, kYg, add)));
}
inline void Chroma(__m256i e0, __m256i e1, __m256i* u, __m256i* v) {
  const __m256i kU = Pairs(3598, -1214), kUg = Pairs(-2384, 0), kV = Pairs(-585, 3598),
                kVg = Pairs(-3013, 0);
  const __m256i add = _mm256_set1_epi32(1052672);
  *u = _mm256_packs_epi32(Sum8(e0, kU, kUg, add), Sum8(e1, kU, kUg, add));
  *v = _mm256_packs_epi32(Sum8(e0, kV, kVg, add), Sum8(e1, kV, kVg, add));
}
VC_ARGB_BLOCKS(_mm256, 256, __m256i, 32)
}  // namespace argb256
VC_TARGET_END

// Groups of sixty-four pixels in 512-bit vectors, the same sums.
VC_TARGET_BEGIN("avx2,avx512f,avx512bw")
namespace argb512 {
VC_ARGB_RULE(_mm512, __m512i)
// Group 4 j + i of the lanes comes in place 4 i + j.
inline __m512i Order(__m512i v) {
  return _mm512_permutexvar_epi32(_mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15), v);
}
inline __m512i Luma(__m512i p0, __m512i p1, __m512i p2, __m512i p3) {
  const __m512i hi = Weights(6, 32, 16), lo = Weights(34, 34, 56), add = _mm512_set1_epi32(135168);
  return _mm512_packus_epi16(Rule16(p0, p1, hi, lo, add), Rule16(p2, p3, hi, lo, add));
}
inline void Chroma(__m512i e0, __m512i e1, __m512i* u, __m512i* v) {
  const __m512i uHi = Weights(28, -19, -10), uLo = Weights(14, 48, 66);
  const __m512i vHi = Weights(-5, -24, 28), vLo = Weights(55, 59, 14),
                add = _mm512_set1_epi32(1052672);
  *u = Rule16(e0, e1, uHi, uLo, add);
  *v = Rule16(e0, e1, vHi, vLo, add);
}
VC_ARGB_BLOCKS(_mm512, 512, __m512i, 64)
}  // namespace argb512
VC_TARGET_END
#undef VC_ARGB_BLOCKS
#undef VC_ARGB_RULE

void* ArgbToSemiPlanar(const ColorFormats_tImage* s, ColorFormats_tImage* d, bool vFirst) {
  if (s->Width < 0 || s->Height < 0) return nullptr;
  const int w = std::min(Abs(s->Width), Abs(d->Width)), h = std::min(Abs(s->Height), Abs(d->Height));
  const int srcRow = s->Pitch[0] & ~3;
  auto yOf = [](int r, int g, int b) {
    int sum = 2104 * r + 4130 * g + 802 * b + 135168;
    return sum >= 1925120 ? 235 : sum >> 13;
  };
  const bool wide = w >= 64 && ColorFormats_HasAvx512Bw();
  for (int y = 0; y < h; y += 2) {
    int x = 0;
    if (y + 1 < h && w >= 32 && ColorFormats_HasAvx2()) {  // whole groups; their chroma lies inside the destination
      const uint8_t* s0 = s->Plane[0] + ptrdiff_t(y) * srcRow;
      uint8_t* y0 = d->Plane[0] + ptrdiff_t(y) * d->Pitch[0];
      uint8_t* c = d->Plane[1] + ptrdiff_t(y / 2) * d->Pitch[1];
      if (wide) {
        (vFirst ? argb512::Blocks<true> : argb512::Blocks<false>)(s0, s0 + srcRow, y0, y0 + d->Pitch[0], c, w / 64);
        x = w & ~63;
      }
      (vFirst ? argb256::Blocks<true> : argb256::Blocks<false>)(s0 + 4 * x, s0 + srcRow + 4 * x, y0 + x,
                                                                y0 + d->Pitch[0] + x, c + x, (w - x) / 32);
      x = w & ~31;
    }
    if (y + 1 < h)
      for (; x + 16 <= w; x += 16)
        ArgbBlock16(s->Plane[0] + ptrdiff_t(y) * srcRow + 4 * x, s->Plane[0] + ptrdiff_t(y + 1) * srcRow + 4 * x,
                    d->Plane[0] + ptrdiff_t(y) * d->Pitch[0] + x, d->Plane[0] + ptrdiff_t(y + 1) * d->Pitch[0] + x,
                    d->Plane[1] + ptrdiff_t(y / 2) * d->Pitch[1] + x, vFirst);
    for (; x < w; x += 2) {
      for (int j = 0; j < 2 && y + j < h; ++j)
        for (int i = 0; i < 2 && x + i < w; ++i) {
          const uint8_t* p = s->Plane[0] + ptrdiff_t(y + j) * srcRow + 4 * (x + i);
          d->Plane[0][ptrdiff_t(y + j) * d->Pitch[0] + x + i] = uint8_t(yOf(p[2], p[1], p[0]));
        }
      if (y / 2 >= Abs(d->Height) / 2 || x / 2 >= Abs(d->Width) / 2) continue;
      const uint8_t* p = s->Plane[0] + ptrdiff_t(y) * srcRow + 4 * x;
      int r = p[2], g = p[1], b = p[0];
      int u = std::min((-1214 * r - 2384 * g + 3598 * b + 1052672) >> 13, 240);
      int v = std::min((3598 * r - 3013 * g - 585 * b + 1052672) >> 13, 240);
      uint8_t* c = d->Plane[1] + ptrdiff_t(y / 2) * d->Pitch[1] + 2 * (x / 2);
      c[0] = uint8_t(vFirst ? v : u);
      c[1] = uint8_t(vFirst ? u : v);
    }
  }
  return d;
}

// Quarter turn clockwise in tiles of 8 x 8 samples of one or two bytes:
// the tile's rows, read bottom-up, are transposed in registers and each
// comes out as one contiguous run of a destination row.
void TurnTile90(const uint8_t* s, int sp, uint8_t* d, int dp, int elem) {
  __m128i r[8];
  for (int k = 0; k < 8; ++k) {
    const uint8_t* row = s + ptrdiff_t(7 - k) * sp;
    r[k] = elem == 1 ? _mm_loadl_epi64(reinterpret_cast<const __m128i*>(row))
                     : _mm_loadu_si128(reinterpret_cast<const __m128i*>(row));
  }
  if (elem == 1) {
    __m128i a0 = _mm_unpacklo_epi8(r[0], r[1]), a1 = _mm_unpacklo_epi8(r[2], r[3]);
    __m128i a2 = _mm_unpacklo_epi8(r[4], r[5]), a3 = _mm_unpacklo_epi8(r[6], r[7]);
    __m128i b0 = _mm_unpacklo_epi16(a0, a1), b1 = _mm_unpackhi_epi16(a0, a1);
    __m128i b2 = _mm_unpacklo_epi16(a2, a3), b3 = _mm_unpackhi_epi16(a2, a3);
    const __m128i c[4] = {_mm_unpacklo_epi32(b0, b2), _mm_unpackhi_epi32(b0, b2), _mm_unpacklo_epi32(b1, b3),
                          _mm_unpackhi_epi32(b1, b3)};
    for (int k = 0; k < 4; ++k) {
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + ptrdiff_t(2 * k) * dp), c[k]);
      _mm_storel_epi64(reinterpret_cast<__m128i*>(d + ptrdiff_t(2 * k + 1) * dp), _mm_srli_si128(c[k], 8));
    }
    return;
  }
  __m128i a[8], b[8];
  for (int k = 0; k < 4; ++k) {
    a[2 * k] = _mm_unpacklo_epi16(r[2 * k], r[2 * k + 1]);
    a[2 * k + 1] = _mm_unpackhi_epi16(r[2 * k], r[2 * k + 1]);
  }
  for (int k = 0; k < 2; ++k) {
    b[4 * k] = _mm_unpacklo_epi32(a[4 * k], a[4 * k + 2]);
    b[4 * k + 1] = _mm_unpackhi_epi32(a[4 * k], a[4 * k + 2]);
    b[4 * k + 2] = _mm_unpacklo_epi32(a[4 * k + 1], a[4 * k + 3]);
    b[4 * k + 3] = _mm_unpackhi_epi32(a[4 * k + 1], a[4 * k + 3]);
  }
  for (int k = 0; k < 4; ++k) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + ptrdiff_t(2 * k) * dp), _mm_unpacklo_epi64(b[k], b[k + 4]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d + ptrdiff_t(2 * k + 1) * dp), _mm_unpackhi_epi64(b[k], b[k + 4]));
  }
}

// The whole tiles of a quarter turn into a destination that holds the
// turned plane; returns how many source rows and columns they covered.
void Turn90Tiles(const uint8_t* s, int sp, int w, int h, uint8_t* d, int dp, int elem, int* rows, int* cols) {
  const int h8 = h & ~7, w8 = w & ~7;
  for (int i = 0; i < h8; i += 8)
    for (int j = 0; j < w8; j += 8)
      TurnTile90(s + ptrdiff_t(i) * sp + j * elem, sp, d + ptrdiff_t(j) * dp + (h - 8 - i) * elem, dp, elem);
  *rows = h8, *cols = w8;
}

// Quarter turn with 256-bit rows: each lane holds one square tile (16 x 16
// bytes, or 8 x 8 two-byte samples), rows read bottom-up. Rounds of
// interleaving row k with row k + n/2 rotate the bits of (row, column), so
// log2 n rounds transpose both tiles. Column blocks run outermost, so each
// destination row is filled from left to right.
template <int elem>
__attribute__((target("avx2"))) void Turn90TilesAvx2(const uint8_t* s, int sp, int w, int h, uint8_t* d, int dp,
                                                     int* rows, int* cols) {
  constexpr int n = elem == 1 ? 16 : 8;  // tile rows; a lane holds n samples of a row
  const int hn = h & ~(n - 1), w2 = w & ~(2 * n - 1);
  for (int j = 0; j < w2; j += 2 * n)
    for (int i = 0; i < hn; i += n) {
      __m256i a[n], b[n];
#pragma GCC unroll 16
      for (int m = 0; m < n; ++m)
        a[m] = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(s + ptrdiff_t(i + n - 1 - m) * sp + j * elem));
      auto round = [](const __m256i* x, __m256i* y) __attribute__((target("avx2"), always_inline)) {
#pragma GCC unroll 8
        for (int k = 0; k < n / 2; ++k) {
          y[2 * k] = elem == 1 ? _mm256_unpacklo_epi8(x[k], x[k + n / 2]) : _mm256_unpacklo_epi16(x[k], x[k + n / 2]);
          y[2 * k + 1] =
              elem == 1 ? _mm256_unpackhi_epi8(x[k], x[k + n / 2]) : _mm256_unpackhi_epi16(x[k], x[k + n / 2]);
        }
      };
      round(a, b);
      round(b, a);
      round(a, b);
      if (elem == 1) round(b, a);
      const __m256i* t = elem == 1 ? a : b;
      uint8_t* out = d + ptrdiff_t(j) * dp + (h - n - i) * elem;
#pragma GCC unroll 16
      for (int k = 0; k < n; ++k) {
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ptrdiff_t(k) * dp), _mm256_castsi256_si128(t[k]));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + ptrdiff_t(k + n) * dp), _mm256_extracti128_si256(t[k], 1));
      }
    }
  *rows = hn, *cols = w2;
}

// Writes dst(r, c) = src(map(r, c)) for a plane of elem-byte samples; the
// source is w x h, the destination its turned size, clipped to dw x dh.
void TurnPlane(const uint8_t* s, int sp, int w, int h, uint8_t* d, int dp, int dw, int dh, int elem, int angle) {
  if (!s || !d || w <= 0 || h <= 0) return;
  const bool swap = angle == 90 || angle == 270;
  const int ow = std::min(swap ? h : w, dw), oh = std::min(swap ? w : h, dh);
  if (angle == 90 && ow == h && oh == w && (elem == 1 || elem == 2)) {
    int rows, cols;
    if (ColorFormats_HasAvx2()) {
      if (elem == 1) Turn90TilesAvx2<1>(s, sp, w, h, d, dp, &rows, &cols);
      else Turn90TilesAvx2<2>(s, sp, w, h, d, dp, &rows, &cols);
      // The strip right of the wide tiles, in 8 x 8 tiles: those rows turn
      // into the last `rows` destination columns.
      int stripRows, stripCols;
      if (rows > 0 && cols < w) {
        Turn90Tiles(s + cols * elem, sp, w - cols, rows, d + ptrdiff_t(cols) * dp + (h - rows) * elem, dp, elem,
                    &stripRows, &stripCols);
        cols += stripCols;
      }
    } else {
      Turn90Tiles(s, sp, w, h, d, dp, elem, &rows, &cols);
    }
    // The rest: source rows below the tiles and columns right of them.
    for (int i = 0; i < h; ++i)
      for (int j = i < rows ? cols : 0; j < w; ++j)
        memcpy(d + ptrdiff_t(j) * dp + (h - 1 - i) * elem, s + ptrdiff_t(i) * sp + j * elem, size_t(elem));
    return;
  }
  for (int r = 0; r < oh; ++r) {
    uint8_t* out = d + ptrdiff_t(r) * dp;
    for (int c = 0; c < ow; ++c) {
      int sr, sc;
      if (angle == 90) sr = h - 1 - c, sc = r;
      else if (angle == 180) sr = h - 1 - r, sc = w - 1 - c;
      else sr = c, sc = w - 1 - r;
      memcpy(out + c * elem, s + ptrdiff_t(sr) * sp + sc * elem, size_t(elem));
    }
  }
}

void* TurnSemiPlanar(const ColorFormats_tImage* s, ColorFormats_tImage* d, int angle) {
  const int w = Abs(s->Width), h = Abs(s->Height), dw = Abs(d->Width), dh = Abs(d->Height);
  TurnPlane(s->Plane[0], s->Pitch[0], w, h, d->Plane[0], d->Pitch[0], dw, dh, 1, angle);
  TurnPlane(s->Plane[1], s->Pitch[1], w / 2, h / 2, d->Plane[1], d->Pitch[1], dw / 2, dh / 2, 2, angle);
  return d;
}

// A reduced picture sampled from the source, then turned into I420.
struct Reduced {
  int yw, yh, cw, ch;
  virtual ~Reduced() = default;
  virtual uint8_t Y(int r, int c) const = 0;
  virtual uint8_t U(int r, int k) const = 0;
  virtual uint8_t V(int r, int k) const = 0;
};

struct SemiPlanarReduced : Reduced {
  const ColorFormats_tImage* s;
  int step;  // 2 half, 4 quarter
  bool vFirst;
  SemiPlanarReduced(const ColorFormats_tImage* src, int f, bool v) : s(src), step(f), vFirst(v) {
    const int w = Abs(s->Width), h = Abs(s->Height);
    yw = w / f, yh = h / f;
    cw = (w / 2) / f, ch = (h / 2) / f;
  }
  uint8_t Y(int r, int c) const override {
    const uint8_t* row = s->Plane[0] + ptrdiff_t(r * step) * s->Pitch[0];
    return uint8_t((row[c * step] + row[c * step + 1]) >> 1);
  }
  uint8_t Chroma(int r, int k, int which) const {
    const uint8_t* row = s->Plane[1] + ptrdiff_t(r * step) * s->Pitch[1];
    return uint8_t((row[2 * (k * step) + which] + row[2 * (k * step + 1) + which]) >> 1);
  }
  uint8_t U(int r, int k) const override { return Chroma(r, k, vFirst ? 1 : 0); }
  uint8_t V(int r, int k) const override { return Chroma(r, k, vFirst ? 0 : 1); }
};

// Groups of two pixels read as Y0, U, Y1, V (YUY2, as cameras deliver YUYV).
struct PackedReduced : Reduced {
  const ColorFormats_tImage* s;
  int step;      // 2 half, 4 quarter
  bool average;  // the half-size sampling of the 180-degree turn
  PackedReduced(const ColorFormats_tImage* src, int f, bool avg) : s(src), step(f), average(avg) {
    const int w = Abs(s->Width), h = Abs(s->Height);
    yw = w / f, yh = h / f;
    cw = w / (2 * f), ch = h / (2 * f);
  }
  const uint8_t* Group(int row, int g) const { return s->Plane[0] + ptrdiff_t(row) * s->Pitch[0] + 4 * g; }
  uint8_t Y(int r, int c) const override {
    if (average) {
      const uint8_t* g = Group(2 * r, c);
      return uint8_t((g[0] + g[2]) >> 1);
    }
    int sr = 2 * step * (r / 2) + r % 2, sc = 2 * step * (c / 2) + c % 2;
    return Group(sr, sc / 2)[sc % 2 ? 2 : 0];
  }
  uint8_t Chroma(int r, int g, int off) const {
    if (average) {
      int sum = Group(4 * r, 2 * g)[off] + Group(4 * r, 2 * g + 1)[off] + Group(4 * r + 2, 2 * g)[off] +
                Group(4 * r + 2, 2 * g + 1)[off];
      return uint8_t(sum >> 2);
    }
    int row = 2 * step * r, grp = step * g;
    return uint8_t((Group(row, grp)[off] + Group(row + 1, grp)[off]) >> 1);
  }
  uint8_t U(int r, int k) const override { return Chroma(r, k, 1); }
  uint8_t V(int r, int k) const override { return Chroma(r, k, 3); }
};

template <typename Get>
void TurnInto(uint8_t* d, int dp, int dw, int dh, int w, int h, int angle, Get get) {
  if (!d || w <= 0 || h <= 0) return;
  const bool swap = angle == 90 || angle == 270;
  const int ow = std::min(swap ? h : w, dw), oh = std::min(swap ? w : h, dh);
  for (int r = 0; r < oh; ++r)
    for (int c = 0; c < ow; ++c) {
      int sr, sc;
      if (angle == 90) sr = h - 1 - c, sc = r;
      else if (angle == 180) sr = h - 1 - r, sc = w - 1 - c;
      else sr = c, sc = w - 1 - r;
      d[ptrdiff_t(r) * dp + c] = get(sr, sc);
    }
}

void* TurnReduced(const Reduced& in, ColorFormats_tImage* d, int angle) {
  const int dw = Abs(d->Width), dh = Abs(d->Height);
  TurnInto(d->Plane[0], d->Pitch[0], dw, dh, in.yw, in.yh, angle, [&](int r, int c) { return in.Y(r, c); });
  TurnInto(d->Plane[1], d->Pitch[1], dw / 2, dh / 2, in.cw, in.ch, angle, [&](int r, int k) { return in.U(r, k); });
  TurnInto(d->Plane[2], d->Pitch[2], dw / 2, dh / 2, in.cw, in.ch, angle, [&](int r, int k) { return in.V(r, k); });
  return d;
}

void SwapRows(uint8_t* a, uint8_t* b, size_t n) {
  uint8_t tmp[256];
  while (n) {
    size_t k = std::min(n, sizeof(tmp));
    memcpy(tmp, a, k);
    memcpy(a, b, k);
    memcpy(b, tmp, k);
    a += k, b += k, n -= k;
  }
}

}  // namespace

extern "C" {

void* ConvertRGB32ToYUV420i(const ColorFormats_tImage* s, ColorFormats_tImage* d) {
  return ArgbToSemiPlanar(s, d, false);
}
void* ConvertRGB32ToYVU420i(const ColorFormats_tImage* s, ColorFormats_tImage* d) {
  return ArgbToSemiPlanar(s, d, true);
}

void* ColorFormats_Rotate90_YUV420i(const ColorFormats_tImage* s, ColorFormats_tImage* d) {
  return TurnSemiPlanar(s, d, 90);
}
void* ColorFormats_Rotate180_YUV420i(const ColorFormats_tImage* s, ColorFormats_tImage* d) {
  return TurnSemiPlanar(s, d, 180);
}
void* ColorFormats_Rotate270_YUV420i(const ColorFormats_tImage* s, ColorFormats_tImage* d) {
  return TurnSemiPlanar(s, d, 270);
}

void* ColorFormats_Rotate90(const ColorFormats_tImage* s, ColorFormats_tImage* d) {
  const int w = Abs(s->Width), h = Abs(s->Height), dw = Abs(d->Width), dh = Abs(d->Height);
  TurnPlane(s->Plane[0], s->Pitch[0], w, h, d->Plane[0], d->Pitch[0], dw, dh, 1, 90);
  for (int p = 1; p <= 2; ++p)
    TurnPlane(s->Plane[p], s->Pitch[p], w / 2, h / 2, d->Plane[p], d->Pitch[p], dw / 2, dh / 2, 1, 90);
  return d;
}

#define VC_REDUCED(name, Kind, f, flag, angle) \
  void* name(const ColorFormats_tImage* s, ColorFormats_tImage* d) { return TurnReduced(Kind(s, f, flag), d, angle); }
VC_REDUCED(ColorFormats_Rotate90_YUV420i_to_YUV420_x2, SemiPlanarReduced, 2, false, 90)
VC_REDUCED(ColorFormats_Rotate90_YVU420i_to_YUV420_x2, SemiPlanarReduced, 2, true, 90)
VC_REDUCED(ColorFormats_Rotate180_YUV420i_to_YUV420_x2, SemiPlanarReduced, 2, false, 180)
VC_REDUCED(ColorFormats_Rotate180_YVU420i_to_YUV420_x2, SemiPlanarReduced, 2, true, 180)
VC_REDUCED(ColorFormats_Rotate270_YUV420i_to_YUV420_x2, SemiPlanarReduced, 2, false, 270)
VC_REDUCED(ColorFormats_Rotate270_YVU420i_to_YUV420_x2, SemiPlanarReduced, 2, true, 270)
VC_REDUCED(ColorFormats_Rotate270_YUV420i_to_YUV420_x4, SemiPlanarReduced, 4, false, 270)
VC_REDUCED(ColorFormats_Rotate270_YVU420i_to_YUV420_x4, SemiPlanarReduced, 4, true, 270)
VC_REDUCED(ColorFormats_Rotate90_YUYVi_to_YUV420_x2, PackedReduced, 2, false, 90)
VC_REDUCED(ColorFormats_Rotate90_YUYVi_to_YUV420_x4, PackedReduced, 4, false, 90)
VC_REDUCED(ColorFormats_Rotate180_YUYVi_to_YUV420_x2, PackedReduced, 2, true, 180)
VC_REDUCED(ColorFormats_Rotate270_YUYVi_to_YUV420_x2, PackedReduced, 2, false, 270)
#undef VC_REDUCED

int MirrorYUV420i_AroundVert_Inplace(ColorFormats_tImage* p) {
  const int w = Abs(p->Width), h = Abs(p->Height);
  if (w >= 2)
    for (int r = 0; r < h; ++r) {
      uint8_t* row = p->Plane[0] + ptrdiff_t(r) * p->Pitch[0];
      std::reverse(row, row + w);
    }
  if (w >= 4 && p->Plane[1])
    for (int r = 0; r < h / 2; ++r) {
      uint8_t* row = p->Plane[1] + ptrdiff_t(r) * p->Pitch[1];
      for (int a = 0, b = w / 2 - 1; a < b; ++a, --b) {
        std::swap(row[2 * a], row[2 * b]);
        std::swap(row[2 * a + 1], row[2 * b + 1]);
      }
    }
  return 0;
}

int MirrorYUV420i_AroundHor_Inplace(ColorFormats_tImage* p) {
  const int w = Abs(p->Width), h = Abs(p->Height);
  if (h >= 2)
    for (int r = 0; r < h / 2; ++r)
      SwapRows(p->Plane[0] + ptrdiff_t(r) * p->Pitch[0], p->Plane[0] + ptrdiff_t(h - 1 - r) * p->Pitch[0], size_t(w));
  if (h >= 4 && p->Plane[1])
    for (int r = 0; r < h / 4; ++r)
      SwapRows(p->Plane[1] + ptrdiff_t(r) * p->Pitch[1], p->Plane[1] + ptrdiff_t(h / 2 - 1 - r) * p->Pitch[1],
               size_t(w));
  return 0;
}

int ColorFormats_FlipVertical(ColorFormats_tImage* p) {
  switch (p->Format) {
    case 0: case 5: case 6: case 7: case 8: case 9: case 11: case 12: case 13: case 14: case 15: break;
    default: return -2;
  }
  const int h = Abs(p->Height);
  auto flip = [](uint8_t* plane, int pitch, int rows) {
    if (!plane || pitch < 4 || rows < 1) return;
    size_t n = size_t(pitch / 4) * 4;
    for (int r = 0; r < rows / 2; ++r)
      SwapRows(plane + ptrdiff_t(r) * pitch, plane + ptrdiff_t(rows - 1 - r) * pitch, n);
  };
  flip(p->Plane[0], p->Pitch[0], h);
  if ((p->Format == 0 || p->Format == 14) && h >= 2) {
    flip(p->Plane[1], p->Pitch[1], h / 2);
    flip(p->Plane[2], p->Pitch[2], h / 2);
  }
  return 0;
}
}
