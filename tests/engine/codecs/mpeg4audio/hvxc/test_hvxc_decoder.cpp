// HVXC decoding of writer frames on the generated test set: pitch, voicing,
// envelope, frame sizes, class reassembly, speed and pitch control, and the
// tools the synthesis rests on.
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/codecs/mpeg4audio/hiln/hiln_decoder.h"
#include "engine/codecs/mpeg4audio/hvxc/hvxc_decoder.h"
#include "engine/codecs/mpeg4audio/tables/codec_table_schema.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "tests/engine/codecs/mpeg4audio/hvxc/hvxc_case_sets.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/hvxc_test_writer.h"

namespace {

using hvxc_test::Fields;
constexpr double kPi = 3.14159265358979323846;

// Owns one decoder state and the random seed that goes with it. Every Decoder starts from seed 1,
// so equal input gives equal output and no test depends on the random numbers another has drawn.
struct Decoder {
    std::unique_ptr<HvxcDecState> s = std::make_unique<HvxcDecState>();
    int64_t seed = 1;
    Decoder(const HvxcTables& t, int varMode, int rateMode, int fourK = 0) {
        HvxcDec_Init(s.get(), t, &seed, varMode, rateMode, 0, fourK, 1, 0);
    }
    // Decodes count copies of frame; returns the samples.
    std::vector<float> Run(const std::vector<uint8_t>& frame, int rate, int count, float speed = 1, float pitch = 1) {
        // State carries over from frame to frame and from one Run to the next, which lets a test
        // settle the decoder first and then change the input. The number of samples a call returns
        // depends on speed, so the output grows by n and not by a fixed block.
        std::vector<float> out;
        float buf[kHvxcMaxOut];
        for (int i = 0; i < count; ++i) {
            uint8_t f[10];
            // The decoder gets a non-const buffer, so each call is handed its own copy. The copy
            // reads ten bytes unchecked: frame must hold at least that many, even when fewer bits
            // are used.
            std::memcpy(f, frame.data(), 10);
            const int n = HvxcDec_DecodeFrame(s.get(), f, buf, rate, speed, pitch);
            out.insert(out.end(), buf, buf + n);
        }
        return out;
    }
};

class Hvxc : public HvxcSetTest {
protected:
    void SetUp() override {
        HvxcSetTest::SetUp();
        // A skip or a fatal failure in the base SetUp returns from that function alone. Without
        // this check the code would go on here with a null set_.
        if (IsSkipped() || HasFatalFailure()) return;
        ASSERT_TRUE(HvxcTables_From(set_, &tables_));
    }
    // Holds pointers into the arrays of set_, not copies of them, so the set has to outlive every
    // decoder built on these tables.
    HvxcTables tables_{};
};
// The instantiation also covers the TEST_P cases defined further down; gtest pairs them up when
// the tests are registered.
HVXC_SET_CASES(Hvxc);

// The pitch field counts from a lag of 20 samples: lag 20 is stored as 0, lag 57 as 37 and lag 147
// as 127. A vuv of 3 selects fully voiced synthesis.
Fields Voiced(int lag) {
    Fields f;
    f.lsp1 = 5;
    f.vuv = 3;
    f.pitch = lag - 20;
    f.shape1 = 3;
    f.shape2 = 1;
    f.gain = 16;
    return f;
}

// With vuv 0 the frame carries noise shapes and gains, one of each for either half of the frame,
// in place of the pitch.
Fields Unvoiced() {
    Fields f;
    f.lsp1 = 9;
    f.vuv = 0;
    f.noiseShape[0] = 7, f.noiseShape[1] = 21;
    f.noiseGain[0] = f.noiseGain[1] = 14;
    return f;
}

// Fundamental of x by normalised autocorrelation over lags 10..300, the
// first peak within 90 % of the best, refined by a parabola.
double Fundamental(const std::vector<float>& x, double rate = 8000) {
    // The input must be longer than 300 samples, or n - L reaches zero below. For silence e is 0
    // and the ratios become NaN; every comparison with them fails, so the result is 0.
    const int n = static_cast<int>(x.size());
    std::vector<double> r(301, 0.0);
    double e = 0;
    for (float v : x) e += static_cast<double>(v) * v;
    for (int L = 10; L <= 300; ++L) {
        double acc = 0;
        for (int i = 0; i + L < n; ++i) acc += static_cast<double>(x[i]) * x[i + L];
        // At lag L just n - L products are summed. The factor n / (n - L) makes up for that, so
        // long lags are not marked down against short ones.
        r[L] = acc / e * n / (n - L);
    }
    double best = 0;
    for (int L = 11; L < 300; ++L) best = std::max(best, r[L]);
    for (int L = 11; L < 300; ++L) {
        // Multiples of the period score about as high as the period itself: a lag of 57 also peaks
        // at 114 and 171. Taking the first peak near the best, not the best one, avoids reporting
        // an octave too low.
        if (r[L] >= 0.9 * best && r[L] >= r[L - 1] && r[L] >= r[L + 1]) {
            // The offset d leans towards the higher neighbour. With values 0.8, 1.0 and 0.9 it is
            // 0.5 * -0.1 / -0.3, about 0.17 of a sample.
            const double d = 0.5 * (r[L - 1] - r[L + 1]) / (r[L - 1] - 2 * r[L] + r[L + 1]);
            return rate / (L + d);
        }
    }
    return 0;
}

// Gives 1 at most, for a signal that repeats exactly. There is no correction for the shorter
// overlap here, so the result reads slightly low at long lags, and it never goes below 0 because
// best starts there.
double MaxAutocorrelation(const std::vector<float>& x, int from, int to) {
    double e = 0;
    for (float v : x) e += static_cast<double>(v) * v;
    double best = 0;
    const int n = static_cast<int>(x.size());
    for (int L = from; L <= to; ++L) {
        double acc = 0;
        for (int i = 0; i + L < n; ++i) acc += static_cast<double>(x[i]) * x[i + L];
        best = std::max(best, acc / e);
    }
    return best;
}

// Welch power spectrum, 256-point Hann frames, half overlap: 129 bins.
std::vector<double> Spectrum(const std::vector<float>& x) {
    std::vector<double> p(129, 0.0);
    int frames = 0;
    // A remainder shorter than 256 samples is dropped: 512 samples give three frames, at 0, 128
    // and 256. Input under 256 samples gives no frame, and the division by frames then yields NaN.
    for (size_t at = 0; at + 256 <= x.size(); at += 128, ++frames) {
        for (int k = 0; k <= 128; ++k) {
            std::complex<double> acc = 0;
            for (int i = 0; i < 256; ++i) {
                const double w = 0.5 - 0.5 * std::cos(2 * kPi * i / 256);
                acc += w * x[at + i] * std::polar(1.0, -2 * kPi * k * i / 256);
            }
            p[k] += std::norm(acc);
        }
    }
    for (double& v : p) v /= frames;
    return p;
}

// Geometric mean over arithmetic mean of the bins: 1 for a flat spectrum and near 0 for a few
// strong peaks. Powers 1 and 4 give 2 / 2.5 = 0.8. The 1e-9 keeps an empty bin from turning the
// logarithm into minus infinity.
double Flatness(const std::vector<double>& p, int from, int to) {
    double lg = 0, ar = 0;
    for (int k = from; k <= to; ++k) lg += std::log(p[k] + 1e-9), ar += p[k];
    const int n = to - from + 1;
    return std::exp(lg / n) / (ar / n);
}

// Callers drop the first ten frames, 10 * 160 = 1600 samples, so that start-up does not colour the
// measurement. skip must not exceed the size of x.
std::vector<float> Tail(const std::vector<float>& x, size_t skip) { return std::vector<float>(x.begin() + skip, x.end()); }

TEST_P(Hvxc, VoicedFramesSoundAtTheirLag) {
    // 20 and 147 are the ends of the lag range. Twice 147 is 294, still within the lags
    // Fundamental searches, so even the longest lag depends on its first-peak rule.
    for (int lag : {20, 33, 57, 80, 100, 147}) {
        for (bool fourK : {false, true}) {
            Decoder d(tables_, 0, fourK ? 1 : 0);
            const std::vector<float> y = d.Run(hvxc_test::Fixed(Voiced(lag), fourK).Frame(), fourK ? 1 : 0, 40);
            const double f0 = Fundamental(Tail(y, 160 * 10));
            EXPECT_NEAR(f0, 8000.0 / lag, 0.01 * 8000.0 / lag) << "lag " << lag << (fourK ? " 4k" : " 2k");
        }
    }
}

TEST_P(Hvxc, PitchFactorScalesTheFundamental) {
    for (float pitch : {0.5f, 2.0f}) {
        Decoder d(tables_, 0, 0);
        const std::vector<float> y = d.Run(hvxc_test::Fixed(Voiced(60), false).Frame(), 0, 40, 1.0f, pitch);
        // Pitch 0.5 turns the lag of 60 into 120, or 66.7 Hz, and 2.0 turns it into 30, or 266.7
        // Hz.
        EXPECT_NEAR(Fundamental(Tail(y, 1600)), 8000.0 / 60 * pitch, 0.01 * 8000.0 / 60 * pitch) << pitch;
    }
    // A lag scaled below the synthesis range is held there: the output stays
    // finite and periodic at the shortest lag the envelope allows.
    Decoder d(tables_, 0, 0);
    const std::vector<float> y = d.Run(hvxc_test::Fixed(Voiced(20), false).Frame(), 0, 30, 1.0f, 2.5f);
    for (float v : y) ASSERT_TRUE(std::isfinite(v));
    // 20 / 2.5 would be a lag of 8, but the synthesis holds it at 12, so 666.7 Hz is expected and
    // not 1000 Hz.
    EXPECT_NEAR(Fundamental(Tail(y, 1600)), 8000.0 / 12, 8000.0 / 12 * 0.01);
}

// The output whitened by the decoded LSPs' LPC filter.
std::vector<float> Residual(const std::vector<float>& y, const float* lsp01) {
    float lsp[10], a[11];
    // The decoder state keeps LSPs on a scale where 1 is half the sampling rate, while LspToLpc
    // takes fractions of the full rate, hence the halving.
    for (int i = 0; i < 10; ++i) lsp[i] = lsp01[i] * 0.5f;
    HvxcDec_LspToLpc(lsp, a);
    std::vector<float> r(y.size(), 0.0f);
    // The filter looks ten samples back, so output starts at n = 10 and the ten leading zeros are
    // cut off at the end. One LSP set serves the whole signal, which fits because the callers keep
    // the LSP indices constant.
    for (size_t n = 10; n < y.size(); ++n) {
        double acc = 0;
        for (int i = 0; i <= 10; ++i) acc += a[i] * y[n - i];
        r[n] = static_cast<float>(acc);
    }
    return Tail(r, 10);
}

TEST_P(Hvxc, UnvoicedFramesAreNoiseLike) {
    for (bool fourK : {false, true}) {
        Decoder dv(tables_, 0, fourK ? 1 : 0), du(tables_, 0, fourK ? 1 : 0);
        const std::vector<float> voiced = Tail(dv.Run(hvxc_test::Fixed(Voiced(57), fourK).Frame(), fourK, 60), 1600);
        // An encoder picks the shapes frame by frame.
        std::vector<float> noise;
        for (int i = 0; i < 60; ++i) {
            Fields f = Unvoiced();
            // 37 and 11 are odd, so modulo 64 neither sequence repeats a shape within the 60
            // frames. One shape sent over and over would itself form a repeating pattern.
            f.noiseShape[0] = (i * 37 + 5) % 64, f.noiseShape[1] = (i * 11 + 40) % 64;
            for (int q = 0; q < 4; ++q) f.noise4kShape[q] = (i * 7 + q * 9) % 32, f.noise4kGain[q] = 5;
            // Decoding one frame per call on the same decoder keeps its state running while the
            // fields change.
            const std::vector<float> y = du.Run(hvxc_test::Fixed(f, fourK).Frame(), fourK, 1);
            if (i >= 10) noise.insert(noise.end(), y.begin(), y.end());
        }
        double e = 0;
        for (float v : noise) e += v * v;
        // The ratios below divide by signal energy, so silence has to be ruled out before they
        // mean anything.
        ASSERT_GT(e / noise.size(), 1.0) << "unvoiced frames are silent";
        const std::vector<float> rv = Residual(voiced, dv.s->lastLsp), ru = Residual(noise, du.s->lastLsp);
        // Bins are 31.25 Hz apart, so 4 to 110 spans 125 to 3437.5 Hz and leaves out the band
        // edges. Both signals are whitened first; otherwise the LPC envelope would lower the
        // flatness of the noise as well.
        const double fv = Flatness(Spectrum(rv), 4, 110), fu = Flatness(Spectrum(ru), 4, 110);
        const double av = MaxAutocorrelation(rv, 20, 147), au = MaxAutocorrelation(ru, 20, 147);
        std::printf("%s whitened: flatness unvoiced %.3f voiced %.3f, largest autocorrelation %.3f and %.3f\n",
                    fourK ? "4k" : "2k", fu, fv, au, av);
        EXPECT_GT(fu, 0.5);
        EXPECT_GT(fu, 2 * fv);
        EXPECT_LT(au, 0.3);
        EXPECT_GT(av, 0.6);
    }
}

// Uses unvoiced frames because noise excites every bin, so the shape of the spectrum shows the
// filter and not a row of harmonics.
TEST_P(Hvxc, OutputFollowsTheLpcEnvelopeOfTheDecodedLsps) {
    Decoder d(tables_, 0, 0);
    const std::vector<float> y = Tail(d.Run(hvxc_test::Fixed(Unvoiced(), false).Frame(), 0, 80), 1600);
    float a[11], lsp[10];
    for (int i = 0; i < 10; ++i) lsp[i] = d.s->lastLsp[i] * 0.5f;
    HvxcDec_LspToLpc(lsp, a);
    const std::vector<double> p = Spectrum(y);
    // Log-spectral distance over 300-3400 Hz after removing the mean level.
    std::vector<double> diff;
    for (int k = 10; k <= 108; ++k) {
        std::complex<double> A = 0;
        for (int i = 0; i <= 10; ++i) A += static_cast<double>(a[i]) * std::polar(1.0, -2 * kPi * k * i / 256);
        // The envelope is 1 / |A|^2, so dividing the spectrum by it means adding 20 log10 |A| in
        // dB. If the output follows the envelope, diff is nearly constant, and that constant is
        // the gain removed below.
        diff.push_back(10 * std::log10(p[k]) + 20 * std::log10(std::abs(A)));
    }
    double mean = 0;
    for (double v : diff) mean += v / diff.size();
    double lsd = 0;
    for (double v : diff) lsd += (v - mean) * (v - mean) / diff.size();
    lsd = std::sqrt(lsd);
    std::printf("log-spectral distance to the LPC envelope: %.2f dB\n", lsd);
    EXPECT_LT(lsd, 6.0);
}

TEST_P(Hvxc, VariableRateFramesReadTheirBitCounts) {
    struct Case {
        int vuv, update;
        bool fourK;
        int bits;
    };
    // The voicing value sets the length: at the lower rate 3 takes 40 bits, 0 takes 28 and 1 takes
    // 2. At the higher rate a frame with vuv 1 also has the update flag, which extends it from 3
    // to 25 bits.
    const Case cases[] = {{3, 0, false, 40}, {0, 0, false, 28}, {1, 0, false, 2},  {3, 0, true, 80},
                          {0, 0, true, 40},  {1, 0, true, 3},   {1, 1, true, 25}};
    for (const Case& c : cases) {
        Fields f = c.vuv == 3 ? Voiced(70) : Unvoiced();
        f.vuv = c.vuv;
        f.update = c.update;
        f.lsp1 = 17, f.lsp2 = 99, f.lsp3 = 21, f.lsp4 = 1;
        const hvxc_test::BitWriter w = hvxc_test::Variable(f, c.fourK);
        ASSERT_EQ(w.bits(), c.bits);
        // Bits after the frame change nothing; the frame's last bit does.
        auto indices = [&](std::vector<uint8_t> frame) {
            // Each call uses a new decoder, so an index the frame does not carry cannot be left
            // over from an earlier frame and hide a difference.
            Decoder d(tables_, 1, c.fourK ? 1 : 0);
            d.Run(frame, c.fourK ? 1 : 0, 1);
            const HvxcIndices& x = d.s->idx;
            return std::vector<int32_t>{x.idxLsp1, x.lspZero, x.idxLsp2, x.idxLsp3, x.idxLsp4, x.idxLsp5, x.idxVuv,
                                        x.bgnFlag, x.idxA,    x.idxB,    x.idxC,    x.idxD,    x.idxE,    x.idxF,
                                        x.idxG,    x.idxH,    x.idxI,    x.idxJ,    x.idxK,    x.idxL};
        };
        std::vector<uint8_t> frame = w.Frame(), padded = frame, flipped = frame;
        // Sets every bit from the end of the frame up to bit 80, most significant bit first. A
        // full 80-bit frame has no room for padding, and padded then equals frame.
        for (int b = c.bits; b < 80; ++b) padded[b / 8] |= static_cast<uint8_t>(0x80 >> (b % 8));
        // For 25 bits this is bit 24, the top bit of byte 3. A reader that stopped one bit short
        // would miss the change, and one that ran over would trip on the padding.
        flipped[(c.bits - 1) / 8] ^= static_cast<uint8_t>(0x80 >> ((c.bits - 1) % 8));
        EXPECT_EQ(indices(frame), indices(padded)) << c.bits;
        EXPECT_NE(indices(frame), indices(flipped)) << c.bits;
    }
}

TEST_P(Hvxc, ClassesReassembleForEachLayout) {
    struct Case {
        int varMode, rate, lastPass, varScalable, vuv;
        std::vector<int> sizes;
    };
    // The sizes add up to the frame: 22 + 4 + 4 + 10 = 40 bits per 20 ms is 2 kbit/s, and 32 + 17
    // + 4 + 4 + 17 = 74 bits is 3.7 kbit/s.
    const Case cases[] = {
        {0, 0, 0, 0, 3, {22, 4, 4, 10}},            // 2 kbit/s
        {0, 1, 0, 0, 2, {33, 22, 4, 4, 17}},        // 4 kbit/s
        {0, 2, 0, 0, 1, {32, 17, 4, 4, 17}},        // 3.7 kbit/s
        {0, 0, 1, 0, 0, {22, 4, 4, 10, 12, 19, 9}}, // 2 kbit/s and its enhancement
        {1, 0, 0, 0, 1, {2}},                       // background noise
        {1, 1, 0, 0, 0, {22, 18}},                  // 4 kbit/s unvoiced
    };
    // A fixed nonzero start makes the xorshift bytes the same in every run; from zero it would
    // produce zeros for ever.
    uint64_t x = 88172645463325252ull;
    for (const Case& c : cases) {
        std::vector<uint8_t> frame(10);
        for (uint8_t& b : frame) x ^= x << 13, x ^= x >> 7, x ^= x << 17, b = static_cast<uint8_t>(x);
        // The two top bits of a frame hold the voicing value, and in variable-rate mode the class
        // layout depends on it, so random bits there could select a layout other than the one in
        // sizes.
        frame[0] = static_cast<uint8_t>((frame[0] & 0x3f) | (c.vuv << 6));
        int total = 0;
        for (int n : c.sizes) total += n;
        // Bits past the total belong to no class and stay zero in the output, so they are cleared
        // here for the comparison of whole frames.
        for (int b = total; b < 80; ++b) frame[b / 8] &= static_cast<uint8_t>(~(0x80 >> (b % 8)));
        const auto layers = hvxc_test::Classes(frame, c.sizes);
        std::vector<Mpeg4BitReader> readers(layers.size());
        for (size_t i = 0; i < layers.size(); ++i)
            BitReader_Init(&readers[i], layers[i].data(), static_cast<uint32_t>(layers[i].size()));
        uint8_t out[10] = {};
        ParamDec_GatherClasses(readers.data(), static_cast<int32_t>(readers.size()), out, c.rate, c.lastPass, c.varMode,
                               1, c.varScalable);
        EXPECT_EQ(std::vector<uint8_t>(out, out + 10), frame) << "classes " << c.sizes.size();
        // Fewer readers than classes: the missing classes stay zero.
        uint8_t part[10] = {};
        // The first gathering has already moved this reader on, so it is set back to the start of
        // its class.
        BitReader_Init(&readers[0], layers[0].data(), static_cast<uint32_t>(layers[0].size()));
        ParamDec_GatherClasses(readers.data(), 1, part, c.rate, c.lastPass, c.varMode, 1, c.varScalable);
        for (int b = 0; b < 80; ++b) {
            // The first class covers the leading bits of the frame in their own order, so bit b is
            // compared with bit b up to sizes[0].
            const int want = b < c.sizes[0] ? (frame[b / 8] >> (7 - b % 8)) & 1 : 0;
            ASSERT_EQ((part[b / 8] >> (7 - b % 8)) & 1, want) << "bit " << b;
        }
    }
}

TEST_P(Hvxc, SpeedGivesItsOutputLengthWithinFiveBlocksACall) {
    // 0.2 is the slowest speed tried and needs 160 / 0.2 = 800 samples per frame, exactly five
    // blocks.
    for (float speed : {0.2f, 0.5f, 1.0f, 2.0f}) {
        Decoder d(tables_, 0, 0);
        const std::vector<uint8_t> frame = hvxc_test::Fixed(Voiced(50), false).Frame();
        float buf[kHvxcMaxOut];
        long total = 0;
        int largest = 0;
        const int frames = 10000;
        for (int i = 0; i < frames; ++i) {
            uint8_t f[10];
            std::memcpy(f, frame.data(), 10);
            const int n = HvxcDec_DecodeFrame(d.s.get(), f, buf, 0, speed, 1.0f);
            total += n;
            largest = std::max(largest, n);
        }
        EXPECT_LE(largest, kHvxcMaxOut) << speed;
        // The allowed error is one block over all 10000 frames, so a rounding error that built up
        // from frame to frame would show.
        EXPECT_NEAR(static_cast<double>(total), frames * 160.0 / speed, 160.0) << speed;
        if (speed != 0.5f) continue;
        // Four blocks owed (a position two frames behind): five now, the
        // rest with the next frame, then the usual two.
        d.s->position -= 2.0f;
        // posCeil is the rounded-up position and has to be changed along with it, or the decoder
        // would see two positions that disagree.
        d.s->posCeil = static_cast<int>(std::ceil(d.s->position));
        // At speed 0.5 each frame adds two blocks. Four owed plus two makes six: five come out now
        // (800), then 1 + 2 = 3 (480), then 2 (320).
        for (int want : {800, 480, 320}) {
            uint8_t f[10];
            std::memcpy(f, frame.data(), 10);
            EXPECT_EQ(HvxcDec_DecodeFrame(d.s.get(), f, buf, 0, speed, 1.0f), want);
        }
    }
}

TEST_P(Hvxc, MissingFramesFadeOutAndBackIn) {
    Decoder d(tables_, 0, 0);
    const std::vector<uint8_t> frame = hvxc_test::Fixed(Voiced(50), false).Frame();
    d.Run(frame, 0, 20);
    // Rate 3 marks a missing frame. The first one fades the last sound out within its 160 samples,
    // and the second is wholly silent.
    const std::vector<float> gone = d.Run(frame, 3, 2);
    ASSERT_EQ(gone.size(), 320u);
    for (int i = 160; i < 320; ++i) ASSERT_EQ(gone[i], 0.0f);
    float early = 0, late = 0;
    for (int i = 0; i < 20; ++i) early = std::max(early, std::fabs(gone[i]));
    for (int i = 140; i < 160; ++i) late = std::max(late, std::fabs(gone[i]));
    EXPECT_GT(early, 8 * late);
    const std::vector<float> back = d.Run(frame, 0, 1);
    EXPECT_EQ(back[0], 0.0f);
    // The first good frame is bounded by a ramp from zero: at i = 80 no sample may pass about half
    // of full scale. The extra 1 allows for rounding.
    for (int i = 1; i < 160; ++i) EXPECT_LE(std::fabs(back[i]), 32767.0f * i / 160.0f + 1.0f) << i;
}

#ifndef LC_HVXC_STANDARD_SET  // set-independent
TEST(HvxcTools, GeneratorLpcAndFft) {
    int64_t seed = 1;
    // One step of the linear generator: 1 * 1103515245 + 12345 = 1103527590. The second value also
    // depends on the reduction modulo 2^31.
    EXPECT_EQ(HvxcDec_Rand(&seed), 1103527590);
    EXPECT_EQ(HvxcDec_Rand(&seed), 377401575);
    float lsp[10], a[11];
    // Evenly spaced LSPs describe a flat spectrum, so the filter must come out as 1 followed by
    // ten zeros.
    for (int k = 0; k < 10; ++k) lsp[k] = (k + 1) / 22.0f;
    HvxcDec_LspToLpc(lsp, a);
    EXPECT_EQ(a[0], 1.0f);
    for (int k = 1; k <= 10; ++k) EXPECT_NEAR(a[k], 0.0f, 1e-6f);
    float re1[1] = {3}, im1[1] = {-2};
    // The last argument is the base-2 logarithm of the length: 0 is one point, which passes
    // through unchanged, and 6 is 64 points.
    HvxcDec_Fft(re1, im1, 0);
    EXPECT_EQ(re1[0], 3.0f);
    float re2[2] = {5, 2}, im2[2] = {1, -1};
    HvxcDec_Fft(re2, im2, 1);
    EXPECT_FLOAT_EQ(re2[0], 7);
    EXPECT_FLOAT_EQ(re2[1], 3);
    EXPECT_FLOAT_EQ(im2[0], 0);
    EXPECT_FLOAT_EQ(im2[1], 2);
    // 64 points: a cosine at bin 5 lands there alone.
    float re[64], im[64] = {};
    for (int n = 0; n < 64; ++n) re[n] = static_cast<float>(std::cos(2 * kPi * 5 * n / 64));
    HvxcDec_Fft(re, im, 6);
    // A real cosine splits between bin 5 and its mirror 64 - 5 = 59, with 64 / 2 = 32 in each as
    // there is no scaling. Finding it at 5 also shows that the output is in natural order.
    for (int k = 0; k < 64; ++k) EXPECT_NEAR(std::hypot(re[k], im[k]), k == 5 || k == 59 ? 32.0 : 0.0, 1e-3) << k;
}
#endif

TEST_P(Hvxc, LspDecodingBlendsWithTheFlatStartAndSeparates) {
    const int32_t* b = tables_.lsp->ints;
    HvxcIndices idx{};
    idx.idxLsp1 = 4, idx.idxLsp2 = 3, idx.idxLsp3 = 2, idx.idxLsp4 = 1;
    float prev[10], out[10];
    for (int k = 0; k < 10; ++k) prev[k] = (k + 1) / 11.0f;
    HvxcDec_DecodeLsp(tables_, prev, out, idx, 1);
    float want[10];
    for (int k = 0; k < 10; ++k) {
        // First-stage rows of ten values start at 6, so idxLsp1 = 4 begins at 6 + 40. The second
        // stage has rows of five, from 726 for the lower half and 1046 for the upper, and enters
        // at an eighth of its scale.
        const float first = b[6 + 40 + k] / 32768.0f;
        const float pred = k < 5 ? b[726 + 15 + k] / 32768.0f / 8 : b[1046 + 10 + k - 5] / 32768.0f / 8;
        want[k] = 0.3f * first + 0.7f * prev[k] + pred;
    }
    // The tolerance leaves room for the separation step, which may shift values slightly to keep
    // neighbours 1/64 apart.
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(out[k], want[k], 2e-3f) << k;
    for (int k = 1; k < 10; ++k) EXPECT_GE(out[k] - out[k - 1], 1.0f / 64 - 1e-6f);
    // Without continuity, mode 1 is the first stage alone.
    HvxcDec_DecodeLsp(tables_, prev, out, idx, 0);
    for (int k = 0; k < 10; ++k) EXPECT_NEAR(out[k], b[46 + k] / 32768.0f, 1.0f / 64) << k;
}

#ifndef LC_HVXC_STANDARD_SET  // set-independent
TEST(HvxcTools, LspRefinementKeepsItsDistances) {
    // A refinement table of zeros adds nothing to the LSPs, so any change in them comes from the
    // distance rules alone. The book points at this vector, which must live as long as the tables
    // are used.
    std::vector<int32_t> zeros(2560, 0);
    CodecTableArray book{"hvxc_lsp_enh", CodecValueType::kInt16, 2, {256, 10, 1}, 2560, zeros.data(), nullptr};
    HvxcTables t{};
    t.lspEnh = &book;
    HvxcIndices idx{};
    float lsp[10] = {0.02f, 0.05f, 0.08f, 0.10f, 0.11f, 0.2f, 0.3f, 0.4f, 0.45f, 0.46f};
    HvxcDec_RefineLsp4k(t, idx, lsp);
    // 0.10 and 0.11 are too close and are spread evenly about their midpoint 0.105 until they are
    // 0.02 apart.
    EXPECT_NEAR(lsp[3], 0.095f, 1e-6f);
    EXPECT_NEAR(lsp[4], 0.115f, 1e-6f);
    // An even spread of 0.45 and 0.46 would give 0.445; here the lower value moves down the full
    // way to 0.44.
    EXPECT_NEAR(lsp[8], 0.44f, 1e-6f);  // the upper pair pushes down
    // The first two values arrive in the wrong order and must come back sorted, with their values
    // unchanged.
    float swapped[10] = {0.05f, 0.02f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f, 0.9f};
    HvxcDec_RefineLsp4k(t, idx, swapped);
    EXPECT_FLOAT_EQ(swapped[0], 0.02f);
    EXPECT_FLOAT_EQ(swapped[1], 0.05f);
}
#endif

}  // namespace

namespace {

// The test set as a standard file: its LSP block must carry the printed
// rows, and a set that does is usable.
#ifndef LC_HVXC_STANDARD_SET  // set-independent
TEST(HvxcTables, AStandardFileIsCheckedAgainstThePrintedLspRows) {
    std::ifstream in(TestCodecTablesPath("mpeg4-hvxc"), std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_FALSE(text.empty());
    // The digest covers everything before it, so any edit to the text invalidates it. It is cut
    // off here, and sealed adds a fresh one each time the text is parsed.
    text = text.substr(0, text.rfind("sha256 "));
    text.replace(text.find("kind test"), 9, "kind standard");
    auto sealed = [](const std::string& body) { return body + "sha256 " + CodecTables_Sha256Hex(body) + "\n"; };
    CodecTableError error;
    // With a valid digest the parser gets as far as the values, so the refusal can be pinned to
    // the LSP table and not to a damaged file.
    EXPECT_EQ(CodecTables_Parse(sealed(text), "hvxc", 0, &error), nullptr);
    EXPECT_EQ(error.check, "values");
    EXPECT_EQ(error.table, "hvxc_lsp");
    // Put the printed rows into the block.
    const size_t begin = text.find("array hvxc_lsp int16 1126\n") + 26;
    // The search starts at begin because other arrays have end lines of their own, and an earlier
    // one would give a range that runs backwards.
    const size_t end = text.find("end\n", begin);
    std::istringstream numbers(text.substr(begin, end - begin));
    std::vector<int> v((std::istream_iterator<int>(numbers)), std::istream_iterator<int>());
    ASSERT_EQ(v.size(), 1126u);
    // Each entry is an offset and the values that go there, the first row of each sub-table.
    // Together they replace 30 of the 1126 numbers; the rest keep their test values.
    const std::vector<std::pair<int, std::vector<int>>> rows = {
        {6, {3375, 4912, 6549, 9040, 10942, 13276, 18798, 21307, 25336, 28572}},
        {326, {-223, 1541, 5665, 3589, 4611}},
        {646, {9875, -2490, 3812, 946, -2427}},
        {726, {2981, 1974, 3673, 2079, 3154}},
        {1046, {9524, 346, -2981, 267, -336}}};
    for (const auto& r : rows)
        for (size_t k = 0; k < r.second.size(); ++k) v[r.first + k] = r.second[k];
    std::string block;
    // Ten numbers to a line. The last index, 1125, does not complete a row, so the second
    // condition supplies the newline that keeps the end marker on its own line.
    for (size_t i = 0; i < v.size(); ++i) block += std::to_string(v[i]) + (i % 10 == 9 || i + 1 == v.size() ? "\n" : " ");
    text.replace(begin, end - begin, block);
    const auto set = CodecTables_Parse(sealed(text), "hvxc", 0, &error);
    ASSERT_NE(set, nullptr) << error.check << " " << error.table << " " << error.detail;
    HvxcTables t;
    EXPECT_TRUE(HvxcTables_From(set.get(), &t));
}
#endif

}  // namespace
