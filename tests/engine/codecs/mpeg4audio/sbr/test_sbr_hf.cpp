// High-band generation: the covariance predictor against a double-precision
// model (and the process it was made from), its refusal of large
// coefficients, and the patches written with the chirp factor.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "engine/codecs/mpeg4audio/sbr/sbr_hf.h"
#include "tests/support/codec_test_tables.h"

namespace {

using Cx = std::complex<double>;

// The predictor in double precision: alpha0, alpha1 or zeros.
void ModelPredictor(const std::vector<Cx>& x, Cx* a0, Cx* a1) {
    // The sum starts at row 2 because x[n - 2] is the oldest sample used. Each phi(i, j) then
    // covers the same rows, as the equations solved for a0 and a1 require.
    auto phi = [&](int i, int j) {
        Cx s = 0;
        for (int n = 2; n < kSbrRows; ++n) s += x[n - i] * std::conj(x[n - j]);
        return s;
    };
    const Cx p01 = phi(0, 1), p02 = phi(0, 2), p12 = phi(1, 2);
    const double p11 = phi(1, 1).real(), p22 = phi(2, 2).real();
    // For a pure exponential p22 * p11 is almost equal to |p12|^2; shrinking the subtracted term
    // by 1 + 1e-6 keeps d above zero there. For silence d and p11 are both 0, and the tests below
    // give zeros instead of dividing.
    const double d = p22 * p11 - std::norm(p12) / (1 + 1e-6);
    *a1 = d != 0 ? (p01 * p12 - p02 * p11) / d : 0;
    *a0 = p11 != 0 ? -(p01 + *a1 * std::conj(p12)) / p11 : 0;
    // One real or imaginary part of magnitude 4 or more discards both coefficients, not just the
    // large one.
    if (std::abs(a0->real()) >= 4 || std::abs(a0->imag()) >= 4 || std::abs(a1->real()) >= 4 ||
        std::abs(a1->imag()) >= 4) {
        *a0 = *a1 = 0;
    }
}

struct Band {
    const char* name;
    Cx c1, c2;        // x(n) = c1 x(n-1) + c2 x(n-2) + e(n)
    double noise;     // e's deviation
    double scale;
    // True where both the predictor and the model must return zeros, either for a coefficient
    // beyond the limit or for silence.
    bool refused;
};

TEST(SbrHighBand, PredictorMatchesTheModelAndTheProcess) {
    const Band cases[] = {
        {"stable resonance", Cx(1.2, 0.3), Cx(-0.5, 0.1), 0.05, 3.0e5, false},
        {"decaying", Cx(0.5, -0.2), Cx(0.1, 0.0), 0.3, 2.0e7, false},
        {"small values", Cx(-0.9, 0.4), Cx(-0.3, 0.0), 0.2, 40.0, false},
        {"growth by 4.5", Cx(4.5, 0.0), Cx(0.0, 0.0), 0.0, 1.0, true},
        {"silence", Cx(0, 0), Cx(0, 0), 0.0, 0.0, true},
    };
    std::mt19937 rng(11);
    std::normal_distribution<double> g(0, 1);
    double worst = 0;
    for (const Band& b : cases) {
        std::vector<Cx> x(kSbrRows);
        x[0] = b.scale;
        x[1] = b.scale * 0.5;
        for (int n = 2; n < kSbrRows; ++n) x[n] = b.c1 * x[n - 1] + b.c2 * x[n - 2] + b.noise * b.scale * Cx(g(rng), g(rng));
        // The growth case is picked by its first letter and written directly: zeros, then ten rows
        // from 1000 up to 1000 * 4.5^9, about 7.6e8. An eleventh row, about 3.4e9, would not fit
        // int32_t. The best fit is a0 = -4.5 with a1 = 0, beyond the limit of 4.
        if (b.name[0] == 'g') {
            for (int n = 0; n < kSbrRows; ++n) x[n] = n < kSbrRows - 10 ? 0.0 : std::pow(4.5, n - (kSbrRows - 10)) * 1000.0;
        }
        std::vector<int32_t> re(64 * kSbrRows, 0), im(64 * kSbrRows, 0);
        for (int n = 0; n < kSbrRows; ++n) {
            re[64 * n + 5] = static_cast<int32_t>(std::lround(x[n].real()));
            im[64 * n + 5] = static_cast<int32_t>(std::lround(x[n].imag()));
            // The model must see the same rounded integers as the predictor, or the rounding,
            // which weighs most at scale 40, would count as predictor error.
            x[n] = Cx(re[64 * n + 5], im[64 * n + 5]);
        }
        int32_t a[4];
        Mpeg4Sbr_Predictor(re.data(), im.data(), 5, a);
        Cx m0, m1;
        ModelPredictor(x, &m0, &m1);
        // The four results are real and imaginary parts in Q13, so 8192 is 1.0; the bounds below
        // allow an error of four steps.
        const Cx f0(a[0] / 8192.0, a[1] / 8192.0), f1(a[2] / 8192.0, a[3] / 8192.0);
        if (b.refused) {
            EXPECT_EQ(a[0] | a[1] | a[2] | a[3], 0) << b.name;
            EXPECT_EQ(m0, Cx(0)) << b.name;
            continue;
        }
        worst = std::max({worst, std::abs(f0 - m0), std::abs(f1 - m1)});
        EXPECT_LT(std::abs(f0 - m0), 4.0 / 8192) << b.name;
        EXPECT_LT(std::abs(f1 - m1), 4.0 / 8192) << b.name;
        // The whitening filter x + a0 x(-1) + a1 x(-2) undoes the process.
        EXPECT_LT(std::abs(m0 + b.c1), 0.1 + 2 * b.noise) << b.name;
        // The bound widens with the noise, which blurs the estimate: 0.2 for a deviation of 0.05,
        // 0.7 for 0.3.
        EXPECT_LT(std::abs(m1 + b.c2), 0.1 + 2 * b.noise) << b.name;
    }
    std::printf("predictor against the double model: worst coefficient error %.2e (Q13 step %.2e)\n", worst,
                1.0 / 8192);
}

TEST(SbrHighBand, PatchesCarryTheWhitenedLowBandWithTheChirp) {
    const CodecTableSet* set = TestCodecTables("mpeg4-sbr-ps");
    ASSERT_NE(set, nullptr);
    std::unique_ptr<Mpeg4SbrState> s(new Mpeg4SbrState);
    ASSERT_EQ(Mpeg4Sbr_Reset(s.get(), set, 4), 0);
    SbrChannel& c = s->ch[0];
    ASSERT_EQ(Mpeg4Sbr_DeriveTables(SbrHeader{0, 5, 9, 0, 2, 1, 2, 2, 2, 1, 1}, 4, &c.tables), 1);
    c.grid.numEnv = 1;
    c.grid.borders[0] = 0;
    c.grid.borders[1] = 32;
    // Chirp factors as fractions of 2^32, one per noise band: 0, 0.9, 0.6, 0.98 and 0.5. The zero
    // covers the plain copy, where the prediction terms drop out.
    const uint32_t chirps[5] = {0, 3865470566u, 2576980378u, 4209067950u, 1u << 31};
    for (int g = 0; g < 5; ++g) c.chirp[g] = chirps[g];
    std::mt19937 rng(3);
    std::normal_distribution<double> n(0, 1.0e6);
    std::vector<int32_t> re(64 * kSbrRows, 0), im(64 * kSbrRows, 0);
    for (int row = 0; row < kSbrRows; ++row) {
        for (int k = 0; k < c.tables.kx; ++k) {
            // A resonance per band, so the predictor has something to take out.
            const double ph = 0.9 * row + k;
            re[64 * row + k] = static_cast<int32_t>(std::lround(4e6 * std::cos(ph) + n(rng)));
            im[64 * row + k] = static_cast<int32_t>(std::lround(4e6 * std::sin(ph) + n(rng)));
        }
        // A nonzero fill above kx lets the checks at the end tell a cleared band from one that was
        // never written.
        for (int k = c.tables.kx; k < 64; ++k) re[64 * row + k] = im[64 * row + k] = 12345;
    }
    // The high band is written into the same arrays it is made from, so the expected values are
    // computed from copies taken before the call.
    const std::vector<int32_t> lowRe = re, lowIm = im;
    Mpeg4Sbr_HighBand(s.get(), &c, re.data(), im.data());
    const SbrFrequencyTables& t = c.tables;
    double sig = 0, err = 0;
    int k = t.kx;
    for (int i = 0; i < t.numPatches; ++i) {
        for (int x = 0; x < t.patchWidth[i]; ++x, ++k) {
            const int p = t.patchStart[i] + x;
            // The chirp belongs to the noise band that holds the target band k, not the source
            // band p. The factor is then cut to its top 15 bits: 0.9 becomes 29491 / 32768.
            int g = 0;
            while (g + 1 < t.nNoise && k >= t.noise[g + 1]) ++g;
            const double bw = (c.chirp[g] >> 17) / 32768.0;
            int32_t a[4];
            Mpeg4Sbr_Predictor(lowRe.data(), lowIm.data(), p, a);
            const Cx a0(a[0] / 8192.0, a[1] / 8192.0), a1(a[2] / 8192.0, a[3] / 8192.0);
            for (int row = kSbrHfAdj; row < kSbrHfAdj + kSbrSlots; ++row) {
                auto X = [&](int r) { return Cx(lowRe[64 * r + p], lowIm[64 * r + p]); };
                const Cx want = X(row) + bw * (bw > 0 ? a0 : 0.0) * X(row - 1) + bw * bw * (bw > 0 ? a1 : 0.0) * X(row - 2);
                const Cx got(re[64 * row + k], im[64 * row + k]);
                sig += std::norm(want);
                err += std::norm(got - want);
            }
        }
    }
    // Bands above the patches are cleared; the kept rows are left alone.
    for (int row = kSbrHfAdj; row < kSbrRows; ++row) {
        // After the patch loop k is the first band no patch reached, so this range is empty if the
        // patches end at 64.
        for (int b = k; b < 64; ++b) ASSERT_EQ(re[64 * row + b], 0) << row << " " << b;
    }
    // Row 0 lies before kSbrHfAdj and must still hold the fill value.
    EXPECT_EQ(re[64 * 0 + t.kx], 12345);
    const double snr = 10 * std::log10(sig / err);
    std::printf("high band against the double model with the fixed coefficients: %.1f dB\n", snr);
    // 80 dB allows an error energy of at most 1e-8 of the signal's, summed over all patches.
    EXPECT_GT(snr, 80.0);
}

}  // namespace
