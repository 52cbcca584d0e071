// Polyphase synthesis: the matrixing by the fast 32-point DCT-II into a
// 16-vector history, then the 512-tap window in float, four lanes at a time.
#include <immintrin.h>

#include <cstdint>

#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/common/mpa_dct32.h"
#include "engine/codecs/mpegaudio/decoder/mpa_decoder_state.h"

namespace {

// The slot's vector from its matrixing X (the DCT-II of its 32 subband
// samples) into v: V[i] = X[16 + i] for i < 16 and -X[48 - i] for 33..48;
// the rest by symmetry: V[32 - i] = -V[i], V[16] = 0 and V[48 + i] = V[48 - i].
void MpaDec_Vector(const float* x, float* v) {
    const __m128 negative = _mm_set1_ps(-0.0f);
    for (int i = 0; i < 16; i += 4) {
        const __m128 low = _mm_load_ps(x + i), high = _mm_load_ps(x + 16 + i);
        _mm_storeu_ps(v + i, high);                                                         // x[16..31]
        _mm_storeu_ps(v + 29 - i, _mm_xor_ps(_mm_shuffle_ps(high, high, 0x1B), negative));  // -x[31..16]
        _mm_storeu_ps(v + 45 - i, _mm_xor_ps(_mm_shuffle_ps(low, low, 0x1B), negative));    // -x[15..0]
        _mm_storeu_ps(v + 48 + i, _mm_xor_ps(low, negative));                               // -x[0..15]
    }
    v[16] = 0.0f;
}

// The matrixing of four slots from s on (one in each lane), each slot's 32
// results then side by side in x[slot].
void MpaDec_Dct32(const int32_t (*subbands)[36], int s, float (*x)[32]) {
    __m128 in[32], out[32];
    for (int k = 0; k < 32; ++k)
        in[k] = _mm_cvtepi32_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(subbands[k] + s)));
    MpaDct32_IIFloat4(in, out);
    for (int m = 0; m < 32; m += 4) {
        _MM_TRANSPOSE4_PS(out[m], out[m + 1], out[m + 2], out[m + 3]);
        for (int j = 0; j < 4; ++j) _mm_store_ps(x[j] + m, out[m + j]);
    }
}

// 32 output samples: sum over q of window row q times the first (q even)
// or second half of the vector q slots old, saturated.
void MpaDec_SynthWindow(const float* window, const float (*v)[64], int ring, int16_t out[32]) {
    __m128 sum[8];
#pragma GCC unroll 8
    for (int c = 0; c < 8; ++c) sum[c] = _mm_setzero_ps();
    for (int q = 0; q < 16; ++q) {
        const float* u = v[(ring + q) & 15] + 32 * (q & 1);
        const float* w = window + 32 * q;
#pragma GCC unroll 8
        for (int c = 0; c < 8; ++c) {
            sum[c] = _mm_add_ps(sum[c], _mm_mul_ps(_mm_loadu_ps(w + 4 * c), _mm_loadu_ps(u + 4 * c)));
        }
    }
    const __m128 high = _mm_set1_ps(32767.0f);
#pragma GCC unroll 4
    for (int c = 0; c < 8; c += 2) {
        // Rounded to nearest; the pack saturates below, the minimum above.
        const __m128i a = _mm_cvtps_epi32(_mm_min_ps(sum[c], high));
        const __m128i b = _mm_cvtps_epi32(_mm_min_ps(sum[c + 1], high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 4 * c), _mm_packs_epi32(a, b));
    }
}

// The same with eight lanes and fused multiply-adds, where the processor
// has them.
[[gnu::target("avx2,fma")]] void MpaDec_SynthWindowAvx(const float* window, const float (*v)[64], int ring,
                                                       int16_t out[32]) {
    __m256 sum[4];
    for (int c = 0; c < 4; ++c) sum[c] = _mm256_setzero_ps();
    for (int q = 0; q < 16; ++q) {
        const float* u = v[(ring + q) & 15] + 32 * (q & 1);
        const float* w = window + 32 * q;
#pragma GCC unroll 4
        for (int c = 0; c < 4; ++c)
            sum[c] = _mm256_fmadd_ps(_mm256_loadu_ps(w + 8 * c), _mm256_loadu_ps(u + 8 * c), sum[c]);
    }
    const __m256 high = _mm256_set1_ps(32767.0f);
    for (int c = 0; c < 4; ++c) {
        const __m256i x = _mm256_cvtps_epi32(_mm256_min_ps(sum[c], high));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 8 * c),
                         _mm_packs_epi32(_mm256_castsi256_si128(x), _mm256_extracti128_si256(x, 1)));
    }
}

using WindowFn = void (*)(const float*, const float (*)[64], int, int16_t*);
WindowFn ChooseWindow() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma") ? MpaDec_SynthWindowAvx : MpaDec_SynthWindow;
}

}  // namespace

void MpaDec_Synthesis(MpaDecState* d, int slots, bool stereo) {
    static const WindowFn windowing = ChooseWindow();
    const float* window = d->windows->synthesisSum;
    const int channels = stereo ? 2 : 1;
    int ring = d->ring;
    // Four slots at a time (slots is even; the last two of a run of 18 read
    // spare slots); from 32 on the four still lie inside the 36.
    for (int s = 0; s < slots; s += 4) {
        alignas(16) float x[2][4][32];
        for (int ch = 0; ch < channels; ++ch) MpaDec_Dct32(d->subbands[ch], s, x[ch]);
        for (int j = 0; j < 4 && s + j < slots; ++j) {
            ring = (ring + 15) & 15;  // the newest vector goes one place back
            alignas(16) int16_t out[2][32];
            for (int ch = 0; ch < channels; ++ch) {
                MpaDec_Vector(x[ch][j], d->v[ch][ring]);
                windowing(window, d->v[ch], ring, out[ch]);
            }
            int16_t(*pcm)[2] = d->pcm + 32 * (s + j);
            if (stereo) {
                for (int i = 0; i < 32; i += 8) {
                    const __m128i left = _mm_load_si128(reinterpret_cast<const __m128i*>(out[0] + i));
                    const __m128i right = _mm_load_si128(reinterpret_cast<const __m128i*>(out[1] + i));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm[i]), _mm_unpacklo_epi16(left, right));
                    _mm_storeu_si128(reinterpret_cast<__m128i*>(pcm[i + 4]), _mm_unpackhi_epi16(left, right));
                }
            } else {
                for (int i = 0; i < 32; ++i) pcm[i][0] = out[0][i];
            }
        }
    }
    d->ring = ring;
}
