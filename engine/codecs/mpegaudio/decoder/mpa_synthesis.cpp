// Polyphase synthesis: the 32 x 64 cosine matrix into a 16-vector history,
// then the 512-tap window.
#include <cmath>

#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/decoder/mpa_decoder_state.h"

namespace {

// cos((16 + i) (2k + 1) pi / 64) in Q24.
struct Matrix {
    int32_t n[64][32];
    Matrix() {
        for (int i = 0; i < 64; ++i)
            for (int k = 0; k < 32; ++k)
                n[i][k] = static_cast<int32_t>(std::lround(std::cos((16 + i) * (2 * k + 1) * M_PI / 64.0) * 16777216.0));
    }
};

const Matrix& Cosines() {
    static const Matrix table;
    return table;
}

// The rows of the matrix that are computed.
constexpr int kRows[32] = {0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15,
                           33, 34, 35, 36, 37, 38, 39, 40, 41, 42, 43, 44, 45, 46, 47, 48};

int16_t Saturate(int64_t sum) {
    const int64_t v = (sum + 512) >> 10;
    if (v > 32767) return 32767;
    if (v < -32768) return -32768;
    return static_cast<int16_t>(v);
}

}  // namespace

void MpaDec_Synthesis(MpaDecoder* d, int slots, bool stereo) {
    const Matrix& m = Cosines();
    const int32_t* window = d->windows->synthesis;
    int ring = d->ring;
    for (int s = 0; s < slots; ++s) {
        ring = (ring + 15) & 15;  // the newest vector goes one place back
        for (int ch = 0; ch < (stereo ? 2 : 1); ++ch) {
            int32_t* v = d->v[ch][ring];
            // Half the rows are distinct: V[32 - i] = -V[i], V[16] = 0 and
            // V[48 + i] = V[48 - i].
            // Column k + 31 - k pairs: N[i][31 - k] = (-1)^i N[i][k].
            int64_t sum[16], difference[16];
            for (int k = 0; k < 16; ++k) {
                sum[k] = int64_t(d->subbands[ch][k][s]) + d->subbands[ch][31 - k][s];
                difference[k] = int64_t(d->subbands[ch][k][s]) - d->subbands[ch][31 - k][s];
            }
            for (int i : kRows) {
                const int64_t* x = (i & 1) ? difference : sum;
                int64_t acc = 0;
                for (int k = 0; k < 16; ++k) acc += m.n[i][k] * x[k];
                const int64_t r = (acc + (1 << 23)) >> 24;
                v[i] = static_cast<int32_t>(r > INT32_MAX ? INT32_MAX : r < -INT32_MAX ? -INT32_MAX : r);
            }
            v[16] = 0;
            for (int i = 1; i <= 16; ++i) v[16 + i] = -v[16 - i];
            for (int i = 1; i < 16; ++i) v[48 + i] = v[48 - i];
            for (int j = 0; j < 32; ++j) {
                int64_t sum = 0;
                for (int q = 0; q < 16; ++q)
                    sum += static_cast<int64_t>(window[32 * q + j]) * d->v[ch][(ring + q) & 15][j + 32 * (q & 1)];
                d->pcm[32 * s + j][ch] = Saturate(sum >> 16);
            }
        }
    }
    d->ring = ring;
}
