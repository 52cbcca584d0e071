#pragma once
#include <xmmintrin.h>

// Hot functions built twice, for the x86-64-v3 level (AVX2, BMI2, FMA) with
// everything they call inlined, and for the rest; chosen at load (GCC). Not
// under a sanitizer: their resolvers run at relocation, before its runtime.
#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#define MPA_FAST_CLONES [[gnu::target_clones("arch=x86-64-v3", "default"), gnu::flatten]]
#else
#define MPA_FAST_CLONES
#endif

// The 32-point cosine transforms of the polyphase filterbanks, in double, by
// Lee's recursive halving (a fast DCT-II and its transpose; see
// mpa_dct32.cpp). Unscaled: in[0] alone gives in[0] in every output.

// out[m] = sum over k of in[k] cos(m (2k + 1) pi / 64), m = 0..31.
void MpaDct32_II(const double in[32], double out[32]);

// The same in float.
void MpaDct32_IIFloat(const float in[32], float out[32]);

// Four transforms at once, one in each lane.
void MpaDct32_IIFloat4(const __m128 in[32], __m128 out[32]);

// out[k] = sum over n of in[n] cos((2k + 1) n pi / 64), k = 0..31.
void MpaDct32_III(const double in[32], double out[32]);
