// The N-point DCT-IV (N = 18, 6) through an N-point DCT-II:
//   u[m] = x[m] / (2 cos((2m + 1) pi / 4N)),  D the DCT-II of u,
//   X[k] = D[k] + D[k + 1]  (D[N] = 0),
// and the DCT-II by one halving step (Lee):
//   g[n] = u[n] + u[N-1-n],  h[n] = (u[n] - u[N-1-n]) / (2 cos((2n + 1) pi / 2N)),
//   D[2m] = G[m],  D[2m+1] = H[m] + H[m+1]  (H[N/2] = 0),
// G and H the odd-sized N/2-point DCT-IIs, by their matrix. The inverse MDCT
// of 2N points is the DCT-IV read out with its symmetries.
#include "engine/codecs/mpegaudio/decoder/mpa_imdct.h"

#include <xmmintrin.h>

#include <cmath>

#include "engine/codecs/mpegaudio/common/mpa_dct32.h"

namespace {

template <int N>
struct Dct4 {
    static constexpr int H = N / 2;
    static constexpr int Lanes = (H + 3) / 4;  // four outputs a vector
    float pre[N];
    float lee[H];
    alignas(16) float base[H][4 * Lanes];  // [n][k]: cos(k (2n + 1) pi / N), zero past H
    Dct4() : base() {
        for (int m = 0; m < N; ++m) pre[m] = static_cast<float>(0.5 / std::cos(M_PI * (2 * m + 1) / (4.0 * N)));
        for (int n = 0; n < H; ++n) lee[n] = static_cast<float>(0.5 / std::cos(M_PI * (2 * n + 1) / (2.0 * N)));
        for (int n = 0; n < H; ++n)
            for (int k = 0; k < H; ++k) base[n][k] = static_cast<float>(std::cos(M_PI * k * (2 * n + 1) / N));
    }

    void Run(const float* in, float* out) const {
        alignas(16) float G[4 * Lanes + 1], Hs[4 * Lanes + 1];
        __m128 even[Lanes], odd[Lanes];
#pragma GCC unroll 4
        for (int c = 0; c < Lanes; ++c) even[c] = odd[c] = _mm_setzero_ps();
#pragma GCC unroll 9
        for (int n = 0; n < H; ++n) {
            const float a = in[n] * pre[n], b = in[N - 1 - n] * pre[N - 1 - n];
            const __m128 g = _mm_set1_ps(a + b), h = _mm_set1_ps((a - b) * lee[n]);
#pragma GCC unroll 4
            for (int c = 0; c < Lanes; ++c) {
                const __m128 row = _mm_load_ps(base[n] + 4 * c);
                even[c] = _mm_add_ps(even[c], _mm_mul_ps(g, row));
                odd[c] = _mm_add_ps(odd[c], _mm_mul_ps(h, row));
            }
        }
#pragma GCC unroll 4
        for (int c = 0; c < Lanes; ++c) {
            _mm_store_ps(G + 4 * c, even[c]);
            _mm_store_ps(Hs + 4 * c, odd[c]);
        }
        G[H] = Hs[H] = 0.0f;
        for (int m = 0; m < H; ++m) {
            const float sum = Hs[m] + Hs[m + 1];
            out[2 * m] = G[m] + sum;
            out[2 * m + 1] = sum + G[m + 1];
        }
    }
};

const Dct4<18> kDct18;
const Dct4<6> kDct6;

// y[i] = C'(i + N/2) with C'(j) the DCT-IV's formula at any j:
// C'(2N - 1 - j) = -C'(j) and C'(j + 2N) = -C'(j).
template <int N>
void Unfold(const float* c, float* y) {
    constexpr int Q = N / 2;
    for (int i = 0; i < N - Q; ++i) y[i] = c[i + Q];
    for (int i = N - Q; i < 2 * N - Q; ++i) y[i] = -c[N + (N - Q) - 1 - i];
    for (int i = 2 * N - Q; i < 2 * N; ++i) y[i] = -c[i - (2 * N - Q)];
}

}  // namespace

void MpaImdct_Dct4x18(const float in[18], float out[18]) { kDct18.Run(in, out); }

void MpaImdct_Dct4x6(const float in[6], float out[6]) { kDct6.Run(in, out); }

MPA_FAST_CLONES void MpaImdct_Long(const float in[18], float y[36]) {
    float c[18];
    kDct18.Run(in, c);
    Unfold<18>(c, y);
}

MPA_FAST_CLONES void MpaImdct_Short(const float in[6], float y[12]) {
    float c[6];
    kDct6.Run(in, c);
    Unfold<6>(c, y);
}
