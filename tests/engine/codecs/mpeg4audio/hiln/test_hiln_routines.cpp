// The HILN routines on their own: the printed figures of the constant
// tables and quantisers, and the rules that link new lines to the last
// frame's.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "engine/codecs/mpeg4audio/hiln/hiln_decoder.h"
#include "tests/support/hiln_test_writer.h"

namespace hiln_test {
namespace {

// Builds a decoder state ready for use, with the parts of the configuration the tests vary as
// parameters. The check is an EXPECT because gtest's ASSERT macros return void and cannot stand in
// a function that returns a value. maxNumLine goes into a uint8_t, so 255 is the largest count
// that arrives unchanged.
std::unique_ptr<HilnDecState> Init(int maxNumLine, int enhaLayer = 0, int enhaQuantMode = 0, int contMode = 1) {
    Mpeg4ParaConfig p{};
    p.paraMode = 1;
    p.HILNquantMode = 1;
    p.HILNmaxNumLine = static_cast<uint8_t>(maxNumLine);
    p.HILNsampleRateCode = 11;
    p.HILNframeLength = 256;
    p.HILNcontMode = static_cast<uint8_t>(contMode);
    p.HILNenhaLayer = static_cast<uint8_t>(enhaLayer);
    p.HILNenhaQuantMode = static_cast<uint8_t>(enhaQuantMode);
    auto st = std::make_unique<HilnDecState>();
    EXPECT_TRUE(HilnDec_Init(st.get(), p));
    return st;
}

TEST(HilnTables, PrintedFiguresHold) {
    auto st = Init(16);
    // The tolerances follow the printed precision: 5e-7 is half a unit in the sixth decimal, and
    // the larger figures of row 15 get ten times that.
    const double row1[5] = {0.065454, 0.196451, 0.327717, 0.459435, 0.262039};
    const double row15[5] = {54.414607, 76.285258, 127.258498, 381.950047, 95.405683};
    for (int c = 0; c < 5; ++c) {
        EXPECT_NEAR(st->hilnEnvRate[1][c], row1[c], 5e-7) << c;
        EXPECT_NEAR(st->hilnEnvRate[15][c], row15[c], 5e-6) << c;
        EXPECT_EQ(st->hilnEnvRate[0][c], 0.0);
    }
    EXPECT_DOUBLE_EQ(st->hilnEnvRate[8][4], 5.0);
    EXPECT_NEAR(HilnDec_AmplitudeFromIndex(0), 30057.3, 0.05);
    // Amplitudes fall as the index rises, by 1.5 dB a step, so index 7 is about 1.189 times index
    // 8.
    EXPECT_NEAR(20 * std::log10(HilnDec_AmplitudeFromIndex(7) / HilnDec_AmplitudeFromIndex(8)), 1.5, 1e-9);
    // Line-count widths and band thresholds.
    EXPECT_EQ(Init(0)->numLineBits, 0);
    // The width is what the largest count needs: counts 0 and 1 fit in 1 bit, 0 to 255 in 8, and a
    // maximum of 0 takes no bits at all.
    EXPECT_EQ(Init(1)->numLineBits, 1);
    EXPECT_EQ(Init(255)->numLineBits, 8);
    EXPECT_EQ(Init(255)->maxTotalLine, 606);
    const int plain[7] = {491, 602, 713, 890, 890, 890, 890};
    const int fine[7] = {159, 269, 380, 491, 602, 713, 890};
    auto none = Init(16), three = Init(16, 1, 3);
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(none->memory.bandThreshold[i], plain[i]);
        EXPECT_EQ(three->memory.bandThreshold[i], fine[i]);
    }
}

TEST(HilnTables, FrequencyIndicesAroundTheBend) {
    // New lines at indices 159 and 160: 498.4375 Hz and 500 exp(0.003125).
    Config c;
    Writer w(c);
    Frame f;
    f.base.lines = {{159, 10}, {160, 12}};
    const Unit u = w.Write(f);
    auto st = Init(16);
    Mpeg4BitReader r;
    BitReader_Init(&r, u.bytes.data(), static_cast<uint32_t>(u.bytes.size()));
    // All five entries point at one reader, so whatever class an element belongs to, its bits come
    // from the same stream in the order the writer put them there.
    Mpeg4BitReader* esc[5] = {&r, &r, &r, &r, &r};
    HilnFrameParams p;
    HilnDec_DecodeParameters(st.get(), esc, nullptr, 0, nullptr, &p);
    ASSERT_EQ(p.outNumLine, 2);
    // The first figure equals 159.5 * 3.125, on the linear side of the bend. The next index is
    // already exponential and gives about 501.56 Hz.
    EXPECT_DOUBLE_EQ(st->lineFreq[0], 498.4375);
    EXPECT_DOUBLE_EQ(st->lineFreq[1], 500 * std::exp(0.003125));
    EXPECT_DOUBLE_EQ(st->lineAmpl[1], HilnDec_AmplitudeFromIndex(12));
}

// One previous frame of lines (frequency, amplitude), numIndi individual.
void SetPrevious(HilnDecState* st, const std::vector<std::pair<double, double>>& lines, int numIndi) {
    // The first numIndi entries count as individual lines and the rest as harmonic ones. The
    // prevHarm fields are left alone, so a test that continues a harmonic sets them itself.
    st->prevTotalLine = static_cast<int32_t>(lines.size());
    st->prevNumIndiLine = numIndi;
    for (size_t k = 0; k < lines.size(); ++k) {
        st->prevLineFreq[k] = lines[k].first;
        st->prevLineAmpl[k] = lines[k].second;
    }
}

TEST(HilnLinking, NewLinesLinkToCloseUnusedPreviousLines) {
    struct Case {
        // Links count from 1: expectedLink 2 means prev[1], and 0 means the line starts new.
        const char* what;
        int contMode;
        std::vector<std::pair<double, double>> prev;
        int prevIndi;
        double freq, ampl;
        int expectedLink;
    };
    // Both frequency and amplitude must be near. For the closer candidate, 1030 Hz is 3 % off and
    // would be accepted alone, but 1005 Hz is 0.5 % off and wins although it comes second.
    const Case cases[] = {
        {"4 % above, equal amplitude", 1, {{1000, 100}}, 1, 1040, 100, 1},
        {"6 % above", 1, {{1000, 100}}, 1, 1060, 100, 0},
        {"amplitude 3.9 times", 1, {{1000, 100}}, 1, 1000, 390, 1},
        {"amplitude 4 times: quality 0 is no better than none", 1, {{1000, 100}}, 1, 1000, 400, 0},
        {"amplitude 4.1 times", 1, {{1000, 100}}, 1, 1000, 410, 0},
        {"two equal candidates: the first", 1, {{1000, 100}, {1000, 100}}, 2, 1010, 100, 1},
        {"the closer candidate", 1, {{1030, 100}, {1005, 100}}, 2, 1000, 100, 2},
        {"mode 0: no individual to individual", 0, {{1000, 100}}, 1, 1000, 100, 0},
        {"mode 0: individual to harmonic", 0, {{1000, 100}, {1000, 100}}, 1, 1000, 100, 2},
        {"mode 2: no linking", 2, {{1000, 100}}, 1, 1000, 100, 0},
    };
    for (const Case& k : cases) {
        // Each case needs a fresh state, because linking overwrites the previous-frame fields with
        // the lines of this frame.
        auto st = Init(16, 0, 0, k.contMode);
        SetPrevious(st.get(), k.prev, k.prevIndi);
        st->lineFreq[0] = k.freq;
        st->lineAmpl[0] = k.ampl;
        st->lineLink[0] = 0;
        // The last two arguments say one individual line and no harmonic; the result is the total
        // number of lines in the frame.
        EXPECT_EQ(HilnDec_LinkLines(st.get(), 1, 0), 1) << k.what;
        EXPECT_EQ(st->lineLink[0], k.expectedLink) << k.what;
        // This frame's line is the next frame's previous line.
        EXPECT_EQ(st->prevTotalLine, 1) << k.what;
        EXPECT_EQ(st->prevLineFreq[0], k.freq) << k.what;
    }
}

TEST(HilnLinking, ContinuedHarmonicLinksItsFirstPreviousHarmonics) {
    auto st = Init(16);
    // Last frame: one individual line, then 3 harmonics from line 1.
    SetPrevious(st.get(), {{300, 50}, {200, 100}, {400, 100}, {600, 100}}, 1);
    // These three fields tell the linker where the old harmonic sits: three lines from offset 1,
    // after the individual line at 300 Hz.
    st->prevHarmFlag = 1;
    st->prevNumHarmLine = 3;
    st->prevHarmLineOffset = 1;
    // This frame: no individual lines, a continued harmonic of 5 lines.
    st->numHarmLine = 5;
    st->harmF0 = 200;
    st->harmStretch = 0;
    st->harmLineOffset = 0;
    st->contHarmFlag = 1;
    st->harmEnvFlag = 0;
    for (int i = 0; i < 5; ++i) {
        // The 1.0 is a filler. Linking has to replace it with multiples of harmF0, which the
        // frequency check below relies on.
        st->lineFreq[i] = 1.0;
        st->lineAmpl[i] = 100;
        st->lineLink[i] = 0;
    }
    ASSERT_EQ(HilnDec_LinkLines(st.get(), 0, 1), 5);
    // Harmonic i links to prevHarmLineOffset + i + 1, so the first gets 1 + 0 + 1 = 2 and link 1,
    // the individual line, is passed over.
    const int links[5] = {2, 3, 4, 0, 0};  // the 4th and 5th are new, 800 and 1000 Hz have no partner
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(st->lineLink[i], links[i]) << i;
        EXPECT_DOUBLE_EQ(st->lineFreq[i], 200.0 * (i + 1)) << i;
    }
}

}  // namespace
}  // namespace hiln_test
