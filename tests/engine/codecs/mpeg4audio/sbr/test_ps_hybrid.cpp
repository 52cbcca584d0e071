// The hybrid filter of parametric stereo against a double-precision model
// of the same filters (the set's prototypes), its band selection and the
// delayed sum its synthesis gives.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdio>
#include <random>
#include <vector>

#include "engine/codecs/mpeg4audio/sbr/ps_hybrid.h"
#include "tests/support/codec_test_tables.h"

namespace {

using Cx = std::complex<double>;
constexpr double kPi = 3.14159265358979323846;
constexpr int kSlots = 96;

const CodecTableSet* Set() { return TestCodecTables("mpeg4-sbr-ps"); }

// QMF bands 0-2 of kSlots slots (stride 64): complex noise and a tone per band.
void Input(std::vector<int32_t>& re, std::vector<int32_t>& im) {
    std::mt19937 rng(5);
    std::normal_distribution<double> n(0, 3.0e5);
    re.assign(64 * kSlots, 0);
    im.assign(64 * kSlots, 0);
    for (int t = 0; t < kSlots; ++t) {
        for (int b = 0; b < 3; ++b) {
            // The tones turn by 0.37, 0.74 and 1.11 radians a slot in bands 0, 1 and 2. The noise
            // reaches the frequencies the tones leave empty.
            const Cx v = Cx(n(rng), n(rng)) + 2.0e6 * std::exp(Cx(0, 0.37 * (b + 1) * t));
            re[64 * t + b] = static_cast<int32_t>(std::lround(v.real()));
            im[64 * t + b] = static_cast<int32_t>(std::lround(v.imag()));
        }
    }
}

// The model: y_q(t) = sum_j G_q(j) x(t - j).
std::vector<Cx> Model(const std::vector<int32_t>& re, const std::vector<int32_t>& im) {
    const CodecTableArray* p8 = Set()->array("ps_hybrid_p8");
    const CodecTableArray* p2 = Set()->array("ps_hybrid_p2");
    std::vector<Cx> out(10 * kSlots);
    // Slots before the first read as zero, as in the zeroed histories of a new PsHybridState.
    auto x = [&](int b, int t) { return t < 0 ? Cx(0) : Cx(re[64 * t + b], im[64 * t + b]); };
    for (int t = 0; t < kSlots; ++t) {
        Cx q8[8];
        for (int q = 0; q < 8; ++q) {
            q8[q] = 0;
            // Eight complex filters from one 13-tap prototype, centred on odd multiples of pi/8.
            // The phase counts from tap 6, the middle one, so each filter delays by 6 slots.
            for (int j = 0; j < 13; ++j) q8[q] += p8->reals[j] * std::exp(Cx(0, 2 * kPi / 8 * (q + 0.5) * (j - 6))) * x(0, t - j);
        }
        Cx* y = &out[10 * t];
        // Filters 6 and 7 are centred on 13 pi/8 and 15 pi/8, that is on -3 pi/8 and -pi/8, and
        // come first in the output. The four filters farthest from zero frequency are added in
        // pairs, so eight filters leave six hybrid bands.
        y[0] = q8[6];
        y[1] = q8[7];
        y[2] = q8[0];
        y[3] = q8[1];
        y[4] = q8[2] + q8[5];
        y[5] = q8[3] + q8[4];
        for (int b = 1; b < 3; ++b) {
            for (int q = 0; q < 2; ++q) {
                Cx s = 0;
                // The cosine is 1 for q = 0 and alternates in sign for q = 1, which gives a low
                // and a high half of the band. Bands 1 and 2 fill outputs 6-7 and 8-9.
                for (int j = 0; j < 13; ++j) s += p2->reals[j] * std::cos(kPi * q * (j - 6)) * x(b, t - j);
                y[4 + 2 * b + q] = s;
            }
        }
    }
    return out;
}

TEST(PsHybrid, AnalysisMatchesTheModelAndSynthesisGivesTheDelayedBands) {
    ASSERT_NE(Set(), nullptr) << TestCodecTablesError("mpeg4-sbr-ps");
    PsHybridFilter f;
    ASSERT_EQ(Mpeg4Ps_HybridFilterInit(&f, Set()), 1);
    std::vector<int32_t> re, im;
    Input(re, im);
    // Three calls of 32 slots: the histories carry over.
    PsHybridState st{};
    std::vector<int32_t> hr(10 * kSlots), hi(10 * kSlots);
    for (int part = 0; part < 3; ++part) {
        // 32 slots take 64 * 32 input values but 10 * 32 = 320 output values, hence the two
        // different steps.
        Mpeg4Ps_HybridAnalysis(&f, &st, &re[64 * 32 * part], &im[64 * 32 * part], 32, &hr[320 * part], &hi[320 * part]);
    }
    const std::vector<Cx> want = Model(re, im);
    double sig = 0, err = 0;
    for (size_t i = 0; i < want.size(); ++i) {
        sig += std::norm(want[i]);
        err += std::norm(Cx(hr[i], hi[i]) - want[i]);
    }
    const double snr = 10 * std::log10(sig / err);
    // Synthesis: band 0 comes back as 8 p8(6) x(t - 6), bands 1 and 2 as 2 sum of even taps of p2.
    std::vector<int32_t> br(64 * kSlots, 0), bi(64 * kSlots, 0);
    Mpeg4Ps_HybridSynthesis(hr.data(), hi.data(), kSlots, br.data(), bi.data());
    const CodecTableArray* p8 = Set()->array("ps_hybrid_p8");
    const CodecTableArray* p2 = Set()->array("ps_hybrid_p2");
    double evenP2 = 0;
    // Adding the two halves of a band weights tap j by 1 + cos(pi (j - 6)): 2 for even taps, 0 for
    // odd ones. The sum stands for a plain gain if tap 6 is the one even tap that isn't zero;
    // others would smear the band over several slots and fail the band's SNR check.
    for (int j = 0; j < 13; j += 2) evenP2 += 2 * p2->reals[j];
    // For band 0 the eight modulations add up to 8 at tap 6 and cancel at every other tap, so one
    // tap sets the gain.
    const double gain[3] = {8 * p8->reals[6], evenP2, evenP2};
    double bandSnr[3];
    for (int b = 0; b < 3; ++b) {
        double s = 0, e = 0;
        // Starts where the delayed input exists; an earlier t would index before the first slot.
        for (int t = kPsHybridDelay; t < kSlots; ++t) {
            const Cx w = gain[b] * Cx(re[64 * (t - kPsHybridDelay) + b], im[64 * (t - kPsHybridDelay) + b]);
            s += std::norm(w);
            e += std::norm(Cx(br[64 * t + b], bi[64 * t + b]) - w);
        }
        bandSnr[b] = 10 * std::log10(s / e);
    }
    std::printf("hybrid analysis against the model %.1f dB; synthesis against the delayed bands %.1f, %.1f, %.1f dB "
                "(band 0 gain %.4f with the set's prototype)\n",
                snr, bandSnr[0], bandSnr[1], bandSnr[2], gain[0]);
    EXPECT_GT(snr, 80.0);
    for (double v : bandSnr) EXPECT_GT(v, 100.0);
    // The set's prototypes: each band comes back whole.
    for (double g : gain) EXPECT_NEAR(g, 1.0, 1e-9);
}

TEST(PsHybrid, EachEightBandFrequencyLandsInItsHybridBand) {
    ASSERT_NE(Set(), nullptr);
    PsHybridFilter f;
    ASSERT_EQ(Mpeg4Ps_HybridFilterInit(&f, Set()), 1);
    // The inverse of the sums in Model: filters 2 and 5 share hybrid band 4, filters 3 and 4 share
    // band 5.
    const int hybridOf[8] = {2, 3, 4, 5, 5, 4, 0, 1};
    for (int q = 0; q < 8; ++q) {
        std::vector<int32_t> re(64 * kSlots, 0), im(64 * kSlots, 0);
        for (int t = 0; t < kSlots; ++t) {
            // A tone at the exact centre of filter q, in QMF band 0 with all other bands silent.
            const Cx v = 1.0e6 * std::exp(Cx(0, 2 * kPi / 8 * (q + 0.5) * t));
            re[64 * t] = static_cast<int32_t>(std::lround(v.real()));
            im[64 * t] = static_cast<int32_t>(std::lround(v.imag()));
        }
        PsHybridState st{};
        std::vector<int32_t> hr(10 * kSlots), hi(10 * kSlots);
        Mpeg4Ps_HybridAnalysis(&f, &st, re.data(), im.data(), kSlots, hr.data(), hi.data());
        double energy[6] = {}, total = 0;
        // A 13-tap filter needs 12 earlier slots, so from slot 16 on the output is settled. Hybrid
        // bands 6-9 come from the silent QMF bands 1 and 2 and are left out of the total.
        for (int t = 16; t < kSlots; ++t) {
            for (int h = 0; h < 6; ++h) {
                const double e = std::norm(Cx(hr[10 * t + h], hi[10 * t + h]));
                energy[h] += e;
                total += e;
            }
        }
        EXPECT_GT(energy[hybridOf[q]] / total, 0.9) << "eight-band frequency " << q;
    }
}

}  // namespace
