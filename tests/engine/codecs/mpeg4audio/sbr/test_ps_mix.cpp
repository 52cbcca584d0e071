// Parametric stereo mixing: the matrices from the set's grids keep the
// power and give the IID's level ratio; equal channels for IID 0 and full
// coherence once the start matrix is left behind; the interpolation over
// envelopes against a double-precision model.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/codecs/mpeg4audio/sbr/ps_mix.h"
#include "tests/support/codec_test_tables.h"

namespace {

constexpr int kN = 32 * kPsMixBands;

const CodecTableSet* Set() { return TestCodecTables("mpeg4-sbr-ps"); }

struct Signals {
    // The initialisers run in declaration order, so mRe has its kN zeros before the others copy
    // it. The constructor then fills the mono and decorrelated inputs and leaves the outputs zero.
    std::vector<int32_t> mRe = std::vector<int32_t>(kN), mIm = mRe, dRe = mRe, dIm = mRe;
    std::vector<int32_t> lRe = mRe, lIm = mRe, rRe = mRe, rIm = mRe;
    explicit Signals(unsigned seed) {
        std::mt19937 rng(seed);
        std::uniform_int_distribution<int32_t> u(-4000000, 4000000);
        for (int i = 0; i < kN; ++i) {
            mRe[i] = u(rng);
            mIm[i] = u(rng);
            dRe[i] = u(rng);
            dIm[i] = u(rng);
        }
    }
};

TEST(PsMix, MatricesKeepThePowerAndGiveTheLevelRatio) {
    ASSERT_NE(Set(), nullptr) << TestCodecTablesError("mpeg4-sbr-ps");
    std::unique_ptr<PsMixTables> t(new PsMixTables);
    ASSERT_EQ(Mpeg4Ps_MixTablesInit(t.get(), Set()), 1);
    for (int fine = 0; fine < 2; ++fine) {
        const CodecTableArray* grid = Set()->array(fine ? "ps_iid_quant_fine" : "ps_iid_quant_default");
        // The grids hold 2 * lav + 1 levels and are indexed by iid + lav, while the matrices use
        // iid + 15 for both quantisers. Default index -7 is therefore entry 0 of its grid and
        // entry 8 of h.
        const int lav = fine ? 15 : 7;
        for (int iid = -lav; iid <= lav; ++iid) {
            for (int icc = 0; icc < 8; ++icc) {
                const int16_t* h = t->h[fine][iid + 15][icc];
                const double h11 = h[0] / 16384.0, h12 = h[1] / 16384.0, h21 = h[2] / 16384.0, h22 = h[3] / 16384.0;
                // h[0] and h[2] take the mono and the decorrelated signal to the left, h[1] and
                // h[3] to the right. For two uncorrelated inputs of equal power the squares add up
                // to each channel's power, and a sum of 2 keeps the total of two channels at the
                // mono level.
                const double left = h11 * h11 + h21 * h21, right = h12 * h12 + h22 * h22;
                EXPECT_NEAR(left + right, 2.0, 1e-3) << fine << " " << iid << " " << icc;
                // Q14 rounding of the weaker channel's coefficients bounds the ratio's error.
                const double bound = 20 * std::log10(1 + 1.5 / 16384 / std::sqrt(std::min(left, right))) + 0.005;
                EXPECT_NEAR(10 * std::log10(left / right), grid->reals[iid + lav], bound) << fine << " " << iid << " " << icc;
            }
        }
    }
    // IID 0 with ICC index 0 passes mono to both sides at exactly 1.0 (16384) with nothing
    // decorrelated. The next test's exact comparisons rest on this.
    const int16_t* same = t->h[0][15][0];
    EXPECT_EQ(same[0], 16384);
    EXPECT_EQ(same[1], 16384);
    EXPECT_EQ(same[2], 0);
    EXPECT_EQ(same[3], 0);
}

TEST(PsMix, IidZeroAndFullCoherenceGiveEqualChannelsAfterTheFirstEnvelope) {
    ASSERT_NE(Set(), nullptr);
    std::unique_ptr<PsMixTables> t(new PsMixTables);
    ASSERT_EQ(Mpeg4Ps_MixTablesInit(t.get(), Set()), 1);
    PsMixState st;
    Mpeg4Ps_MixReset(&st);
    Mpeg4PsState ps{};
    // The zeroed ps already holds IID 0 and ICC index 0 for every band, so enabling both and
    // setting the borders is enough.
    ps.enableIid = ps.enableIcc = 1;
    ps.iidMode = 3;
    ps.numEnv = 2;
    ps.borders[0] = 10;
    ps.borders[1] = 32;
    Signals s(1);
    Mpeg4Ps_Mix(t.get(), &st, &ps, s.mRe.data(), s.mIm.data(), s.dRe.data(), s.dIm.data(), s.lRe.data(), s.lIm.data(),
                s.rRe.data(), s.rIm.data());
    // The first envelope moves right from silence to the mono signal.
    EXPECT_NE(std::memcmp(s.lRe.data(), s.rRe.data(), 10 * kPsMixBands * 4), 0);
    // An envelope reaches its target matrix at its last slot, not one later. The first envelope
    // covers slots 0-9, so the channels are equal from slot 9 on.
    for (int i = 9 * kPsMixBands; i < kN; ++i) {
        ASSERT_EQ(s.lRe[i], s.rRe[i]) << i;
        ASSERT_EQ(s.lIm[i], s.rIm[i]) << i;
        ASSERT_EQ(s.lRe[i], s.mRe[i]) << i;
    }
}

TEST(PsMix, InterpolationMatchesTheModel) {
    ASSERT_NE(Set(), nullptr);
    std::unique_ptr<PsMixTables> t(new PsMixTables);
    ASSERT_EQ(Mpeg4Ps_MixTablesInit(t.get(), Set()), 1);
    PsMixState st;
    Mpeg4Ps_MixReset(&st);
    double prev[kPsBands][4];
    for (auto& h : prev) {
        // The start matrix: left is the mono signal, right is silent.
        h[0] = 1;
        h[1] = h[2] = h[3] = 0;
    }
    std::mt19937 rng(9);
    double sig = 0, err = 0;
    for (int frame = 0; frame < 3; ++frame) {
        Mpeg4PsState ps{};
        ps.enableIid = ps.enableIcc = 1;
        // The middle frame uses the fine quantiser, so the interpolation also has to run between
        // matrices of different tables. The state and prev both carry on from frame to frame.
        ps.iidMode = frame == 1 ? 4 : 1;
        const int lav = ps.iidMode >= 3 ? 15 : 7;
        ps.numEnv = 3;
        // Borders are the end slots of the envelopes and the first one starts at slot 0, giving
        // lengths of 5, 14 and 13 slots.
        const uint8_t borders[3] = {5, 19, 32};
        std::memcpy(ps.borders, borders, 3);
        for (int e = 0; e < 3; ++e) {
            for (int b = 0; b < kPsBands; ++b) {
                // Uniform over -lav..lav: 15 levels for the default quantiser, 31 for the fine
                // one.
                ps.iid[e][b] = static_cast<int8_t>(static_cast<int>(rng() % (2 * lav + 1)) - lav);
                ps.icc[e][b] = static_cast<int8_t>(rng() % 8);
            }
        }
        Signals s(frame + 20);
        Mpeg4Ps_Mix(t.get(), &st, &ps, s.mRe.data(), s.mIm.data(), s.dRe.data(), s.dIm.data(), s.lRe.data(),
                    s.lIm.data(), s.rRe.data(), s.rIm.data());
        int start = 0;
        for (int e = 0; e < 3; ++e) {
            const int end = ps.borders[e];
            for (int n = start; n < end; ++n) {
                // In the envelope from slot 5 to 19 the weight runs from 1/14 to 14/14, so the
                // first slot has already moved and the last is on the target.
                const double a = static_cast<double>(n - start + 1) / (end - start);
                for (int band = 0; band < kPsMixBands; ++band) {
                    const int b = Mpeg4Ps_ParameterBand(band);
                    const int16_t* target = t->h[ps.iidMode >= 3][ps.iid[e][b] + 15][ps.icc[e][b]];
                    double h[4];
                    for (int i = 0; i < 4; ++i) h[i] = prev[b][i] + a * (target[i] / 16384.0 - prev[b][i]);
                    const int at = n * kPsMixBands + band;
                    const double wl = h[0] * s.mRe[at] + h[2] * s.dRe[at], wr = h[1] * s.mRe[at] + h[3] * s.dRe[at];
                    sig += wl * wl + wr * wr;
                    err += (s.lRe[at] - wl) * (s.lRe[at] - wl) + (s.rRe[at] - wr) * (s.rRe[at] - wr);
                }
            }
            // The targets become the next envelope's starting point. This has to wait until all
            // slots of the envelope are done, since each of them interpolates from the same prev.
            for (int b = 0; b < kPsBands; ++b) {
                const int16_t* target = t->h[ps.iidMode >= 3][ps.iid[e][b] + 15][ps.icc[e][b]];
                for (int i = 0; i < 4; ++i) prev[b][i] = target[i] / 16384.0;
            }
            start = end;
        }
    }
    const double snr = 10 * std::log10(sig / err);
    std::printf("mixing against the double model: %.1f dB\n", snr);
    EXPECT_GT(snr, 80.0);
}

TEST(PsMix, ParameterBandsRiseFromTheHybridBandsToBand19) {
    // Hybrid bands 0 and 3 lie at -3 and +3 eighths of pi, bands 1 and 2 at -1 and +1. Mirrored
    // frequencies share a parameter band, so the first four entries fall before they rise.
    const int hybrid[10] = {1, 0, 0, 1, 2, 3, 4, 5, 6, 7};
    for (int b = 0; b < 10; ++b) EXPECT_EQ(Mpeg4Ps_ParameterBand(b), hybrid[b]);
    int prev = 7;
    for (int b = 10; b < kPsMixBands; ++b) {
        const int p = Mpeg4Ps_ParameterBand(b);
        EXPECT_GE(p, prev);
        // Steps of at most one that end at 19 mean no parameter band is left out.
        EXPECT_LE(p, prev + 1);
        prev = p;
    }
    EXPECT_EQ(prev, 19);
}

}  // namespace
