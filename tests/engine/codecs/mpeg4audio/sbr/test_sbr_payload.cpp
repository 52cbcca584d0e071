// SBR and PS payloads on the tree's mpeg4-sbr-ps test set: frequency
// tables, grids, envelopes and noise floors, headers kept or recomputed,
// CRC, the bound of the payload, parametric stereo data.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include "tests/support/codec_test_tables.h"
#include "tests/support/sbr_ps_test_writer.h"

namespace {

using namespace sbr_test;

// Output-rate index 4 (44.1 kHz), start 5, stop 9.
constexpr int kRate = 4;

// log is the base-2 logarithm of the envelope count, so FixFix(2, 1) has four envelopes; res is
// the one frequency resolution they share, 1 for the high table and 0 for the low one.
GridSpec FixFix(int log, int res) {
    GridSpec g;
    g.fixLog = log;
    g.fixRes = res;
    return g;
}

const CodecTableSet* Set() { return TestCodecTables("mpeg4-sbr-ps"); }

// Returns a freshly reset state that has seen no header, so no tables or earlier envelopes carry
// over between cases.
std::unique_ptr<Mpeg4SbrState> NewState(int rate = kRate) {
    std::unique_ptr<Mpeg4SbrState> s(new Mpeg4SbrState);
    EXPECT_EQ(Mpeg4Sbr_Reset(s.get(), Set(), rate), 0);
    return s;
}

// Derives the tables independently of the parser, so that a test knows how many bands to write and
// what a parsed channel should hold. It is meant for headers that are accepted; a refused one
// fails the expectation.
SbrFrequencyTables Tables(const SbrHeader& h, int rate = kRate) {
    SbrFrequencyTables t;
    EXPECT_EQ(Mpeg4Sbr_DeriveTables(h, rate, &t), 1);
    return t;
}

// A channel whose envelopes and noise floors fill the grid with values
// derived from seed, all in the frequency direction.
ChannelSpec Fill(const SbrFrequencyTables& t, const GridSpec& g, int seed) {
    ChannelSpec c;
    c.grid = g;
    const int n = GridEnvelopes(g);
    for (int e = 0; e < n; ++e) {
        // The number of values depends on the resolution of each envelope, so the grid must be
        // final before a channel is filled. A changed header or grid needs a new Fill.
        const int bands = GridRes(g, e) ? t.nHigh : t.nLow;
        std::vector<int> v;
        // Values stay within 20 to 36. With seed 1, envelope 0 and band 1 this gives 20 + (7 + 0 +
        // 3) % 17 = 30.
        for (int k = 0; k < bands; ++k) v.push_back(20 + (seed * 7 + e * 5 + k * 3) % 17);
        c.envelope.push_back(v);
    }
    // A frame with one envelope has one noise floor and a frame with more has two, whatever the
    // number of envelopes.
    for (int q = 0; q < (n > 1 ? 2 : 1); ++q) {
        std::vector<int> v;
        for (int k = 0; k < t.nNoise; ++k) v.push_back((seed + q * 3 + k * 2) % 12);
        c.noise.push_back(v);
    }
    for (int q = 0; q < t.nNoise; ++q) c.invf.push_back((seed + q) & 3);
    return c;
}

// envScale is the factor between the written envelope values and the stored ones; noise floors are
// compared unscaled. A failed ASSERT leaves only this helper, so the calling test goes on, and
// label tells which call failed.
void ExpectChannel(const SbrChannel& got, const ChannelSpec& want, int envScale, const char* label) {
    ASSERT_EQ(got.grid.numEnv, want.envelope.size()) << label;
    for (size_t e = 0; e < want.envelope.size(); ++e) {
        for (size_t k = 0; k < want.envelope[e].size(); ++k) {
            ASSERT_EQ(got.envelope[e][k], want.envelope[e][k] * envScale) << label << " envelope " << e << " band " << k;
        }
    }
    ASSERT_EQ(got.grid.numNoise, want.noise.size()) << label;
    for (size_t q = 0; q < want.noise.size(); ++q) {
        for (size_t k = 0; k < want.noise[q].size(); ++k) {
            ASSERT_EQ(got.noise[q][k], want.noise[q][k]) << label << " noise " << q << " band " << k;
        }
    }
    for (size_t q = 0; q < want.invf.size(); ++q) EXPECT_EQ(got.invfMode[q], want.invf[q]) << label;
}

TEST(SbrFrequencyTables, StartAndStopBandsForEveryRateIndex) {
    // One row per output-rate index and one column per start frequency index, giving the first
    // band of the master table.
    const int k0[9][16] = {
        {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 23, 27, 31},
        {5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 16, 18, 20, 23, 27, 31},
        {6, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 19, 21, 23, 26, 30},
        {7, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 20, 22, 24, 27, 31},
        {8, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 23, 25, 28, 32},
        {10, 12, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 27, 29, 32},
        {11, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 25, 27, 29, 32},
        {12, 13, 14, 15, 16, 17, 18, 19, 20, 21, 22, 23, 24, 26, 28, 30},
        {16, 17, 18, 19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31},
    };
    // Only stop indices 0 to 13 are listed; 14 and 15 are multiples of the start band and are
    // checked separately in the loop.
    const int k2[9][14] = {
        {13, 15, 17, 19, 21, 24, 27, 31, 35, 39, 44, 50, 57, 64},
        {15, 17, 19, 21, 23, 26, 29, 33, 37, 41, 46, 51, 57, 64},
        {20, 22, 24, 26, 28, 31, 34, 37, 41, 45, 49, 54, 59, 64},
        {21, 23, 25, 27, 29, 32, 35, 38, 41, 45, 49, 54, 59, 64},
        {23, 25, 27, 29, 31, 34, 37, 40, 43, 47, 51, 55, 59, 64},
        {32, 34, 36, 38, 40, 42, 44, 46, 49, 52, 55, 58, 61, 64},
        {32, 34, 36, 38, 40, 42, 44, 46, 49, 52, 55, 58, 61, 64},
        {35, 36, 38, 40, 42, 44, 46, 48, 50, 52, 55, 58, 61, 64},
        {48, 49, 50, 51, 52, 53, 54, 55, 56, 57, 58, 60, 62, 64},
    };
    for (int rate = 0; rate < 9; ++rate) {
        for (int i = 0; i < 16; ++i) EXPECT_EQ(Mpeg4Sbr_StartBand(rate, i), k0[rate][i]) << rate << " " << i;
        for (int i = 0; i < 14; ++i) EXPECT_EQ(Mpeg4Sbr_StopBand(rate, i, 20), k2[rate][i]) << rate << " " << i;
        // Stop index 14 doubles the start band and 15 triples it, with a ceiling of 64: 20 gives
        // 40 and 60, while 30 would give 90 and is cut to 64.
        EXPECT_EQ(Mpeg4Sbr_StopBand(rate, 14, 20), 40);
        EXPECT_EQ(Mpeg4Sbr_StopBand(rate, 15, 20), 60);
        EXPECT_EQ(Mpeg4Sbr_StopBand(rate, 15, 30), 64);
    }
}

TEST(SbrFrequencyTables, EveryHeaderGivesOrderedTablesOrIsRefusedForItsLimits) {
    int accepted = 0, refused = 0;
    // The sweep covers 10 * 16 * 16 * 4 * 2 * 2 = 40960 headers. Rate index 9 is one past the last
    // valid index, so it takes the refusal path.
    for (int rate = 0; rate < 10; ++rate) {
        for (int start = 0; start < 16; ++start) {
            for (int stop = 0; stop < 16; ++stop) {
                for (int scale = 0; scale < 4; ++scale) {
                    for (int alter = 0; alter < 2; ++alter) {
                        for (int xover : {0, 2}) {
                            SbrHeader h{0, uint8_t(start), uint8_t(stop), uint8_t(xover), uint8_t(scale),
                                        uint8_t(alter), 2, 2, 2, 1, 1};
                            SbrFrequencyTables t;
                            if (!Mpeg4Sbr_DeriveTables(h, rate, &t)) {
                                ++refused;
                                continue;
                            }
                            ++accepted;
                            // The widest span allowed between k0 and k2 depends on the output
                            // rate: 32 bands for indices 0 to 3, 35 for index 4 and 48 above that.
                            const int limit = rate <= 3 ? 32 : (rate == 4 ? 35 : 48);
                            ASSERT_LE(t.k2 - t.k0, limit);
                            ASSERT_EQ(t.master[0], t.k0);
                            ASSERT_EQ(t.master[t.nMaster], t.k2) << rate << " " << start << " " << stop << " " << scale << alter;
                            // Strict order means that no master band is empty. The last entry sits
                            // at index nMaster, as the table holds one more border than it has
                            // bands.
                            for (int k = 0; k < t.nMaster; ++k) ASSERT_LT(t.master[k], t.master[k + 1]);
                            ASSERT_EQ(t.high[t.nHigh], t.k2);
                            ASSERT_EQ(t.low[0], t.kx);
                            ASSERT_EQ(t.low[t.nLow], t.k2);
                            ASSERT_GE(t.nNoise, 1);
                            ASSERT_LE(t.nNoise, 5);
                            ASSERT_EQ(t.noise[t.nNoise], t.k2);
                            ASSERT_LE(t.kx, 32);
                            // Patches fill kx upwards from sources below kx (a last one under 3 bands dropped).
                            ASSERT_GE(t.numPatches, 1);
                            ASSERT_LE(t.numPatches, kSbrMaxPatches);
                            int covered = 0;
                            for (int i = 0; i < t.numPatches; ++i) {
                                ASSERT_GT(t.patchWidth[i], 0);
                                // A patch that read at or above kx would copy from the range being
                                // generated, so each source must end at or below kx.
                                ASSERT_LE(t.patchStart[i] + t.patchWidth[i], t.kx);
                                covered += t.patchWidth[i];
                            }
                            ASSERT_LE(covered, t.m);
                            // Dropping a last patch of one or two bands leaves at most two bands
                            // of the m between kx and k2 without a source.
                            ASSERT_GE(covered + 2, t.m);
                            // Limiter bands from kx to k2; borders closer than the ratio only between patches.
                            std::vector<int> patch{t.kx};
                            // Patch widths are summed from kx, so patch[i] is the first target
                            // band of patch i and the entry after the last patch is where the
                            // patches end.
                            for (int i = 0; i < t.numPatches; ++i) patch.push_back(patch.back() + t.patchWidth[i]);
                            patch.push_back(t.k2);  // kept like a patch border
                            // Limiter bands per octave for the three modes; a border too close to
                            // its neighbour is merged away according to this density.
                            const double perOctave[3] = {1.2, 2, 3};
                            for (int mode = 0; mode < 3; ++mode) {
                                const uint8_t* lim = t.limiter[mode];
                                const int n = t.nLimiter[mode];
                                ASSERT_GE(n, 1);
                                ASSERT_EQ(lim[0], t.kx);
                                ASSERT_EQ(lim[n], t.k2);
                                for (int k = 1; k <= n; ++k) {
                                    ASSERT_LT(lim[k - 1], lim[k]);
                                    const bool bothPatch = std::count(patch.begin(), patch.end(), lim[k]) &&
                                                           std::count(patch.begin(), patch.end(), lim[k - 1]);
                                    if (!bothPatch) {
                                        // With two bands per octave a border at 20 needs the next
                                        // at 24 or higher: log2(24 / 20) * 2 is 0.53, but log2(23
                                        // / 20) * 2 is only 0.40. The 1e-3 leaves room for
                                        // rounding in the table code.
                                        ASSERT_GE(std::log2(double(lim[k]) / lim[k - 1]) * perOctave[mode], 0.49 - 1e-3)
                                            << mode << " " << k;
                                    }
                                }
                                // The start of each patch has to survive the merging in all three
                                // modes. The end of the last patch is not required here.
                                for (int i = 0; i < t.numPatches; ++i) {
                                    ASSERT_TRUE(std::count(lim, lim + n + 1, patch[i]))
                                        << "patch border " << patch[i] << " rate " << rate << " kx " << int(t.kx)
                                        << " k0 " << int(t.k0) << " patches " << int(t.numPatches);
                                }
                            }
                        }
                    }
                }
            }
        }
    }
    EXPECT_GT(accepted, 1000);
    EXPECT_GT(refused, 100);
    // A 48 kHz core (96 kHz output, index 0) with k2 - k0 above 32 refuses the header.
    SbrFrequencyTables t;
    EXPECT_EQ(Mpeg4Sbr_DeriveTables(SbrHeader{0, 0, 13, 0, 2, 1, 2, 2, 2, 1, 1}, 0, &t), 0);  // 5..64
    EXPECT_EQ(Mpeg4Sbr_DeriveTables(SbrHeader{0, 9, 13, 0, 2, 1, 2, 2, 2, 1, 1}, 9, &t), 0);  // index above 8
}

TEST(SbrFrequencyTables, OutputRateOfTheCore) {
    // The index belongs to twice the core rate, so a 22050 Hz core gives 4, the index of 44.1 kHz.
    // The value -1 means no SBR output, either for the object type (4 and 23 here) or for a core
    // rate below 6928 Hz.
    struct Case {
        int objectType;
        uint32_t core;
        int index;
    } const cases[] = {
        {2, 48000, 0}, {2, 44100, 1}, {2, 32000, 2}, {2, 24000, 3}, {5, 22050, 4}, {2, 16000, 5}, {2, 12000, 6},
        {1, 11025, 7}, {2, 8000, 8},  {2, 6928, 8},  {2, 6927, -1}, {2, 7350, 8},  {4, 24000, -1}, {23, 24000, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(Mpeg4Sbr_OutputRateIndex(c.objectType, c.core), c.index) << c.core;
}

TEST(SbrFrequencyTables, LinearBandsOfWidthOneOrTwo) {
    // From 14 to 47 there are 33 bands, an odd number, so neither width divides them evenly and
    // the last band has to absorb the rest: 31 * 1 + 2 = 33 here and 15 * 2 + 3 = 33 for width
    // two.
    const SbrFrequencyTables one = Tables(SbrHeader{0, 5, 9, 0, 0, 0, 2, 2, 2, 1, 1});
    EXPECT_EQ(one.k0, 14);
    EXPECT_EQ(one.k2, 47);
    EXPECT_EQ(one.nMaster, 32);  // an even count: the last band takes the odd one
    EXPECT_EQ(one.master[32] - one.master[31], 2);
    const SbrFrequencyTables two = Tables(SbrHeader{0, 5, 9, 0, 0, 1, 2, 2, 2, 1, 1});
    EXPECT_EQ(two.nMaster, 16);  // 2 * floor(33 / 4); the one left over widens the last band
    EXPECT_EQ(two.master[16], 47);
    EXPECT_EQ(two.master[14] - two.master[13], 2);
    EXPECT_EQ(two.master[16] - two.master[15], 3);
}

// One grid as written and the borders expected after parsing. Both border lists have one entry
// more than there are envelopes or noise floors, and transient is -1 if the frame marks none.
struct GridCase {
    const char* name;
    GridSpec grid;
    std::vector<int> borders;  // QMF slots
    int numNoise;
    int transient;
    std::vector<int> noiseBorders;
};

TEST(SbrPayload, GridsEnvelopesAndNoiseOfEveryFrameClass) {
    // In FIXVAR the last border is 32 + 2 * 2 = 36, and the relative steps 1 and 0 lead back by 2
    // * (2 * 1 + 2) = 8 and 2 * (2 * 0 + 2) = 4 slots, to 28 and 24. In the frames with a
    // transient, the inner noise border is the start of the transient envelope: 28 in FIXVAR, 6 in
    // VARFIX.
    const GridCase cases[] = {
        {"FIXFIX 1", FixFix(0, 1), {0, 32}, 1, -1, {0, 32}},
        {"FIXFIX 2", FixFix(1, 0), {0, 16, 32}, 2, -1, {0, 16, 32}},
        {"FIXFIX 4", FixFix(2, 1), {0, 8, 16, 24, 32}, 2, -1, {0, 16, 32}},
        {"FIXVAR", {kSbrFixVar, 0, 0, 0, 2, {}, {1, 0}, 2, {1, 0, 1}}, {0, 24, 28, 36}, 2, 2, {0, 28, 36}},
        {"VARFIX", {kSbrVarFix, 0, 0, 1, 0, {0, 3}, {}, 2, {0, 1, 0}}, {2, 6, 22, 32}, 2, 1, {2, 6, 32}},
        {"VARVAR", {kSbrVarVar, 0, 0, 3, 1, {1}, {0}, 0, {1, 1, 0}}, {6, 14, 30, 34}, 2, -1, {6, 30, 34}},
    };
    const CodecTableSet* set = Set();
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg4-sbr-ps");
    for (int ampRes = 0; ampRes < 2; ++ampRes) {
        for (const GridCase& gc : cases) {
            auto s = NewState();
            PayloadSpec p;
            p.h.ampRes = static_cast<uint8_t>(ampRes);
            const SbrFrequencyTables t = Tables(p.h);
            p.ch[0] = Fill(t, gc.grid, static_cast<int>(gc.borders.size()));
            // Only the first and last high-resolution bands get a sinusoid, which pins down both
            // ends of the bit mask checked below.
            p.ch[0].harmonics.assign(t.nHigh, 0);
            p.ch[0].harmonics[0] = p.ch[0].harmonics[t.nHigh - 1] = 1;
            PayloadWriter w;
            size_t bits;
            const std::vector<uint8_t> bytes = w.Write(*set, p, false, &bits);
            ASSERT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementSingle, 0), 1) << gc.name;
            const SbrChannel& c = s->ch[0];
            EXPECT_TRUE(c.dataValid);
            // A FIXFIX frame with a single envelope uses the fine amplitude step whatever the
            // header says, so ampRes 1 must read back as 0 there and only there.
            const bool oneFixFix = gc.grid.frameClass == kSbrFixFix && gc.grid.fixLog == 0;
            EXPECT_EQ(c.ampResInForce, oneFixFix ? 0 : ampRes) << gc.name;
            ASSERT_EQ(c.grid.numEnv + 1u, gc.borders.size()) << gc.name;
            for (size_t i = 0; i < gc.borders.size(); ++i) EXPECT_EQ(c.grid.borders[i], gc.borders[i]) << gc.name << i;
            EXPECT_EQ(c.grid.numNoise, gc.numNoise) << gc.name;
            EXPECT_EQ(c.grid.transientEnv, gc.transient) << gc.name;
            for (size_t i = 0; i < gc.noiseBorders.size(); ++i) {
                EXPECT_EQ(c.grid.noiseBorders[i], gc.noiseBorders[i]) << gc.name << " noise border " << i;
            }
            // Stored envelopes are always in the fine step, so values written in the coarse step
            // come back doubled: 20 is stored as 40.
            ExpectChannel(c, p.ch[0], c.ampResInForce ? 2 : 1, gc.name);
            EXPECT_EQ(c.sinusoids, 1ull | 1ull << (t.nHigh - 1)) << gc.name;
        }
    }
}

TEST(SbrPayload, TimeDirectionAndChannelPairsWithAndWithoutCoupling) {
    const CodecTableSet* set = Set();
    ASSERT_NE(set, nullptr);
    for (int coupling = 0; coupling < 2; ++coupling) {
        auto s = NewState();
        // One writer serves both frames, because its mem keeps the last envelope and noise floor
        // of each channel, the base for time-direction differences. A new writer would lose step
        // with the parser's state.
        PayloadWriter w;
        PayloadSpec p;
        p.pair = true;
        p.coupling = coupling;
        const SbrFrequencyTables t = Tables(p.h);
        const GridSpec g = FixFix(1, 1);
        p.ch[0] = Fill(t, g, 1);
        // Coupled channels share one grid and one set of inverse filtering modes, so the second
        // must repeat the first's. Without coupling it gets a grid of its own, with one envelope
        // against two.
        p.ch[1] = Fill(t, coupling ? g : FixFix(0, 0), 2);
        if (coupling) p.ch[1].invf = p.ch[0].invf;
        size_t bits;
        std::vector<uint8_t> bytes = w.Write(*set, p, false, &bits);
        ASSERT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementPair, 0), 1);
        ExpectChannel(s->ch[0], p.ch[0], 1, "first");
        // With coupling the second channel's envelope is stored doubled, while the first stays as
        // written.
        ExpectChannel(s->ch[1], p.ch[1], coupling ? 2 : 1, "second");
        EXPECT_EQ(s->mode, 1);
        EXPECT_EQ(s->ch[1].headerKey, s->ch[0].headerKey);
        // The next frame: every envelope and noise floor in the time direction.
        PayloadSpec q = p;
        // The second frame carries no header and must be read with the tables and settings kept in
        // the state.
        q.header = false;
        for (int ch = 0; ch < 2; ++ch) {
            ChannelSpec& c = q.ch[ch];
            c.dfEnv.assign(c.envelope.size(), 1);
            c.dfNoise.assign(c.noise.size(), 1);
            c.envelope[0] = w.mem[ch].env;  // the previous frame's last envelope, then changes
            for (auto& v : c.envelope)
                for (size_t k = 0; k < v.size(); ++k) v[k] += static_cast<int>(k % 3) - 1;
            // Later envelopes repeat the first, which makes their differences in time all zero;
            // the noise floors below follow the same pattern.
            for (size_t e = 1; e < c.envelope.size(); ++e) c.envelope[e] = c.envelope[e - 1];
            c.noise[0] = w.mem[ch].noise;
            for (auto& v : c.noise)
                for (int& x : v) x += 1;
            for (size_t e = 1; e < c.noise.size(); ++e) c.noise[e] = c.noise[e - 1];
        }
        bytes = w.Write(*set, q, false, &bits);
        ASSERT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementPair, 0), 1);
        ExpectChannel(s->ch[0], q.ch[0], 1, "first, time direction");
        ExpectChannel(s->ch[1], q.ch[1], coupling ? 2 : 1, "second, time direction");
    }
}

TEST(SbrPayload, HeaderKeptRecomputedOrMissing) {
    const CodecTableSet* set = Set();
    ASSERT_NE(set, nullptr);
    auto s = NewState();
    PayloadWriter w;
    PayloadSpec p;
    // The bits are valid but no header has come yet, so the parser has no tables to read them
    // with. It reports success and leaves dataValid false.
    p.header = false;
    p.ch[0] = Fill(Tables(p.h), FixFix(0, 1), 3);
    size_t bits;
    // A first payload without a header: accepted, no high band.
    std::vector<uint8_t> bytes = w.Write(*set, p, false, &bits);
    EXPECT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementSingle, 0), 1);
    EXPECT_FALSE(s->ch[0].dataValid);
    p.header = true;
    p.extra2 = true;
    bytes = w.Write(*set, p, false, &bits);
    ASSERT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementSingle, 0), 1);
    ASSERT_TRUE(s->ch[0].dataValid);
    // A marker in the tables shows whether they were derived again.
    s->ch[0].tables.master[63] = 99;
    // The limiter gains do not shape the frequency tables. The new value has to reach the stored
    // header while the tables, marker included, stay as they are.
    p.h.limiterGains = 3;  // header extra 2 only: the key stays
    bytes = w.Write(*set, p, false, &bits);
    ASSERT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementSingle, 0), 1);
    EXPECT_EQ(s->ch[0].tables.master[63], 99);
    EXPECT_EQ(s->ch[0].header.limiterGains, 3);
    // The crossover band moves kx and changes the band counts, so the channel is filled again from
    // the new tables before writing.
    p.h.xoverBand = 1;
    p.ch[0] = Fill(Tables(p.h), FixFix(0, 1), 3);
    bytes = w.Write(*set, p, false, &bits);
    ASSERT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementSingle, 0), 1);
    EXPECT_NE(s->ch[0].tables.master[63], 99);
    EXPECT_EQ(s->ch[0].tables.kx, Tables(p.h).kx);
    // Every field of the key counts: alter scale and noise bands swapped for each other too.
    p.extra1 = true;
    // Neighbouring pairs would collide in a key that gave the alter scale a weight of 2 over the
    // noise bands: {1, 0} and {0, 2} both make 2, {1, 1} and {0, 3} both make 3. Each step must
    // still derive the tables again.
    const uint8_t fields[][2] = {{1, 0}, {0, 2}, {1, 1}, {0, 3}};
    for (const auto& f : fields) {
        p.h.alterScale = f[0];
        p.h.noiseBands = f[1];
        p.ch[0] = Fill(Tables(p.h), FixFix(0, 1), 3);
        // The marker is set anew in each round, since the previous derivation has overwritten it.
        s->ch[0].tables.master[63] = 99;
        bytes = w.Write(*set, p, false, &bits);
        ASSERT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementSingle, 0), 1);
        EXPECT_NE(s->ch[0].tables.master[63], 99) << int(f[0]) << " " << int(f[1]);
        EXPECT_EQ(s->ch[0].tables.nNoise, Tables(p.h).nNoise);
    }
    // A header whose tables fail: refused, the channel loses its tables.
    p.h.startFreq = 0;  // k0 8, k2 64: above the limit of 35
    p.h.stopFreq = 13;
    bytes = w.Write(*set, p, false, &bits);
    EXPECT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementSingle, 0), 0);
    // A key of 0 stands for no usable tables, so a later header cannot match the refused one and
    // skip the derivation.
    EXPECT_EQ(s->ch[0].headerKey, 0);
    EXPECT_FALSE(s->ch[0].dataValid);
}

TEST(SbrPayload, CrcRefusalsAndRefusedGrids) {
    const CodecTableSet* set = Set();
    ASSERT_NE(set, nullptr);
    PayloadSpec p;
    p.ch[0] = Fill(Tables(p.h), FixFix(1, 1), 4);
    size_t bits;
    {
        auto s = NewState();
        PayloadWriter w;
        // The third argument adds a CRC, and extension type 14 tells the parser to expect it; type
        // 13 is a payload without one.
        const std::vector<uint8_t> good = w.Write(*set, p, true, &bits);
        EXPECT_EQ(Parse(s.get(), good, bits, 14, kSbrElementSingle, 0), 1);
        EXPECT_TRUE(s->ch[0].dataValid);
        // Without its CRC field the same bits are read as a CRC and refused.
        EXPECT_EQ(Parse(s.get(), good, bits, 13, kSbrElementSingle, 0), 0);
        // The valid frame just before set dataValid, so this shows that a refusal clears the flag
        // instead of leaving the old data in use.
        EXPECT_FALSE(s->ch[0].dataValid);
    }
    {
        auto s = NewState();
        PayloadWriter w;
        // The last argument makes the writer spoil the CRC, so the payload differs from the good
        // one in nothing but the check.
        const std::vector<uint8_t> bad = w.Write(*set, p, true, &bits, true);
        EXPECT_EQ(Parse(s.get(), bad, bits, 14, kSbrElementSingle, 0), 0);
        EXPECT_FALSE(s->ch[0].dataValid);
        EXPECT_EQ(Parse(s.get(), bad, 10, 14, kSbrElementSingle, 0), 0);  // too short for a CRC
    }
    // Six envelopes (VARVAR 3 + 2 + 1) and borders that do not increase.
    const GridSpec refused[] = {
        {kSbrVarVar, 0, 0, 0, 0, {0, 0, 0}, {0, 0}, 0, {0, 0, 0, 0, 0, 0}},
        {kSbrVarVar, 0, 0, 3, 0, {3, 3}, {3, 3}, 0, {0, 0, 0, 0, 0}},
    };
    // In the second grid the leading borders are 6, 22 and 38 and the trailing ones, counted back
    // from 32, are 16 and 0. The sequence 6, 22, 38, 0, 16, 32 falls in the middle. Both grids go
    // without a CRC, so the refusal comes from the grid itself.
    for (const GridSpec& g : refused) {
        auto s = NewState();
        PayloadWriter w;
        PayloadSpec q = p;
        q.ch[0] = Fill(Tables(p.h), g, 1);
        const std::vector<uint8_t> bytes = w.Write(*set, q, false, &bits);
        EXPECT_EQ(Parse(s.get(), bytes, bits, 13, kSbrElementSingle, 0), 0);
        EXPECT_FALSE(s->ch[0].dataValid);
    }
}

TEST(SbrPayload, BitsPastThePayloadReadAsZero) {
    const CodecTableSet* set = Set();
    ASSERT_NE(set, nullptr);
    PayloadSpec p;
    p.ch[0] = Fill(Tables(p.h), FixFix(2, 1), 5);
    PayloadWriter w;
    size_t bits;
    const std::vector<uint8_t> bytes = w.Write(*set, p, false, &bits);
    // The cuts fall early, halfway and one bit before the end, so that reading runs out in
    // different parts of the payload.
    for (size_t cut : {bits / 3, bits / 2, bits - 1}) {
        std::vector<uint8_t> zeros(bytes.begin(), bytes.begin() + (cut + 7) / 8);
        // Clears the bits after the cut in the last byte, highest bit first: for cut % 8 = 3 the
        // mask is 0xe0, which keeps the top three.
        if (cut % 8) zeros.back() &= static_cast<uint8_t>(0xff00 >> (cut % 8));
        zeros.resize(bytes.size() + 64, 0);
        std::vector<uint8_t> ones = zeros;
        // Both buffers agree up to the cut and differ in every bit after it, with 64 spare bytes
        // behind the payload. A parser that looked past the given length would therefore get
        // different values from the two.
        for (size_t i = cut; i < 8 * ones.size(); ++i) ones[i / 8] |= static_cast<uint8_t>(0x80 >> (i % 8));
        auto a = NewState();
        auto b = NewState();
        const int ra = Parse(a.get(), zeros, cut, 13, kSbrElementSingle, 0);
        const int rb = Parse(b.get(), ones, cut, 13, kSbrElementSingle, 0);
        EXPECT_EQ(ra, rb) << cut;
        // The return code alone could agree by chance, so the whole channel is compared byte by
        // byte, grid and tables included.
        EXPECT_EQ(std::memcmp(&a->ch[0], &b->ch[0], sizeof a->ch[0]), 0) << cut;
    }
}

TEST(SbrPayload, WithoutATableSetTheCorePlaysAlone) {
    std::unique_ptr<Mpeg4SbrState> s(new Mpeg4SbrState);
    // A missing table set is not an error for the reset; it shows only later, when payloads are
    // refused and the core signal passes through.
    EXPECT_EQ(Mpeg4Sbr_Reset(s.get(), nullptr, kRate), 0);
    const std::vector<uint8_t> bytes(16, 0xA5);
    EXPECT_EQ(Parse(s.get(), bytes, 128, 13, kSbrElementSingle, 0), 0);
    std::vector<int16_t> core(1024), out(2048, 7);
    // The ramp runs from -9000 to 22713, within int16_t, and no two samples are equal, so a
    // shifted or scaled copy would not match.
    for (int i = 0; i < 1024; ++i) core[i] = static_cast<int16_t>(i * 31 - 9000);
    Mpeg4Sbr_SynthesizeChannel(s.get(), 0, core.data(), out.data(), false);
    // The comparison covers the 1024 core samples at the front of the output, copied without a
    // change of rate.
    EXPECT_TRUE(std::equal(core.begin(), core.end(), out.begin()));
}

// Parametric stereo data in the extended data of a single channel.
struct PsRun {
    // State, writer and payload live as long as the run, so a second Frame continues the stream:
    // differences in time and held parameters refer to the frame before.
    std::unique_ptr<Mpeg4SbrState> s = NewState();
    PayloadWriter w;
    PayloadSpec p;
    PsRun() { p.ch[0] = Fill(Tables(p.h), FixFix(0, 1), 6); }
    // Writes the given stereo data behind the same SBR channel each time and returns the parser's
    // result for the whole payload, not for the stereo part alone.
    int Frame(const PsSpec& ps) {
        p.withPs = true;
        p.ps = ps;
        size_t bits;
        const std::vector<uint8_t> bytes = w.Write(*Set(), p, false, &bits);
        return Parse(s.get(), bytes, bits, 13, kSbrElementSingle, 0);
    }
};

std::vector<int> Ramp(int n, int lo, int hi, int seed) {
    std::vector<int> v;
    // Steps of 5 wrap around inside lo to hi, so values never leave the range. For -15 to 15 with
    // seed 1 the first ones are -14, -9 and -4, and the seventh wraps to -15.
    for (int b = 0; b < n; ++b) v.push_back(lo + (seed + 5 * b) % (hi - lo + 1));
    return v;
}

TEST(PsPayload, ModesFramingAndMapping) {
    ASSERT_NE(Set(), nullptr);
    // IID mode 3 (10 fine bands), two fixed envelopes, each value serving two bands.
    {
        PsRun run;
        PsSpec ps;
        ps.iidMode = 3;
        ps.iccMode = 0;
        ps.numEnvIdx = 2;
        ps.iid = {Ramp(10, -15, 15, 1), Ramp(10, -15, 15, 8)};
        ps.icc = {Ramp(10, 0, 7, 2), Ramp(10, 0, 7, 3)};
        // The first envelope is coded across frequency and the second as differences from the
        // first, so both directions are read in one frame.
        ps.iidDt = {0, 1};
        ASSERT_EQ(run.Frame(ps), 1);
        const Mpeg4PsState& st = run.s->ps;
        EXPECT_EQ(run.s->mode, 2);
        ASSERT_EQ(st.numEnv, 2);
        // Fixed borders split the 32 slots evenly, and each entry is the end of its envelope: 16
        // and 32.
        EXPECT_EQ(st.borders[0], 16);
        EXPECT_EQ(st.borders[1], 32);
        for (int e = 0; e < 2; ++e) {
            for (int b = 0; b < 20; ++b) {
                // Ten coded values fill twenty bands, so bands 6 and 7 both take value 3.
                EXPECT_EQ(st.iid[e][b], ps.iid[e][b / 2]) << e << " " << b;
                EXPECT_EQ(st.icc[e][b], ps.icc[e][b / 2]) << e << " " << b;
            }
        }
        // A channel pair is refused in parametric stereo mode.
        PayloadSpec pair;
        pair.pair = true;
        const SbrFrequencyTables t = Tables(pair.h);
        pair.ch[0] = Fill(t, FixFix(0, 1), 1);
        pair.ch[1] = Fill(t, FixFix(0, 1), 2);
        PayloadWriter w;
        size_t bits;
        const std::vector<uint8_t> bytes = w.Write(*Set(), pair, false, &bits);
        // The state is in stereo mode 2 after the frame above, and that mode allows just a single
        // channel element.
        EXPECT_EQ(Parse(run.s.get(), bytes, bits, 13, kSbrElementPair, 0), 0);
    }
    // Mode 5 (34 bands) mapped to 20; variable borders 10, 10; an extension skipped.
    {
        PsRun run;
        PsSpec ps;
        ps.iidMode = 5;
        ps.iccMode = 2;
        ps.enableExt = true;
        ps.extBytes = {0xff, 0x00, 0xff};
        ps.frameClass = 1;
        ps.numEnvIdx = 1;
        // Position 10 gives border 11. The second one would land there too and is moved to 12,
        // since borders must increase.
        ps.borderPositions = {10, 10};
        ps.iid = {Ramp(34, -15, 15, 4), Ramp(34, -15, 15, 9)};
        ps.icc = {Ramp(34, 0, 7, 5), Ramp(34, 0, 7, 6)};
        ASSERT_EQ(run.Frame(ps), 1);
        const Mpeg4PsState& st = run.s->ps;
        // Two envelopes were sent, but the last ends at 12, so a third is added to reach slot 32.
        // It repeats the parameters of the second.
        ASSERT_EQ(st.numEnv, 3);
        EXPECT_EQ(st.borders[0], 11);
        EXPECT_EQ(st.borders[1], 12);
        EXPECT_EQ(st.borders[2], 32);
        for (int e = 0; e < 2; ++e) {
            int8_t in[34], want[20];
            // The expected values come from the mapping function itself, so this checks that the
            // parser applies it to both parameter sets; its arithmetic has a test of its own
            // below.
            for (int b = 0; b < 34; ++b) in[b] = static_cast<int8_t>(ps.iid[e][b]);
            Mpeg4Ps_Map34To20(in, want);
            EXPECT_EQ(std::memcmp(st.iid[e], want, 20), 0) << e;
            for (int b = 0; b < 34; ++b) in[b] = static_cast<int8_t>(ps.icc[e][b]);
            Mpeg4Ps_Map34To20(in, want);
            EXPECT_EQ(std::memcmp(st.icc[e], want, 20), 0) << e;
        }
        EXPECT_EQ(std::memcmp(st.iid[2], st.iid[1], 20), 0);
        // A mode above 5: no envelopes read, the last parameters over one envelope.
        PsSpec bad;
        bad.iidMode = 6;
        bad.iid = {Ramp(20, -7, 7, 1), Ramp(20, -7, 7, 2)};
        bad.icc = {Ramp(20, 0, 7, 1), Ramp(20, 0, 7, 2)};
        int8_t last[20];
        // st refers to the live state, which the next frame overwrites, so the parameters to be
        // held are copied first.
        std::memcpy(last, st.iid[2], 20);
        EXPECT_EQ(run.Frame(bad), 1);  // the SBR payload itself is accepted
        ASSERT_EQ(st.numEnv, 1);
        EXPECT_EQ(st.borders[0], 32);
        EXPECT_EQ(std::memcmp(st.iid[0], last, 20), 0);
    }
}

TEST(PsPayload, ThirdsAndMeansRoundTowardZero) {
    int8_t in[34] = {};
    int8_t out[20];
    // Each group of inputs feeds one checked output with a sum that separates truncation from
    // flooring or shifting: -3 / 2 must be -1 and not -2, and -3 / 4 must be 0 and not -1.
    in[0] = -1; in[1] = -1; in[2] = 2; in[6] = -3; in[7] = 0; in[28] = -1; in[29] = -1; in[30] = -1; in[31] = 0;
    Mpeg4Ps_Map34To20(in, out);
    EXPECT_EQ(out[0], -1);  // (2 * -1 + -1) / 3
    EXPECT_EQ(out[1], 1);   // (-1 + 4) / 3
    EXPECT_EQ(out[4], -1);  // -3 / 2
    EXPECT_EQ(out[18], 0);  // -3 / 4
    // The pair 3 and 4 is weighted two to one like the pair 0 and 1, and the sum 2 * -2 + 0 = -4
    // is no multiple of 3; rounding down would give -2.
    in[3] = -2; in[4] = 0;
    Mpeg4Ps_Map34To20(in, out);
    EXPECT_EQ(out[2], -1);  // -4 / 3
}

}  // namespace
