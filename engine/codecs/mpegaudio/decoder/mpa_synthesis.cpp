// Polyphase synthesis: the matrixing by the fast 32-point DCT-II into a
// 16-vector history, then the 512-tap window in float.
#include <cstdint>

#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/common/mpa_dct32.h"
#include "engine/codecs/mpegaudio/decoder/mpa_decoder_state.h"

namespace {

int32_t ToVector(double x) {
    if (x >= 2147483647.0) return INT32_MAX;
    if (x <= -2147483647.0) return -INT32_MAX;
    return static_cast<int32_t>(x < 0 ? x - 0.5 : x + 0.5);
}

}  // namespace

void MpaDec_Synthesis(MpaDecoder* d, int slots, bool stereo) {
    const float* window = d->windows->synthesisSum;
    int ring = d->ring;
    for (int s = 0; s < slots; ++s) {
        ring = (ring + 15) & 15;  // the newest vector goes one place back
        for (int ch = 0; ch < (stereo ? 2 : 1); ++ch) {
            // V[i] = X[16 + i] for i < 16 and -X[48 - i] for 33..48, X the
            // DCT-II of the slot; the rest by symmetry: V[32 - i] = -V[i],
            // V[16] = 0 and V[48 + i] = V[48 - i].
            double in[32], x[32];
            for (int k = 0; k < 32; ++k) in[k] = d->subbands[ch][k][s];
            MpaDct32_II(in, x);
            int32_t* v = d->v[ch][ring];
            for (int i = 0; i < 16; ++i) {
                v[i] = ToVector(x[16 + i]);
                v[33 + i] = ToVector(-x[15 - i]);
            }
            v[16] = 0;
            for (int i = 1; i <= 16; ++i) v[16 + i] = -v[16 - i];
            for (int i = 1; i < 16; ++i) v[48 + i] = v[48 - i];
            float sum[32] = {};
            for (int q = 0; q < 16; ++q) {
                const int32_t* u = d->v[ch][(ring + q) & 15] + 32 * (q & 1);
                const float* w = window + 32 * q;
                for (int j = 0; j < 32; ++j) sum[j] += w[j] * static_cast<float>(u[j]);
            }
            for (int j = 0; j < 32; ++j) {
                float y = sum[j] < -32768.0f ? -32768.0f : sum[j] > 32767.0f ? 32767.0f : sum[j];
                d->pcm[32 * s + j][ch] = static_cast<int16_t>(y < 0 ? y - 0.5f : y + 0.5f);
            }
        }
    }
    d->ring = ring;
}
