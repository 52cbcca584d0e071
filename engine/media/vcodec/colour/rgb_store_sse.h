#pragma once

// Storing sixteen pixels of R, G, B bytes (one vector each) in the packed
// 24- and 32-bit orders; shared by the vector colour kernels.

#include <emmintrin.h>
#include <immintrin.h>
#include <stdint.h>
#include <tmmintrin.h>

// Regions whose functions are compiled for AVX2, or for AVX2 and
// AVX-512BW (GCC 12's 512-bit shifts and permutes pass an undefined vector
// as the merge source, and would warn).
#ifdef __clang__
#define VC_TARGET_BEGIN(isa) _Pragma(VC_TARGET_STR(clang attribute push(__attribute__((target(isa))), apply_to = function)))
#define VC_TARGET_END _Pragma("clang attribute pop")
#else
#define VC_TARGET_BEGIN(isa)                                                                 \
  _Pragma("GCC push_options") _Pragma(VC_TARGET_STR(GCC target(isa))) _Pragma("GCC diagnostic push") \
      _Pragma("GCC diagnostic ignored \"-Wmaybe-uninitialized\"")
#define VC_TARGET_END _Pragma("GCC diagnostic pop") _Pragma("GCC pop_options")
#endif
#define VC_TARGET_STR(x) #x

namespace vcRgbStore {

// Four pixels of four bytes each to twelve bytes, the last four zero.
inline __m128i Pack24Sse2(__m128i p) {
  const __m128i low3 = _mm_set_epi32(0, 0xFFFFFF, 0, 0xFFFFFF),
                next3 = _mm_set_epi32(0xFFFF, 0xFF000000, 0xFFFF, 0xFF000000);
  __m128i lanes = _mm_or_si128(_mm_and_si128(p, low3), _mm_and_si128(_mm_srli_epi64(p, 8), next3));
  const __m128i first6 = _mm_set_epi32(0, 0, 0xFFFF, -1), second6 = _mm_set_epi32(0, -1, 0xFFFF0000, 0);
  return _mm_or_si128(_mm_and_si128(lanes, first6), _mm_and_si128(_mm_srli_si128(lanes, 2), second6));
}

__attribute__((target("ssse3"))) inline __m128i Pack24Ssse3(__m128i p) {
  return _mm_shuffle_epi8(p, _mm_set_epi8(-1, -1, -1, -1, 14, 13, 12, 10, 9, 8, 6, 5, 4, 2, 1, 0));
}

enum class Out { kBgr24, kRgb24, kRgb32, kBgr32, kRgb32Keep, kBgr32Keep };

template <bool kSsse3>
inline __m128i Pack24(__m128i p);
template <>
inline __m128i Pack24<false>(__m128i p) {
  return Pack24Sse2(p);
}
template <>
__attribute__((target("ssse3"))) inline __m128i Pack24<true>(__m128i p) {
  return Pack24Ssse3(p);
}

template <Out kind, bool kSsse3>
__attribute__((always_inline)) inline void Store(uint8_t* o, const __m128i* rgb) {
  constexpr bool wide = kind != Out::kBgr24 && kind != Out::kRgb24;
  constexpr bool bgr = kind == Out::kBgr24 || kind == Out::kBgr32 || kind == Out::kBgr32Keep;
  constexpr bool keep = kind == Out::kRgb32Keep || kind == Out::kBgr32Keep;
  const __m128i zero = _mm_setzero_si128();
  __m128i first = bgr ? rgb[2] : rgb[0], third = bgr ? rgb[0] : rgb[2];
  __m128i fgL = _mm_unpacklo_epi8(first, rgb[1]), fgH = _mm_unpackhi_epi8(first, rgb[1]);
  __m128i tzL = _mm_unpacklo_epi8(third, zero), tzH = _mm_unpackhi_epi8(third, zero);
  __m128i p[4] = {_mm_unpacklo_epi16(fgL, tzL), _mm_unpackhi_epi16(fgL, tzL), _mm_unpacklo_epi16(fgH, tzH),
                  _mm_unpackhi_epi16(fgH, tzH)};
  __m128i* d = reinterpret_cast<__m128i*>(o);
  if (wide) {
    if (keep) {
      const __m128i x = _mm_set1_epi32(int32_t(0xFF000000u));
      p[0] = _mm_or_si128(p[0], _mm_and_si128(_mm_loadu_si128(d), x));
      p[1] = _mm_or_si128(p[1], _mm_and_si128(_mm_loadu_si128(d + 1), x));
      p[2] = _mm_or_si128(p[2], _mm_and_si128(_mm_loadu_si128(d + 2), x));
      p[3] = _mm_or_si128(p[3], _mm_and_si128(_mm_loadu_si128(d + 3), x));
    }
    _mm_storeu_si128(d, p[0]);
    _mm_storeu_si128(d + 1, p[1]);
    _mm_storeu_si128(d + 2, p[2]);
    _mm_storeu_si128(d + 3, p[3]);
  } else {
    const __m128i c[4] = {Pack24<kSsse3>(p[0]), Pack24<kSsse3>(p[1]), Pack24<kSsse3>(p[2]), Pack24<kSsse3>(p[3])};
    _mm_storeu_si128(d, _mm_or_si128(c[0], _mm_slli_si128(c[1], 12)));
    _mm_storeu_si128(d + 1, _mm_or_si128(_mm_srli_si128(c[1], 4), _mm_slli_si128(c[2], 8)));
    _mm_storeu_si128(d + 2, _mm_or_si128(_mm_srli_si128(c[2], 8), _mm_slli_si128(c[3], 4)));
  }
}

// For chunk c of 16 bytes of sixteen three-byte pixels, the shuffle masks that
// take its bytes from the first, second and third component (both lanes alike).
struct Pack24Masks {
  alignas(32) int8_t m[9][32];
  constexpr Pack24Masks() : m() {
    for (int c = 0; c < 3; ++c)
      for (int s = 0; s < 3; ++s)
        for (int j = 0; j < 32; ++j) {
          const int n = 16 * c + j % 16;
          m[3 * c + s][j] = int8_t(n % 3 == s ? n / 3 : -1);
        }
  }
};
inline constexpr Pack24Masks kPack24MasksTable{};
inline const int8_t* const kPack24Masks = &kPack24MasksTable.m[0][0];

// Thirty-two pixels of R, G, B bytes (one 256-bit vector each, pixel order).
// Four-byte pixels are interleaved in lanes and put back in order; three-byte
// pixels are shuffled together in lanes.
// With kDwordOrder the four-byte pixels' vectors hold, lane 0, pixels 0-3,
// 8-11, 16-19, 24-27 and, lane 1, pixels 4-7, 12-15, 20-23, 28-31: the
// interleaving then leaves them in order.
template <Out kind, bool kDwordOrder = false>
__attribute__((target("avx2"), always_inline)) inline void Store32(uint8_t* o, const __m256i* rgb) {
  constexpr bool wide = kind != Out::kBgr24 && kind != Out::kRgb24;
  constexpr bool bgr = kind == Out::kBgr24 || kind == Out::kBgr32 || kind == Out::kBgr32Keep;
  constexpr bool keep = kind == Out::kRgb32Keep || kind == Out::kBgr32Keep;
  if (!wide) {
    // Each lane gathers its sixteen pixels' bytes n..n+15 of chunk n / 16;
    // the chunks' lanes then go out in memory order.
    const __m256i* k = reinterpret_cast<const __m256i*>(kPack24Masks);
    const __m256i first = bgr ? rgb[2] : rgb[0], third = bgr ? rgb[0] : rgb[2];
    __m256i ch[3];
    for (int c = 0; c < 3; ++c)
      ch[c] = _mm256_or_si256(_mm256_or_si256(_mm256_shuffle_epi8(first, _mm256_loadu_si256(k + 3 * c)),
                                              _mm256_shuffle_epi8(rgb[1], _mm256_loadu_si256(k + 3 * c + 1))),
                              _mm256_shuffle_epi8(third, _mm256_loadu_si256(k + 3 * c + 2)));
    __m256i* d = reinterpret_cast<__m256i*>(o);
    _mm256_storeu_si256(d, _mm256_permute2x128_si256(ch[0], ch[1], 0x20));
    _mm256_storeu_si256(d + 1, _mm256_blend_epi32(ch[2], ch[0], 0xF0));
    _mm256_storeu_si256(d + 2, _mm256_permute2x128_si256(ch[1], ch[2], 0x31));
    return;
  }
  const __m256i zero = _mm256_setzero_si256();
  __m256i first = bgr ? rgb[2] : rgb[0], third = bgr ? rgb[0] : rgb[2];
  __m256i fgL = _mm256_unpacklo_epi8(first, rgb[1]), fgH = _mm256_unpackhi_epi8(first, rgb[1]);
  __m256i tzL = _mm256_unpacklo_epi8(third, zero), tzH = _mm256_unpackhi_epi8(third, zero);
  // Lanes hold pixels 0-3 | 16-19, 4-7 | 20-23, 8-11 | 24-27, 12-15 | 28-31.
  __m256i p0 = _mm256_unpacklo_epi16(fgL, tzL), p1 = _mm256_unpackhi_epi16(fgL, tzL);
  __m256i p2 = _mm256_unpacklo_epi16(fgH, tzH), p3 = _mm256_unpackhi_epi16(fgH, tzH);
  __m256i q0 = p0, q1 = p1, q2 = p2, q3 = p3;
  if (!kDwordOrder) {
    q0 = _mm256_permute2x128_si256(p0, p1, 0x20), q1 = _mm256_permute2x128_si256(p2, p3, 0x20);
    q2 = _mm256_permute2x128_si256(p0, p1, 0x31), q3 = _mm256_permute2x128_si256(p2, p3, 0x31);
  }
  __m256i* d = reinterpret_cast<__m256i*>(o);
  if (keep) {
    const __m256i x = _mm256_set1_epi32(int32_t(0xFF000000u));
    q0 = _mm256_or_si256(q0, _mm256_and_si256(_mm256_loadu_si256(d), x));
    q1 = _mm256_or_si256(q1, _mm256_and_si256(_mm256_loadu_si256(d + 1), x));
    q2 = _mm256_or_si256(q2, _mm256_and_si256(_mm256_loadu_si256(d + 2), x));
    q3 = _mm256_or_si256(q3, _mm256_and_si256(_mm256_loadu_si256(d + 3), x));
  }
  _mm256_storeu_si256(d, q0);
  _mm256_storeu_si256(d + 1, q1);
  _mm256_storeu_si256(d + 2, q2);
  _mm256_storeu_si256(d + 3, q3);
}

// Sixty-four pixels of R, G, B bytes (one 512-bit vector each).
VC_TARGET_BEGIN("avx2,avx512f,avx512bw")
// Chunk c of lane L of the three-byte pixels goes to place 3 L + c: an
// output vector takes lanes i0 of a, i1 of b, i2 of c and i3 of a.
inline __m512i Lanes(__m512i a, __m512i b, __m512i c, int i0, int i1, int i3, int i2) {
  const __m512i two = _mm512_setr_epi64(2 * i0, 2 * i0 + 1, 8 + 2 * i1, 9 + 2 * i1, 0, 0, 2 * i3, 2 * i3 + 1);
  const __m512i three = _mm512_setr_epi64(0, 1, 2, 3, 8 + 2 * i2, 9 + 2 * i2, 6, 7);
  return _mm512_permutex2var_epi64(_mm512_permutex2var_epi64(a, two, b), three, c);
}

// The pixels of one row from its R, G, B vectors: three-byte pixels from
// vectors in pixel order, shuffled in lanes into 16-byte chunks that are
// then put in memory order; four-byte ones from vectors in the transposed
// order, interleaved.
template <Out kind>
inline void Store64(uint8_t* o, const __m512i* rgb) {
  constexpr bool bgr = kind == Out::kBgr24 || kind == Out::kBgr32 || kind == Out::kBgr32Keep;
  constexpr bool keep = kind == Out::kRgb32Keep || kind == Out::kBgr32Keep;
  const __m512i zero = _mm512_setzero_si512(), first = bgr ? rgb[2] : rgb[0], third = bgr ? rgb[0] : rgb[2];
  if constexpr (kind == Out::kBgr24 || kind == Out::kRgb24) {
    const __m256i* k = reinterpret_cast<const __m256i*>(kPack24Masks);
    __m512i ch[3];
    for (int c = 0; c < 3; ++c)
      ch[c] = _mm512_or_si512(
          _mm512_or_si512(_mm512_shuffle_epi8(first, _mm512_broadcast_i64x4(_mm256_loadu_si256(k + 3 * c))),
                          _mm512_shuffle_epi8(rgb[1], _mm512_broadcast_i64x4(_mm256_loadu_si256(k + 3 * c + 1)))),
          _mm512_shuffle_epi8(third, _mm512_broadcast_i64x4(_mm256_loadu_si256(k + 3 * c + 2))));
    _mm512_storeu_si512(o, Lanes(ch[0], ch[1], ch[2], 0, 0, 1, 0));
    _mm512_storeu_si512(o + 64, Lanes(ch[1], ch[2], ch[0], 1, 1, 2, 2));
    _mm512_storeu_si512(o + 128, Lanes(ch[2], ch[0], ch[1], 2, 3, 3, 3));
    return;
  }
  const __m512i fgL = _mm512_unpacklo_epi8(first, rgb[1]), fgH = _mm512_unpackhi_epi8(first, rgb[1]);
  const __m512i tzL = _mm512_unpacklo_epi8(third, zero), tzH = _mm512_unpackhi_epi8(third, zero);
  __m512i q[4] = {_mm512_unpacklo_epi16(fgL, tzL), _mm512_unpackhi_epi16(fgL, tzL), _mm512_unpacklo_epi16(fgH, tzH),
                  _mm512_unpackhi_epi16(fgH, tzH)};
  for (int k = 0; k < 4; ++k) {
    if (keep)
      q[k] = _mm512_or_si512(q[k],
                             _mm512_and_si512(_mm512_loadu_si512(o + 64 * k), _mm512_set1_epi32(int32_t(0xFF000000u))));
    _mm512_storeu_si512(o + 64 * k, q[k]);
  }
}

VC_TARGET_END

}  // namespace vcRgbStore
