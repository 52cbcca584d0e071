/*
 * Converts audio between 16-bit and float samples and applies a fixed or ramped gain, in plain,
 * SSE and SSE2 forms. Calls go through the table g_SampleKernels, whose slots start out pointing
 * at selectors. A selector asks Best() for the highest variant the processor supports, overwrites
 * its own slot and then does the caller's work with the chosen function, so later calls skip the
 * selection. The table is the only shared state; the kernels keep nothing between calls.
 */
#include "engine/media/audio/convert/sample_kernels.h"

#include <emmintrin.h>
#include <xmmintrin.h>

#include "engine/base/system/cpu_info.h"

namespace {

// ---- plain ----

void Int16ToFloatPlain(const int16_t* src, float* dst, size_t count) {
  size_t i = 0;
  // Testing i + 8 <= count keeps short inputs out of the loop; count - 8 would wrap round for a
  // count of 3.
  for (; i + 8 <= count; i += 8) {
    dst[i + 0] = src[i + 0] * kInt16ToFloatScale;
    dst[i + 1] = src[i + 1] * kInt16ToFloatScale;
    dst[i + 2] = src[i + 2] * kInt16ToFloatScale;
    dst[i + 3] = src[i + 3] * kInt16ToFloatScale;
    dst[i + 4] = src[i + 4] * kInt16ToFloatScale;
    dst[i + 5] = src[i + 5] * kInt16ToFloatScale;
    dst[i + 6] = src[i + 6] * kInt16ToFloatScale;
    dst[i + 7] = src[i + 7] * kInt16ToFloatScale;
  }
  for (; i < count; ++i) dst[i] = src[i] * kInt16ToFloatScale;
}

// Limits before scaling, so the product fits int16_t when it is cast. The cast drops the fraction
// while the vector forms round: 0.5 scales to 16383.5, stored here as 16383 and there as 16384.
void FloatToInt16Plain(const float* src, int16_t* dst, size_t count) {
  for (size_t i = 0; i < count; ++i) {
    float x = src[i];
    if (x >= 1.0f) {
      dst[i] = 32767;
    } else if (x <= -1.0f) {
      dst[i] = -32767;
    } else if (x == x) {
      dst[i] = static_cast<int16_t>(x * 32767.0f);
    } else {
      // Only NaN fails x == x; it becomes silence here.
      dst[i] = 0;
    }
  }
}

void ScalePlain(const float* src, float* dst, size_t count, float gain) {
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    for (size_t k = 0; k < 8; ++k) dst[i + k] = src[i + k] * gain;
  }
  for (; i < count; ++i) dst[i] = src[i] * gain;
}

// Sample i gets about g0 + i * step, so the ramp stops one step short of g1: from 0 to 1 over 4
// samples the gains are 0, 0.25, 0.5 and 0.75. A following block can start at g1 without repeating
// a gain. A count of 0 must leave before the division.
void RampPlain(const float* src, float* dst, size_t count, float g0, float g1) {
  if (count == 0) return;
  const float step = (g1 - g0) / static_cast<float>(count);
  float g = g0;
  for (size_t i = 0; i < count; ++i) {
    dst[i] = src[i] * g;
    g += step;
  }
}

// ---- SSE ----

// One sample as the vector forms convert it: scaled, limited, rounded to
// nearest (ties to even) in the default rounding mode.
int16_t RoundOne(float x) {
  __m128 v = _mm_mul_ss(_mm_set_ss(x), _mm_set_ss(32767.0f));
  // The operand order decides what NaN gives: min returns its second operand then, so NaN leaves
  // this line as 32767.
  v = _mm_max_ss(_mm_min_ss(v, _mm_set_ss(32767.0f)), _mm_set_ss(-32767.0f));
  return static_cast<int16_t>(_mm_cvtss_si32(v));
}

void Int16ToFloatSse(const int16_t* src, float* dst, size_t count) {
  const __m128 k = _mm_set1_ps(kInt16ToFloatScale);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    // _mm_set_ps takes the highest lane first, so the reversed order puts src[i] in lane 0, where
    // the store writes it first.
    __m128 v = _mm_set_ps(src[i + 3], src[i + 2], src[i + 1], src[i]);
    _mm_storeu_ps(dst + i, _mm_mul_ps(v, k));
  }
  for (; i < count; ++i) dst[i] = src[i] * kInt16ToFloatScale;
}

void FloatToInt16Sse(const float* src, int16_t* dst, size_t count) {
  const __m128 k = _mm_set1_ps(32767.0f);
  const __m128 hi = _mm_set1_ps(32767.0f);
  const __m128 lo = _mm_set1_ps(-32767.0f);
  alignas(16) float tmp[4];
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    __m128 v = _mm_mul_ps(_mm_loadu_ps(src + i), k);
    v = _mm_max_ps(_mm_min_ps(v, hi), lo);  // NaN becomes -32767
    _mm_store_ps(tmp, v);
    // SSE without SSE2 has no packed 32-bit integer conversion for XMM registers, so the lanes are
    // converted one at a time.
    for (int j = 0; j < 4; ++j) dst[i + j] = static_cast<int16_t>(_mm_cvt_ss2si(_mm_set_ss(tmp[j])));
  }
  for (; i < count; ++i) dst[i] = RoundOne(src[i]);
}

// ---- SSE2 (also the SSE variant of scale and ramp) ----

void Int16ToFloatSse2(const int16_t* src, float* dst, size_t count) {
  const __m128 k = _mm_set1_ps(kInt16ToFloatScale);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(src + i));
    // Pairing a sample with itself puts it in the upper half of a 32-bit lane, and the arithmetic
    // shift brings it down with its sign: -2 is 0xFFFE, becomes 0xFFFEFFFE, then 0xFFFFFFFE.
    __m128i lo = _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16);
    __m128i hi = _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16);
    _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_cvtepi32_ps(lo), k));
    _mm_storeu_ps(dst + i + 4, _mm_mul_ps(_mm_cvtepi32_ps(hi), k));
  }
  for (; i < count; ++i) dst[i] = src[i] * kInt16ToFloatScale;
}

void FloatToInt16Sse2(const float* src, int16_t* dst, size_t count) {
  const __m128 k = _mm_set1_ps(32767.0f);
  const __m128 hi = _mm_set1_ps(32767.0f);
  const __m128 lo = _mm_set1_ps(-32767.0f);
  size_t i = 0;
  for (; i + 8 <= count; i += 8) {
    __m128 a = _mm_mul_ps(_mm_loadu_ps(src + i), k);
    __m128 b = _mm_mul_ps(_mm_loadu_ps(src + i + 4), k);
    a = _mm_max_ps(_mm_min_ps(a, hi), lo);
    b = _mm_max_ps(_mm_min_ps(b, hi), lo);
    // The conversion rounds as RoundOne does, so group and tail agree. The pack keeps a in the low
    // four samples and b in the high four.
    __m128i packed = _mm_packs_epi32(_mm_cvtps_epi32(a), _mm_cvtps_epi32(b));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dst + i), packed);
  }
  for (; i < count; ++i) dst[i] = RoundOne(src[i]);
}

void ScaleSse2(const float* src, float* dst, size_t count, float gain) {
  const __m128 g = _mm_set1_ps(gain);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_loadu_ps(src + i), g));
  for (; i < count; ++i) dst[i] = src[i] * gain;
}

void RampSse2(const float* src, float* dst, size_t count, float g0, float g1) {
  if (count == 0) return;
  const float step = (g1 - g0) / static_cast<float>(count);
  // Lanes start at g0, g0 + step, g0 + 2 * step and g0 + 3 * step; inc then moves each lane on by
  // four samples.
  __m128 g = _mm_add_ps(_mm_set1_ps(g0), _mm_mul_ps(_mm_set_ps(3, 2, 1, 0), _mm_set1_ps(step)));
  const __m128 inc = _mm_set1_ps(4 * step);
  size_t i = 0;
  for (; i + 4 <= count; i += 4) {
    _mm_storeu_ps(dst + i, _mm_mul_ps(_mm_loadu_ps(src + i), g));
    g = _mm_add_ps(g, inc);
  }
  // The tail takes the gains its lanes of a whole group would have had.
  alignas(16) float lanes[4];
  // g has already moved past the last whole group: with a count of 6, lanes 0 and 1 hold the gains
  // of samples 4 and 5.
  _mm_store_ps(lanes, g);
  for (size_t j = 0; i < count; ++i, ++j) dst[i] = src[i] * lanes[j];
}

// ---- selectors: first call stores the best variant ----

tSampleKernels Best() {
  if (IsSSE2Supported()) return SampleKernels_Variant(kKernelSse2);
  if (IsSSESupported()) return SampleKernels_Variant(kKernelSse);
  return SampleKernels_Variant(kKernelPlain);
}

void SelectInt16ToFloat(const int16_t* src, float* dst, size_t count) {
  auto fn = Best().int16ToFloat;
  __atomic_store_n(&g_SampleKernels.int16ToFloat, fn, __ATOMIC_RELAXED);
  fn(src, dst, count);
}
void SelectFloatToInt16(const float* src, int16_t* dst, size_t count) {
  auto fn = Best().floatToInt16;
  __atomic_store_n(&g_SampleKernels.floatToInt16, fn, __ATOMIC_RELAXED);
  fn(src, dst, count);
}
void SelectScale(const float* src, float* dst, size_t count, float gain) {
  auto fn = Best().scale;
  __atomic_store_n(&g_SampleKernels.scale, fn, __ATOMIC_RELAXED);
  fn(src, dst, count, gain);
}
void SelectRamp(const float* src, float* dst, size_t count, float g0, float g1) {
  auto fn = Best().ramp;
  __atomic_store_n(&g_SampleKernels.ramp, fn, __ATOMIC_RELAXED);
  fn(src, dst, count, g0, g1);
}

}  // namespace

// Function addresses are constants, so the table is filled before any constructor runs. The order
// must match the fields of tSampleKernels.
tSampleKernels g_SampleKernels = {SelectInt16ToFloat, SelectFloatToInt16, SelectScale, SelectRamp};

// Does not ask the processor, so a caller naming a variant must know that it can run. Unknown
// values get the plain set.
tSampleKernels SampleKernels_Variant(tSampleKernelVariant variant) {
  switch (variant) {
    case kKernelSse2:
      return {Int16ToFloatSse2, FloatToInt16Sse2, ScaleSse2, RampSse2};
    case kKernelSse:
      // Scale and ramp use only SSE float instructions, so both vector sets share them.
      return {Int16ToFloatSse, FloatToInt16Sse, ScaleSse2, RampSse2};
    default:
      return {Int16ToFloatPlain, FloatToInt16Plain, ScalePlain, RampPlain};
  }
}
