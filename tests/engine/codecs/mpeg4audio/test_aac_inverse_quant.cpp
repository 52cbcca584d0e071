// Inverse quantisation against sign(q) |q|^(4/3) 2^((sf - 100) / 4) 2^6 in
// double precision over the three magnitude ranges, the band limits, the
// out-of-range scale factors and the band walk.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_inverse_quant.h"

namespace {

// The power is taken of the magnitude and the sign put back afterwards, since pow with a negative
// base and a fractional exponent gives NaN. Example: q = -8 at scale factor 100 gives -(16 * 1 *
// 64) = -1024.
double Ideal(int q, int sf) {
    const double v = std::pow(std::fabs(q), 4.0 / 3.0) * std::pow(2.0, (sf - 100) / 4.0) * 64.0;
    return q < 0 ? -v : v;
}

TEST(AacInverseQuantise, ValuesFollowTheFourThirdsPowerInEveryRange) {
    // Chosen around the ends of the ranges below, such as 15 and 16, 130 and 131, 1023 and 1024,
    // where the method of calculation changes.
    const int magnitudes[] = {1, 2, 7, 15, 16, 17, 64, 129, 130, 131, 132, 500, 777, 1023, 1024, 1025, 3000, 8190, 8191};
    struct Range { int from, to; double worst = 0; };
    Range ranges[] = {{1, 15}, {16, 130}, {131, 1023}, {1024, 8191}};
    // A step of 3 meets all four quarter-power fractions: 52, 55, 58 and 61 leave 0, 3, 2 and 1
    // when divided by 4. From 52 to 179 codebook 11 is not zeroed.
    for (int sf = 52; sf <= 179; sf += 3) {
        for (int m : magnitudes) {
            for (int q : {m, -m}) {
                const double want = Ideal(q, sf);
                const int32_t got = AacDec_DequantiseValue(11, sf, q);
                if (std::fabs(want) >= 2147483647.0) {
                    // Escape values saturate symmetrically, to -INT32_MAX. The small-value path
                    // differs: codebook 5 goes down to INT32_MIN in the next test.
                    EXPECT_EQ(got, q > 0 ? INT32_MAX : -INT32_MAX) << "saturated " << q << " sf " << sf;
                    continue;
                }
                // Shifts round toward minus infinity: one unit of slack.
                const double error = std::fabs(got - want);
                for (Range& r : ranges) {
                    // Small results are left out of the statistics, because one unit of rounding
                    // is already a relative error of 1e-4 at 10000.
                    if (m >= r.from && m <= r.to && std::fabs(want) > 1e4) r.worst = std::fmax(r.worst, error / std::fabs(want));
                }
                // Combines the rounding unit with a relative part: for an ideal value of 1000000
                // the error must stay below 1 + 20 = 21.
                EXPECT_LT(error, 1.0 + std::fabs(want) * 2e-5) << "q " << q << " sf " << sf;
                if (m <= 15) {
                    EXPECT_EQ(AacDec_DequantiseValue(5, sf, q), got) << "codebooks 1-10 share the small table";
                    EXPECT_EQ(AacDec_DequantiseValue(27, sf, q), got) << "16-31 count as 11";
                }
            }
        }
    }
    for (const Range& r : ranges) std::printf("|q| %d-%d: worst relative error %.2e\n", r.from, r.to, r.worst);
    // Escape magnitudes keep rising across the change of interpolation step.
    EXPECT_LT(AacDec_DequantiseValue(11, 100, 1023), AacDec_DequantiseValue(11, 100, 1024));
    EXPECT_LT(AacDec_DequantiseValue(11, 100, 1024), AacDec_DequantiseValue(11, 100, 1025));
    EXPECT_LT(AacDec_DequantiseValue(11, 100, 130), AacDec_DequantiseValue(11, 100, 131));
}

TEST(AacInverseQuantise, BandLimitsAndOutOfRangeScaleFactors) {
    struct Case { const char* what; int codebook, sf, q; int64_t want; };
    // About 1.24e9, which is below 2^31. Shifted right by 31 it is therefore 0, while the negative
    // counterpart rounds down to -1; the two rows at scale factor 52 show this.
    const int64_t t15 = std::llround(std::pow(15.0, 4.0 / 3.0) * 33554432.0);  // 15^(4/3) 2^25
    const Case cases[] = {
        {"sf 51: g = -13 zeroes", 5, 51, 15, 0},
        {"sf 52: g = -12 shifts right by 31", 5, 52, -15, -1},
        {"sf 52, positive", 5, 52, 15, t15 >> 31},
        {"sf 180, codebook 5: left by one", 5, 180, 1, int64_t{1} << 26},
        {"sf 180, codebook 11: zeroed", 11, 180, 1, 0},
        {"sf 179, codebook 11: g = 19", 11, 179, 1, std::llround(std::pow(2.0, 0.75) * 33554432.0)},
        {"sf 255 saturates high", 5, 255, 15, INT32_MAX},
        {"sf 255 saturates low", 5, 255, -15, INT32_MIN},
        {"sf 256 is outside 0-255: zeroed", 5, 256, 15, 0},
        {"negative sf: zeroed", 11, -4, 100, 0},
        {"codebook 0", 0, 100, 5, 0},
        {"escape beyond 8255 is limited", 11, 100, 30000, AacDec_DequantiseValue(11, 100, 8255)},
    };
    for (const Case& c : cases) EXPECT_EQ(AacDec_DequantiseValue(c.codebook, c.sf, c.q), c.want) << c.what;
}

TEST(AacInverseQuantise, BandWalkUsesEachGroupsCodebooksAndScaleFactors) {
    // Eight short windows in groups of 3 and 5; bands of 4, 4 and 120.
    const uint8_t grouping = (0x6F << 1) | 1;
    // The zero ends the list of widths. The three bands add up to 128, one short window.
    const uint8_t widths[] = {4, 4, 120, 0};
    // Three entries per group. The first group has a coded band, a noise band and a zeroed band;
    // the second has a virtual codebook that counts as 11, a zeroed band and a reserved codebook.
    const uint8_t codebooks[6] = {1, 13, 0, 20, 0, 12};
    const int16_t scaleFactors[6] = {100, 0, 0, 104, 0, 0};
    std::vector<int16_t> q(1024, 0);
    // The fill value 555 tells a band that was left alone from one that was set to zero.
    std::vector<int32_t> spectrum(1024, 555);
    for (int w = 0; w < 8; ++w) {
        for (int i = 0; i < 4; ++i) q[128 * w + i] = static_cast<int16_t>(w < 3 ? 1 : -200);
    }
    AacDec_InverseQuantise(grouping, widths, codebooks, scaleFactors, q.data(), spectrum.data());
    for (int w = 0; w < 8; ++w) {
        const int32_t* win = &spectrum[128 * w];
        for (int i = 0; i < 4; ++i) {
            // A value of 1 at scale factor 100 is 1 * 1 * 64 = 64.
            EXPECT_EQ(win[i], w < 3 ? 64 : AacDec_DequantiseValue(11, 104, -200)) << w;
            EXPECT_EQ(win[4 + i], w < 3 ? 555 : 0) << "noise band left, then codebook 0";
        }
        for (int i = 8; i < 128; ++i) ASSERT_EQ(win[i], w < 3 ? 0 : 555) << "codebook 0, then reserved 12";
    }
    // The loop compared the function with itself for this value, so it is checked here against the
    // formula. The tolerance is about 1.26 on a magnitude near 150000.
    EXPECT_NEAR(AacDec_DequantiseValue(11, 104, -200), Ideal(-200, 104), 1.0 + 200 * 2e-5 * 64);
}

// Whole bands against the value-by-value form, at widths that are not
// multiples of four, with an escape value first, inside or last in a band.
TEST(AacInverseQuantise, BandsMatchTheValueByValueFormAtEveryWidth) {
    struct Band { int width, codebook, sf, escapeAt; };  // escapeAt -1: none
    // Odd widths also make later bands start at uneven offsets: the second starts at 1, the fifth
    // at 13. The rows include scale factors 51 and 180, just outside the range from 52 to 179, and
    // codebook 0.
    const Band bands[] = {
        {1, 5, 100, -1},  {3, 1, 117, -1}, {4, 11, 130, 3},  {5, 7, 96, -1},  {7, 11, 150, 0},
        {8, 9, 52, -1},   {13, 11, 88, 12}, {16, 3, 179, -1}, {6, 5, 180, -1}, {9, 10, 51, -1},
        {12, 0, 100, -1}, {2, 24, 140, 1},  {11, 6, 60, -1},  {32, 11, 120, 17},
    };
    std::vector<uint8_t> widths, codebooks;
    std::vector<int16_t> scaleFactors, q;
    // A fixed seed and a hand-written generator give the same values on every platform.
    uint32_t seed = 7;
    for (const Band& b : bands) {
        widths.push_back(uint8_t(b.width));
        codebooks.push_back(uint8_t(b.codebook));
        scaleFactors.push_back(int16_t(b.sf));
        for (int i = 0; i < b.width; ++i) {
            seed = (seed * 1103515245u + 12345u) & 0x7FFFFFFFu;
            int v = int(seed % 31) - 15;  // -15 .. 15
            // Both choices lie outside -15 to 15, so a single value takes the band off the
            // small-value path.
            if (i == b.escapeAt) v = (seed & 1) ? 200 : -16;
            q.push_back(int16_t(v));
        }
    }
    widths.push_back(0);
    std::vector<int32_t> spectrum(1024, 555);
    // Grouping 128 stands for one long window, so the bands follow each other without a jump to
    // another window.
    AacDec_InverseQuantise(128, widths.data(), codebooks.data(), scaleFactors.data(), q.data(), spectrum.data());
    size_t offset = 0;
    for (size_t b = 0; b < std::size(bands); ++b) {
        for (int i = 0; i < bands[b].width; ++i, ++offset) {
            ASSERT_EQ(spectrum[offset], AacDec_DequantiseValue(bands[b].codebook, bands[b].sf, q[offset]))
                << "band " << b << " value " << i;
        }
    }
    // The widths add up to 129, so the values from there on must still hold the fill value.
    for (size_t i = offset; i < spectrum.size(); ++i) ASSERT_EQ(spectrum[i], 555) << "past the bands";
}

}  // namespace

namespace {

TEST(AacReorderShortWindows, GroupedBandsMoveToTheirWindows) {
    // Bands of 2 and 3 values; groups of 2 windows and 1 window. Grouped:
    // group 0 band 0 (window 0, window 1), band 1 (window 0, window 1);
    // group 1 band 0 (window 2), band 1 (window 2).
    const uint8_t groups[] = {2, 1, 0};
    const uint8_t widths[] = {2, 3, 0};
    const int16_t grouped[] = {
        10, 11, 20, 21,          // band 0: a0 a1, b0 b1
        12, 13, 14, 22, 23, 24,  // band 1: a2 a3 a4, b2 b3 b4
        30, 31, 32, 33, 34,      // group 1: c0 c1, c2 c3 c4
    };
    std::vector<int16_t> out(1024, -1);
    AacDec_ReorderShortWindows(groups, widths, grouped, out.data());
    for (int w = 0; w < 8; ++w) {
        for (int i = 0; i < 128; ++i) {
            // The digits name the source: window 1, position 2 must hold 10 * 2 + 2 = 22.
            // Everything else must be zero, including windows 3 to 7, which belong to no group;
            // the -1 fill shows that they are written.
            const int want = w < 3 && i < 5 ? 10 * (w + 1) + i : 0;
            ASSERT_EQ(out[128 * w + i], want) << w << " " << i;
        }
    }
    // Group lengths past eight windows stop at the eighth.
    const uint8_t tooMany[] = {5, 5, 0};
    // Ten windows of five values are declared, but only eight fit. The second group of five
    // therefore gives just its first three windows.
    std::vector<int16_t> many(8 * 5 + 8 * 5, 7);
    std::vector<int16_t> out2(1024, -1);
    AacDec_ReorderShortWindows(tooMany, widths, many.data(), out2.data());
    // The last value of the eighth window is filled, and the position after it is cleared like the
    // rest of the window.
    EXPECT_EQ(out2[128 * 7 + 4], 7);
    EXPECT_EQ(out2[128 * 7 + 5], 0);
}

}  // namespace
