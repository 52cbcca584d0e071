#pragma once
// Test-side speech tools of the CELP tests and the mpeg4-celp test-set
// generator: a seeded speech-like signal (voiced stretches of a gliding
// pulse train, unvoiced noise, pauses, through moving formant resonators),
// LPC analysis and the conversion of LPC coefficients into LSPs on the
// decoder's conventions (c[i] of 1/(1 - sum c z^-(i+1)); LSPs 0..1, the
// lowest a root of the sum polynomial).

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

namespace celp_test {

constexpr double kPi = 3.14159265358979323846;

// xorshift64*.
class Random {
public:
    explicit Random(uint64_t seed) : s_(seed ? seed : 0x2545F4914F6CDD1Dull) {}
    uint64_t Next() {
        s_ ^= s_ >> 12;
        s_ ^= s_ << 25;
        s_ ^= s_ >> 27;
        return s_ * 0x2545F4914F6CDD1Dull;
    }
    double Uniform() { return static_cast<double>(Next() >> 11) * (1.0 / 9007199254740992.0); }
    double Gaussian() {
        double u = 0;
        for (int k = 0; k < 12; ++k) u += Uniform();
        return u - 6.0;
    }

private:
    uint64_t s_;
};

// samples of speech-like sound at rate Hz, peaks near amplitude.
inline std::vector<float> SpeechLike(uint64_t seed, int rate, int samples, double amplitude = 6000.0) {
    Random rng(seed);
    std::vector<double> x(samples, 0.0);
    double f[4] = {500, 1500, 2500, 3500}, target[4] = {500, 1500, 2500, 3500};
    double state[4][2] = {};
    int n = 0;
    double phase = 0;
    while (n < samples) {
        const int kind = static_cast<int>(rng.Next() % 5);  // 0-2 voiced, 3 unvoiced, 4 pause
        const int length = static_cast<int>(rate * (0.12 + 0.25 * rng.Uniform()));
        double pitch = 90 + 150 * rng.Uniform();
        const double glide = (rng.Uniform() - 0.5) * 60.0;
        for (int k = 0; k < 4; ++k) target[k] = (k + 0.5) * 1000.0 * (0.8 + 0.4 * rng.Uniform()) * (rate / 8000.0 > 1 ? 1.4 : 1.0);
        for (int i = 0; i < length && n < samples; ++i, ++n) {
            double e = 0;
            if (kind <= 2) {
                phase += (pitch + glide * i / length) / rate;
                if (phase >= 1.0) {
                    phase -= 1.0;
                    e = 1.0;
                }
                e += 0.02 * rng.Gaussian();
            } else if (kind == 3) {
                e = 0.25 * rng.Gaussian();
            } else {
                e = 0.002 * rng.Gaussian();
            }
            double y = e;
            for (int k = 0; k < 4; ++k) {
                f[k] += (target[k] - f[k]) * 0.002;
                const double fk = f[k] < 0.45 * rate ? f[k] : 0.45 * rate;
                const double r = 0.97 - 0.02 * k;
                const double c = 2 * r * std::cos(2 * kPi * fk / rate);
                const double out = y + c * state[k][0] - r * r * state[k][1];
                state[k][1] = state[k][0];
                state[k][0] = out;
                y = out * (1 - r);
            }
            x[n] = y;
        }
        (void)pitch;
    }
    double peak = 1e-9;
    for (double v : x) peak = std::fabs(v) > peak ? std::fabs(v) : peak;
    std::vector<float> out(samples);
    for (int i = 0; i < samples; ++i) out[i] = static_cast<float>(x[i] * amplitude / peak);
    return out;
}

// LPC of n samples (Hamming window, lag window, Levinson): c[0..order-1].
inline void LpcAnalysis(const float* x, int n, int order, float* c) {
    std::vector<double> w(n);
    for (int i = 0; i < n; ++i) w[i] = x[i] * (0.54 - 0.46 * std::cos(2 * kPi * i / (n - 1)));
    std::vector<double> r(order + 1, 0.0);
    for (int k = 0; k <= order; ++k)
        for (int i = k; i < n; ++i) r[k] += w[i] * w[i - k];
    r[0] = r[0] * 1.0001 + 1e-3;
    for (int k = 1; k <= order; ++k) r[k] *= std::exp(-0.5 * std::pow(2 * kPi * 0.0075 * k, 2));
    std::vector<double> a(order + 1, 0.0), t(order + 1);
    a[0] = 1;
    double err = r[0];
    for (int m = 1; m <= order; ++m) {
        double acc = r[m];
        for (int i = 1; i < m; ++i) acc += a[i] * r[m - i];
        const double k = -acc / err;
        t = a;
        for (int i = 1; i < m; ++i) a[i] = t[i] + k * t[m - i];
        a[m] = k;
        err *= 1 - k * k;
    }
    for (int i = 0; i < order; ++i) c[i] = static_cast<float>(-a[i + 1]);
}

// LSPs (0..1) of c; false (lsp untouched) when the roots do not interleave.
inline bool LpcToLsp(const float* c, int order, float* lsp) {
    std::vector<double> a(order + 2, 0.0);
    a[0] = 1;
    for (int i = 0; i < order; ++i) a[i + 1] = -c[i];
    std::vector<double> p(order + 2), q(order + 2);
    for (int k = 0; k <= order + 1; ++k) {
        p[k] = a[k] + a[order + 1 - k];
        q[k] = a[k] - a[order + 1 - k];
    }
    // Divide by (1 + z^-1) and (1 - z^-1).
    std::vector<double> pd(order + 1), qd(order + 1);
    pd[0] = p[0];
    qd[0] = q[0];
    for (int k = 1; k <= order; ++k) {
        pd[k] = p[k] - pd[k - 1];
        qd[k] = q[k] + qd[k - 1];
    }
    // Both quotients are symmetric: the value at w is
    // sum poly[k] cos(w (order / 2 - k)).
    const int half = order / 2;
    auto eval = [&](const std::vector<double>& poly, double w) {
        const double c1 = std::cos(w);
        double cPrev = c1, cCur = 1.0, sum = poly[half];  // cos(-w), cos(0)
        for (int j = 1; j <= half; ++j) {
            const double cNext = 2 * c1 * cCur - cPrev;
            cPrev = cCur;
            cCur = cNext;
            sum += (poly[half - j] + poly[half + j]) * cCur;
        }
        return sum;
    };
    std::vector<double> roots;
    for (int which = 0; which < 2; ++which) {
        const std::vector<double>& poly = which ? qd : pd;
        const int steps = 1024;
        double prev = eval(poly, 0.0);
        for (int i = 1; i <= steps; ++i) {
            const double w = kPi * i / steps;
            const double v = eval(poly, w);
            if ((prev < 0) != (v < 0)) {
                double lo = kPi * (i - 1) / steps, hi = w, flo = prev;
                for (int it = 0; it < 40; ++it) {
                    const double mid = 0.5 * (lo + hi), fm = eval(poly, mid);
                    if ((fm < 0) == (flo < 0)) lo = mid, flo = fm;
                    else hi = mid;
                }
                roots.push_back(0.5 * (lo + hi) / kPi);
            }
            prev = v;
        }
    }
    if (static_cast<int>(roots.size()) != order) return false;
    std::vector<double> sorted = roots;
    std::sort(sorted.begin(), sorted.end());
    for (int i = 0; i < order; ++i) lsp[i] = static_cast<float>(sorted[i]);
    return true;
}

// Half-band lowpass of 17 taps (Hann-windowed sinc, cut at a quarter of the
// rate): out[m] is centred on x[2m + 8] of the 16 kHz input, which starts
// 16 samples before the first output's span (history).
inline std::vector<float> Decimate2(const float* x, int outputs) {
    double h[17];
    for (int k = 0; k < 17; ++k) {
        const double t = k - 8;
        const double sinc = t == 0 ? 0.5 : std::sin(kPi * t / 2) / (kPi * t);
        h[k] = sinc * (0.5 + 0.5 * std::cos(kPi * t / 9));
    }
    std::vector<float> out(static_cast<size_t>(outputs));
    for (int m = 0; m < outputs; ++m) {
        double y = 0;
        for (int k = 0; k < 17; ++k) y += h[k] * x[16 + 2 * m - k];
        out[static_cast<size_t>(m)] = static_cast<float>(y);
    }
    return out;
}

}  // namespace celp_test
