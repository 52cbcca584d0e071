// The parametric stereo decorrelator against a double-precision model of
// its filters: all-pass bands keep the energy of white input, the higher
// bands come out as the plain delays.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <memory>
#include <random>
#include <vector>

#include "engine/codecs/mpeg4audio/sbr/ps_decorrelator.h"

namespace {

using Cx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr int kSlots = 256;

// H(z) = z^-2 phi prod (Q z^-d - a g) / (1 - a g Q z^-d) of one band.
std::vector<Cx> ModelAllPass(const std::vector<Cx>& x, int band) {
    // f and the gain g depend on the band. Bands below 10 count as QMF band 0 and band 10 is QMF
    // band 3. Up to there g is 1, then it falls by 0.05 a QMF band: band 20 is QMF band 13 and
    // gets 1 - 0.05 * 10 = 0.5, and from band 30 on g is 0.
    const double f = Mpeg4Ps_BandFrequency(band);
    const int qmf = band < 10 ? 0 : band - 7;
    const double g = qmf <= 3 ? 1.0 : std::max(0.0, 1.0 - 0.05 * (qmf - 3));
    const int d[3] = {3, 4, 5};
    const double frac[3] = {0.43, 0.75, 0.347}, a[3] = {0.65144, 0.56472, 0.48954};
    std::vector<Cx> v(x.size());
    // The z^-2 phi factor: two slots of delay and a fixed rotation. Slots before the first count
    // as zero, which matches the zeroed state the test starts from.
    for (size_t n = 0; n < x.size(); ++n) v[n] = n >= 2 ? x[n - 2] * std::exp(Cx(0, -kPi * 0.39 * f)) : 0.0;
    for (int m = 0; m < 3; ++m) {
        const Cx q = std::exp(Cx(0, -kPi * frac[m] * f));
        std::vector<Cx> w(x.size()), y(x.size());
        for (size_t n = 0; n < x.size(); ++n) {
            // w is the section's inner signal: w = v + a g q w(n - d) gives the denominator and y
            // = q w(n - d) - a g w the numerator. Both use the same a g, so the magnitude stays 1
            // for any g, and at g = 0 the section is a rotated delay of d slots.
            const Cx old = n >= static_cast<size_t>(d[m]) ? w[n - d[m]] : 0.0;
            w[n] = v[n] + a[m] * g * q * old;
            y[n] = q * old - a[m] * g * w[n];
        }
        // Chains the sections: the output of one is the input of the next.
        v = y;
    }
    return v;
}

TEST(PsDecorrelator, MatchesTheModelKeepsEnergyAndDelaysTheHighBands) {
    std::unique_ptr<PsDecorrelatorCoefs> c(new PsDecorrelatorCoefs);
    std::unique_ptr<PsDecorrelatorState> s(new PsDecorrelatorState{});
    Mpeg4Ps_DecorrelatorInit(c.get());
    std::mt19937 rng(4);
    std::normal_distribution<double> g(0, 1.0e6);
    // One row of kPsMixBands values per slot, so band k of slot n is at n * kPsMixBands + k.
    std::vector<int32_t> mr(kSlots * kPsMixBands), mi(mr.size()), dr(mr.size()), di(mr.size());
    for (size_t i = 0; i < mr.size(); ++i) {
        mr[i] = static_cast<int32_t>(std::lround(g(rng)));
        mi[i] = static_cast<int32_t>(std::lround(g(rng)));
    }
    // Eight calls of 32 slots: the state carries over.
    for (int part = 0; part < kSlots / 32; ++part) {
        const size_t at = static_cast<size_t>(part) * 32 * kPsMixBands;
        Mpeg4Ps_Decorrelate(c.get(), s.get(), &mr[at], &mi[at], 32, &dr[at], &di[at]);
    }
    double sig = 0, err = 0, worstEnergy = 0;
    for (int k = 0; k < kPsAllPassBands; ++k) {
        std::vector<Cx> x(kSlots);
        for (int n = 0; n < kSlots; ++n) x[n] = Cx(mr[n * kPsMixBands + k], mi[n * kPsMixBands + k]);
        const std::vector<Cx> want = ModelAllPass(x, k);
        double ein = 0, eout = 0;
        for (int n = 0; n < kSlots; ++n) {
            const Cx got(dr[n * kPsMixBands + k], di[n * kPsMixBands + k]);
            sig += std::norm(want[n]);
            err += std::norm(got - want[n]);
            // The energy comparison leaves out the first 32 slots, where the filters still fill up
            // from zero. The SNR sums above take in every slot.
            if (n >= 32) {
                ein += std::norm(x[n]);
                eout += std::norm(got);
            }
        }
        worstEnergy = std::max(worstEnergy, std::abs(10 * std::log10(eout / ein)));
    }
    for (int k = kPsAllPassBands; k < kPsMixBands; ++k) {
        // The first 12 bands above the all-pass ones are delayed by kPsLongDelay slots and the
        // rest by one. A delay does no arithmetic, so the samples must match exactly, not just
        // closely.
        const int delay = k < kPsAllPassBands + 12 ? kPsLongDelay : 1;
        for (int n = delay; n < kSlots; ++n) {
            ASSERT_EQ(dr[n * kPsMixBands + k], mr[(n - delay) * kPsMixBands + k]) << k << " " << n;
            ASSERT_EQ(di[n * kPsMixBands + k], mi[(n - delay) * kPsMixBands + k]) << k << " " << n;
        }
    }
    const double snr = 10 * std::log10(sig / err);
    std::printf("decorrelator against the double model: %.1f dB; all-pass energy within %.2f dB\n", snr, worstEnergy);
    EXPECT_GT(snr, 80.0);
    EXPECT_LT(worstEnergy, 1.0);
}

}  // namespace
