// Windowing in float, partial sums and the fast 32-point DCT-III of the
// analysis.
#include "engine/codecs/mpegaudio/layer2enc/mp2_analysis.h"

#include <cstring>

#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/common/mpa_dct32.h"

namespace {

int32_t ToSubband(double v) {
    if (v >= 2147483647.0) return INT32_MAX;
    if (v <= -2147483648.0) return INT32_MIN;
    return static_cast<int32_t>(v < 0 ? v - 0.5 : v + 0.5);
}

}  // namespace

void Mp2Enc_Analyse(const MpaWindows* windows, int16_t* history, const int16_t* pcm, int stride,
                    int32_t subbands[32][36]) {
    // x[0..479]: the last 480 samples before the frame, then the frame.
    constexpr int kSamples = 480 + 1152;
    int16_t x[kSamples];
    std::memcpy(x, history + 32, 480 * sizeof(int16_t));
    for (int i = 0; i < 1152; ++i) x[480 + i] = pcm[static_cast<long>(i) * stride];
    std::memcpy(history, x + kSamples - 512, 512 * sizeof(int16_t));
    // Newest first, so that a block's 512 taps read forwards.
    float older[kSamples];
    for (int i = 0; i < kSamples; ++i) older[i] = x[kSamples - 1 - i];
    const float* window = windows->analysisSum;
    for (int b = 0; b < 36; ++b) {
        // X[i], the sample i steps older than the block's newest, is newest[i].
        const float* newest = older + kSamples - 512 - 32 * b;
        float y[64] = {};
        for (int m = 0; m < 512; m += 64)
            for (int i = 0; i < 64; ++i) y[i] += window[m + i] * newest[m + i];
        // Partial sums folded by the symmetry of the matrix.
        double a[32], s[32];
        a[0] = y[16];
        for (int n = 1; n < 16; ++n) a[n] = double(y[16 + n]) + y[16 - n];
        a[16] = double(y[0]) + y[32];
        for (int n = 17; n < 32; ++n) a[n] = double(y[16 + n]) - y[80 - n];
        MpaDct32_III(a, s);
        for (int k = 0; k < 32; ++k) subbands[k][b] = ToSubband(s[k]);
    }
}
