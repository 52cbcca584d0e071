// The CELP decoder on streams of the test writer: set-up and its refusals,
// speech through writer and decoder, fine rate control, enhancement layers,
// ESCs from one reader or their own, silence compression.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/engine/codecs/mpeg4audio/celp/celp_test_stream.h"

namespace {

using W = CelpTestWriter;

TEST(CelpSetup, RefusesWhatItCannotDecode) {
    const CodecTableSet* set = TestCodecTables("mpeg4-celp");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg4-celp");
    auto bws = [](Mpeg4AudioConfig c) {
        c.celp.bandwidthScalabilityMode = 1;
        return c;
    };
    auto stereo = [](Mpeg4AudioConfig c) {
        c.channelConfig = 2;
        return c;
    };
    auto type = [](Mpeg4AudioConfig c, int t) {
        c.objectType = static_cast<uint8_t>(t);
        return c;
    };
    struct Case {
        const char* what;
        std::vector<Mpeg4AudioConfig> records;
        const CodecTableSet* set;
        int expected;
    };
    const std::vector<Case> cases = {
        {"8 kHz MPE 0", {W::Config(8, 0, 0, 0)}, set, 0},
        {"8 kHz MPE 27", {W::Config(8, 0, 0, 27)}, set, 0},
        {"16 kHz RPE 3", {W::Config(24, 1, 1, 3)}, set, 0},
        {"two enhancement layers", W::Records(W::Config(8, 0, 0, 0, 0, 2), 2), set, 0},
        {"no table set", {W::Config(8, 0, 0, 0)}, nullptr, 9},
        {"16 kHz MPE 7 has no pulses", {W::Config(8, 0, 1, 7)}, set, 6},
        {"16 kHz MPE 23 has no pulses", {W::Config(24, 0, 1, 23)}, set, 6},
        {"bandwidth scalability at 16 kHz", {bws(W::Config(8, 0, 1, 0))}, set, 6},
        {"bandwidth scalability with fine rate control", {bws(W::Config(8, 0, 0, 0, 1))}, set, 6},
        {"the bandwidth-scalable layer itself", W::Records(bws(W::Config(8, 0, 0, 0)), 1), set, 0},
        {"8 kHz MPE 28", {W::Config(8, 0, 0, 28)}, set, 6},
        {"RPE at 8 kHz", {W::Config(8, 1, 0, 0)}, set, 6},
        {"RPE 4", {W::Config(8, 1, 1, 4)}, set, 6},
        {"two channels", {stereo(W::Config(8, 0, 0, 0))}, set, 6},
        {"not CELP", {type(W::Config(8, 0, 0, 0), 2)}, set, 6},
        {"more layers than NumEnhLayers", W::Records(W::Config(8, 0, 0, 0, 0, 1), 2), set, 6},
        {"ten records", W::Records(W::Config(8, 0, 0, 0, 0, 3), 9), set, 6},
    };
    for (const Case& c : cases) {
        CelpDecState s;
        EXPECT_EQ(CelpDec_Setup(&s, c.records.data(), static_cast<int32_t>(c.records.size()), c.set), c.expected)
            << c.what;
    }
    // ER CELP with separate ESCs needs four ESC records.
    Mpeg4AudioConfig er = W::Config(24, 0, 0, 0);
    er.epConfig = 1;
    CelpDecState s;
    EXPECT_EQ(CelpDec_Setup(&s, &er, 1, set), 6);
    const std::vector<Mpeg4AudioConfig> five = W::Records(er, 0);
    EXPECT_EQ(CelpDec_Setup(&s, five.data(), 5, set), 0);
    // A state that was never set up decodes nothing and reads no table.
    std::memset(&s, 0, sizeof s);
    const uint8_t unit[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};
    Mpeg4BitReader r;
    BitReader_Init(&r, unit, sizeof unit);
    int32_t out[kCelpMaxFrame];
    EXPECT_EQ(CelpDecodeFrame(&s, &r, 0, nullptr, out), 0);
    // No records at all.
    EXPECT_EQ(CelpDec_Setup(&s, &er, 0, set), 6);
}

struct Mode {
    const char* name;
    std::vector<Mpeg4AudioConfig> records;
    bool alternate;
    double minSnr;
};

std::vector<Mode> Modes() {
    Mpeg4AudioConfig er8 = W::Config(24, 0, 0, 6), er16 = W::Config(24, 0, 1, 0);
    er16.epConfig = 1;
    // Bounds about 1 dB under what the test writer reaches with the test
    // set (its searches are simple; the check is that nothing worsens).
    return {
        {"8 kHz MPE 4x80", {W::Config(8, 0, 0, 2)}, false, 3.8},
        {"8 kHz MPE 4x40", {W::Config(8, 0, 0, 21)}, false, 4.9},
        {"8 kHz MPE 4x60", {W::Config(8, 0, 0, 27)}, false, 3.2},
        {"16 kHz MPE 4x80", {W::Config(8, 0, 1, 6)}, false, 6.0},
        {"16 kHz MPE 8x40", {W::Config(8, 0, 1, 15)}, false, 6.7},
        {"16 kHz RPE 6x40", {W::Config(8, 1, 1, 0)}, false, 5.1},
        {"16 kHz RPE 10x24", {W::Config(8, 1, 1, 3)}, false, 4.7},
        {"8 kHz fine rate control", {W::Config(8, 0, 0, 2, 1)}, true, 3.6},
        {"ER 8 kHz, ESCs in one reader", {er8}, false, 2.4},
        {"ER 16 kHz, ESCs in their own readers", W::Records(er16, 0), false, 5.4},
    };
}

TEST(CelpRoundTrip, SpeechComesBackWithBoundedErrorAndAsTheWriterMadeIt) {
    for (const Mode& m : Modes()) {
        const CelpStream st = MakeCelpStream(m.records, 40, 11, m.alternate);
        const std::vector<float> out = DecodeCelp(m.records, st.units);
        ASSERT_EQ(out.size(), st.input.size()) << m.name;
        // The decoder reproduces the writer's synthesis (to the output's
        // truncation), so its search and the decoder agree bit for bit.
        size_t differ = 0;
        for (size_t i = 0; i < out.size(); ++i)
            differ += std::fabs(out[i] - st.local[i]) > 1.0f / 8192.0f + 1e-6f * std::fabs(st.local[i]);
        EXPECT_EQ(differ, 0u) << m.name;
        const double snr = SnrDb(st.input, out);
        EXPECT_GE(snr, m.minSnr) << m.name;
        float peakIn = 0, peakOut = 0;
        for (size_t i = 0; i < out.size(); ++i)
            peakIn = std::max(peakIn, std::fabs(st.input[i])), peakOut = std::max(peakOut, std::fabs(out[i]));
        EXPECT_LT(peakOut, 2 * peakIn) << m.name;
        std::printf("%-40s SNR %.1f dB, %zu bytes\n", m.name, snr,
                    [&] { size_t b = 0; for (auto& u : st.units) b += u.bytes.size(); return b; }());
    }
}

TEST(CelpRoundTrip, EnhancementLayersLowerTheError) {
    double previous = -100;
    for (int layers = 0; layers <= 3; ++layers) {
        const std::vector<Mpeg4AudioConfig> records = W::Records(W::Config(8, 0, 0, 2, 0, 3), layers);
        const CelpStream st = MakeCelpStream(records, 30, 5);
        const std::vector<float> out = DecodeCelp(records, st.units);
        ASSERT_EQ(out.size(), st.input.size());
        const double snr = SnrDb(st.input, out);
        EXPECT_GT(snr, previous + 0.3) << layers << " layers";
        previous = snr;
        // Without the offsets the layers read nothing: the base alone.
        if (layers > 0) {
            std::vector<CelpTestWriter::Unit> bare = st.units;
            for (CelpTestWriter::Unit& u : bare) u.offsets.clear();
            const std::vector<float> base = DecodeCelp(records, bare);
            EXPECT_LT(SnrDb(st.input, base), snr) << layers;
            // Offsets before the unit or past its end read nothing either.
            std::vector<CelpTestWriter::Unit> wild = st.units;
            for (CelpTestWriter::Unit& u : wild)
                for (size_t k = 0; k < u.offsets.size(); ++k) u.offsets[k] = k % 2 ? 1 << 20 : -3;
            EXPECT_EQ(DecodeCelp(records, wild), base) << layers;
        }
    }
}

TEST(CelpRoundTrip, SeparateEscsDecodeAsOneReader) {
    Mpeg4AudioConfig one = W::Config(24, 0, 1, 0, 0, 1), own = one;
    own.epConfig = 1;
    const std::vector<Mpeg4AudioConfig> a = W::Records(one, 1), b = W::Records(own, 1);
    const CelpStream sa = MakeCelpStream(a, 10, 3), sb = MakeCelpStream(b, 10, 3);
    const std::vector<float> oa = DecodeCelp(a, sa.units), ob = DecodeCelp(b, sb.units);
    ASSERT_EQ(oa.size(), ob.size());
    EXPECT_EQ(oa, ob);
    EXPECT_EQ(sb.units[0].offsets.size(), 5u);  // four more ESCs and a layer
}

TEST(CelpFineRateControl, InterpolationEndsHalfwayAndTheNextFrameReachesTheSet) {
    const std::vector<Mpeg4AudioConfig> records = {W::Config(8, 0, 0, 2, 1)};
    const CelpStream st = MakeCelpStream(records, 4, 2, true);
    CelpDecState s;
    ASSERT_EQ(CelpDec_Setup(&s, records.data(), 1, TestCodecTables("mpeg4-celp")), 0);
    int32_t out[kCelpMaxFrame];
    for (int f = 0; f < 4; ++f) {
        float before[kCelpMaxOrder];
        std::memcpy(before, s.prevLsp, sizeof before);
        Mpeg4BitReader r;
        BitReader_Init(&r, st.units[f].bytes.data(), static_cast<uint32_t>(st.units[f].bytes.size()));
        CelpDecodeFrame(&s, &r, 0, nullptr, out);
        for (int k = 0; k < 10; ++k) {
            if (f % 2 == 0) {
                EXPECT_FLOAT_EQ(s.prevLsp[k], 0.5f * (before[k] + s.curLsp[k])) << f;
            } else {
                EXPECT_FLOAT_EQ(s.prevLsp[k], s.curLsp[k]) << f;
            }
        }
        // Frames without LPC carry no LSP bits: shorter units.
        if (f % 2 == 1) {
            EXPECT_LT(st.units[f].bytes.size(), st.units[f - 1].bytes.size());
        }
    }
}

TEST(CelpFrame, WithoutLpcOutsideThePatternLspIndicesAreZeroAndSpeechAfterAPauseStartsCleared) {
    const std::vector<Mpeg4AudioConfig> records = {W::Config(8, 0, 0, 2, 1)};
    const CodecTableSet* set = TestCodecTables("mpeg4-celp");
    CelpDecState s;
    ASSERT_EQ(CelpDec_Setup(&s, records.data(), 1, set), 0);
    // Interpolation flag 0, LPC-present flag 0 in the first frame: the set
    // of all-zero indices, predicted from the initial k/11.
    CelpFrameIndices f;
    std::memset(&f, 0, sizeof f);
    f.txFlag = kCelpSpeech;
    float want[10], prev[10];
    std::memcpy(prev, s.prevLsp, sizeof prev);
    const int32_t zero[5] = {0, 0, 0, 0, 0};
    CelpLspDequantise(prev, want, zero, &s.tables.narrow, 1, 1, 0.5f, 1.0f / 128, kCelpSpeech);
    CelpLspStabilise(want, 10, 1.0f / 256);
    float lpc[kCelpMaxSubframes * kCelpMaxOrder], cng[kCelpMaxSubframes];
    CelpDec_StartFrame(&s, &f, lpc, cng);
    for (int k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(s.curLsp[k], want[k]) << k;
    // The same frame as bits (two zero flags, then the excitation fields)
    // gives the same set.
    CelpDecState t;
    ASSERT_EQ(CelpDec_Setup(&t, records.data(), 1, set), 0);
    const uint8_t unit[64] = {};
    Mpeg4BitReader r;
    BitReader_Init(&r, unit, sizeof unit);
    int32_t out[kCelpMaxFrame];
    CelpDecodeFrame(&t, &r, 0, nullptr, out);
    for (int k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(t.curLsp[k], want[k]) << k;
    // Speech after a comfort-noise frame starts from cleared memories.
    for (float& v : s.acb) v = 1.0f;
    for (float& v : s.rpeMemory) v = 1.0f;
    s.prevFrameType = kCelpSidEnergy;
    CelpDec_StartFrame(&s, &f, lpc, cng);
    for (float v : s.acb) ASSERT_EQ(v, 0.0f);
    for (float v : s.rpeMemory) ASSERT_EQ(v, 0.0f);
    // After speech they are kept.
    for (float& v : s.acb) v = 1.0f;
    s.prevFrameType = kCelpSpeech;
    CelpDec_StartFrame(&s, &f, lpc, cng);
    EXPECT_EQ(s.acb[0], 1.0f);
}

TEST(CelpSilence, SidFramesSmoothTheLspsAndNoDataFramesGiveFullFramesOfNoise) {
    const std::vector<Mpeg4AudioConfig> records = {W::Config(24, 0, 0, 2, 0, 0, 1)};
    const CodecTableSet* set = TestCodecTables("mpeg4-celp");
    CelpTestWriter w(set, records);
    ASSERT_TRUE(w.ok());
    const int n = w.frameLength();
    const std::vector<float> pcm = celp_test::SpeechLike(4, 8000, 8 * n);
    std::vector<float> quiet(n);
    for (int i = 0; i < n; ++i) quiet[i] = 0.05f * pcm[i];
    CelpDecState s;
    ASSERT_EQ(CelpDec_Setup(&s, records.data(), 1, set), 0);
    int32_t out[kCelpMaxFrame];
    auto decode = [&](const CelpTestWriter::Unit& u) {
        Mpeg4BitReader r;
        BitReader_Init(&r, u.bytes.data(), static_cast<uint32_t>(u.bytes.size()));
        return CelpDecodeFrame(&s, &r, 0, nullptr, out);
    };
    decode(w.Encode(&pcm[0]));
    decode(w.Encode(&pcm[n]));
    // The first SID frame takes its LSPs; right after speech the new gain
    // is taken at once.
    ASSERT_EQ(decode(w.EncodeSilence(quiet.data(), kCelpSidLsp)), n);
    EXPECT_EQ(s.frameType, kCelpSidLsp);
    for (int k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(s.curLsp[k], s.sidLsp[k]);
    EXPECT_EQ(s.gainJump, 1);
    EXPECT_EQ(s.seed != 21845, true);
    // The next SID frame moves an eighth of the way from where the last
    // frame ended; a like energy turns the smoothing on.
    float ended[kCelpMaxOrder];
    std::memcpy(ended, s.prevLsp, sizeof ended);
    decode(w.EncodeSilence(quiet.data(), kCelpSidLsp));
    for (int k = 0; k < 10; ++k) {
        float want[kCelpMaxOrder];
        for (int j = 0; j < 10; ++j) want[j] = 0.125f * s.sidLsp[j] + 0.875f * ended[j];
        CelpLspStabilise(want, 10, 1.0f / 256);
        EXPECT_NEAR(s.curLsp[k], want[k], 1e-6) << k;
    }
    EXPECT_EQ(s.gainJump, 0);
    // A no-data frame: two bits of frame type, a whole frame of noise.
    const uint8_t none[1] = {0x00};
    Mpeg4BitReader r;
    BitReader_Init(&r, none, 1);
    ASSERT_EQ(CelpDecodeFrame(&s, &r, 0, nullptr, out), n);
    int nonzero = 0;
    for (int i = 0; i < n; ++i) nonzero += out[i] != 0;
    EXPECT_GT(nonzero, n * 9 / 10);
    EXPECT_EQ(s.frameType, kCelpNoData);
}

TEST(CelpSilence, NoiseAfterSpeechRestartsTheGeneratorSoLikeSequencesGiveLikeNoise) {
    const std::vector<Mpeg4AudioConfig> records = {W::Config(24, 1, 1, 1, 0, 0, 1)};
    const CodecTableSet* set = TestCodecTables("mpeg4-celp");
    CelpTestWriter w(set, records);
    ASSERT_TRUE(w.ok());
    const int n = w.frameLength();
    const std::vector<float> pcm = celp_test::SpeechLike(9, 16000, 4 * n);
    std::vector<CelpTestWriter::Unit> units;
    units.push_back(w.Encode(&pcm[0]));
    units.push_back(w.EncodeSilence(&pcm[n], kCelpSidEnergy));
    units.push_back(w.EncodeSilence(&pcm[n], kCelpNoData));
    // A's generator has run through an earlier pause and is then spoilt
    // during speech; B has heard speech only. Both restart at the pause.
    CelpDecState a, b;
    ASSERT_EQ(CelpDec_Setup(&a, records.data(), 1, set), 0);
    ASSERT_EQ(CelpDec_Setup(&b, records.data(), 1, set), 0);
    int32_t out[kCelpMaxFrame];
    auto run = [&](CelpDecState* s, const CelpTestWriter::Unit& u) {
        Mpeg4BitReader r;
        BitReader_Init(&r, u.bytes.data(), static_cast<uint32_t>(u.bytes.size()));
        return CelpDecodeFrame(s, &r, 0, nullptr, out);
    };
    for (int i : {0, 1, 2, 0}) run(&a, units[i]);
    a.seed = 1234;
    run(&a, units[1]);
    run(&b, units[0]);
    run(&b, units[1]);
    EXPECT_EQ(a.seed, b.seed);
    EXPECT_NE(a.seed, 21845);
}

}  // namespace
