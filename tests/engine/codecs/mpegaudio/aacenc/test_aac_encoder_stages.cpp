// Stages of the AAC encoder on their own: the transform core against a
// double DCT-IV, the integer quantiser's fixed values, the side-information
// counts, and the cases that once went wrong (TNS lines below a window's
// start, the band energy sum, scale-factor differences in the count).

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include "tests/engine/codecs/mpegaudio/aacenc/aac_encoder_fixture.h"

namespace {

using namespace aacenc_test;

TEST(AacEncoderStages, Dct4MatchesDoubleTransform) {
    std::mt19937 random(1);
    std::uniform_int_distribution<int> value(-40000, 40000);
    for (int n : {128, 480, 512, 1024}) {
        std::vector<int32_t> x(static_cast<size_t>(n)), data, work(static_cast<size_t>(n));
        for (auto& v : x) v = value(random);
        data = x;
        AacEnc_Dct4(data.data(), work.data(), n, -1);
        double err = 0, ref = 0;
        for (int k = 0; k < n; ++k) {
            double s = 0;
            for (int i = 0; i < n; ++i) s += x[size_t(i)] * std::cos(M_PI / n * (i + 0.5) * (k + 0.5));
            err = std::max(err, std::fabs(s - data[size_t(k)]));
            ref = std::max(ref, std::fabs(s));
        }
        EXPECT_LT(err, ref * 1e-4) << n;  // 80 dB below the largest line
        // The inverse direction undoes it (2/N DCT-IV); its input is scaled
        // down by N/4 first, which costs the low bits of these small values.
        AacEnc_Dct4(data.data(), work.data(), n, 1);
        for (int i = 0; i < n; ++i) EXPECT_NEAR(data[size_t(i)], x[size_t(i)], 40000 / 128) << n << " line " << i;
    }
}

TEST(AacEncoderStages, QuantiserValues) {
    struct Bound {
        int32_t peak, upper, lower;
    };
    const Bound bounds[] = {{0, 59, -16}, {1, 59, -16},   {31, 32, -43},   {32, 42, -33},       {100, 33, -42},
                            {8063, 0, -75}, {8064, -1, -76}, {100000, -20, -95}, {1 << 23, -54, -129}};
    for (const Bound& b : bounds) {
        int32_t up, low;
        AacEnc_StepBounds(b.peak, 0, &up, &low);
        EXPECT_EQ(up, b.upper) << b.peak;
        EXPECT_EQ(low, b.lower) << b.peak;
    }
    EXPECT_EQ(AacEnc_Log2Q26(8063), 870878223u);
    struct Q {
        int32_t y;
        int k;
        uint32_t q;
    };
    const Q values[] = {{20, -16, 2}, {28, -16, 3}, {1000, -20, 74}, {1, 0, 0}, {2, 0, 2}, {3, 0, 2}, {8063, 0, 8062}, {5, 16, 32}};
    for (const Q& v : values) EXPECT_EQ(AacEnc_QuantizeValue(v.y, v.k), v.q) << v.y << " at " << v.k;
    const int32_t in[] = {1, 2, 3, 16, 100, 1000, 12345, 1 << 20, 1 << 30, -16};
    const int32_t out[] = {0, 1, 2, 7, 31, 177, 1167, 32768, 5931650, -7};
    std::vector<int32_t> lines(std::begin(in), std::end(in));
    AacEnc_PowThreeQuarters(lines.data(), int(lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i], out[i]) << in[i];
}

// TNS compares each line with the one a lag below; in a window's lowest band
// those lie before the window and read as 0, whatever the memory holds.
TEST(AacEncoderStages, TnsLinesBelowTheWindowReadAsZero) {
    std::vector<int32_t> spectrum(256, 0);
    for (int i = 120; i < 128; ++i) spectrum[size_t(i)] = 90000;  // the end of window 0
    spectrum[128] = 1000;
    spectrum[129] = -1000;
    int32_t sum = 0, diff = 0;
    for (int lag = 1; lag <= 7; ++lag) {
        EXPECT_FALSE(AacEnc_TnsNeighbourMax(spectrum.data(), 128, 128, lag, &sum, &diff));
        EXPECT_EQ(sum, 1000) << lag;
        EXPECT_EQ(diff, 1000) << lag;
    }
    EXPECT_TRUE(AacEnc_TnsNeighbourMax(spectrum.data(), 128, 129, 1, &sum, &diff));
    EXPECT_EQ(sum, 0);
    EXPECT_EQ(diff, 2000);
}

// Noise energies: a wide band of lines near 16384 sums past 2^32; the sum
// holds at the top instead of wrapping to a small value.
TEST(AacEncoderStages, BandEnergySaturates) {
    std::vector<int32_t> lines(96, 16384);
    EXPECT_EQ(AacEnc_BandEnergy(lines.data(), 0, 96), 0xFFFFFFFFu);
    EXPECT_EQ(AacEnc_BandEnergy(lines.data(), 0, 8), 8u << 28);
    lines[0] = 3;
    EXPECT_EQ(AacEnc_BandEnergy(lines.data(), 0, 1), 9u);
}

// The count of scale-factor bits limits each difference to the writer's
// range, so a jump of 100 costs the codeword of 59, as written.
TEST(AacEncoderStages, ScalefactorCountLimitsDifferences) {
    Encoder enc(Config(2, 1, 44100, 128000, 1));
    ASSERT_EQ(enc.frameLength, 1024);
    AacEncState* s = enc.state();
    AacEncCodingBlock block{};
    AacEncChannel ch{};
    ch.coding = &block;
    ch.numBands = 3;
    ch.windowSequence = kAacEncOnlyLong;
    for (int b = 0; b < 3; ++b) block.codebook[b] = 1;
    const int16_t steps[][3] = {{0, -100, -100}, {0, 100, 100}, {0, -59, -59}, {0, 60, 60}};
    const int32_t limited[] = {59, -60, 59, -60};
    for (int i = 0; i < 4; ++i) {
        for (int b = 0; b < 3; ++b) block.bandStep[b] = steps[i][b];
        const int32_t expected = s->scaleFactorBook[limited[i] + 60].length + 2 * s->scaleFactorBook[60].length;
        EXPECT_EQ(AacEnc_CountSectionScalefactorBits(s, &ch, 0x20), expected) << i;
    }
    // Section bits: one band 9 (long) and 32 bands of one codebook 14.
    ch.numBands = 1;
    EXPECT_EQ(AacEnc_CountSectionScalefactorBits(s, &ch, 0x10), 9);
    ch.numBands = 32;
    for (int b = 0; b < 32; ++b) block.codebook[b] = 1;
    EXPECT_EQ(AacEnc_CountSectionScalefactorBits(s, &ch, 0x10), 14);
    ch.windowSequence = kAacEncEightShort;
    ch.numBands = 1;
    EXPECT_EQ(AacEnc_CountSectionScalefactorBits(s, &ch, 0x10), 7);
}

TEST(AacEncoderStages, BlockSizes) {
    AacEncConfig lc = Config(2, 1, 22050, 64000, 1);
    lc.ltpEnabled = 0;
    EXPECT_EQ(AacEnc_GetStateSize(&lc), 6984 + 1008);
    EXPECT_EQ(AacEnc_GetScratchSize(&lc), 4784);
    AacEncConfig ld = Config(23, 2, 48000, 128000, 0);
    EXPECT_EQ(AacEnc_GetStateSize(&ld), 13896 + 1008);
    EXPECT_EQ(AacEnc_GetScratchSize(&ld), 7456);
}

}  // namespace

namespace {

// Analysis then the rebuilding inverse (at 16 per unit) gives the input
// back one frame later, through start, short and stop windows and, for LD,
// both window shapes.
TEST(AacEncoderStages, FilterbankRoundTrip) {
    struct Round {
        int type;
        uint32_t frameFlag, rate;
        std::vector<int> sequences, shapes;
    };
    const Round rounds[] = {
        {4, 0, 44100, {0, 0, 1, 2, 2, 3, 0, 1, 3, 0}, {0, 0, 0, 0, 0, 0, 0, 0, 0, 0}},
        {23, 0, 48000, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 1, 0, 0, 1}},
        {23, 1, 48000, {0, 0, 0, 0, 0, 0, 0, 0}, {0, 0, 1, 1, 0, 1, 0, 0}},
    };
    for (const Round& r : rounds) {
        AacEncConfig config = Config(r.type, 1, r.rate, 64000, 0);
        config.frameLengthFlag = r.frameFlag;
        Encoder enc(config);
        const int n = enc.frameLength;
        ASSERT_GT(n, 0);
        std::vector<int16_t> time(static_cast<size_t>(n), 0), overlap(static_cast<size_t>(n), 0);
        std::vector<int32_t> spectrum(static_cast<size_t>(n)), work(static_cast<size_t>(n));
        AacEncChannel ch{};
        ch.timeBuffer = time.data();
        ch.spectrum = spectrum.data();
        std::mt19937 random(2);
        std::normal_distribution<double> noise(0.0, 5000.0);
        std::vector<int16_t> input(r.sequences.size() * size_t(n)), output;
        for (auto& v : input) v = int16_t(std::lround(noise(random)));
        for (size_t f = 0; f < r.sequences.size(); ++f) {
            ch.windowSequence = uint8_t(r.sequences[f]);
            ch.windowShape = uint8_t(r.shapes[f]);
            for (int i = 0; i < n; ++i) spectrum[size_t(i)] = input[f * size_t(n) + size_t(i)];
            AacEnc_AnalysisFilterbank(enc.state(), &ch, work.data());
            for (auto& v : spectrum) v *= 16;
            AacEnc_InverseFilterbank(enc.state(), &ch, spectrum.data(), overlap.data(), work.data());
            for (int i = 0; i < n; ++i) output.push_back(int16_t((spectrum[size_t(i)] + 8) >> 4));
            ch.previousWindowSequence = ch.windowSequence;
            ch.previousWindowShape = ch.windowShape;
        }
        double signal = 0, err = 0;
        for (size_t i = size_t(n); i + size_t(n) < output.size(); ++i) {
            const double a = input[i - size_t(n)], d = output[i] - a;
            signal += a * a;
            err += d * d;
        }
        const double snr = 10 * std::log10(signal / std::max(err, 1e-9));
        EXPECT_GT(snr, 60.0) << "type " << r.type << " frame " << n;
    }
}

}  // namespace

namespace {

// The writer keeps to the output block it was given: bits past its
// capacity are counted but never stored.
TEST(AacEncoderStages, WriterStaysInsideItsBlock) {
    uint8_t buffer[8];
    std::memset(buffer, 0xAA, sizeof buffer);
    AacBitWriter w;
    AacEnc_InitBits(&w, 4, buffer);
    for (int i = 0; i < 5; ++i) AacEnc_PutBits(&w, 0x1234, 16);
    AacEnc_PutBits(&w, 1, 5);
    EXPECT_EQ(AacEnc_BitPosition(&w), 85);
    AacEnc_FlushBits(&w);
    EXPECT_EQ(AacEnc_BitPosition(&w), 88);
    const uint8_t expected[8] = {0x12, 0x34, 0x12, 0x34, 0xAA, 0xAA, 0xAA, 0xAA};
    EXPECT_EQ(0, std::memcmp(buffer, expected, sizeof buffer));
}

}  // namespace

namespace {

// Window decisions frame by frame from the detector (the driver's update of
// the previous sequence and shape done here).
TEST(AacEncoderStages, BlockSwitchingSequences) {
    struct Switching {
        const char* name;
        int type, channels;
        int signal;  // 0 silence, 1 steady sine, 2 sine with a click late in frame 3
        std::vector<int> expected;  // LC: sequence per frame; LD: shape per frame
    };
    const Switching cases[] = {
        {"LC silence", 2, 1, 0, {1, 2, 2, 2, 2}},
        {"LC steady sine", 2, 1, 1, {1, 2, 3, 0, 0, 0}},
        {"LC late click", 2, 1, 2, {1, 2, 3, 0, 1, 2, 3, 0}},
        {"LD silence", 23, 1, 0, {1, 1, 1}},
        {"LD steady sine", 23, 1, 1, {1, 1, 0, 0}},
        {"stereo, one silent", 2, 2, 1, {1, 2, 3, 0}},
    };
    for (const Switching& c : cases) {
        AacEncConfig config = Config(c.type, c.channels, 48000, 96000, 0);
        Encoder enc(config);
        AacEncState* s = enc.state();
        const int n = enc.frameLength;
        for (size_t f = 0; f < c.expected.size(); ++f) {
            std::vector<int16_t> pcm(size_t(n) * size_t(c.channels), 0);
            for (int i = 0; i < n; ++i) {
                const double t = double(f * size_t(n) + size_t(i));
                int16_t v = c.signal ? int16_t(8000 * std::sin(t * 0.05)) : 0;
                if (c.signal == 2 && f == 3 && i >= 900 && i < 904) v = 30000;
                pcm[size_t(i) * size_t(c.channels)] = v;  // the second channel stays silent
            }
            AacEnc_BlockSwitch(s, pcm.data());
            const AacEncChannel& ch = s->channel[0];
            EXPECT_EQ(c.type == 23 ? ch.windowShape : ch.windowSequence, c.expected[f]) << c.name << " frame " << f;
            if (c.channels == 2) {
                EXPECT_EQ(s->commonWindow, f < 2 ? 1 : 0) << c.name << " frame " << f;
            }
            for (int k = 0; k < c.channels; ++k) {
                s->channel[k].previousWindowSequence = s->channel[k].windowSequence;
                s->channel[k].previousWindowShape = s->channel[k].windowShape;
            }
        }
    }
}

}  // namespace
