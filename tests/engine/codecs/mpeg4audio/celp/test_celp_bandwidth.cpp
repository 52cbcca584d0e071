// The bandwidth-scalable layer: 16 kHz output of an 8 kHz core equal to the
// test writer's synthesis, energy above 4 kHz that the core lacks, its
// refusals, the wideband LSP checks, pauses and a missing layer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "tests/engine/codecs/mpeg4audio/celp/celp_test_stream.h"

namespace {

using W = CelpTestWriter;

// Energy between lo and hi Hz of a 16 kHz signal, frame by frame (Hann
// windows of 320 samples, direct DFT).
double BandEnergy(const std::vector<float>& x, double lo, double hi) {
    // At 16 kHz a 320-sample window puts the bins 50 Hz apart. The range 4800 to 8000 thus takes k
    // = 96 to 159, since lo is included and hi is not. DC and 8 kHz are never counted, and a tail
    // shorter than one window is dropped.
    const int n = 320;
    double e = 0;
    for (size_t at = 0; at + n <= x.size(); at += n) {
        for (int k = 1; k < n / 2; ++k) {
            const double f = 16000.0 * k / n;
            if (f < lo || f >= hi) continue;
            double re = 0, im = 0;
            for (int i = 0; i < n; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2 * celp_test::kPi * i / n);
                re += w * x[at + i] * std::cos(2 * celp_test::kPi * k * i / n);
                im -= w * x[at + i] * std::sin(2 * celp_test::kPi * k * i / n);
            }
            e += re * re + im * im;
        }
    }
    return e;
}

// The input as the layer codes it: 8 samples late.
std::vector<float> Delayed(const std::vector<float>& x) {
    // The length stays the same: eight zeros lead and the last eight inputs fall away. Without
    // this shift the SNR would count the delay as error.
    std::vector<float> d(x.size(), 0.0f);
    for (size_t i = 8; i < x.size(); ++i) d[i] = x[i - 8];
    return d;
}

// coreFrame counts 8 kHz samples, so an output frame is twice as long. minSnr is in dB against the
// delayed input.
struct BwsCase {
    const char* name;
    std::vector<Mpeg4AudioConfig> records;
    int coreFrame;
    double minSnr;
};

std::vector<BwsCase> Cases() {
    // epConfig is set before the layer's records are built from this one.
    Mpeg4AudioConfig er = W::Config(24, 0, 0, 6, 0, 1);
    er.epConfig = 1;
    // SNR bounds about 1 dB under what the test writer reaches.
    return {
        {"4x80 core, 4 pulses", W::BwsRecords(W::Config(8, 0, 0, 2), 0, 0), 320, 3.3},
        {"4x40 core, 6 pulses", W::BwsRecords(W::Config(8, 0, 0, 21), 0, 1), 160, 6.5},
        {"4x60 core, 8 pulses, a layer", W::BwsRecords(W::Config(8, 0, 0, 27, 0, 1), 1, 2), 240, 6.0},
        {"ER, own ESC readers, a layer, 10 pulses", W::BwsRecords(er, 1, 3), 160, 6.1},
    };
}

TEST(CelpBandwidthScalable, SixteenKilohertzOutputEqualsTheWritersSynthesis) {
    for (const BwsCase& c : Cases()) {
        const CelpStream st = MakeCelpStream(c.records, 30, 21);
        ASSERT_EQ(st.units.size(), 30u) << c.name;
        const std::vector<float> out = DecodeCelp(c.records, st.units);
        // 30 frames of 2 * coreFrame samples each: a core frame of 320 gives 19200.
        ASSERT_EQ(out.size(), static_cast<size_t>(60 * c.coreFrame)) << c.name;
        ASSERT_EQ(out.size(), st.local.size()) << c.name;
        // Allows one output step for the cut to integers, plus a relative 1e-6 for float rounding.
        // Counting the misses gives one failure per case instead of one per sample.
        size_t differ = 0;
        for (size_t i = 0; i < out.size(); ++i)
            differ += std::fabs(out[i] - st.local[i]) > 1.0f / 8192.0f + 1e-6f * std::fabs(st.local[i]);
        EXPECT_EQ(differ, 0u) << c.name;
        const double snr = SnrDb(Delayed(st.input), out);
        EXPECT_GE(snr, c.minSnr) << c.name;
        std::printf("%-42s SNR %.1f dB\n", c.name, snr);
    }
}

// Judges ratios of high-band to low-band energy, so overall gain cancels out and input, layer
// output and upsampled core can be compared directly.
TEST(CelpBandwidthScalable, OutputHasTheHighBandThatTheCoreLacks) {
    const std::vector<Mpeg4AudioConfig> records = W::BwsRecords(W::Config(8, 0, 0, 2), 0, 3);
    // Speech with a high band: a second speech-like signal mirrored above
    // 4 kHz (every other sample negated), as fricatives would add.
    CelpStream st;
    CelpTestWriter w(TestCodecTables("mpeg4-celp"), records);
    ASSERT_TRUE(w.ok());
    const int n = w.frameLength(), frames = 30;
    st.input = celp_test::SpeechLike(8, 16000, n * frames);
    const std::vector<float> hiss = celp_test::SpeechLike(9, 16000, n * frames, 2500.0);
    // Negating every other sample moves a component at f to 8000 - f at this rate, so 1 kHz lands
    // at 7 kHz.
    for (size_t i = 0; i < st.input.size(); ++i) st.input[i] += i % 2 ? -hiss[i] : hiss[i];
    for (int f = 0; f < frames; ++f) st.units.push_back(w.Encode(&st.input[static_cast<size_t>(f) * n]));
    const std::vector<float> out = DecodeCelp(records, st.units);
    ASSERT_EQ(out.size(), st.input.size());
    // The core alone: the same units without the layer's record.
    const std::vector<Mpeg4AudioConfig> core(records.begin(), records.end() - 1);
    std::vector<Mpeg4AudioConfig> plain = core;
    // The record list now describes a plain 8 kHz core. The units go in unchanged, the layer's
    // offsets included.
    plain[0].celp.bandwidthScalabilityMode = 0;
    const std::vector<float> base = DecodeCelp(plain, st.units);
    ASSERT_EQ(base.size() * 2, out.size());
    // The core at 16 kHz: zeros between its samples, then the half-band
    // lowpass (gain 2) that keeps its band.
    std::vector<float> stuffed(16, 0.0f);
    // Zero stuffing halves the level of the original band; the factor 2 restores it.
    for (float v : base) stuffed.push_back(2 * v), stuffed.push_back(0.0f);
    std::vector<float> up;
    {
        // Decimate2 yields every second filtered sample. One run on the signal and one on a copy
        // shifted by a sample give the even and odd outputs, which are interleaved below into the
        // full 16 kHz signal. Asking for eight outputs fewer than base holds leaves input beyond
        // the last one for the filter to reach into.
        std::vector<float> even = celp_test::Decimate2(stuffed.data(), static_cast<int>(base.size()) - 8);
        std::vector<float> shifted(stuffed.begin() + 1, stuffed.end());
        // Keeps the shifted copy as long as stuffed, so both runs have the same room at the end.
        shifted.push_back(0.0f);
        std::vector<float> odd = celp_test::Decimate2(shifted.data(), static_cast<int>(base.size()) - 8);
        for (size_t i = 0; i < even.size(); ++i) up.push_back(even[i]), up.push_back(odd[i]);
    }
    // The gap from 3200 to 4800 Hz keeps the filters' transition around 4 kHz out of both sums.
    const double inHigh = BandEnergy(st.input, 4800, 8000), inLow = BandEnergy(st.input, 100, 3200);
    const double outHigh = BandEnergy(out, 4800, 8000), outLow = BandEnergy(out, 100, 3200);
    const double coreHigh = BandEnergy(up, 4800, 8000), coreLow = BandEnergy(up, 100, 3200);
    std::printf("high/low band: input %.4f, layer %.4f, core %.6f\n", inHigh / inLow, outHigh / outLow,
                coreHigh / coreLow);
    // With no high band in the input, the lower bound below would be 0 and prove nothing.
    ASSERT_GT(inHigh, 0.0);
    // The layer may miss the input's ratio by a factor of four either way, about 6 dB.
    EXPECT_GT(outHigh / outLow, 0.25 * inHigh / inLow);
    EXPECT_LT(outHigh / outLow, 4.0 * inHigh / inLow);
    EXPECT_LT(coreHigh / coreLow, 0.02 * inHigh / inLow);
    EXPECT_GT(outHigh / outLow, 100 * coreHigh / coreLow);
    // A silent core would make its ratio 0/0 and the comparisons above meaningless.
    EXPECT_GT(coreLow, 0.0);
}

TEST(CelpBandwidthScalable, RefusesWhatItCannotDecode) {
    const CodecTableSet* set = TestCodecTables("mpeg4-celp");
    ASSERT_NE(set, nullptr);
    // Repeats the last record, which puts one more behind the bandwidth layer.
    auto extra = [](std::vector<Mpeg4AudioConfig> r) {
        r.push_back(r.back());
        return r;
    };
    // expected is the set-up result: 0 accepts, 6 refuses the configuration, 9 reports the absent
    // table set. output is samples per frame and is compared only after an accepted set-up.
    struct Case {
        const char* what;
        std::vector<Mpeg4AudioConfig> records;
        int expected;
        int output;
    };
    const std::vector<Case> cases = {
        {"8 kHz MPE with the layer", W::BwsRecords(W::Config(8, 0, 0, 6), 0, 0), 0, 320},
        {"the mode set, the layer not in the stream", {[] {
             // A single record with the mode set is accepted but keeps the core's 160 samples per
             // frame; only the layer's own record doubles it to 320.
             Mpeg4AudioConfig c = W::Config(8, 0, 0, 6);
             c.celp.bandwidthScalabilityMode = 1;
             return c;
         }()},
         0, 160},
        {"16 kHz core", W::BwsRecords(W::Config(8, 0, 1, 6), 0, 0), 6, 0},
        {"fine rate control", W::BwsRecords(W::Config(8, 0, 0, 6, 1), 0, 0), 6, 0},
        {"RPE core", W::BwsRecords(W::Config(8, 1, 1, 0), 0, 0), 6, 0},
        {"a record past the layer", extra(W::BwsRecords(W::Config(8, 0, 0, 6, 0, 1), 1, 0)), 6, 0},
        {"no set", W::BwsRecords(W::Config(8, 0, 0, 6), 0, 0), 9, 0},
    };
    for (const Case& c : cases) {
        CelpDecState s;
        // The table set is chosen by the case's name, so renaming "no set" would pass the real set
        // and break its expected 9.
        const int r = CelpDec_Setup(&s, c.records.data(), static_cast<int32_t>(c.records.size()),
                                    std::string(c.what) == "no set" ? nullptr : set);
        EXPECT_EQ(r, c.expected) << c.what;
        if (r == 0) {
            EXPECT_EQ(s.p.outputLength, c.output) << c.what;
        }
    }
}

TEST(CelpBandwidthScalable, WidebandLspsOutOfRangeOrCrowdedAreMended) {
    // offset is added to k * pi / 20 when an entry is replaced; gap is how far each of two crowded
    // neighbours is moved from their midpoint.
    struct Case {
        int speech;
        float offset, gap;
    };
    for (const Case& c : {Case{1, 0.05f, 0.01428f}, Case{0, 0.0499267578125f, 0.01427685546875f}}) {
        float lsp[kCelpWideOrder];
        // Neighbours start 0.15 apart, wide enough that entries not spoilt below must come back
        // unchanged.
        for (int k = 0; k < kCelpWideOrder; ++k) lsp[k] = 0.1f + 0.15f * static_cast<float>(k);
        lsp[0] = -0.1f;
        // Comparisons with NaN are false, so a plain test for too small or too large would let
        // this one through.
        lsp[19] = std::nanf("");
        lsp[5] = lsp[4] + 0.01f;
        float want[kCelpWideOrder];
        std::memcpy(want, lsp, sizeof want);
        want[0] = c.offset;
        want[19] = 19 * 3.141592f / 20 + c.offset;
        // lsp[4] = 0.7 and lsp[5] = 0.71 have their midpoint at 0.705; a gap of 0.01428 moves them
        // to 0.69072 and 0.71928.
        const float mid = 0.5f * (lsp[4] + lsp[5]);
        want[4] = mid - c.gap;
        want[5] = mid + c.gap;
        CelpBwsCheckLsp(lsp, c.speech);
        for (int k = 0; k < kCelpWideOrder; ++k) EXPECT_FLOAT_EQ(lsp[k], want[k]) << c.speech << " " << k;
    }
    // All at one value: spread out, every neighbour pair apart.
    float same[kCelpWideOrder];
    for (float& v : same) v = 1.5f;
    CelpBwsCheckLsp(same, 1);
    // Only strict order is required here, not particular values.
    for (int k = 0; k + 1 < kCelpWideOrder; ++k) EXPECT_LT(same[k], same[k + 1]) << k;
}

TEST(CelpBandwidthScalable, PausesAndAMissingLayerStillGiveFullSixteenKilohertzFrames) {
    const std::vector<Mpeg4AudioConfig> records = W::BwsRecords(W::Config(24, 0, 0, 6, 0, 0, 1), 0, 1);
    const CodecTableSet* set = TestCodecTables("mpeg4-celp");
    CelpTestWriter w(set, records);
    ASSERT_TRUE(w.ok());
    const int n = w.frameLength();
    ASSERT_EQ(n, 320);
    const std::vector<float> pcm = celp_test::SpeechLike(6, 16000, 6 * n);
    std::vector<float> quiet(static_cast<size_t>(n));
    // Frame 4 at a twentieth of its level, about 26 dB down, serves as the background for both
    // pause units.
    for (int i = 0; i < n; ++i) quiet[static_cast<size_t>(i)] = 0.05f * pcm[static_cast<size_t>(4 * n + i)];
    std::vector<CelpTestWriter::Unit> units;
    std::vector<float> local;
    for (int f = 0; f < 3; ++f) {
        units.push_back(w.Encode(&pcm[static_cast<size_t>(f) * n]));
        // Kept for the three speech frames before the pause only, the ones compared sample by
        // sample below.
        local.insert(local.end(), w.local().begin(), w.local().end());
    }
    units.push_back(w.EncodeSilence(quiet.data(), kCelpSidLsp));
    units.push_back(w.EncodeSilence(quiet.data(), kCelpNoData));
    units.push_back(w.Encode(&pcm[static_cast<size_t>(5) * n]));
    CelpDecState s;
    ASSERT_EQ(CelpDec_Setup(&s, records.data(), static_cast<int32_t>(records.size()), set), 0);
    int32_t out[kCelpMaxOutput];
    // One state decodes all six units in order, so the speech after the pause starts from whatever
    // the pause left behind.
    for (size_t u = 0; u < units.size(); ++u) {
        Mpeg4BitReader r;
        BitReader_Init(&r, units[u].bytes.data(), static_cast<uint32_t>(units[u].bytes.size()));
        Mpeg4AudioHook hook{static_cast<int32_t>(units[u].offsets.size()), units[u].offsets.data(), 0, 0, nullptr, nullptr};
        ASSERT_EQ(CelpDecodeFrame(&s, &r, 0, &hook, out), n) << u;
        int nonzero = 0;
        for (int i = 0; i < n; ++i) nonzero += out[i] != 0;
        // Comfort noise must fill the pause frames; zeros of the right length would not pass.
        EXPECT_GT(nonzero, n / 2) << u;
        // 32768 * 8192 is 2^28, so the bound fits in 32 bits and means a float magnitude below
        // 32768.
        for (int i = 0; i < n; ++i) ASSERT_LT(std::abs(out[i]), 32768 * 8192) << u;
        if (u < 3) {
            for (int i = 0; i < n; ++i)
                ASSERT_NEAR(out[i] / 8192.0f, local[u * n + i], 1.0f / 8192.0f + 1e-6f * std::fabs(local[u * n + i]));
        }
        // The SID frame's wideband set comes from the SID residual parts.
        if (u == 3) {
            // Read before the next unit is decoded, while the state still holds this frame's set.
            // Strict order shows that the LSPs are usable.
            for (int k = 0; k + 1 < kCelpWideOrder; ++k) EXPECT_LT(s.wideCur[k], s.wideCur[k + 1]) << k;
        }
    }
    // Without the hook the layer reads zero bits: still 16 kHz frames.
    CelpDecState t;
    // A second state, so nothing from the run with offsets carries over. Only frame length and
    // bounds are checked, as the layer's data is absent.
    ASSERT_EQ(CelpDec_Setup(&t, records.data(), static_cast<int32_t>(records.size()), set), 0);
    for (const CelpTestWriter::Unit& u : units) {
        Mpeg4BitReader r;
        BitReader_Init(&r, u.bytes.data(), static_cast<uint32_t>(u.bytes.size()));
        ASSERT_EQ(CelpDecodeFrame(&t, &r, 0, nullptr, out), n);
        for (int i = 0; i < n; ++i) ASSERT_LT(std::abs(out[i]), 32768 * 8192);
    }
}

}  // namespace
