// Windowing in float, four lanes at a time, partial sums and the fast
// 32-point DCT-III of the analysis.
#include "engine/codecs/mpegaudio/layer2enc/mp2_analysis.h"

#include <emmintrin.h>

#include <algorithm>

#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/common/mpa_dct32.h"

namespace {

int32_t ToSubband(double v) {
    return _mm_cvtsd_si32(_mm_set_sd(std::min(std::max(v, -2147483648.0), 2147483647.0)));
}

// z[r] for the 64 taps r, r + 64, ..., r + 448 of the block's 512 samples
// x (oldest first) against the reversed window: z[r] = Y[63 - r].
void Window(const float* reversed, const float* x, float z[64]) {
    for (int half = 0; half < 64; half += 32) {
        __m128 sum[8];
#pragma GCC unroll 8
        for (int c = 0; c < 8; ++c) sum[c] = _mm_setzero_ps();
        for (int m = half; m < 512; m += 64) {
#pragma GCC unroll 8
            for (int c = 0; c < 8; ++c)
                sum[c] = _mm_add_ps(sum[c], _mm_mul_ps(_mm_loadu_ps(reversed + m + 4 * c), _mm_load_ps(x + m + 4 * c)));
        }
#pragma GCC unroll 8
        for (int c = 0; c < 8; ++c) _mm_storeu_ps(z + half + 4 * c, sum[c]);
    }
}

}  // namespace

namespace {

// Each of the frame's 36 blocks of 32 samples against the window: the 64
// sums z of its 512 samples; the history keeps the samples the next frame
// needs.
void Mp2Enc_WindowBlocks(const MpaWindows* windows, int16_t* history, const int16_t* pcm, int stride,
                         float sums[36][64]) {
    // x[0..479]: the last 480 samples before the frame, then the frame.
    constexpr int kSamples = 480 + 1152;
    alignas(16) float x[kSamples];
    for (int i = 0; i < 480; ++i) x[i] = history[32 + i];
    for (int i = 0; i < 1152; ++i) x[480 + i] = pcm[static_cast<long>(i) * stride];
    for (int i = 0; i < 512; ++i) history[i] = pcm[static_cast<long>(640 + i) * stride];
    for (int b = 0; b < 36; ++b) Window(windows->analysisReversed, x + 32 * b, sums[b]);
}

// One block's sums into its 32 subband samples.
void Mp2Enc_Matrix32(const float z[64], int32_t subbands[32][36], int b) {
    // Partial sums folded by the symmetry of the matrix: with Y[i] the
    // window sum over the samples i, i + 64, ... steps older than the
    // block's newest, a[0] = Y[16], a[n] = Y[16 + n] + Y[16 - n],
    // a[16] = Y[0] + Y[32], a[n > 16] = Y[16 + n] - Y[80 - n].
    double a[32], s[32];
    a[0] = z[47];
    for (int n = 1; n < 16; ++n) a[n] = double(z[47 - n]) + z[47 + n];
    a[16] = double(z[63]) + z[31];
    for (int n = 17; n < 32; ++n) a[n] = double(z[47 - n]) - z[n - 17];
    MpaDct32_III(a, s);
    for (int k = 0; k < 32; ++k) subbands[k][b] = ToSubband(s[k]);
}

}  // namespace

void Mp2Enc_Analyse(const MpaWindows* windows, int16_t* history, const int16_t* pcm, int stride,
                    int32_t subbands[32][36]) {
    alignas(16) float sums[36][64];
    Mp2Enc_WindowBlocks(windows, history, pcm, stride, sums);
    for (int b = 0; b < 36; ++b) Mp2Enc_Matrix32(sums[b], subbands, b);
}
