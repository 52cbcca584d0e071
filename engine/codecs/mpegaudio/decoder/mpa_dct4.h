#pragma once
// The N-point DCT-IV of the layer III filterbank (see mpa_imdct.cpp) and the
// factors it runs on, for the decoder's transforms.
#include <xmmintrin.h>

#include <cmath>

// The odd-sized DCT-II of size M splits again by symmetry: with
// p[n] = x[n] + x[M-1-n], q[n] = x[n] - x[M-1-n] (n < M/2) and the centre c,
//   X[2j]   = sum p[n] cos(2j (2n + 1) pi / 2M) + (-1)^j c,
//   X[2j+1] = sum q[n] cos((2j + 1)(2n + 1) pi / 2M).
template <int N>
struct MpaDct4 {
    static constexpr int M = N / 2;     // the odd DCT-II's size
    static constexpr int Half = M / 2;  // pairs around its centre
    static constexpr int EvenLanes = (Half + 1 + 3) / 4, OddLanes = (Half + 3) / 4;
    float pre[N];
    float lee[M];
    alignas(16) float even[Half + 1][4 * EvenLanes];  // [n][j], row Half the centre's signs
    alignas(16) float odd[Half][4 * OddLanes];
    MpaDct4() : even(), odd() {
        for (int m = 0; m < N; ++m) pre[m] = static_cast<float>(0.5 / std::cos(M_PI * (2 * m + 1) / (4.0 * N)));
        for (int n = 0; n < M; ++n) lee[n] = static_cast<float>(0.5 / std::cos(M_PI * (2 * n + 1) / (2.0 * N)));
        for (int n = 0; n <= Half; ++n)
            for (int j = 0; j <= Half; ++j)
                even[n][j] = n == Half ? (j & 1 ? -1.0f : 1.0f)
                                       : static_cast<float>(std::cos(M_PI * 2 * j * (2 * n + 1) / (2.0 * M)));
        for (int n = 0; n < Half; ++n)
            for (int j = 0; j < Half; ++j)
                odd[n][j] = static_cast<float>(std::cos(M_PI * (2 * j + 1) * (2 * n + 1) / (2.0 * M)));
    }

    // The odd-sized DCT-II of x into X[0..M-1]; X[M] = 0.
    void Odd(const float* x, float* X) const {
        alignas(16) float e[4 * EvenLanes], o[4 * OddLanes];
        __m128 se[EvenLanes], so[OddLanes];
#pragma GCC unroll 4
        for (int c = 0; c < EvenLanes; ++c) se[c] = _mm_setzero_ps();
#pragma GCC unroll 4
        for (int c = 0; c < OddLanes; ++c) so[c] = _mm_setzero_ps();
#pragma GCC unroll 8
        for (int n = 0; n < Half; ++n) {
            const __m128 p = _mm_set1_ps(x[n] + x[M - 1 - n]), q = _mm_set1_ps(x[n] - x[M - 1 - n]);
#pragma GCC unroll 4
            for (int c = 0; c < EvenLanes; ++c) se[c] = _mm_add_ps(se[c], _mm_mul_ps(p, _mm_load_ps(even[n] + 4 * c)));
#pragma GCC unroll 4
            for (int c = 0; c < OddLanes; ++c) so[c] = _mm_add_ps(so[c], _mm_mul_ps(q, _mm_load_ps(odd[n] + 4 * c)));
        }
        const __m128 centre = _mm_set1_ps(x[Half]);
#pragma GCC unroll 4
        for (int c = 0; c < EvenLanes; ++c) {
            _mm_store_ps(e + 4 * c, _mm_add_ps(se[c], _mm_mul_ps(centre, _mm_load_ps(even[Half] + 4 * c))));
        }
#pragma GCC unroll 4
        for (int c = 0; c < OddLanes; ++c) _mm_store_ps(o + 4 * c, so[c]);
        for (int j = 0; j < Half; ++j) {
            X[2 * j] = e[j];
            X[2 * j + 1] = o[j];
        }
        X[M - 1] = e[Half];
        X[M] = 0.0f;
    }

    void Run(const float* in, float* out) const {
        float g[M], h[M], G[M + 1], Hs[M + 1];
        for (int n = 0; n < M; ++n) {
            const float a = in[n] * pre[n], b = in[N - 1 - n] * pre[N - 1 - n];
            g[n] = a + b;
            h[n] = (a - b) * lee[n];
        }
        Odd(g, G);
        Odd(h, Hs);
        for (int m = 0; m < M; ++m) {
            const float sum = Hs[m] + Hs[m + 1];
            out[2 * m] = G[m] + sum;
            out[2 * m + 1] = sum + G[m + 1];
        }
    }
};
