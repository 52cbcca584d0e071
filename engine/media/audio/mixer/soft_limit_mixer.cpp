/*
 * Sums sources into a caller-owned float buffer and limits the sum while converting it. A mix runs
 * Clear, then the Add calls, then a conversion. ToInt16 takes sums in 16-bit units, ToFloat sums
 * whose full scale is 1.
 */
#include "engine/media/audio/mixer/soft_limit_mixer.h"

#include <math.h>
#include <string.h>

tSoftLimitMixer::tSoftLimitMixer(float limit)
    : m_limitSq(limit * limit), m_floatLimitSq((limit / 32767.0f) * (limit / 32767.0f)) {}

void tSoftLimitMixer::Clear(float* acc, size_t n) { memset(acc, 0, n * sizeof(float)); }

void tSoftLimitMixer::AddInt16(float* acc, const int16_t* src, size_t n) {
  for (size_t i = 0; i < n; ++i) acc[i] += float(src[i]);
}

void tSoftLimitMixer::AddFloat(float* acc, const float* src, size_t n) {
  for (size_t i = 0; i < n; ++i) acc[i] += src[i];
}

void tSoftLimitMixer::ToInt16(int16_t* dst, const float* acc, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    float x = acc[i], x2 = x * x;
    // A sum equal to the limit comes out at about 0.71 of it.
    float y = sqrtf(m_limitSq * x2 / (x2 + m_limitSq));
    // If x2 overflows to infinity, y is NaN; the negated test turns that into full scale as well.
    if (!(y < 32767.0f)) y = 32767.0f;
    int16_t v = int16_t(y);
    dst[i] = x < 0 ? int16_t(-v) : v;
  }
}

void tSoftLimitMixer::ToFloat(float* dst, const float* acc, size_t n) {
  const float c = m_floatLimitSq;
  for (size_t i = 0; i < n; ++i) {
    float x = acc[i], x2 = x * x;
    float y = sqrtf(c * x2 / (x2 + c));
    if (!(y < 1.0f)) y = 1.0f;
    dst[i] = x < 0 ? -y : y;
  }
}

tSoftLimitMixer* CreateSoftLimitMixer(float limit) { return new tSoftLimitMixer(limit); }
