#pragma once
// Test-only SSR analysis: the transpose of the double-precision inverse
// polyphase filter (band splitting) and the MDCT of each band's 512-sample
// sine window, giving long-window spectra in the decoder's layout (bands 1
// and 3 reversed) that the test quantiser of aac_test_writer.h codes.

#include <cmath>
#include <vector>

namespace aac_test {

// The polyphase filter's terms: output sample q (any position of the
// continuous signal) is the sum of coef * e[p] over f(p, coef) for the
// interleaved modulated band values e.
template <typename F>
void ForEachIpqfTerm(long q, F&& f) {
    static const double kSet[2][24] = {
        {5, -4, -21, -104, 116, -52, -181, -501, 458, -427, -873, -1436,
         1050, -1842, -2894, -3041, 1544, -6021, -8134, -5606, 666, -23907, 32597 - 65536.0, 15775 - 65536.0},
        {9, 6, -67, -110, 140, 63, -456, -626, 403, -27, -1784, -2099,
         446, -989, -5087, -5241, -963, -4739, -12862, -11845, -8862, -20800, 7805 - 65536.0, -448 - 65536.0},
    };
    static const int kA[12] = {0, -2, -8, -10, -16, -18, -24, -26, -32, -34, -40, -42};
    static const int kB[12] = {-90, -88, -82, -80, -74, -72, -66, -64, -58, -56, -50, -48};
    const int phase = static_cast<int>(((q % 4) + 4) % 4);
    if (phase < 2) {
        const double* c = kSet[phase];
        for (int m = 0; m < 12; ++m) {
            f(q + kA[m], c[2 * m] / 65536.0);
            f(q + kB[m], -c[2 * m + 1] / 65536.0);
        }
    } else {
        const int j = 3 - phase;
        const long s = q - 3 + 2 * j;
        const double* c = kSet[j];
        for (int m = 0; m < 12; ++m) {
            const double sign = m & 1 ? -1.0 : 1.0;
            f(s + kA[m], sign * c[2 * m + 1] / 65536.0);
            f(s + kB[m], sign * c[2 * m] / 65536.0);
        }
    }
}

// e[4n + i] = sum over k of IpqfModulation()[i][k] * b_k[n].
inline const std::vector<std::vector<double>>& IpqfModulation() {
    static const std::vector<std::vector<double>> m = [] {
        std::vector<std::vector<double>> r(4, std::vector<double>(4));
        const double c1 = 64277 / 65536.0, s1 = 12785 / 65536.0, c3 = 54491 / 65536.0, s3 = 36410 / 65536.0;
        for (int k = 0; k < 4; ++k) {
            const double b[4] = {k == 0 ? 1.0 : 0.0, k == 1 ? 1.0 : 0.0, k == 2 ? 1.0 : 0.0, k == 3 ? 1.0 : 0.0};
            const double a = b[1] * c3 + b[2] * s3, bb = b[3] * c1 - b[0] * s1;
            const double l = a + b[3] * s1 + b[0] * c1, mm = b[2] * c3 - b[1] * s3 + bb;
            const double kk = l - 2 * a + mm;
            r[0][k] = kk - 2 * mm;
            r[1][k] = l;
            r[2][k] = kk;
            r[3][k] = mm - 2 * bb;
        }
        return r;
    }();
    return m;
}

// Long-window SSR spectra of a signal (frames of 1024 samples): frame t
// covers band samples 256 (t - 1) .. 256 (t + 1), so the decoder's frame t
// gives the band samples of 256 (t - 1) on. X = sum w z cos(pi/256 (n +
// 128.5)(k + 1/2)), unnormalised.
inline std::vector<std::vector<double>> SsrAnalyse(const std::vector<double>& x, int frames) {
    const long length = static_cast<long>(x.size());
    std::vector<double> e(length, 0.0);
    for (long q = 0; q < length; ++q) {
        ForEachIpqfTerm(q, [&](long p, double coef) {
            if (p >= 0 && p < length) e[p] += coef * x[q];
        });
    }
    const auto& mod = IpqfModulation();
    std::vector<std::vector<double>> bands(4, std::vector<double>(length / 4 + 512, 0.0));
    for (long n = 0; n < length / 4; ++n) {
        for (int k = 0; k < 4; ++k) {
            double sum = 0;
            for (int i = 0; i < 4; ++i) sum += mod[i][k] * e[4 * n + i];
            bands[k][n + 256] = sum;  // 256 samples of leading silence
        }
    }
    std::vector<double> window(512), cosine(512 * 256);
    for (int n = 0; n < 512; ++n) window[n] = std::sin(M_PI * (n + 0.5) / 512);
    for (int n = 0; n < 512; ++n) {
        for (int k = 0; k < 256; ++k) cosine[n * 256 + k] = std::cos(M_PI / 256 * (n + 128.5) * (k + 0.5));
    }
    std::vector<std::vector<double>> spectra(frames, std::vector<double>(1024, 0.0));
    for (int t = 0; t < frames; ++t) {
        for (int k = 0; k < 4; ++k) {
            const long start = 256L * t;  // band sample 256 (t - 1) after the leading silence
            if (start + 512 > static_cast<long>(bands[k].size())) continue;
            for (int c = 0; c < 256; ++c) {
                double sum = 0;
                for (int n = 0; n < 512; ++n) sum += window[n] * bands[k][start + n] * cosine[n * 256 + c];
                spectra[t][256 * k + ((k & 1) ? 255 - c : c)] = sum;
            }
        }
    }
    return spectra;
}

}  // namespace aac_test
