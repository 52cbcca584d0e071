// The CELP decoder's routines: synthesis filter, LSP stabilisation,
// dequantisation and conversion, pulse tracks, RPE pulses.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "engine/codecs/mpeg4audio/celp/celp_decoder.h"
#include "engine/codecs/mpeg4audio/celp/celp_excitation.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "tests/support/celp_test_signal.h"
#include "tests/support/codec_test_tables.h"

namespace {

TEST(CelpSynthesisFilter, ZeroCoefficientsPassTheInputAndAHalfPoleHalvesAnImpulse) {
    CelpDecState s;
    // The filter reads its past outputs from the state, so silence before the first sample needs a
    // cleared memory.
    std::memset(&s, 0, sizeof s);
    // Twelve samples exceed the order of 10, so the memory must drop the two oldest: synthesis[0]
    // ends as in[11] and synthesis[9] as in[2].
    const float in[12] = {1, -2, 3, 4, -5, 6, 7, 8, 9, 10, 11, 12};
    float zero[10] = {}, out[12];
    CelpSynthesisFilter(in, out, zero, 10, 12, &s);
    for (int i = 0; i < 12; ++i) EXPECT_EQ(out[i], in[i]);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(s.synthesis[i], in[11 - i]) << i;  // newest first
    // The first run left samples in the memory, which would leak into the impulse response.
    std::memset(&s, 0, sizeof s);
    const float impulse[5] = {1, 0, 0, 0, 0}, half[1] = {0.5f};
    float y[5];
    CelpSynthesisFilter(impulse, y, half, 1, 5, &s);
    // A coefficient is added, not subtracted: y[n] = x[n] + 0.5 y[n - 1] gives 1, 0.5, 0.25,
    // 0.125, 0.0625.
    for (int i = 0; i < 5; ++i) EXPECT_FLOAT_EQ(y[i], std::pow(0.5f, static_cast<float>(i)));
    // In place, and the memory carries over a call.
    float x[2] = {0, 0};
    CelpSynthesisFilter(x, x, half, 1, 2, &s);
    // With zero input only the memory speaks: half of the last output, 0.0625, is 0.03125.
    EXPECT_FLOAT_EQ(x[0], 0.03125f);
}

TEST(CelpLspStabilise, SortsSeparatesAndKeepsInsideTheRange) {
    struct Case {
        std::vector<float> in;
        float d;
    };
    const Case cases[] = {
        {{0.5f, 0.1f, 0.3f, 0.2f}, 1.0f / 64},        // unsorted
        {{0.2f, 0.2f, 0.2f, 0.6f}, 1.0f / 64},        // equal values
        {{0.0f, 0.001f, 0.5f, 0.999f}, 1.0f / 64},    // at both ends
        {{0.1f, 0.98f, 0.99f, 0.995f}, 1.0f / 64},    // pushed down from the top
    };
    for (const Case& c : cases) {
        std::vector<float> v = c.in;
        // The distance comes back unchanged here, and 1/64 is exact in binary, so plain equality
        // will do.
        EXPECT_EQ(CelpLspStabilise(v.data(), static_cast<int>(v.size()), c.d), c.d);
        EXPECT_GE(v.front(), c.d - 1e-6f);
        EXPECT_LE(v.back(), 1.0f - c.d + 1e-6f);
        for (size_t i = 1; i < v.size(); ++i) EXPECT_GE(v[i] - v[i - 1], c.d - 1e-6f) << i;
    }
    // The exact outcome of the crowded top: 0.995 is cut to 0.984375, then each lower neighbour is
    // pushed 1/64 below the one above it, to 0.96875 and 0.953125.
    std::vector<float> top = {0.1f, 0.98f, 0.99f, 0.995f};
    CelpLspStabilise(top.data(), 4, 1.0f / 64);
    EXPECT_FLOAT_EQ(top[3], 1.0f - 1.0f / 64);
    EXPECT_FLOAT_EQ(top[2], 1.0f - 2.0f / 64);
    EXPECT_FLOAT_EQ(top[1], 1.0f - 3.0f / 64);
}

TEST(CelpLspDequantise, StagesSignsPredictionAndTheSidUpperHalf) {
    const CodecTableSet* set = TestCodecTables("mpeg4-celp");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg4-celp");
    CelpTables t;
    ASSERT_TRUE(CelpTables_From(set, &t));
    const LspCodebook& b = t.wideLower;  // not stabilised: raw sums
    // Reads a table entry as a fraction: the integers are scaled by 32768, so 16384 means 0.5.
    auto row = [](const CodecTableArray* a, int r, int k) { return a->Int(r, k) / 32768.0f; };
    float prev[10], out[10];
    for (int k = 0; k < 10; ++k) prev[k] = (k + 1) / 11.0f;
    // i2 = L subtracts row 0 of the lower codebook; i3 < U adds row i3.
    const int32_t direct[5] = {3, 4, b.lower, 5, 0};
    // The last index, 0, picks the direct mode, so prev leaves no trace in the result although it
    // is passed and prediction is on.
    CelpLspDequantise(prev, out, direct, &b, 0, 1, 0.5f, 1.0f / 256, kCelpSpeech);
    for (int k = 0; k < 5; ++k) {
        // The second stage counts a sixteenth in direct mode. The lower half takes it with a minus
        // sign and the upper half with a plus, so both signs are covered in one call.
        EXPECT_NEAR(out[k], row(b.stage1Lo, 3, k) - row(b.directLo, 0, k) / 16, 1e-6) << k;
        EXPECT_NEAR(out[5 + k], row(b.stage1Hi, 4, k) + row(b.directHi, 5, k) / 16, 1e-6) << k;
    }
    // Predictive: (1 - r) first stage + r prev + row, shift T.
    const int32_t pred[5] = {3, 4, 7, b.upper + 2, 1};
    // The last index is now 1, the predictive mode. Here the signs are swapped: index 7 adds its
    // row in the lower half, while b.upper + 2 subtracts row 2 in the upper half.
    CelpLspDequantise(prev, out, pred, &b, 0, 1, 0.5f, 1.0f / 256, kCelpSpeech);
    for (int k = 0; k < 5; ++k) {
        EXPECT_NEAR(out[k], 0.5f * row(b.stage1Lo, 3, k) + 0.5f * prev[k] + row(b.predLo, 7, k) / 32, 1e-6);
        EXPECT_NEAR(out[5 + k], 0.5f * row(b.stage1Hi, 4, k) + 0.5f * prev[5 + k] - row(b.predHi, 2, k) / 32, 1e-6);
    }
    // Prediction off: the first stage alone.
    CelpLspDequantise(nullptr, out, pred, &b, 0, 0, 0.5f, 1.0f / 256, kCelpSpeech);
    // With the prediction argument 0 the predictive indices add nothing to the first stage, and
    // prev may be null.
    for (int k = 0; k < 5; ++k) EXPECT_NEAR(out[k], row(b.stage1Lo, 3, k), 1e-6);
    // The 8 kHz quantiser in a SID frame leaves the upper half as the first
    // stage gave it (before stabilisation, which moves nothing here).
    const int32_t sid[5] = {2, 6, 9, 11, 0};
    float speech[10];
    // Both calls use the same indices and differ only in the frame mode, so a difference in the
    // upper half comes from the SID rule alone.
    CelpLspDequantise(nullptr, out, sid, &t.narrow, 1, 0, 0.5f, 1.0f / 128, kCelpSidLsp);
    CelpLspDequantise(nullptr, speech, sid, &t.narrow, 1, 0, 0.5f, 1.0f / 128, kCelpSpeech);
    float first[10];
    for (int k = 0; k < 5; ++k) first[5 + k] = row(t.narrow.stage1Hi, 6, k);
    first[0] = 0;
    for (int k = 5; k < 10; ++k) {
        // The tolerance equals the minimum distance given to the quantiser.
        EXPECT_NEAR(out[k], first[k], 1.0f / 128) << k;
        EXPECT_NE(out[k], speech[k]) << k;
    }
}

TEST(CelpLspToLpc, CoefficientsHaveTheLspsAsTheirLineSpectrum) {
    // A fixed seed makes every run test the same sets.
    celp_test::Random rng(7);
    for (int order : {10, 20}) {
        for (int trial = 0; trial < 20; ++trial) {
            float lsp[20], back[20], lpc[20];
            for (int k = 0; k < order; ++k) lsp[k] = static_cast<float>(rng.Uniform());
            // Random values come unsorted and may coincide; the conversion needs them ascending
            // and apart. Even 20 values at 0.01 take up little of the range, so they fit.
            CelpLspStabilise(lsp, order, 0.01f);
            // The factor pi turns the normalised LSPs into angles: 0.5 becomes a quarter of the
            // circle.
            CelpLspToLpc(lsp, order, 3.14159265358979f, lpc);
            ASSERT_TRUE(celp_test::LpcToLsp(lpc, order, back)) << order << " " << trial;
            // Single-precision coefficients move the roots of order 20 more.
            for (int k = 0; k < order; ++k) EXPECT_NEAR(back[k], lsp[k], order == 10 ? 1e-4 : 1e-3) << order << " " << k;
            EXPECT_GT(CelpPredictionGain(lpc, order), 0.0f);  // a stable filter
        }
    }
}

TEST(CelpInterpolateLsp, WeightsRiseToTheNewSetOrHalfwayWithInterpolation) {
    float prev[10], cur[10], lpc[4 * 10], want[10];
    for (int k = 0; k < 10; ++k) prev[k] = (k + 1) / 11.0f, cur[k] = (k + 1.5f) / 12.0f;
    // The call overwrites its previous set, so it works on a copy, and prev stays intact for the
    // second run.
    float p2[10];
    std::memcpy(p2, prev, sizeof p2);
    CelpInterpolateLsp(lpc, p2, cur, 10, 4, 0, 3.14159265358979f);
    // The history handed to the next frame is the new set itself.
    for (int k = 0; k < 10; ++k) EXPECT_EQ(p2[k], cur[k]);
    CelpLspToLpc(cur, 10, 3.14159265358979f, want);
    for (int k = 0; k < 10; ++k) EXPECT_FLOAT_EQ(lpc[30 + k], want[k]);  // the last subframe is the new set
    std::memcpy(p2, prev, sizeof p2);
    // With the interpolation flag set, the midpoint takes the place of the new set, both in the
    // last subframe and in the history: for k = 0, 0.0909 and 0.125 give about 0.108.
    CelpInterpolateLsp(lpc, p2, cur, 10, 4, 1, 3.14159265358979f);
    float mid[10];
    for (int k = 0; k < 10; ++k) {
        mid[k] = 0.5f * (prev[k] + cur[k]);
        EXPECT_FLOAT_EQ(p2[k], mid[k]);
    }
    CelpLspToLpc(mid, 10, 3.14159265358979f, want);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(lpc[30 + k], want[k], 1e-5);
}

TEST(CelpPulseTracks, WidthsAndDisjointTracks) {
    struct Case {
        int length, pulses;
        std::vector<int> widths;
    };
    // A width of w bits addresses 2^w positions. For 80/6 the tracks hold 4 * 16 + 2 * 8 = 80
    // positions, the whole subframe; for 60/6 they hold 16 + 5 * 8 = 56, so four positions belong
    // to no track.
    const Case cases[] = {
        {40, 10, {2, 2, 2, 2, 2, 2, 2, 2, 2, 2}},
        {80, 6, {4, 4, 4, 4, 3, 3}},
        {80, 4, {5, 4, 4, 4}},
        {60, 6, {4, 3, 3, 3, 3, 3}},
        {40, 2, {4, 4}},
        {80, 10, {3, 3, 3, 3, 3, 3, 3, 3, 3, 3}},
    };
    for (const Case& c : cases) {
        int widths[16], counts[16], positions[16][64];
        int total = CelpPulseTracks(c.length, c.pulses, widths, positions, counts);
        int sum = 0;
        std::vector<int> seen(c.length, 0);
        for (int j = 0; j < c.pulses; ++j) {
            EXPECT_EQ(widths[j], c.widths[j]) << c.length << "/" << c.pulses << " pulse " << j;
            sum += widths[j];
            EXPECT_EQ(counts[j], 1 << widths[j]) << c.length << "/" << c.pulses << " pulse " << j;
            for (int k = 0; k < counts[j]; ++k) {
                // Stops the test before a position past the subframe could index seen out of
                // bounds.
                ASSERT_LT(positions[j][k], c.length);
                ++seen[positions[j][k]];
            }
        }
        EXPECT_EQ(total, sum);
        // At most one, not exactly one, since some layouts leave positions uncovered.
        for (int n = 0; n < c.length; ++n) EXPECT_LE(seen[n], 1) << c.length << "/" << c.pulses << " at " << n;
    }
}

TEST(CelpRpePulses, SpacingGivesFiveOrSixPulsesFromTheTopPosition) {
    struct Case {
        int configuration, length, pulses;
    };
    const Case cases[] = {{0, 40, 5}, {1, 40, 5}, {2, 30, 6}, {3, 24, 6}};
    for (const Case& c : cases) {
        // The checks below hold only if spacing times pulses fills the subframe, as 8 * 5 = 40
        // does.
        const int s = CelpRpeSpacing(c.configuration);
        float v[40];
        // Digits all 1 (+1): the ternary number 11...1.
        uint32_t ones = 0;
        // Five pulses give 1, 4, 13, 40, 121.
        for (int k = 0; k < c.pulses; ++k) ones = ones * 3 + 1;
        // The index packs the phase below the pulse digits: phase + s * digits. For s = 8 and five
        // pulses that is 7 + 8 * 121 = 975.
        CelpRpePulses(c.length, s, static_cast<uint32_t>(s - 1) + static_cast<uint32_t>(s) * ones, v);
        int count = 0;
        for (int n = 0; n < c.length; ++n) count += v[n] == 1.0f;
        EXPECT_EQ(count, c.pulses) << c.configuration;
        EXPECT_EQ(v[c.length - 1], 1.0f);  // phase s - 1: the last position
        // The least significant digit is the highest position: digit 0 is -1.
        CelpRpePulses(c.length, s, static_cast<uint32_t>(s) * (ones - 1), v);
        // Phase 0 here, so the pulses sit at multiples of s. For length 40 and s = 8 the lowest
        // digit lands on 32 and the next one on 24.
        EXPECT_EQ(v[c.length - s], -1.0f) << c.configuration;
        EXPECT_EQ(v[c.length - 2 * s], 1.0f) << c.configuration;
    }
}

}  // namespace
