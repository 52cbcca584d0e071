// Encoder linear prediction: windowed autocorrelation, Levinson-Durbin,
// LPC to LSF by a grid search on the Chebyshev polynomials, LSF weights.

#include <cmath>

#include "engine/codecs/qxtr/qxtr_internal.h"

// Turns 400 samples into predictor coefficients, those into line spectral frequencies, and both
// into the weights of the quantisation error. The routines are called in that order, each taking
// the results of the earlier ones from the caller, and they keep no state. Coefficients omit the
// leading 1 of the polynomial, and frequencies are fractions of pi, so 0.5 is a quarter of the
// sampling rate. Sums and recursions run in double and are stored as float.
void QxtrAutocorrelationLpc(const QxtrTables* t, const float* x, bool symmetric, float* a) {
    constexpr int N = 400;
    constexpr int P = kQxtrLpcOrder;
    float w[N];
    for (int n = 0; n < N; ++n) {
        float win;
        // The symmetric window is stored as one half and mirrored, so sample 200 uses entry 199.
        // The other window has 320 rising and 80 falling samples.
        if (symmetric)
            win = n < 200 ? t->windowHamming[n] : t->windowHamming[399 - n];
        else
            win = n < 320 ? t->windowRise[n] : t->windowFall[n - 320];
        w[n] = x[n] * win;
    }
    float r[P + 1];
    for (int k = 0; k <= P; ++k) {
        double s = 0.0;
        for (int n = k; n < N; ++n)
            s += static_cast<double>(w[n]) * w[n - k];
        r[k] = static_cast<float>(s);
    }
    // Silence would otherwise give zero energy and a division by zero; with this floor all
    // coefficients come out as zero. The check is repeated below because the lag window may scale
    // the value.
    if (r[0] < 1.0f)
        r[0] = 1.0f;
    for (int k = 0; k <= P; ++k)
        r[k] *= t->lagWindow[k];
    if (r[0] < 1.0f)
        r[0] = 1.0f;
    double c[P + 1] = {1.0};
    double err = r[0];
    const double floorErr = std::ldexp(1.0, -126);
    for (int i = 1; i <= P; ++i) {
        double acc = r[i];
        for (int j = 1; j < i; ++j)
            acc += c[j] * r[i - j];
        // The error shrinks by 1 - k * k per step and can reach zero or turn negative when k gets
        // to 1 in magnitude, so it is floored before the division.
        if (err < floorErr)
            err = floorErr;
        const double k = -acc / err;
        // Each new coefficient needs the old one at i - j, so the results wait in tmp until all
        // are computed.
        double tmp[P + 1];
        for (int j = 1; j < i; ++j)
            tmp[j] = c[j] + k * c[i - j];
        for (int j = 1; j < i; ++j)
            c[j] = tmp[j];
        c[i] = k;
        err *= (1.0 - k * k);
    }
    for (int i = 0; i < P; ++i)
        a[i] = static_cast<float>(c[i + 1]);
}

namespace {

double Chebyshev(const double* f, double x) {
    // f[0..10], evaluated as sum f[k] T_(10-k)(x) with the last halved.
    double b0 = 0.0, b1 = 0.0, b2 = 0.0;
    for (int k = 0; k < 10; ++k) {
        b2 = b1;
        b1 = b0;
        b0 = 2.0 * x * b1 - b2 + f[k];
    }
    return x * b0 - b1 + f[10];
}

}  // namespace

// Splits the predictor into a sum and a difference polynomial, whose roots interleave for a stable
// filter, and finds them alternately along the cosine grid. Returns false when fewer than
// kQxtrLpcOrder roots turn up; lsf is then only partly filled.
bool QxtrLpcToLsf(const QxtrTables* t, const float* a, float* lsf) {
    constexpr int H = kQxtrLpcOrder / 2;
    double p[H + 1], q[H + 1];
    p[0] = q[0] = 1.0;
    for (int k = 1; k <= H; ++k) {
        p[k] = static_cast<double>(a[k - 1]) + a[kQxtrLpcOrder - k] - p[k - 1];
        q[k] = static_cast<double>(a[k - 1]) - a[kQxtrLpcOrder - k] + q[k - 1];
    }
    // The constant term enters Chebyshev at full weight, so it is halved beforehand.
    p[H] *= 0.5;
    q[H] *= 0.5;
    const double* poly[2] = {p, q};
    int found = 0;
    int which = 0;
    double xLo = t->cosineGrid[0];
    double fLo = Chebyshev(poly[which], xLo);
    int j = 1;
    while (found < kQxtrLpcOrder && j < 121) {
        const double xHi = t->cosineGrid[j];
        const double fHi = Chebyshev(poly[which], xHi);
        if (fLo * fHi <= 0.0) {
            double lo = xLo, hi = xHi, flo = fLo, fhi = fHi;
            // Four halvings narrow the interval to a sixteenth, and a straight line between its
            // ends gives the root.
            for (int b = 0; b < 4; ++b) {
                const double mid = 0.5 * (lo + hi);
                const double fm = Chebyshev(poly[which], mid);
                if (flo * fm <= 0.0) {
                    hi = mid;
                    fhi = fm;
                } else {
                    lo = mid;
                    flo = fm;
                }
            }
            // Nearly equal end values would make the division unstable, so the lower end is taken
            // instead.
            double x = std::fabs(fhi - flo) < 1e-5 ? lo : lo - (hi - lo) * flo / (fhi - flo);
            if (x > 1.0)
                x = 1.0;
            if (x < -1.0)
                x = -1.0;
            // This equals acos(x) / pi: x = 0 gives 0.5. The tiny addend avoids a division by zero
            // at x = -1, and the clamp above keeps the root's argument from going negative.
            lsf[found++] = static_cast<float>(2.0 * std::atan(std::sqrt((1.0 - x) / (1.0 + x + 1e-300))) / M_PI);
            which ^= 1;
            xLo = x;
            fLo = Chebyshev(poly[which], xLo);
            // j is not advanced, so a root of the other polynomial in the same grid interval is
            // still found.
            continue;  // the next interval starts at the root
        }
        xLo = xHi;
        fLo = fHi;
        ++j;
    }
    return found == kQxtrLpcOrder;
}

// Weights grow where the prediction polynomial is small, near spectral peaks, and where
// neighbouring frequencies are close. Power 1 and a distance of 0.02 give 50.
void QxtrLsfWeights(const float* a, const float* lsf, float* w) {
    for (int i = 0; i < kQxtrLpcOrder; ++i) {
        const double omega = M_PI * lsf[i];
        // A(e^jw) = 1 + sum a_k e^-jkw by Horner's rule.
        double re = 0.0, im = 0.0;
        const double cr = std::cos(omega), ci = -std::sin(omega);
        for (int k = kQxtrLpcOrder - 1; k >= 0; --k) {
            const double nr = re * cr - im * ci + a[k];
            const double ni = re * ci + im * cr;
            re = nr;
            im = ni;
        }
        const double fr = re * cr - im * ci + 1.0;
        const double fi = re * ci + im * cr;
        const double power = fr * fr + fi * fi;
        double d;
        if (i == 0)
            d = lsf[1] - lsf[0];
        else if (i == kQxtrLpcOrder - 1)
            d = lsf[i] - lsf[i - 1];
        else
            d = std::fmin(lsf[i] - lsf[i - 1], lsf[i + 1] - lsf[i]);
        // Bounds the weight when frequencies coincide or are out of order.
        if (d < 1e-4)
            d = 1e-4;
        w[i] = static_cast<float>(std::pow(power + 1e-20, -0.3) / d);
    }
}
