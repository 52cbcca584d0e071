// Noise substitution, M/S and intensity stereo: noise levels, the order in
// which bands draw random numbers, correlated noise, the shift limits and
// the intensity sign rules.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_joint_stereo.h"

namespace {

// Grouping byte the tests pass for one undivided window. The bands then lie end to end, 144 lines
// in the first test, whereas the grouped test finds its bands again at steps of 128 lines.
constexpr uint8_t kLong = 128;

// The noise generator's sequence: x <- 1664525 x + 1013904223.
std::vector<int32_t> Draws(uint32_t state, int count) {
    std::vector<int32_t> out(count);
    for (auto& v : out) {
        state = state * 1664525u + 1013904223u;
        v = static_cast<int32_t>(state);
    }
    return out;
}

// Scaling keeps the sign of a draw (a positive draw may round to 0).
void ExpectSignsOf(const int32_t* band, const std::vector<int32_t>& draws, int first, int width, const char* what) {
    for (int i = 0; i < width; ++i) {
        const int32_t r = draws[first + i];
        if (r < 0) {
            EXPECT_LT(band[i], 0) << what << " " << i;
        } else {
            EXPECT_GE(band[i], 0) << what << " " << i;
        }
    }
}

// Two channels sharing one band table and one M/S mask. The ics records point at the table inside
// this object, so a copied Pair would still refer to the original's table.
struct Pair {
    AacBandTable table{};
    AacIcsRecord ics[2]{};
    AacMsMask mask{};
    std::vector<int32_t> l = std::vector<int32_t>(1024, 0), r = std::vector<int32_t>(1024, 0);
    explicit Pair(std::vector<uint8_t> widths) {
        for (size_t i = 0; i < widths.size(); ++i) table.widths[i] = widths[i];
        table.numSwb = static_cast<uint8_t>(widths.size());
        for (auto& c : ics) {
            c.bands = &table;
            c.grouping = kLong;
            c.maxSfb = table.numSwb;
        }
    }
    // Mask bits run from the top of a word: band 3 sets 0x1000 in word 0, band 17 would set 0x4000
    // in word 1. A bit is set but not cleared, so a second call with ms false leaves an earlier
    // one standing, and mask.present is left to the test.
    void Band(int b, uint8_t cl, int16_t sl, uint8_t cr, int16_t sr, bool ms) {
        ics[0].codebooks[b] = cl, ics[0].scaleFactors[b] = sl;
        ics[1].codebooks[b] = cr, ics[1].scaleFactors[b] = sr;
        if (ms) mask.words[b / 16] |= static_cast<uint16_t>(0x8000 >> (b % 16));
    }
};

TEST(AacNoiseSubstitution, BandEnergyFollowsTheNoiseEnergyWhateverTheWidth) {
    // The band's energy is 2^(n/2) in the spectrum format (values 2^6 times
    // the standard's), whatever its width; low energies lose some precision
    // to the integer scaling, so the check starts at n = 16.
    const std::vector<uint8_t> widths = {4, 12, 32, 96};
    double lowest = 1e300, highest = 0;
    uint32_t random = 1;
    for (int16_t n = 16; n <= 70; n += 3) {
        std::vector<uint8_t> codebooks(widths.size(), kAacNoiseCodebook);
        std::vector<int16_t> energies(widths.size(), n);
        std::vector<uint8_t> w = widths;
        // The zero width ends the band list.
        w.push_back(0);
        // The filler 7 makes a write beyond the 144 lines visible at the check after the bands.
        std::vector<int32_t> spectrum(1024, 7);
        const uint32_t before = random;
        AacDec_NoiseSubstitution(kLong, w.data(), codebooks.data(), energies.data(), spectrum.data(), &random);
        EXPECT_EQ(random, static_cast<uint32_t>(Draws(before, 144).back())) << "one draw per coefficient";
        int offset = 0;
        for (uint8_t width : widths) {
            double e = 0;
            for (int i = 0; i < width; ++i) e += double(spectrum[offset + i]) * spectrum[offset + i];
            // Dividing by 2.0 keeps the half steps of odd energies: n = 19 is compared with 2^9.5,
            // about 724, not 512. Since values are 64 times the standard's, the quotient should be
            // 64 * 64 = 4096.
            const double normalised = e / std::pow(2.0, n / 2.0);
            lowest = std::fmin(lowest, normalised);
            highest = std::fmax(highest, normalised);
            offset += width;
        }
        EXPECT_EQ(spectrum[offset], 7) << "past the bands";
    }
    std::printf("band energy / 2^(n/2): %.2f .. %.2f (4096 expected)\n", lowest, highest);
    EXPECT_GT(lowest, 4096 * 0.995);
    EXPECT_LT(highest, 4096 * 1.005);
}

TEST(AacNoiseSubstitution, ShiftsOutsideZeroToThirtyOneZeroTheBand) {
    // One coefficient with a negative draw: its energy fixes the inverse
    // square root's exponent e, and shift = 26 - (n >> 2) - e.
    uint32_t start = 1;
    while (Draws(start, 1)[0] >= 0) ++start;
    const int32_t r = Draws(start, 1)[0];
    // The shift leaves a value from -8192 to -1, so the unsigned product is its true square, at
    // most 2^26. It is not zero, which guarantees that the search for its top bit below ends.
    const uint32_t energy = static_cast<uint32_t>(r >> 18) * static_cast<uint32_t>(r >> 18);
    int c = 0;
    while (!(energy & (0x80000000u >> c))) ++c;
    const int e = (c + 1) / 2;
    struct Case { int shift; bool kept; };
    const Case cases[] = {{31, true}, {32, false}, {40, false}, {0, true}, {-1, false}, {-20, false}};
    for (const Case& k : cases) {
        // The shift formula solved for n. A multiple of 4 makes n >> 2 exact for negative n too:
        // with e = 3, shift 31 needs n = -32, and 26 + 8 - 3 is 31 again.
        const int16_t n = static_cast<int16_t>(4 * (26 - e - k.shift));
        const uint8_t widths[] = {1, 0};
        const uint8_t cb[] = {kAacNoiseCodebook};
        const int16_t sf[] = {n};
        int32_t spectrum[1024] = {};
        uint32_t random = start;
        AacDec_NoiseSubstitution(kLong, widths, cb, sf, spectrum, &random);
        if (k.kept) {
            EXPECT_LT(spectrum[0], 0) << "shift " << k.shift;
        } else {
            EXPECT_EQ(spectrum[0], 0) << "shift " << k.shift;
        }
    }
}

TEST(AacJointStereo, CorrelatedNoiseAndTheOrderOfDraws) {
    Pair p({8, 8, 8, 8});
    // Four steps of energy double the amplitude. With noise in both channels the mask bit asks for
    // shared random numbers instead of a sum and difference.
    p.Band(0, kAacNoiseCodebook, 40, kAacNoiseCodebook, 44, true);  // correlated: right is twice left
    p.Band(1, kAacNoiseCodebook, 40, kAacNoiseCodebook, 40, false);  // independent
    p.Band(2, 1, 0, kAacNoiseCodebook, 40, false);                   // right only
    p.Band(3, kAacNoiseCodebook, 40, 1, 0, true);                    // noise takes part in M/S
    for (int i = 0; i < 8; ++i) {
        p.l[16 + i] = 1000 + i;
        p.r[24 + i] = 300 * (i - 4);
    }
    // The stereo step works in place, so the side values of band 3 have to be saved first.
    const std::vector<int32_t> oldRight(p.r);
    uint32_t random = 77;
    AacDec_JointStereo(p.ics, &p.mask, p.l.data(), p.r.data(), &random);
    // Three left bands and two right bands of 8 lines make 40 draws; the correlated right band
    // adds none.
    const std::vector<int32_t> d = Draws(77, 40);
    // Left channel's noise bands first (0, 1, 3), then the right's own (1, 2).
    ExpectSignsOf(&p.l[0], d, 0, 8, "left band 0");
    ExpectSignsOf(&p.l[8], d, 8, 8, "left band 1");
    ExpectSignsOf(&p.r[8], d, 24, 8, "right band 1");
    ExpectSignsOf(&p.r[16], d, 32, 8, "right band 2");
    EXPECT_EQ(random, static_cast<uint32_t>(d[39]));
    for (int i = 0; i < 8; ++i) {
        // The left value is compared with the halved right one, not the reverse: the smaller copy
        // has lost one more low bit, so doubling it could miss by one.
        EXPECT_EQ(p.l[i], p.r[i] >> 1) << "correlated noise, energy +4";
        EXPECT_NE(p.r[i], 0);
        EXPECT_EQ(p.l[16 + i], 1000 + i) << "ordinary band without M/S untouched";
        // M/S of noise and an ordinary band: the difference is twice the side.
        EXPECT_EQ(static_cast<int64_t>(p.l[24 + i]) - p.r[24 + i], 2 * int64_t{oldRight[24 + i]});
    }
    // The M/S noise band drew 16 .. 23: its sum is twice the scaled noise.
    std::vector<int32_t> half(8);
    // (m + s) + (m - s) is 2m, so the halving is exact; the sum is formed in 64 bits to rule out
    // overflow.
    for (int i = 0; i < 8; ++i) half[i] = static_cast<int32_t>((int64_t{p.l[24 + i]} + p.r[24 + i]) / 2);
    ExpectSignsOf(half.data(), d, 16, 8, "M/S noise band");
}

TEST(AacJointStereo, IntensityScaleAndSign) {
    const std::vector<int32_t> left = {1 << 20, -(1 << 20), 12345, -7, 1 << 24, 0, 65536, -1};
    struct Case {
        uint8_t codebook;
        int16_t position;
        uint8_t msPresent;
        bool msBit;
        int sign;          // +1 in phase, -1 inverted
        int32_t scale;     // table entry
        int shift;         // right shift (negative: left)
    };
    // A position splits into a whole shift, position >> 2, and a quarter-step scale in 1/32768
    // units. Position 7 gives shift 1 and 2^(-3/4), 19484; position -3 gives shift -1 and
    // 2^(-1/4), 27554. Position 200 would shift by 50 and is held at 31. The mask bit inverts the
    // sign with msPresent 1 but not with 2.
    const Case cases[] = {
        {kAacIntensityInPhase, 0, 0, false, 1, 32767, 0},   {kAacIntensityOutOfPhase, 0, 0, false, -1, 32767, 0},
        {kAacIntensityInPhase, 0, 1, true, -1, 32767, 0},   {kAacIntensityOutOfPhase, 0, 1, true, 1, 32767, 0},
        {kAacIntensityInPhase, 0, 2, true, 1, 32767, 0},    {kAacIntensityInPhase, 0, 1, false, 1, 32767, 0},
        {kAacIntensityInPhase, 1, 0, false, 1, 27554, 0},   {kAacIntensityInPhase, 7, 0, false, 1, 19484, 1},
        {kAacIntensityInPhase, 200, 0, false, 1, 32767, 31}, {kAacIntensityInPhase, -4, 0, false, 1, 32767, -1},
        {kAacIntensityInPhase, -3, 0, false, 1, 27554, -1},
    };
    for (const Case& k : cases) {
        Pair p({8});
        p.mask.present = k.msPresent;
        p.Band(0, 1, 0, k.codebook, k.position, k.msBit);
        for (int i = 0; i < 8; ++i) p.l[i] = left[i];
        uint32_t random = 1;
        AacDec_JointStereo(p.ics, &p.mask, p.l.data(), p.r.data(), &random);
        for (int i = 0; i < 8; ++i) {
            // The sign has to go in before the flooring shift: 12345 scaled by 32767 gives 12344
            // in phase but -12345 inverted. 64 bits are needed, as 2^24 * 32767 is far beyond 32.
            int64_t want = (int64_t{k.sign} * k.scale * left[i]) >> 15;
            // Left shifts are written as a multiplication because the value may be negative.
            want = k.shift >= 0 ? want >> k.shift : want * (int64_t{1} << -k.shift);
            EXPECT_EQ(p.r[i], want) << "codebook " << int(k.codebook) << " position " << k.position << " value " << i;
            EXPECT_EQ(p.l[i], left[i]);
        }
        EXPECT_EQ(random, 1u) << "no noise drawn";
    }
    // Positions below -124 give zero; large left shifts saturate.
    Pair p({2});
    p.Band(0, 1, 0, kAacIntensityInPhase, -125, false);
    p.l[0] = 1 << 20, p.l[1] = -(1 << 20);
    AacDec_JointStereo(p.ics, &p.mask, p.l.data(), p.r.data(), nullptr);  // no random state: nothing done
    EXPECT_EQ(p.r[0], 0);
    uint32_t random = 1;
    AacDec_JointStereo(p.ics, &p.mask, p.l.data(), p.r.data(), &random);
    EXPECT_EQ(p.r[0], 0);
    EXPECT_EQ(p.r[1], 0);
    // -124 is the last position that still produces output: it means a left shift by 31, so values
    // near 2^20 leave the 32-bit range on both sides.
    p.ics[1].scaleFactors[0] = -124;
    AacDec_JointStereo(p.ics, &p.mask, p.l.data(), p.r.data(), &random);
    EXPECT_EQ(p.r[0], INT32_MAX);
    EXPECT_EQ(p.r[1], INT32_MIN);
}

TEST(AacJointStereo, MidSideAndBandsAboveMaxSfb) {
    Pair p({4, 4, 4, 4});
    // Bands 2 and 3 keep codebook 0 and zero spectra, yet their mask bits are set below.
    p.ics[0].maxSfb = p.ics[1].maxSfb = 2;
    p.mask.present = 2;
    p.mask.words[0] = 0xFFFF;  // every bit, as ms_mask_present 2 sets them
    p.mask.words[1] = 0xFFFF;
    p.Band(0, 1, 0, 1, 0, false);
    p.Band(1, 2, 0, 3, 0, false);
    const int32_t l[8] = {5, -5, INT32_MAX, 0, 100, 200, 300, 400};
    const int32_t r[8] = {3, 3, 1, INT32_MIN, -100, 0, 1, 2};
    for (int i = 0; i < 8; ++i) p.l[i] = l[i], p.r[i] = r[i];
    uint32_t random = 9;
    AacDec_JointStereo(p.ics, &p.mask, p.l.data(), p.r.data(), &random);
    for (int i = 0; i < 8; ++i) {
        EXPECT_EQ(p.l[i], static_cast<int32_t>(static_cast<uint32_t>(l[i]) + static_cast<uint32_t>(r[i])));
        EXPECT_EQ(p.r[i], static_cast<int32_t>(static_cast<uint32_t>(l[i]) - static_cast<uint32_t>(r[i])));
    }
    for (int i = 8; i < 16; ++i) EXPECT_EQ(p.l[i] | p.r[i], 0) << "codebook 0 above max_sfb stays zero";
    EXPECT_EQ(random, 9u);
}

TEST(AacJointStereo, GroupsShareCodebooksAndEveryWindowDrawsItsOwnNoise) {
    // Groups of 3 and 5 windows (scale_factor_grouping 1101111); band 0 is
    // a noise band in the second group only.
    const uint8_t grouping = (0x6F << 1) | 1;
    const uint8_t widths[] = {4, 124, 0};
    // Codebooks and energies are stored group by group, two bands to a group, so entry 2 is band 0
    // of the second group.
    const uint8_t cb[2 * 2] = {0, 0, kAacNoiseCodebook, 0};
    const int16_t sf[2 * 2] = {0, 0, 60, 0};
    std::vector<int32_t> single(1024, 0);
    uint32_t random = 3;
    AacDec_NoiseSubstitution(grouping, widths, cb, sf, single.data(), &random);
    const std::vector<int32_t> d = Draws(3, 20);
    for (int w = 0; w < 8; ++w) {
        for (int i = 0; i < 128; ++i) {
            if (w < 3 || i >= 4) {
                ASSERT_EQ(single[128 * w + i], 0) << w << " " << i;
            }
        }
        // Five windows of 4 lines use 20 draws in window order: window 3 takes 0 to 3, window 7
        // takes 16 to 19.
        if (w >= 3) ExpectSignsOf(&single[128 * w], d, 4 * (w - 3), 4, "window");
    }
    EXPECT_EQ(random, static_cast<uint32_t>(d[19]));

    // The pair operation with no second spectrum does the same.
    AacBandTable table{};
    table.widths[0] = 4, table.widths[1] = 124;
    table.numSwb = 2;
    AacIcsRecord ics[2]{};
    ics[0].bands = &table;
    ics[0].grouping = grouping;
    ics[0].maxSfb = 2;
    for (int k = 0; k < 4; ++k) ics[0].codebooks[k] = cb[k], ics[0].scaleFactors[k] = sf[k];
    std::vector<int32_t> pair(1024, 0);
    // The generator restarts from the same state, without which the two spectra could not be
    // equal.
    random = 3;
    AacDec_JointStereo(ics, nullptr, pair.data(), nullptr, &random);
    EXPECT_EQ(pair, single);
}

}  // namespace
