// Windowing, partial sums and the 32-point cosine matrix of the analysis.
#include "engine/codecs/mpegaudio/layer2enc/mp2_analysis.h"

#include <cmath>
#include <cstring>

#include "engine/codecs/mpegaudio/common/mpa_common.h"

namespace {

// cos((2k + 1) n pi / 64) in Q24.
struct CosTable {
    int32_t c[32][32];
    CosTable() {
        for (int k = 0; k < 32; ++k)
            for (int n = 0; n < 32; ++n)
                c[k][n] = static_cast<int32_t>(std::lround(std::cos((2 * k + 1) * n * M_PI / 64.0) * 16777216.0));
    }
};

const CosTable& Cosines() {
    static const CosTable table;
    return table;
}

int32_t Clamp32(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

void Mp2Enc_Analyse(const MpaWindows* windows, int16_t* history, const int16_t* pcm, int stride,
                    int32_t subbands[32][36]) {
    // x[0..479]: the last 480 samples before the frame, then the frame.
    int16_t x[480 + 1152];
    std::memcpy(x, history + 32, 480 * sizeof(int16_t));
    for (int i = 0; i < 1152; ++i) x[480 + i] = pcm[static_cast<long>(i) * stride];
    const CosTable& cosines = Cosines();
    const int16_t* small = windows->analysisSmallOnly;
    const int16_t* large = windows->analysisLargeOnly;
    for (int b = 0; b < 36; ++b) {
        // X[i], the sample i steps older than the block's newest, is newest[-i].
        const int16_t* newest = x + 480 + 32 * b + 31;
        int64_t ordinary[64], big[64];
        for (int i = 0; i < 64; ++i) {
            int64_t o = 0, l = 0;
            for (int j = i; j < 512; j += 64) {
                o += small[j] * newest[-j];
                l += large[j] * newest[-j];
            }
            ordinary[i] = o;
            big[i] = l;
        }
        // Partial sums folded by the symmetry of the matrix.
        int32_t a[32];
        auto fold = [](int64_t o, int64_t l) { return Clamp32(((o >> 1) + l) >> 4); };
        a[0] = fold(ordinary[16], big[16]);
        for (int n = 1; n < 16; ++n) a[n] = fold(ordinary[16 + n] + ordinary[16 - n], big[16 + n] + big[16 - n]);
        a[16] = fold(ordinary[0] + ordinary[32], big[0] + big[32]);
        for (int n = 17; n < 32; ++n) a[n] = fold(ordinary[16 + n] - ordinary[80 - n], big[16 + n] - big[80 - n]);
        // Rows k and 31 - k share the even terms and differ in the sign of the odd ones.
        for (int k = 0; k < 16; ++k) {
            int64_t even = 0, odd = 0;
            for (int n = 0; n < 32; n += 2) {
                even += static_cast<int64_t>(a[n]) * cosines.c[k][n];
                odd += static_cast<int64_t>(a[n + 1]) * cosines.c[k][n + 1];
            }
            subbands[k][b] = Clamp32((even + odd + (1 << 23)) >> 24);
            subbands[31 - k][b] = Clamp32((even - odd + (1 << 23)) >> 24);
        }
    }
    std::memcpy(history, x + 1152 + 480 - 512, 512 * sizeof(int16_t));
}
