#pragma once

// The four sample kernels of the mixing layer. Each entry picks its variant
// (SSE2, SSE, plain) on its first call. Every variant reads and writes the
// count and nothing past it: vector variants finish with a scalar tail that
// gives what a whole group would have given.

#include <stddef.h>
#include <stdint.h>

typedef void (*Samples_Int16ToFloatFn)(const int16_t* src, float* dst, size_t count);
typedef void (*Samples_FloatToInt16Fn)(const float* src, int16_t* dst, size_t count);
typedef void (*Samples_ScaleFn)(const float* src, float* dst, size_t count, float gain);
typedef void (*Samples_RampFn)(const float* src, float* dst, size_t count, float g0, float g1);

struct tSampleKernels {
  Samples_Int16ToFloatFn int16ToFloat;
  Samples_FloatToInt16Fn floatToInt16;
  Samples_ScaleFn scale;
  Samples_RampFn ramp;
};

// Entries are read and replaced with relaxed atomics: racing first calls
// store the same variant.
extern tSampleKernels g_SampleKernels;

inline void Samples_Int16ToFloat(const int16_t* src, float* dst, size_t count) {
  __atomic_load_n(&g_SampleKernels.int16ToFloat, __ATOMIC_RELAXED)(src, dst, count);
}
inline void Samples_FloatToInt16(const float* src, int16_t* dst, size_t count) {
  __atomic_load_n(&g_SampleKernels.floatToInt16, __ATOMIC_RELAXED)(src, dst, count);
}
inline void Samples_Scale(const float* src, float* dst, size_t count, float gain) {
  __atomic_load_n(&g_SampleKernels.scale, __ATOMIC_RELAXED)(src, dst, count, gain);
}
inline void Samples_Ramp(const float* src, float* dst, size_t count, float g0, float g1) {
  __atomic_load_n(&g_SampleKernels.ramp, __ATOMIC_RELAXED)(src, dst, count, g0, g1);
}

// Every variant by name, for tests that compare them.
enum tSampleKernelVariant { kKernelPlain = 0, kKernelSse = 1, kKernelSse2 = 2 };
tSampleKernels SampleKernels_Variant(tSampleKernelVariant variant);

// The multiplier of the 16-bit to float conversion: the float nearest 1/32767.
constexpr float kInt16ToFloatScale = 1.0f / 32767.0f;
