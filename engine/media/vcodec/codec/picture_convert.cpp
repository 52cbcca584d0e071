/*
 * Converts pictures between planar YUV with half-size chroma and other layouts, and scales such
 * planar pictures. Each of the three converters owns one buffer, sized in its Init; the later
 * Convert or Run fills that buffer and normally rewrites the caller's picture to point into it, so
 * the result lasts until the next run, Init or Free. Init begins by freeing, so the struct must be
 * zeroed or already initialised before its first use. The RGB paths give the leading columns to
 * the widest vector code the processor has and finish the rest with scalar loops built on the same
 * arithmetic.
 */
#include "engine/media/vcodec/codec/picture_convert.h"

#include <string.h>
#include <atomic>
#include <tmmintrin.h>

#include "engine/base/system/cpu_info.h"
#include "engine/media/vcodec/codec/vc_base.h"
#include "engine/media/vcodec/colour/cpu_flags.h"
#include "engine/media/vcodec/colour/plane_resampler.h"
#include "engine/media/vcodec/colour/rgb_store_sse.h"

namespace {

// Chroma is turned into offsets in luma units, so that a colour component is one lookup of luma
// plus offset, with scaling, rounding and clamping already in the table. The offsets run from -222
// to 220, so with luma 0..255 the index k stays within -222..475, inside the range the table
// covers.
struct YuvTables {
  uint8_t ytab[1024];  // index k + 384 for k = -384..639
  int dR[256], dGU[256], dGV[256], dB[256];
  YuvTables() {
    // Luma 16 maps to 0 and 235 to 255: 76309 * 219 + 32768, shifted by 16, is 255. The clamp
    // catches what lies outside, which offsets reach easily.
    for (int k = -384; k < 640; ++k) {
      int v = (76309 * (k - 16) + 32768) >> 16;
      ytab[k + 384] = uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
    // Rounds to the nearest whole luma step, symmetrically about zero, because integer division
    // alone would truncate. For c = 255, dR is (104597 * 127 + 38154) / 76309 = 174.
    auto div = [](long a) { return a > 0 ? int((a + 38154) / 76309) : -int((-a + 38154) / 76309); };
    for (int c = 0; c < 256; ++c) {
      dR[c] = div(104597L * (c - 128));
      dGU[c] = div(25675L * (c - 128));
      dGV[c] = div(53279L * (c - 128));
      dB[c] = div(132201L * (c - 128));
    }
  }
};

// Built on the first call; the language makes that initialisation happen once even when several
// threads arrive together. Afterwards the tables are only read.
const YuvTables& Tables() {
  static const YuvTables t;
  return t;
}

// There is no bounds check, so k must lie in -384..639.
inline uint8_t Y(const YuvTables& t, int k) { return t.ytab[k + 384]; }

// Bytes in one output row of plane 0. Format 14 counts 3 * w because one of its rows carries two
// source rows at one and a half bytes per pixel. Called with w = 1 it serves ConvertRgb as the
// bytes per pixel.
uint32_t RowBytes(uint32_t format, uint32_t w) {
  switch (format) {
    case 5: case 6: case 14: return 3 * w;
    case 7: case 8: return 4 * w;
    case 9: case 10: case 12: case 13: return 2 * w;
    default: return w;
  }
}

// The same rule for sixteen pixels of two rows. Each chroma offset equals
// (M c + R) >> 13 for c = sample - 128 (checked for all 256 samples), and
// Ytab[k] is m + ((10773 m + 32768) >> 16) for m = k - 16, clamped: the
// high and low halves of 10773 m give that sum exactly.
__attribute__((always_inline)) inline __m128i Offset(__m128i c, int16_t mul, int16_t add) {
  // Each 32-bit lane of k holds the multiplier low and the rounding term high; paired with (c, 1),
  // the multiply-add yields c * mul + add in one instruction. For c = 127 and the red constants,
  // (11229 * 127 + 4078) >> 13 is 174, the same as dR[255].
  const __m128i one = _mm_set1_epi16(1), k = _mm_set1_epi32(int32_t((uint32_t(uint16_t(add)) << 16) | uint16_t(mul)));
  return _mm_packs_epi32(_mm_srai_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(c, one), k), 13),
                         _mm_srai_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(c, one), k), 13));
}

__attribute__((always_inline)) inline __m128i Luma(__m128i m) {
  // 10773 is 76309 - 65536, the part of the scale above one, and fits a signed 16-bit word where
  // 76309 does not. Bit 15 of the low product is the rounding carry. For m = 110 the product
  // 1185030 has high half 18 and no carry, so the result is 128.
  const __m128i k = _mm_set1_epi16(10773);
  return _mm_add_epi16(_mm_add_epi16(m, _mm_mulhi_epi16(m, k)), _mm_srli_epi16(_mm_mullo_epi16(m, k), 15));
}

// d holds the offsets less 16 for eight chroma samples; yy the luma of 16 pixels.
__attribute__((always_inline)) inline __m128i Component(__m128i d, __m128i yL, __m128i yH) {
  // Unpacking d with itself gives each chroma sample to two neighbouring pixels. The unsigned pack
  // does the clamping to 0..255 that the table does in the scalar path.
  return _mm_packus_epi16(Luma(_mm_add_epi16(yL, _mm_unpacklo_epi16(d, d))),
                          Luma(_mm_add_epi16(yH, _mm_unpackhi_epi16(d, d))));
}

// The same three steps on thirty-two pixels of two rows; in-lane unpacks
// keep chroma and luma lined up, so results come out in the order the
// luma was loaded in.
__attribute__((target("avx2"), always_inline)) inline __m256i Offset32(__m256i c, int16_t mul, int16_t add) {
  const __m256i one = _mm256_set1_epi16(1);
  const __m256i k = _mm256_set1_epi32(int32_t((uint32_t(uint16_t(add)) << 16) | uint16_t(mul)));
  return _mm256_packs_epi32(_mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpacklo_epi16(c, one), k), 13),
                            _mm256_srai_epi32(_mm256_madd_epi16(_mm256_unpackhi_epi16(c, one), k), 13));
}

// The wider forms take Ytab[k] as m + ((5387 m + 16384) >> 15), one rounding
// multiply: over every m the offsets and luma can give (-238..461) it is the
// table's value wherever the clamp keeps it.
__attribute__((target("avx2"), always_inline)) inline __m256i Luma32(__m256i m, __m256i k) {
  // The rounding multiply replaces the high half, low half and carry steps of Luma with one
  // instruction. For m = 110, (5387 * 110 + 16384) >> 15 is 18, giving 128 again.
  return _mm256_add_epi16(m, _mm256_mulhrs_epi16(m, k));
}

__attribute__((target("avx2"), always_inline)) inline __m256i Component32(__m256i d, __m256i yL, __m256i yH,
                                                                          __m256i k) {
  return _mm256_packus_epi16(Luma32(_mm256_add_epi16(yL, _mm256_unpacklo_epi16(d, d)), k),
                             Luma32(_mm256_add_epi16(yH, _mm256_unpackhi_epi16(d, d)), k));
}

// The groups of 32 of one row pair; returns how many pixels they covered.
// For four-byte pixels the luma is loaded in Store32's dword order, and the
// chroma pairs to match, so that the store needs no permutes.
template <vcRgbStore::Out kind>
__attribute__((target("avx2"))) uint32_t RgbRows32(uint8_t* o0, uint8_t* o1, const uint8_t* l0, const uint8_t* l1,
                                                   const uint8_t* lu, const uint8_t* lv, uint32_t w) {
  // Three-byte output keeps the natural pixel order; just the four-byte kinds are rearranged on
  // load. The same flag goes to Store32 as its second argument, so load order and store must
  // change together.
  constexpr bool four = kind != vcRgbStore::Out::kBgr24 && kind != vcRgbStore::Out::kRgb24;
  constexpr uint32_t bpp = four ? 4 : 3;
  const __m256i zero = _mm256_setzero_si256(), c128 = _mm256_set1_epi16(128), c16 = _mm256_set1_epi16(16);
  // Moves pairs of chroma bytes just as quads moves groups of four luma bytes. Luma group 1,
  // pixels 4..7, goes to position 4, and its chroma bytes 2 and 3 go to bytes 8 and 9, so the two
  // still meet in the unpacks.
  const __m128i pairs = _mm_setr_epi8(0, 1, 4, 5, 8, 9, 12, 13, 2, 3, 6, 7, 10, 11, 14, 15);
  const __m256i quads = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
  __m256i k = _mm256_set1_epi16(5387);
  // The empty assembly statement claims to modify k, so the compiler can no longer treat it as a
  // known constant and rewrite the multiply.
  __asm__("" : "+x"(k));  // a multiply, not shifts and adds
  uint32_t x = 0;
  // Stops while a whole group still fits, so the loads stay within w luma and w / 2 chroma bytes.
  // The caller handles the remainder.
  for (; x + 32 <= w; x += 32) {
    __m128i u8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lu + x / 2));
    __m128i v8 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(lv + x / 2));
    __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l0 + x));
    __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(l1 + x));
    if (four) {
      u8 = _mm_shuffle_epi8(u8, pairs), v8 = _mm_shuffle_epi8(v8, pairs);
      a = _mm256_permutevar8x32_epi32(a, quads), b = _mm256_permutevar8x32_epi32(b, quads);
    }
    __m256i u = _mm256_sub_epi16(_mm256_cvtepu8_epi16(u8), c128), v = _mm256_sub_epi16(_mm256_cvtepu8_epi16(v8), c128);
    // The 16 that the luma scale subtracts is taken off the offsets here, once per chroma sample,
    // instead of off the luma of both rows.
    __m256i dR = _mm256_sub_epi16(Offset32(v, 11229, 4078), c16);
    // Green falls as either chroma rises, so the two offsets are added and negated. They are
    // rounded separately, as dGU and dGV are, because rounding their sum could differ by one.
    __m256i dG = _mm256_sub_epi16(
        _mm256_sub_epi16(zero, _mm256_add_epi16(Offset32(u, 2756, 4068), Offset32(v, 5720, 4080))), c16);
    __m256i dB = _mm256_sub_epi16(Offset32(u, 14192, 4064), c16);
    __m256i aL = _mm256_unpacklo_epi8(a, zero), aH = _mm256_unpackhi_epi8(a, zero);
    __m256i bL = _mm256_unpacklo_epi8(b, zero), bH = _mm256_unpackhi_epi8(b, zero);
    const __m256i rgb0[3] = {Component32(dR, aL, aH, k), Component32(dG, aL, aH, k), Component32(dB, aL, aH, k)};
    vcRgbStore::Store32<kind, four>(o0 + size_t(x) * bpp, rgb0);
    const __m256i rgb1[3] = {Component32(dR, bL, bH, k), Component32(dG, bL, bH, k), Component32(dB, bL, bH, k)};
    vcRgbStore::Store32<kind, four>(o1 + size_t(x) * bpp, rgb1);
  }
  return x;
}

// The same on sixty-four pixels in 512-bit vectors; for four-byte pixels
// the luma's and the chroma's groups of four bytes are transposed as 4 x 4,
// the order Store64 takes them in.
VC_TARGET_BEGIN("avx2,avx512f,avx512bw")
inline __m512i Offset64(__m512i c, int16_t mul, int16_t add) {
  // The multiply-add here, like the unpacks and packs around it, works within 128-bit lanes, so
  // unpack followed by pack restores the sample order without a permute.
  const __m512i one = _mm512_set1_epi16(1);
  const __m512i k = _mm512_set1_epi32(int32_t((uint32_t(uint16_t(add)) << 16) | uint16_t(mul)));
  return _mm512_packs_epi32(_mm512_srai_epi32(_mm512_madd_epi16(_mm512_unpacklo_epi16(c, one), k), 13),
                            _mm512_srai_epi32(_mm512_madd_epi16(_mm512_unpackhi_epi16(c, one), k), 13));
}

inline __m512i Luma64(__m512i m, __m512i k) { return _mm512_add_epi16(m, _mm512_mulhrs_epi16(m, k)); }

inline __m512i Component64(__m512i d, __m512i yL, __m512i yH, __m512i k) {
  return _mm512_packus_epi16(Luma64(_mm512_add_epi16(yL, _mm512_unpacklo_epi16(d, d)), k),
                             Luma64(_mm512_add_epi16(yH, _mm512_unpackhi_epi16(d, d)), k));
}

template <vcRgbStore::Out kind>
uint32_t RgbRows64(uint8_t* o0, uint8_t* o1, const uint8_t* l0, const uint8_t* l1, const uint8_t* lu,
                   const uint8_t* lv, uint32_t w) {
  constexpr bool four = kind != vcRgbStore::Out::kBgr24 && kind != vcRgbStore::Out::kRgb24;
  constexpr uint32_t bpp = four ? 4 : 3;
  const __m512i zero = _mm512_setzero_si512(), c128 = _mm512_set1_epi16(128), c16 = _mm512_set1_epi16(16);
  // One index vector serves luma and chroma alike: four luma bytes fill a 32-bit unit, and so do
  // the two chroma samples for those pixels once widened to 16 bits. It must therefore be applied
  // to u and v after widening, not before.
  const __m512i quads = _mm512_setr_epi32(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  __m512i k = _mm512_set1_epi16(5387);
  __asm__("" : "+v"(k));  // a multiply, not shifts and adds
  uint32_t x = 0;
  for (; x + 64 <= w; x += 64) {
    __m512i u = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lu + x / 2)));
    __m512i v = _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(lv + x / 2)));
    __m512i a = _mm512_loadu_si512(l0 + x), b = _mm512_loadu_si512(l1 + x);
    if (four) {
      u = _mm512_permutexvar_epi32(quads, u), v = _mm512_permutexvar_epi32(quads, v);
      a = _mm512_permutexvar_epi32(quads, a), b = _mm512_permutexvar_epi32(quads, b);
    }
    u = _mm512_sub_epi16(u, c128), v = _mm512_sub_epi16(v, c128);
    const __m512i dR = _mm512_sub_epi16(Offset64(v, 11229, 4078), c16);
    const __m512i dG = _mm512_sub_epi16(
        _mm512_sub_epi16(zero, _mm512_add_epi16(Offset64(u, 2756, 4068), Offset64(v, 5720, 4080))), c16);
    const __m512i dB = _mm512_sub_epi16(Offset64(u, 14192, 4064), c16);
    const __m512i aL = _mm512_unpacklo_epi8(a, zero), aH = _mm512_unpackhi_epi8(a, zero);
    const __m512i bL = _mm512_unpacklo_epi8(b, zero), bH = _mm512_unpackhi_epi8(b, zero);
    const __m512i rgb0[3] = {Component64(dR, aL, aH, k), Component64(dG, aL, aH, k), Component64(dB, aL, aH, k)};
    vcRgbStore::Store64<kind>(o0 + size_t(x) * bpp, rgb0);
    const __m512i rgb1[3] = {Component64(dR, bL, bH, k), Component64(dG, bL, bH, k), Component64(dB, bL, bH, k)};
    vcRgbStore::Store64<kind>(o1 + size_t(x) * bpp, rgb1);
  }
  return x;
}
VC_TARGET_END

// Widest vectors: 0 for 128 bits, 1 for 256 and 2 for 512.
template <vcRgbStore::Out kind, int kWide = 0>
void ConvertRgbVector(uint8_t* out, int32_t op, const NORVAN_VC_SPicture& in, uint32_t w16, uint32_t h2) {
  // Works on row pairs because two luma rows share one chroma row. w16 must be a multiple of 16
  // and h2 even, which ConvertRgb ensures; either may be 0, and then nothing is written.
  constexpr uint32_t bpp = (kind == vcRgbStore::Out::kBgr24 || kind == vcRgbStore::Out::kRgb24) ? 3 : 4;
  const __m128i zero = _mm_setzero_si128(), c128 = _mm_set1_epi16(128), c16 = _mm_set1_epi16(16);
  for (uint32_t y = 0; y < h2; y += 2) {
    const uint8_t* l0 = in.Plane[0] + ptrdiff_t(y) * in.Pitch[0];
    const uint8_t* l1 = l0 + in.Pitch[0];
    const uint8_t* lu = in.Plane[1] + ptrdiff_t(y / 2) * in.Pitch[1];
    const uint8_t* lv = in.Plane[2] + ptrdiff_t(y / 2) * in.Pitch[2];
    uint8_t* o0 = out + ptrdiff_t(y) * op;
    uint8_t* o1 = o0 + op;
    uint32_t x = 0;
    // The widths cascade, each taking what the wider one left. With w16 = 112 the 512-bit code
    // does 64 pixels, the 256-bit code 32 and the loop below the last 16. The counts are multiples
    // of 16, so x / 2 stays on a chroma sample.
    if constexpr (kWide >= 2) x = RgbRows64<kind>(o0, o1, l0, l1, lu, lv, w16);
    if constexpr (kWide >= 1)
      x += RgbRows32<kind>(o0 + size_t(x) * bpp, o1 + size_t(x) * bpp, l0 + x, l1 + x, lu + x / 2, lv + x / 2,
                           w16 - x);
    for (; x < w16; x += 16) {
      __m128i u =
          _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lu + x / 2)), zero), c128);
      __m128i v =
          _mm_sub_epi16(_mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(lv + x / 2)), zero), c128);
      __m128i dR = _mm_sub_epi16(Offset(v, 11229, 4078), c16);
      __m128i dG = _mm_sub_epi16(
          _mm_sub_epi16(_mm_setzero_si128(), _mm_add_epi16(Offset(u, 2756, 4068), Offset(v, 5720, 4080))), c16);
      __m128i dB = _mm_sub_epi16(Offset(u, 14192, 4064), c16);
      __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l0 + x));
      __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(l1 + x));
      __m128i aL = _mm_unpacklo_epi8(a, zero), aH = _mm_unpackhi_epi8(a, zero);
      __m128i bL = _mm_unpacklo_epi8(b, zero), bH = _mm_unpackhi_epi8(b, zero);
      const __m128i rgb0[3] = {Component(dR, aL, aH), Component(dG, aL, aH), Component(dB, aL, aH)};
      const __m128i rgb1[3] = {Component(dR, bL, bH), Component(dG, bL, bH), Component(dB, bL, bH)};
      vcRgbStore::Store<kind, false>(o0 + size_t(x) * bpp, rgb0);
      vcRgbStore::Store<kind, false>(o1 + size_t(x) * bpp, rgb1);
    }
  }
}

// Upper limit on vector width shared by the whole process, in the same steps as kWide. It is a
// lone number that guards no other data, so relaxed reads are enough.
std::atomic<int> gWidest{2};

template <vcRgbStore::Out kind>
void ConvertRgbBest(uint8_t* out, int32_t op, const NORVAN_VC_SPicture& in, uint32_t w16, uint32_t h2) {
  // Read once per picture, so a change of the limit during a conversion affects just later
  // pictures. The limit can only narrow the choice: the processor checks still apply.
  const int widest = gWidest.load(std::memory_order_relaxed);
  if (widest >= 2 && ColorFormats_HasAvx512Bw()) ConvertRgbVector<kind, 2>(out, op, in, w16, h2);
  else if (widest >= 1 && ColorFormats_HasAvx2()) ConvertRgbVector<kind, 1>(out, op, in, w16, h2);
  else ConvertRgbVector<kind>(out, op, in, w16, h2);
}

void ConvertRgb(vcOutputConverter* c, const NORVAN_VC_SPicture& in) {
  const YuvTables& t = Tables();
  // Only whole groups of 8 columns and whole row pairs are converted. Columns past w8 and an odd
  // last row keep what the buffer held.
  uint32_t w8 = c->width & ~7u, h2 = c->height & ~1u;
  uint8_t* out = c->layout.Plane[0];
  int32_t op = c->layout.Pitch[0];
  // The vector path takes the whole groups of 16; the loop below the rest.
  uint32_t x0 = 0;
  if (c->format >= 5 && c->format <= 8) {
    // With width 860, w8 is 856 and x0 is 848, which leaves eight columns to the scalar loop. The
    // two-byte formats have no vector path and keep x0 at 0.
    x0 = w8 & ~15u;
    // The kind names do not follow the byte order in one pattern; the scalar cases below show it.
    // Formats 5 and 8 store blue first, 6 and 7 red first, and both paths must agree or the
    // picture would change colour at column x0.
    switch (c->format) {
      case 5: ConvertRgbBest<vcRgbStore::Out::kBgr24>(out, op, in, x0, h2); break;
      case 6: ConvertRgbBest<vcRgbStore::Out::kRgb24>(out, op, in, x0, h2); break;
      case 7: ConvertRgbBest<vcRgbStore::Out::kRgb32>(out, op, in, x0, h2); break;
      default: ConvertRgbBest<vcRgbStore::Out::kBgr32>(out, op, in, x0, h2); break;
    }
  }
  for (uint32_t y = 0; y < h2; ++y) {
    const uint8_t* ly = in.Plane[0] + ptrdiff_t(y) * in.Pitch[0];
    const uint8_t* lu = in.Plane[1] + ptrdiff_t(y / 2) * in.Pitch[1];
    const uint8_t* lv = in.Plane[2] + ptrdiff_t(y / 2) * in.Pitch[2];
    uint8_t* o = out + ptrdiff_t(y) * op + ptrdiff_t(x0) * (RowBytes(c->format, 1));
    for (uint32_t x = x0; x < w8; ++x) {
      int yy = ly[x], u = lu[x / 2], v = lv[x / 2];
      // Both green offsets are subtracted before the single lookup, so clamping happens once, on
      // the final value.
      uint8_t r = Y(t, yy + t.dR[v]), g = Y(t, yy - t.dGU[u] - t.dGV[v]), b = Y(t, yy + t.dB[u]);
      switch (c->format) {
        case 5: o[0] = b, o[1] = g, o[2] = r, o += 3; break;
        case 6: o[0] = r, o[1] = g, o[2] = b, o += 3; break;
        case 7: o[0] = r, o[1] = g, o[2] = b, o[3] = 0, o += 4; break;
        case 8: o[0] = b, o[1] = g, o[2] = r, o[3] = 0, o += 4; break;
        case 9: {
          // Five, six and five bits, written low byte first whatever the byte order of the host.
          // Red 255, green 128 and blue 0 give 0xFC00, stored as 00 FC.
          uint16_t p = uint16_t(((r >> 3) << 11) | ((g >> 2) << 5) | (b >> 3));
          o[0] = uint8_t(p), o[1] = uint8_t(p >> 8), o += 2;
          break;
        }
        default: {
          // Five bits each with the top bit clear: red 255, green 128 and blue 0 give 0x7E00.
          uint16_t p = uint16_t(((r >> 3) << 10) | ((g >> 3) << 5) | (b >> 3));
          o[0] = uint8_t(p), o[1] = uint8_t(p >> 8), o += 2;
          break;
        }
      }
    }
  }
}

void CopyPlane(const uint8_t* s, int32_t sp, uint8_t* d, int32_t dp, uint32_t w, uint32_t h) {
  // With equal pitches one copy does the whole plane, row padding included, so both planes must
  // span sp * h bytes. Otherwise w bytes are copied per row, and a negative source pitch walks
  // backwards through memory.
  if (sp == dp) {
    memcpy(d, s, size_t(sp) * h);
    return;
  }
  for (uint32_t y = 0; y < h; ++y) memcpy(d + ptrdiff_t(y) * dp, s + ptrdiff_t(y) * sp, w);
}

}  // namespace

// Converts one pixel with the same tables as ConvertRgb, so its result matches the scalar path
// there. u and v index the tables directly and must be 0..255; y should be in that range too, to
// keep the lookup inside ytab.
void vcYuvToRgb(int y, int u, int v, uint8_t* r, uint8_t* g, uint8_t* b) {
  const YuvTables& t = Tables();
  *r = Y(t, y + t.dR[v]);
  *g = Y(t, y - t.dGU[u] - t.dGV[v]);
  *b = Y(t, y + t.dB[u]);
}

// Rounds down to a supported width: 300 allows 256-bit vectors, and anything below 256 leaves the
// 128-bit path. It governs the conversion to RGB only; SourceVector does not consult it.
void vcOutputConverterLimitVectors(int bits) { gWidest.store(bits >= 512 ? 2 : bits >= 256 ? 1 : 0); }

void vcOutputConverterFree(vcOutputConverter* c) {
  // The second argument matches the one given to vcAllocZeroed in Init. Clearing the struct
  // afterwards drops the stale pointer, so a repeated Free does not hand over the same buffer
  // twice.
  vcFree(c->buffer, 0);
  memset(c, 0, sizeof(*c));
}

uint32_t vcOutputConverterInit(vcOutputConverter* c, const NORVAN_VC_SImageFormat* f) {
  vcOutputConverterFree(c);
  uint32_t fmt = f->Format, w = f->Width, h = f->Height;
  // Formats 3 and 4 are refused here, so RowBytes and Convert need no case for them.
  if (!(fmt == 1 || fmt == 2 || (fmt >= 5 && fmt <= 14))) return NORVAN_VC_ERR_FORMAT;
  // The size limit also protects the 32-bit allocation size below: the largest request, four bytes
  // per pixel at 16384 x 16384, is 1073741824 and still fits.
  if (w == 0 || h == 0 || w > 16384 || h > 16384) return NORVAN_VC_ERR_FORMAT;
  NORVAN_VC_SPicture& L = c->layout;
  memset(&L, 0, sizeof(L));
  L.Pitch[0] = int32_t(RowBytes(fmt, w));
  // Format 1 keeps half-width chroma and format 2 full-width chroma, in both cases with as many
  // chroma rows as luma rows. That is why the size multiplies the sum of the three pitches by h.
  // For the other formats the chroma pitches stay 0 and the chroma planes null.
  if (fmt == 1) {
    if (w & 1) return NORVAN_VC_ERR_FORMAT;  // chroma pitch w/2 cannot hold ceil(w/2)
    L.Pitch[1] = L.Pitch[2] = int32_t(w / 2);
  } else if (fmt == 2) {
    L.Pitch[1] = L.Pitch[2] = int32_t(w);
  }
  uint64_t size = uint64_t(h) * (uint32_t(L.Pitch[0]) + uint32_t(L.Pitch[1]) + uint32_t(L.Pitch[2]));
  c->buffer = static_cast<uint8_t*>(vcAllocZeroed(uint32_t(size), 0));
  if (!c->buffer) return NORVAN_VC_ERR_MEMORY;
  L.Plane[0] = c->buffer;
  if (fmt == 1 || fmt == 2) {
    L.Plane[1] = c->buffer + size_t(L.Pitch[0]) * h;
    L.Plane[2] = L.Plane[1] + size_t(L.Pitch[1]) * h;
  }
  // Set only after the allocation succeeded, so a failed Init leaves format, width and height at
  // 0. Convert must run only after NORVAN_VC_OK.
  c->format = fmt;
  c->width = w;
  c->height = h;
  return NORVAN_VC_OK;
}

void vcOutputConverterConvert(vcOutputConverter* c, NORVAN_VC_SPicture* pic) {
  // A copy, because pic is both input and output and is overwritten at the end.
  const NORVAN_VC_SPicture in = *pic;
  const uint32_t w = c->width, h = c->height, h2 = h & ~1u;
  NORVAN_VC_SPicture& L = c->layout;
  switch (c->format) {
    case 5: case 6: case 7: case 8: case 9: case 10:
      ConvertRgb(c, in);
      break;
    case 1:
      CopyPlane(in.Plane[0], in.Pitch[0], L.Plane[0], L.Pitch[0], w, h);
      // Each source chroma row is written twice, for luma rows y and y + 1. The luma copy covers
      // all h rows, while chroma stops at h2.
      for (int p = 1; p <= 2; ++p)
        for (uint32_t y = 0; y < h2; ++y)
          memcpy(L.Plane[p] + ptrdiff_t(y) * L.Pitch[p], in.Plane[p] + ptrdiff_t(y / 2) * in.Pitch[p], w / 2);
      break;
    case 2:
      CopyPlane(in.Plane[0], in.Pitch[0], L.Plane[0], L.Pitch[0], w, h);
      for (int p = 1; p <= 2; ++p)
        for (uint32_t y = 0; y < h2; ++y) {
          const uint8_t* s = in.Plane[p] + ptrdiff_t(y / 2) * in.Pitch[p];
          uint8_t* d = L.Plane[p] + ptrdiff_t(y) * L.Pitch[p];
          // Doubles chroma across as well as down: samples a, b become a, a, b, b. With an odd
          // width the last chroma column is not written.
          for (uint32_t x = 0; x + 1 < w + 1 && x < (w & ~1u); ++x) d[x] = s[x / 2];
        }
      break;
    case 11:
      // Luma only. When the pitches match nothing is copied: the caller keeps its own luma plane
      // and just loses the chroma pointers, so the result then lives as long as the input picture
      // and not as long as this buffer. Otherwise the luma goes through the buffer like the other
      // formats.
      if (in.Pitch[0] == L.Pitch[0]) {
        pic->Plane[1] = pic->Plane[2] = nullptr;
        pic->Pitch[1] = pic->Pitch[2] = 0;
        return;
      }
      CopyPlane(in.Plane[0], in.Pitch[0], L.Plane[0], L.Pitch[0], w, h);
      break;
    case 12: case 13:
      for (uint32_t y = 0; y < h2; ++y) {
        const uint8_t* ly = in.Plane[0] + ptrdiff_t(y) * in.Pitch[0];
        const uint8_t* lu = in.Plane[1] + ptrdiff_t(y / 2) * in.Pitch[1];
        const uint8_t* lv = in.Plane[2] + ptrdiff_t(y / 2) * in.Pitch[2];
        uint8_t* o = L.Plane[0] + ptrdiff_t(y) * L.Pitch[0];
        // Two pixels share one U and one V in four bytes. Format 12 puts luma first and format 13
        // chroma first. The test on x / 2 admits whole pairs only: width 5 writes x = 0 and 2 and
        // leaves out column 4.
        for (uint32_t x = 0; x + 1 < w + 1 && x / 2 < w / 2; x += 2) {
          if (c->format == 12) o[0] = ly[x], o[1] = lu[x / 2], o[2] = ly[x + 1], o[3] = lv[x / 2];
          else o[0] = lu[x / 2], o[1] = ly[x], o[2] = lv[x / 2], o[3] = ly[x + 1];
          o += 4;
        }
      }
      break;
    case 14:
      // Each 2 x 2 block becomes six bytes: U, two upper luma, V, two lower luma. A row pair thus
      // fills one output row, which is why o advances by y / 2.
      for (uint32_t y = 0; y < h2; y += 2) {
        const uint8_t* y0 = in.Plane[0] + ptrdiff_t(y) * in.Pitch[0];
        const uint8_t* y1 = y0 + in.Pitch[0];
        const uint8_t* lu = in.Plane[1] + ptrdiff_t(y / 2) * in.Pitch[1];
        const uint8_t* lv = in.Plane[2] + ptrdiff_t(y / 2) * in.Pitch[2];
        uint8_t* o = L.Plane[0] + ptrdiff_t(y / 2) * L.Pitch[0];
        for (uint32_t x = 0; x / 2 < w / 2; x += 2) {
          o[0] = lu[x / 2], o[1] = y0[x], o[2] = y0[x + 1], o[3] = lv[x / 2], o[4] = y1[x], o[5] = y1[x + 1];
          o += 6;
        }
      }
      break;
  }
  *pic = L;
}

void vcSourceConverterFree(vcSourceConverter* c) {
  vcFree(c->buffer, 2);
  memset(c, 0, sizeof(*c));
}

int vcSourceConverterInit(vcSourceConverter* c, uint32_t format, uint32_t w, uint32_t h) {
  vcSourceConverterFree(c);
  // Accepts just the packed RGB formats and returns 1 or 0, unlike the output converter, which
  // returns error codes.
  if (format < 5 || format > 10 || w == 0 || h == 0 || w > 16384 || h > 16384) return 0;
  // Pitches are rounded up to multiples of 32. Width 1366 gives a luma pitch of 1376 and, from
  // 683, a chroma pitch of 704. Readers of the result must step by pitch, not by width.
  int32_t py = int32_t((w + 31) & ~31u), pc = int32_t((w / 2 + 31) & ~31u);
  uint64_t size = uint64_t(py) * h + 2ull * pc * (h / 2);
  c->buffer = static_cast<uint8_t*>(vcAllocZeroed(uint32_t(size), 2));
  if (!c->buffer) return 0;
  memset(&c->layout, 0, sizeof(c->layout));
  c->layout.Plane[0] = c->buffer;
  c->layout.Plane[1] = c->buffer + size_t(py) * h;
  c->layout.Plane[2] = c->layout.Plane[1] + size_t(pc) * (h / 2);
  c->layout.Pitch[0] = py;
  c->layout.Pitch[1] = c->layout.Pitch[2] = pc;
  c->format = format;
  c->width = w;
  c->height = h;
  return 1;
}

namespace {
// Reads pixel x in the byte orders that ConvertRgb writes. The two-byte formats keep their bits at
// the top of each channel and leave the low ones zero, so full white in format 9 reads as 248,
// 252, 248 and not 255.
inline void Rgb(uint32_t fmt, const uint8_t* row, uint32_t x, int* r, int* g, int* b) {
  switch (fmt) {
    case 5: { const uint8_t* p = row + 3 * x; *b = p[0], *g = p[1], *r = p[2]; return; }
    case 6: { const uint8_t* p = row + 3 * x; *r = p[0], *g = p[1], *b = p[2]; return; }
    case 7: { const uint8_t* p = row + 4 * x; *r = p[0], *g = p[1], *b = p[2]; return; }
    case 8: { const uint8_t* p = row + 4 * x; *b = p[0], *g = p[1], *r = p[2]; return; }
    case 9: {
      uint16_t p = uint16_t(row[2 * x] | (row[2 * x + 1] << 8));
      *r = (p >> 8) & 0xF8, *g = (p >> 3) & 0xFC, *b = (p << 3) & 0xF8;
      return;
    }
    default: {
      uint16_t p = uint16_t(row[2 * x] | (row[2 * x + 1] << 8));
      *r = (p >> 7) & 0xF8, *g = (p >> 2) & 0xF8, *b = (p << 3) & 0xF8;
      return;
    }
  }
}
}  // namespace

namespace {

// Channel bytes of four 4-byte pixels at byte offset `at` (0, 8 or 16 bits).
__attribute__((target("ssse3"))) inline __m128i Channel(__m128i p, int at) {
  // The shift count goes through a register because it is a function argument, and the immediate
  // form wants a compile-time constant.
  return _mm_and_si128(_mm_srl_epi32(p, _mm_cvtsi32_si128(at)), _mm_set1_epi32(0xFF));
}

// Eight pixels from `src` as 16-bit R, G, B; three-byte pixels are widened first.
template <uint32_t kFormat>
__attribute__((target("ssse3"))) inline void LoadEight(const uint8_t* src, __m128i* r, __m128i* g, __m128i* b) {
  __m128i p0, p1;
  if (kFormat == 5 || kFormat == 6) {
    // An index of -1 writes a zero byte, which pads each three-byte pixel to four so that both
    // pixel sizes share the channel extraction below.
    const __m128i widen = _mm_setr_epi8(0, 1, 2, -1, 3, 4, 5, -1, 6, 7, 8, -1, 9, 10, 11, -1);
    p0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src)), widen);
    // Bytes 12..23: loaded from 8 so that the load ends at byte 24.
    p1 = _mm_shuffle_epi8(_mm_srli_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 8)), 4), widen);
  } else {
    p0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src));
    p1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + 16));
  }
  const bool bgr = kFormat == 5 || kFormat == 8;
  *r = _mm_packs_epi32(Channel(p0, bgr ? 16 : 0), Channel(p1, bgr ? 16 : 0));
  *g = _mm_packs_epi32(Channel(p0, 8), Channel(p1, 8));
  *b = _mm_packs_epi32(Channel(p0, bgr ? 0 : 16), Channel(p1, bgr ? 0 : 16));
}

// (19595 R + 38469 G + 7471 B) >> 16 for eight pixels: 38469 G is
// G << 16 less 27067 G, so every product fits the pairwise multiply.
__attribute__((target("ssse3"))) inline __m128i LumaEight(__m128i r, __m128i g, __m128i b) {
  // 38469 does not fit a signed 16-bit word, but 38469 - 65536 = -27067 does. Unpacking zero below
  // g supplies the missing G << 16 without a multiply. The three weights add up to 65535 and the
  // shift truncates, so white gives 254.
  const __m128i kRG = _mm_set1_epi32(int32_t((uint32_t(uint16_t(-27067)) << 16) | 19595)), kB = _mm_set1_epi32(7471);
  const __m128i zero = _mm_setzero_si128();
  auto half = [&](__m128i rg, __m128i b0, __m128i g16) {
    return _mm_srli_epi32(_mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(rg, kRG), _mm_madd_epi16(b0, kB)), g16), 16);
  };
  __m128i lo = half(_mm_unpacklo_epi16(r, g), _mm_unpacklo_epi16(b, zero), _mm_unpacklo_epi16(zero, g));
  __m128i hi = half(_mm_unpackhi_epi16(r, g), _mm_unpackhi_epi16(b, zero), _mm_unpackhi_epi16(zero, g));
  return _mm_packs_epi32(lo, hi);
}

// Sixteen pixels of a row pair: both luma rows and eight U and V samples.
template <uint32_t kFormat>
__attribute__((target("ssse3"))) void SourceBlocks(const uint8_t* s0, const uint8_t* s1, uint8_t* d0, uint8_t* d1,
                                                   uint8_t* du, uint8_t* dv, uint32_t groups) {
  constexpr uint32_t bpp = (kFormat == 5 || kFormat == 6) ? 3 : 4;
  // The bias is 128 << 18: it centres chroma on 128 and is added before the shift, so the value
  // shifted is not negative. The scalar loop uses the same constant on its 2 x 2 sums.
  const __m128i ones = _mm_set1_epi16(1), zero = _mm_setzero_si128(), bias = _mm_set1_epi32(4 * 8388608);
  const __m128i kU = _mm_set1_epi32(int32_t((uint32_t(uint16_t(-21731)) << 16) | uint16_t(-11036)));
  const __m128i kV = _mm_set1_epi32(int32_t((uint32_t(uint16_t(-5328)) << 16) | uint16_t(-27439)));
  for (uint32_t k = 0; k < groups; ++k) {
    __m128i sum[3][2];  // R, G, B sums of pixel pairs: chroma 0..3 and 4..7
    __m128i y[2][2];
    for (int half = 0; half < 2; ++half) {
      __m128i r0, g0, b0, r1, g1, b1;
      LoadEight<kFormat>(s0 + (16 * k + 8 * half) * bpp, &r0, &g0, &b0);
      LoadEight<kFormat>(s1 + (16 * k + 8 * half) * bpp, &r1, &g1, &b1);
      y[0][half] = LumaEight(r0, g0, b0);
      y[1][half] = LumaEight(r1, g1, b1);
      // Adding the two rows and then neighbouring columns gives 2 x 2 sums of at most 4 * 255 =
      // 1020, small enough for the 16-bit packs below.
      sum[0][half] = _mm_madd_epi16(_mm_add_epi16(r0, r1), ones);
      sum[1][half] = _mm_madd_epi16(_mm_add_epi16(g0, g1), ones);
      sum[2][half] = _mm_madd_epi16(_mm_add_epi16(b0, b1), ones);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d0 + 16 * k), _mm_packus_epi16(y[0][0], y[0][1]));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(d1 + 16 * k), _mm_packus_epi16(y[1][0], y[1][1]));
    __m128i sr = _mm_packs_epi32(sum[0][0], sum[0][1]), sg = _mm_packs_epi32(sum[1][0], sum[1][1]);
    __m128i sb = _mm_packs_epi32(sum[2][0], sum[2][1]);
    // U: (sum B << 15) - 11036 sum R - 21731 sum G; V: (sum R << 15) - 27439 sum G - 5328 sum B.
    auto chroma = [&](__m128i a, __m128i c, __m128i big, __m128i coef) {
      // The weight 32768 is one too large for a signed word, so that channel is widened and
      // shifted left by 15. The two negative weights add up to -32767, so grey lands on 128 and
      // the result stays within 0..255: a sum of 1020 in big alone gives 66977792 >> 18 = 255.
      __m128i lo = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpacklo_epi16(a, c), coef),
                                               _mm_slli_epi32(_mm_unpacklo_epi16(big, zero), 15)), bias);
      __m128i hi = _mm_add_epi32(_mm_add_epi32(_mm_madd_epi16(_mm_unpackhi_epi16(a, c), coef),
                                               _mm_slli_epi32(_mm_unpackhi_epi16(big, zero), 15)), bias);
      __m128i v = _mm_packs_epi32(_mm_srai_epi32(lo, 18), _mm_srai_epi32(hi, 18));
      return _mm_packus_epi16(v, v);
    };
    _mm_storel_epi64(reinterpret_cast<__m128i*>(du + 8 * k), chroma(sr, sg, sb, kU));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(dv + 8 * k), chroma(sg, sb, sr, kV));
  }
}

// Byte masks that spread eight pixels (two lanes of four) into 16-bit
// (B, G) and (R, G) pairs; three-byte pixels of lane 1 sit 4 bytes in, as
// it is loaded from 8 bytes on so that no load passes the 24 bytes.
template <uint32_t kFormat>
__attribute__((target("avx2"))) inline __m256i PairMask(bool red) {
  constexpr bool three = kFormat == 5 || kFormat == 6;
  constexpr bool bgrOrder = kFormat == 5 || kFormat == 8;
  // Picks the byte of the outer channel, blue or red, within a pixel. For format 5 the red entry
  // of the first pixel in lane 1 is 4 + 2 = 6, which is byte 14 of the 24: the red byte of pixel
  // 4.
  const int first = red ? (bgrOrder ? 2 : 0) : (bgrOrder ? 0 : 2);
  alignas(32) int8_t m[32];
  for (int lane = 0; lane < 2; ++lane)
    for (int i = 0; i < 4; ++i) {
      const int base = three ? (lane ? 4 : 0) + 3 * i : 4 * i;
      int8_t* o = m + 16 * lane + 4 * i;
      o[0] = int8_t(base + first), o[1] = -1, o[2] = int8_t(base + 1), o[3] = -1;
    }
  return _mm256_load_si256(reinterpret_cast<const __m256i*>(m));
}

template <uint32_t kFormat>
__attribute__((target("avx2"), always_inline)) inline __m256i LoadPixels(const uint8_t* p) {
  // Two overlapping 16-byte loads cover exactly the 24 bytes of eight pixels. PairMask relies on
  // the second one starting at byte 8.
  if (kFormat == 5 || kFormat == 6)
    return _mm256_inserti128_si256(_mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p))),
                                   _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 8)), 1);
  return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

// Thirty-two pixels of a row pair per group: the luma rule with 38469 G
// split as 19234 G + 19235 G over the (B, G) and (R, G) pairs; the chroma
// rules on 2 x 2 sums.
template <uint32_t kFormat>
__attribute__((target("avx2"))) void SourceBlocksAvx2(const uint8_t* s0, const uint8_t* s1, uint8_t* d0, uint8_t* d1,
                                                      uint8_t* du, uint8_t* dv, uint32_t groups) {
  constexpr uint32_t bpp = (kFormat == 5 || kFormat == 6) ? 3 : 4;
  const __m256i mBG = PairMask<kFormat>(false), mRG = PairMask<kFormat>(true);
  auto pair = [](int lo, int hi) __attribute__((target("avx2"))) {
    return _mm256_set1_epi32(int32_t((uint32_t(uint16_t(hi)) << 16) | uint16_t(lo)));
  };
  // Splitting the green weight keeps both parts within a signed word and lets green sit in both
  // pairs, so no separate green vector is needed.
  const __m256i kYbg = pair(7471, 19234), kYrg = pair(19595, 19235);
  // The negated sums, so that the weight 32768 fits a word as -32768.
  const __m256i kUbg = pair(-32768, 21731), kUrg = pair(11036, 0);
  const __m256i kVrg = pair(-32768, 27439), kVbg = pair(5328, 0);
  const __m256i bias = _mm256_set1_epi32(4 * 8388608);
  // The packs work within lanes and leave groups of four pixels in the order 0, 2, 4, 6, 1, 3, 5,
  // 7; this permute puts them back in sequence.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
  const __m256i units = _mm256_setr_epi8(0, 1, 8, 9, 2, 3, 10, 11, 4, 5, 12, 13, 6, 7, 14, 15, 0, 1, 8, 9, 2, 3, 10,
                                         11, 4, 5, 12, 13, 6, 7, 14, 15);
  auto chroma = [&](__m256i main, __m256i other, __m256i kMain, __m256i kOther) __attribute__((target("avx2"))) {
    __m256i v = _mm256_add_epi32(_mm256_madd_epi16(main, kMain), _mm256_madd_epi16(other, kOther));
    // Subtracting the negated sum from the bias restores the sign, so the result equals that of
    // SourceBlocks.
    return _mm256_srai_epi32(_mm256_sub_epi32(bias, v), 18);
  };
  for (uint32_t k = 0; k < groups; ++k) {
    // Two halves of sixteen pixels; each keeps its luma as 16-bit words and
    // its chroma as 32-bit words, so that few registers stay live.
    __m256i y0[2], y1[2], u[2], v[2];
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
      __m256i ya[2], yb[2], sBG[2], sRG[2];
#pragma GCC unroll 2
      for (int j = 0; j < 2; ++j) {
        const size_t at = (32 * k + 16 * half + 8 * j) * bpp;
        __m256i a = LoadPixels<kFormat>(s0 + at), b = LoadPixels<kFormat>(s1 + at);
        __m256i bg0 = _mm256_shuffle_epi8(a, mBG), rg0 = _mm256_shuffle_epi8(a, mRG);
        __m256i bg1 = _mm256_shuffle_epi8(b, mBG), rg1 = _mm256_shuffle_epi8(b, mRG);
        ya[j] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(bg0, kYbg), _mm256_madd_epi16(rg0, kYrg)), 16);
        yb[j] = _mm256_srli_epi32(_mm256_add_epi32(_mm256_madd_epi16(bg1, kYbg), _mm256_madd_epi16(rg1, kYrg)), 16);
        // The rows are added while still in 16-bit pairs, so the chroma sums reuse the shuffles
        // already done for luma.
        sBG[j] = _mm256_add_epi16(bg0, bg1);
        sRG[j] = _mm256_add_epi16(rg0, rg1);
      }
      y0[half] = _mm256_packs_epi32(ya[0], ya[1]);
      y1[half] = _mm256_packs_epi32(yb[0], yb[1]);
      // Pixel pairs: the 16-bit halves add without carry (sums stay below 1024).
      __m256i bg = _mm256_hadd_epi32(sBG[0], sBG[1]), rg = _mm256_hadd_epi32(sRG[0], sRG[1]);
      u[half] = chroma(bg, rg, kUbg, kUrg);
      v[half] = chroma(rg, bg, kVrg, kVbg);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d0 + 32 * k),
                        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(y0[0], y0[1]), order));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(d1 + 32 * k),
                        _mm256_permutevar8x32_epi32(_mm256_packus_epi16(y1[0], y1[1]), order));
    __m256i uu = _mm256_packs_epi32(u[0], u[1]), vv = _mm256_packs_epi32(v[0], v[1]);
    // After the packs U and V alternate in 8-byte pieces. The 0xD8 permute gathers U in the low
    // half and V in the high half, and the byte shuffle then interleaves pairs 0, 1, 4, 5 with 2,
    // 3, 6, 7 into sequence.
    __m256i uv = _mm256_shuffle_epi8(_mm256_permute4x64_epi64(_mm256_packus_epi16(uu, vv), 0xD8), units);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(du + 16 * k), _mm256_castsi256_si128(uv));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dv + 16 * k), _mm256_extracti128_si256(uv, 1));
  }
}

// Whole groups of 16 pixels of a row pair when the processor has SSSE3;
// returns how many pixels they covered.
uint32_t SourceVector(uint32_t fmt, const uint8_t* s0, const uint8_t* s1, uint8_t* d0, uint8_t* d1, uint8_t* du,
                      uint8_t* dv, uint32_t width) {
  // Detected once and kept for the life of the process.
  static const bool ssse3 = (GetCPUSupportFlags() & CPU_FLAG_SSSE3) != 0;
  uint32_t done = 0;
  if (ssse3 && ColorFormats_HasAvx2() && (width & ~1u) >= 32) {
    // With width 854, 26 groups cover 832 pixels, the 16-pixel code below takes one more group,
    // and the scalar loop in vcSourceConverterConvert gets columns 848 to 853.
    const uint32_t g32 = (width & ~1u) / 32;
    switch (fmt) {
      case 5: SourceBlocksAvx2<5>(s0, s1, d0, d1, du, dv, g32); break;
      case 6: SourceBlocksAvx2<6>(s0, s1, d0, d1, du, dv, g32); break;
      case 7: SourceBlocksAvx2<7>(s0, s1, d0, d1, du, dv, g32); break;
      case 8: SourceBlocksAvx2<8>(s0, s1, d0, d1, du, dv, g32); break;
      default: return 0;
    }
    done = 32 * g32;
    const uint32_t bpp = (fmt == 5 || fmt == 6) ? 3 : 4;
    // The pointers move past the finished pixels so that the narrower code can start from group 0;
    // chroma moves half as far. The return value still counts from the start of the row.
    s0 += done * bpp, s1 += done * bpp, d0 += done, d1 += done, du += done / 2, dv += done / 2;
    width -= done;
  }
  const uint32_t groups = (width & ~1u) / 16;
  if (!ssse3 || !groups) return done;
  switch (fmt) {
    case 5: SourceBlocks<5>(s0, s1, d0, d1, du, dv, groups); break;
    case 6: SourceBlocks<6>(s0, s1, d0, d1, du, dv, groups); break;
    case 7: SourceBlocks<7>(s0, s1, d0, d1, du, dv, groups); break;
    case 8: SourceBlocks<8>(s0, s1, d0, d1, du, dv, groups); break;
    default: return done;
  }
  return done + groups * 16;
}

}  // namespace

void vcSourceConverterConvert(vcSourceConverter* c, NORVAN_VC_SPicture* pic) {
  const NORVAN_VC_SPicture in = *pic;
  NORVAN_VC_SPicture& L = c->layout;
  // Runs over whole row pairs; an odd last row is not converted, and neither is an odd last column
  // in the loop below.
  for (uint32_t y = 0; y + 1 < c->height + 1 && y / 2 < c->height / 2; y += 2) {
    // The signed pitch allows sources stored bottom row first, with Plane[0] at the top row and a
    // negative pitch.
    const uint8_t* s0 = in.Plane[0] + ptrdiff_t(y) * in.Pitch[0];
    const uint8_t* s1 = s0 + in.Pitch[0];
    uint8_t* d0 = L.Plane[0] + ptrdiff_t(y) * L.Pitch[0];
    uint8_t* d1 = d0 + L.Pitch[0];
    uint8_t* du = L.Plane[1] + ptrdiff_t(y / 2) * L.Pitch[1];
    uint8_t* dv = L.Plane[2] + ptrdiff_t(y / 2) * L.Pitch[2];
    // Starts where the vector code stopped. That count is a multiple of 16, so x is even and x / 2
    // names the next chroma sample; for the two-byte formats it is 0 and this loop does the whole
    // row.
    for (uint32_t x = SourceVector(c->format, s0, s1, d0, d1, du, dv, c->width); x / 2 < c->width / 2; x += 2) {
      int64_t su = 0, sv = 0;
      const uint8_t* rows[2] = {s0, s1};
      uint8_t* outs[2] = {d0, d1};
      for (int j = 0; j < 2; ++j)
        for (int i = 0; i < 2; ++i) {
          int r, g, b;
          Rgb(c->format, rows[j], x + i, &r, &g, &b);
          // The same weights as the vector paths, which must stay equal to them or a seam would
          // show at the changeover column.
          outs[j][x + i] = uint8_t((19595 * r + 38469 * g + 7471 * b) >> 16);
          su += 32768 * b - 11036 * r - 21731 * g;
          sv += 32768 * r - 27439 * g - 5328 * b;
        }
      // Sums over four pixels need two extra bits, hence the shift by 18 for 16-bit weights. A
      // pure blue block gives luma 29, U 255 and V 107.
      int u = int((su + 4 * 8388608) >> 18), v = int((sv + 4 * 8388608) >> 18);
      du[x / 2] = uint8_t(u > 255 ? 255 : u);
      dv[x / 2] = uint8_t(v > 255 ? 255 : v);
    }
  }
  *pic = L;
}

void vcScalerFree(vcScaler* s) {
  vcFree(s->buffer, 2);
  memset(s, 0, sizeof(*s));
}

int vcScalerInit(vcScaler* s, uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH, uint32_t srcFormat) {
  vcScalerFree(s);
  // Semi-planar sources are scaled only by the colour registry's converter.
  if (srcFormat == 15 || srcFormat == 16) return 0;
  if (!srcW || !srcH || !dstW || !dstH || dstW > 16384 || dstH > 16384) return 0;
  // Room for one full plane and two quarter planes. The chroma sizes round down, so odd sizes fit
  // as well: 5 x 3 needs 15 + 2 * 2 = 19 bytes and 24 are requested. The limit on the target size
  // keeps the total within 32 bits.
  uint64_t size = uint64_t(dstW) * dstH * 3 / 2 + 2;
  s->buffer = static_cast<uint8_t*>(vcAllocZeroed(uint32_t(size), 2));
  if (!s->buffer) return 0;
  s->srcW = srcW, s->srcH = srcH, s->dstW = dstW, s->dstH = dstH;
  memset(&s->layout, 0, sizeof(s->layout));
  s->layout.Plane[0] = s->buffer;
  s->layout.Plane[1] = s->buffer + size_t(dstW) * dstH;
  s->layout.Plane[2] = s->layout.Plane[1] + size_t(dstW / 2) * (dstH / 2);
  // Rows are packed with no padding, so the pitch equals the width.
  s->layout.Pitch[0] = int32_t(dstW);
  s->layout.Pitch[1] = s->layout.Pitch[2] = int32_t(dstW / 2);
  return 1;
}

void vcScalerRun(vcScaler* s, NORVAN_VC_SPicture* pic) {
  // Each plane is scaled on its own, chroma with both source and target sizes halved and rounded
  // down. The picture must be planar with the size given to vcScalerInit, since neither is checked
  // here.
  ColorFormats_ScaleYUV420Planes(pic->Plane[0], s->layout.Plane[0], int(s->srcW), int(s->srcH), pic->Pitch[0],
                                 int(s->dstW), int(s->dstH), s->layout.Pitch[0]);
  for (int p = 1; p <= 2; ++p)
    ColorFormats_ScaleYUV420Planes(pic->Plane[p], s->layout.Plane[p], int(s->srcW >> 1), int(s->srcH >> 1),
                                   pic->Pitch[p], int(s->dstW >> 1), int(s->dstH >> 1), s->layout.Pitch[p]);
  *pic = s->layout;
}
