// Lee's fast DCT (B. G. Lee, "A new algorithm to compute the discrete cosine
// transform", 1984). For X[m] = sum x[n] cos(m (2n + 1) pi / 2N):
//   g[n] = x[n] + x[N-1-n],  h[n] = (x[n] - x[N-1-n]) / (2 cos((2n + 1) pi / 2N)),
//   X[2m] = G[m],  X[2m+1] = H[m] + H[m+1]  (H[N/2] = 0),
// G and H the N/2-point transforms of g and h; down to N = 1. The transpose
// runs the same stages backwards. 80 multiplications at N = 32 instead of
// 1024; the factors are computed at compile time.
#include "engine/codecs/mpegaudio/common/mpa_dct32.h"

#include <type_traits>

namespace {

constexpr double kPi = 3.14159265358979323846;

// Taylor series; |x| < pi/2 here, where 40 terms are exact to double.
constexpr double Cos(double x) {
    double term = 1.0, sum = 1.0;
    for (int i = 1; i < 40; ++i) {
        term *= -x * x / ((2.0 * i - 1.0) * (2.0 * i));
        sum += term;
    }
    return sum;
}

// 1 / (2 cos((2n + 1) pi / 2N)), n < N/2.
template <int N>
struct Factors {
    double f[N / 2];
    constexpr Factors() : f() {
        for (int n = 0; n < N / 2; ++n) f[n] = 0.5 / Cos(kPi * (2 * n + 1) / (2.0 * N));
    }
};
template <int N>
constexpr Factors<N> kFactors{};

// A factor in the precision of T (double, float or four floats).
template <typename T>
constexpr auto Factor(double f) {
    if constexpr (std::is_same_v<T, double>)
        return f;
    else
        return static_cast<float>(f);
}

// The 8-point stages of the decoder's 32-point transform.
template <typename T>
[[gnu::always_inline]] inline void MpaDec_Dct8(const T in[8], T out[8]);

template <int N, typename T = double>
[[gnu::always_inline]] inline void Forward(const T* in, T* out) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr int H = N / 2;
        T sum[H], difference[H], even[H], odd[H];
        for (int n = 0; n < H; ++n) {
            sum[n] = in[n] + in[N - 1 - n];
            difference[n] = (in[n] - in[N - 1 - n]) * Factor<T>(kFactors<N>.f[n]);
        }
        if constexpr (H == 8) {
            MpaDec_Dct8(sum, even);
            MpaDec_Dct8(difference, odd);
        } else {
            Forward<H, T>(sum, even);
            Forward<H, T>(difference, odd);
        }
        for (int m = 0; m < H - 1; ++m) {
            out[2 * m] = even[m];
            out[2 * m + 1] = odd[m] + odd[m + 1];
        }
        out[N - 2] = even[H - 1];
        out[N - 1] = odd[H - 1];
    }
}

template <typename T>
[[gnu::always_inline]] inline void MpaDec_Dct8(const T in[8], T out[8]) {
    Forward<8, T>(in, out);
}

template <int N>
[[gnu::always_inline]] inline void Transpose(const double* in, double* out) {
    if constexpr (N == 1) {
        out[0] = in[0];
    } else {
        constexpr int H = N / 2;
        double even[H], odd[H], g[H], h[H];
        even[0] = in[0];
        odd[0] = in[1];
        for (int m = 1; m < H; ++m) {
            even[m] = in[2 * m];
            odd[m] = in[2 * m + 1] + in[2 * m - 1];
        }
        Transpose<H>(even, g);
        Transpose<H>(odd, h);
        for (int n = 0; n < H; ++n) {
            const double t = h[n] * kFactors<N>.f[n];
            out[n] = g[n] + t;
            out[N - 1 - n] = g[n] - t;
        }
    }
}

}  // namespace

void MpaDct32_II(const double in[32], double out[32]) { Forward<32>(in, out); }

void MpaDct32_III(const double in[32], double out[32]) { Transpose<32>(in, out); }

void MpaDct32_IIFloat(const float in[32], float out[32]) { Forward<32, float>(in, out); }

MPA_FAST_CLONES void MpaDct32_IIFloat4(const __m128 in[32], __m128 out[32]) { Forward<32, __m128>(in, out); }
