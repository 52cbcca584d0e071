// High-band generation: covariance predictor, chirp and patches.
#include "engine/codecs/mpeg4audio/sbr/sbr_hf.h"

#include <algorithm>
#include <cstring>

namespace {

using i128 = __int128;

struct Cplx {
    int64_t re, im;
};

struct Covariance {
    Cplx p01, p02, p12;
    int64_t p11, p22;
};

// phi(i, j) = sum over n = 2..rows-1 of x(n - i) conj(x(n - j)), the five the predictor needs in one pass.
Covariance Phi(const int32_t* xr, const int32_t* xi) {
    // Inputs stay within 16 bits, so one step adds at most 2^31 to a sum, and the 38 steps stay
    // below 2^37.
    Covariance c{{0, 0}, {0, 0}, {0, 0}, 0, 0};
    for (int n = 2; n < kSbrRows; ++n) {
        const int64_t r0 = xr[n], i0 = xi[n], r1 = xr[n - 1], i1 = xi[n - 1], r2 = xr[n - 2], i2 = xi[n - 2];
        c.p01.re += r0 * r1 + i0 * i1;
        c.p01.im += i0 * r1 - r0 * i1;
        c.p02.re += r0 * r2 + i0 * i2;
        c.p02.im += i0 * r2 - r0 * i2;
        c.p12.re += r1 * r2 + i1 * i2;
        c.p12.im += i1 * r2 - r1 * i2;
        c.p11 += r1 * r1 + i1 * i1;
        c.p22 += r2 * r2 + i2 * i2;
    }
    return c;
}

int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

}  // namespace

void Mpeg4Sbr_Predictor(const int32_t* re, const int32_t* im, int p, int32_t alpha[4]) {
    alpha[0] = alpha[1] = alpha[2] = alpha[3] = 0;
    // The band scaled to 16 bits by a common exponent.
    int32_t xr[kSbrRows], xi[kSbrRows];
    uint32_t peak = 0;
    for (int n = 0; n < kSbrRows; ++n) {
        peak = std::max(peak, static_cast<uint32_t>(std::abs(static_cast<int64_t>(re[64 * n + p]))));
        peak = std::max(peak, static_cast<uint32_t>(std::abs(static_cast<int64_t>(im[64 * n + p]))));
    }
    if (peak == 0) return;
    // Brings the peak down to 15 bits plus sign: a peak of 2^30 has one leading zero, is shifted
    // by 16 and becomes 2^14. The coefficients are ratios of these sums, so the common scale
    // cancels.
    const int shift = std::max(0, 17 - CountLeadingZeros(peak));
    for (int n = 0; n < kSbrRows; ++n) {
        xr[n] = re[64 * n + p] >> shift;
        xi[n] = im[64 * n + p] >> shift;
    }
    const Covariance cov = Phi(xr, xi);
    const Cplx p01 = cov.p01, p02 = cov.p02, p12 = cov.p12;
    const int64_t p11 = cov.p11, p22 = cov.p22;
    const i128 mag12 = static_cast<i128>(p12.re) * p12.re + static_cast<i128>(p12.im) * p12.im;
    // The cross term is reduced by about one part in 2^20. For a pure tone |p12|^2 equals p11 *
    // p22, and without this the determinant would vanish. As |p12|^2 cannot exceed p11 * p22, d is
    // not negative.
    const i128 d = static_cast<i128>(p22) * p11 - (mag12 - (mag12 >> 20));
    constexpr i128 kLimit = 4 << 13;
    i128 a1r = 0, a1i = 0;
    if (d != 0) {
        const i128 nr = static_cast<i128>(p01.re) * p12.re - static_cast<i128>(p01.im) * p12.im -
                        static_cast<i128>(p02.re) * p11;
        const i128 ni = static_cast<i128>(p01.re) * p12.im + static_cast<i128>(p01.im) * p12.re -
                        static_cast<i128>(p02.im) * p11;
        // |n / d| >= 4 is refused before shifting, so the shift cannot overflow.
        auto over = [&](i128 v) { return (v < 0 ? -v : v) >= 4 * (d < 0 ? -d : d); };
        // Returning here leaves alpha at the zeros set on entry, so the band is patched without
        // whitening.
        if (over(nr) || over(ni)) return;
        a1r = nr * 8192 / d;
        a1i = ni * 8192 / d;
    }
    i128 a0r = 0, a0i = 0;
    if (p11 != 0) {
        // Computes a0 = -(p01 + a1 * conj(p12)) / p11. a1 is already in Q13, so p01 is multiplied
        // by 8192 to match before the sum.
        const i128 sr = static_cast<i128>(p01.re) * 8192 + a1r * p12.re + a1i * p12.im;
        const i128 si = static_cast<i128>(p01.im) * 8192 + a1i * p12.re - a1r * p12.im;
        a0r = -sr / p11;
        a0i = -si / p11;
    }
    // The check covers all four components before any is stored: one value at 4.0 (32768 in Q13)
    // or beyond discards the whole predictor, not just that component.
    for (i128 v : {a0r, a0i, a1r, a1i}) {
        if (v >= kLimit || v <= -kLimit) return;
    }
    alpha[0] = static_cast<int32_t>(a0r);
    alpha[1] = static_cast<int32_t>(a0i);
    alpha[2] = static_cast<int32_t>(a1r);
    alpha[3] = static_cast<int32_t>(a1i);
}

void Mpeg4Sbr_HighBand(Mpeg4SbrState* s, SbrChannel* c, int32_t* re, int32_t* im) {
    (void)s;
    const SbrFrequencyTables& t = c->tables;
    const int kx = t.kx;
    // Clears what the analysis left from kx up, so slots outside the grid do not carry it into the
    // output. Bands below kx stay, as they are the patch source.
    for (int row = kSbrHfAdj; row < kSbrRows; ++row) {
        std::memset(re + 64 * row + kx, 0, (64 - kx) * sizeof(int32_t));
        std::memset(im + 64 * row + kx, 0, (64 - kx) * sizeof(int32_t));
    }
    // The first border can lie up to six slots into the frame and the last up to six past it; a
    // last border of 38 is the furthest ReadGrid accepts.
    const int first = kSbrHfAdj + c->grid.borders[0];
    const int last = std::min(kSbrRows, kSbrHfAdj + c->grid.borders[c->grid.numEnv]);
    // A source band serving several patches gets its predictor once.
    int32_t alphas[64][4];
    // Bit p tells whether alphas[p] has been filled; the array is not initialised, so an entry
    // must not be read before its bit is set.
    uint64_t known = 0;
    int k = kx;
    for (int i = 0; i < t.numPatches; ++i) {
        for (int x = 0; x < t.patchWidth[i] && k < 64; ++x, ++k) {
            const int p = t.patchStart[i] + x;
            // The chirp follows the target band k, not the source p. Two patches sharing a source
            // can therefore use different factors, which is why the predictor is cached without
            // the chirp applied.
            int g = 0;
            while (g + 1 < t.nNoise && k >= t.noise[g + 1]) ++g;
            // A chirp of 0.75 is 3221225472 in Q32 and becomes 24576 here; its square bw2 is then
            // 18432, or 0.5625. With bw at 0 the predictor is skipped and the source is copied
            // unchanged.
            const int64_t bw = c->chirp[g] >> 17;  // Q15
            const int64_t bw2 = (bw * bw) >> 15;
            int32_t a[4] = {0, 0, 0, 0};
            if (bw > 0 && p >= 64) {
                Mpeg4Sbr_Predictor(re, im, p, a);
            } else if (bw > 0) {
                if (!(known >> p & 1)) {
                    Mpeg4Sbr_Predictor(re, im, p, alphas[p]);
                    known |= uint64_t{1} << p;
                }
                std::memcpy(a, alphas[p], sizeof a);
            }
            if (first >= last) continue;
            // Column p is only read here (k > p): its last two rows ride along.
            const int64_t a0 = a[0], a1 = a[1], a2 = a[2], a3 = a[3];
            // The filter looks two rows back, so rows first - 2 and first - 1 seed it; this relies
            // on kSbrHfAdj being at least 2.
            int64_t r2 = re[64 * (first - 2) + p], i2 = im[64 * (first - 2) + p];
            int64_t r1 = re[64 * (first - 1) + p], i1 = im[64 * (first - 1) + p];
            for (int row = first; row < last; ++row) {
                const int64_t r0 = re[64 * row + p], i0 = im[64 * row + p];
                const int64_t t0r = (a0 * r1 - a1 * i1) >> 13, t0i = (a0 * i1 + a1 * r1) >> 13;
                const int64_t t1r = (a2 * r2 - a3 * i2) >> 13, t1i = (a2 * i2 + a3 * r2) >> 13;
                // Output is x(n) + bw * a0 * x(n-1) + bw^2 * a1 * x(n-2). The history is taken
                // from the source column and not from the result, so errors do not feed back; the
                // sum is formed in 64 bits and saturated last.
                re[64 * row + k] = Sat32(r0 + ((bw * t0r) >> 15) + ((bw2 * t1r) >> 15));
                im[64 * row + k] = Sat32(i0 + ((bw * t0i) >> 15) + ((bw2 * t1i) >> 15));
                r2 = r1, i2 = i1, r1 = r0, i1 = i0;
            }
        }
    }
}
