// Main-profile prediction and long-term prediction against double-precision
// models, their edge cases, and streams of both object types that carry no
// prediction data decoding as LC does.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_ltp.h"
#include "engine/codecs/mpeg4audio/aac_prediction.h"
#include "tests/engine/codecs/mpeg4audio/aac_decoder_fixture.h"

using namespace aac_test;

namespace {

// Bits and Value copy the bytes of a float to and from an integer word, the form in which the
// emulated arithmetic takes and returns its numbers. The copy avoids reading one type through a
// pointer to another; 1.0f becomes 0x3F800000.
uint32_t Bits(float f) {
    uint32_t u;
    std::memcpy(&u, &f, 4);
    return u;
}
float Value(uint32_t u) {
    float f;
    std::memcpy(&f, &u, 4);
    return f;
}

TEST(AacPrediction, EmulatedFloatArithmetic) {
    EXPECT_EQ(AacDec_FloatFromInt(INT32_MIN), 0xCF000000u);
    EXPECT_EQ(AacDec_FloatFromInt(0), 0u);
    EXPECT_EQ(AacDec_FloatFromInt(-3), Bits(-3.0f));
    // 33554431 needs 25 bits. Rounding to nearest would go up to 33554432, so the expected value
    // tells truncation from rounding.
    EXPECT_EQ(AacDec_FloatFromInt(0x01FFFFFF), Bits(33554430.0f));  // truncated to 24 bits
    EXPECT_EQ(AacDec_FloatToInt(Bits(-2.5f)), -3);                   // toward minus infinity
    EXPECT_EQ(AacDec_FloatToInt(Bits(1e-3f)), 0);                    // exponent below 119
    EXPECT_EQ(AacDec_FloatMul(Bits(1.5f), Bits(-1.5f)), Bits(-2.25f));
    EXPECT_EQ(AacDec_FloatMul(Bits(3.0f), 0), 0u);
    // The sign bit is masked off here and below, so overflow may give infinity, and underflow
    // zero, of either sign.
    EXPECT_EQ(AacDec_FloatMul(Bits(1e38f), Bits(1e38f)) & 0x7FFFFFFFu, 0x7F800000u);
    EXPECT_EQ(AacDec_FloatMul(Bits(1e-38f), Bits(1e-38f)) & 0x7FFFFFFFu, 0u);
    EXPECT_EQ(AacDec_FloatAdd(Bits(1.0f), Bits(-1.0f)), 0u);
    EXPECT_EQ(AacDec_FloatAdd(Bits(1.0f), Bits(0.5f)), Bits(1.5f));
    // The small operand lies wholly below the 24-bit mantissa of 1.0 and must vanish without
    // disturbing the last bit.
    EXPECT_EQ(AacDec_FloatAdd(Bits(1.0f), Bits(1e-10f)), Bits(1.0f));
    // Products and sums agree with single precision to the truncation.
    const float samples[] = {0.3f, -7.25f, 1234.5f, -0.001953f, 65536.0f, 3.14159f};
    for (float a : samples) {
        for (float b : samples) {
            EXPECT_NEAR(Value(AacDec_FloatMul(Bits(a), Bits(b))), a * b, std::fabs(a * b) * 2.4e-7) << a << " " << b;
            // The tolerance follows the sizes of the operands, not of the sum: when signs differ,
            // the bits lost in aligning the smaller operand stay the same size while the result
            // shrinks. 2.4e-7 is about two units in the last place.
            EXPECT_NEAR(Value(AacDec_FloatAdd(Bits(a), Bits(b))), a + b,
                        (std::fabs(a) + std::fabs(b)) * 2.4e-7) << a << " " << b;
        }
    }
}

// The standard's lattice predictor of one line in double precision, its
// state kept to the upper 16 bits of singles (truncated) and the
// prediction rounded to them.
double Upper16(double v, bool round) {
    uint32_t u = Bits(static_cast<float>(v));
    if (round && (u & 0x8000)) u += 0x10000;
    return Value(u & 0xFFFF0000u);
}
// State of one spectral line between frames. The variances start at 1, below the threshold of 2,
// so both coefficients are 0 and nothing is predicted until enough energy has been seen.
struct LineModel {
    double r0 = 0, r1 = 0, cor0 = 0, cor1 = 0, var0 = 1, var1 = 1;
    // Takes the residual x, returns the reconstructed value e0 and hands back the prediction
    // separately. One call is one frame, so calls must follow the order of the frames.
    double Predict(double x, double* prediction) {
        const double a = 0.953125, alpha = 0.90625;
        const double k1 = var0 >= 2.0 ? a * cor0 / var0 : 0, k2 = var1 >= 2.0 ? a * cor1 / var1 : 0;
        *prediction = Upper16(k1 * r0 + k2 * r1, true);
        const double e0 = x + *prediction, e1 = e0 - k1 * r0;
        // The new r values are held aside because the correlation and variance updates below still
        // need the old r0 and r1.
        const double nr1 = a * (r0 - k1 * e0), nr0 = a * e0;
        cor1 = Upper16(alpha * cor1 + r1 * e1, false);
        cor0 = Upper16(alpha * cor0 + r0 * e0, false);
        var1 = Upper16(alpha * var1 + 0.5 * (r1 * r1 + e1 * e1), false);
        var0 = Upper16(alpha * var0 + 0.5 * (r0 * r0 + e0 * e0), false);
        r0 = Upper16(nr0, false);
        r1 = Upper16(nr1, false);
        return e0;
    }
};

// Lines of a stationary AR(2) process, the residual chosen in closed loop
// (what an encoder sends): the predictor removes most of the energy, and
// its predictions stay near the double-precision model's.
TEST(AacPrediction, PredictsAStationaryProcessLikeTheDoubleModel) {
    const AacTableView& view = AacSetView();
    AacBandTable table{};
    for (int b = 0; b < 40; ++b) {
        // The band table stores where a band ends, hence the b + 1; offsets[39] is thus the end of
        // the fortieth band.
        table.offsets[b] = static_cast<uint16_t>(view.longBands[4].offsets[b + 1]);
        table.widths[b] = static_cast<uint8_t>(view.longBands[4].offsets[b + 1] - view.longBands[4].offsets[b]);
    }
    table.numSwb = 40;
    table.longWindow = 1;
    const int lines = table.offsets[39] < 672 ? table.offsets[39] : 672;
    std::vector<uint16_t> state(6 * kAacPredictorLines);
    AacDec_ResetPredictors(state.data());
    std::vector<LineModel> models(lines);
    uint8_t used[6];
    std::memset(used, 0xFF, sizeof used);
    double target[1024][2] = {};
    for (int k = 0; k < lines; ++k) {
        target[k][0] = 20000.0 * std::cos(0.1 * k);
        target[k][1] = 20000.0 * std::cos(0.1 * k + 0.3 + 0.002 * k);
    }
    double signal = 0, residual = 0, difference = 0, predicted = 0;
    std::vector<int32_t> spectrum(1024);
    for (int frame = 0; frame < 60; ++frame) {
        std::vector<double> wanted(lines);
        for (int k = 0; k < lines; ++k) {
            const double w = 0.3 + 0.002 * k;
            // With this recursion a line swings from frame to frame as a sinusoid of amplitude
            // 20000, advancing w radians per frame. Two past values determine the next one, which
            // is what a second-order predictor can learn.
            wanted[k] = 2 * std::cos(w) * target[k][1] - target[k][0];
            target[k][0] = target[k][1];
            target[k][1] = wanted[k];
        }
        // The residual the decoder's own prediction leaves: decode zero
        // first on a copy to learn the prediction.
        std::vector<uint16_t> probe = state;
        std::vector<int32_t> zero(1024, 0);
        AacDec_PredictLines(probe.data(), zero.data(), used, &table, 40);
        // A zero input comes back as the prediction itself. If 19000 is wanted and 18500
        // predicted, 500 is sent, and the real call below adds the same 18500 again.
        for (int k = 0; k < lines; ++k) spectrum[k] = static_cast<int32_t>(std::lround(wanted[k])) - zero[k];
        std::vector<int32_t> sent(spectrum.begin(), spectrum.end());
        AacDec_PredictLines(state.data(), spectrum.data(), used, &table, 40);
        for (int k = 0; k < lines; ++k) {
            double p;
            models[k].Predict(sent[k], &p);
            // The first 20 frames are left out of the sums so that the learning phase does not
            // lower the gain.
            if (frame >= 20) {
                signal += wanted[k] * wanted[k];
                residual += static_cast<double>(sent[k]) * sent[k];
                // What the decoder added to the residual is its prediction; the model was fed the
                // same residual, so the two can be compared directly.
                const double d = (spectrum[k] - sent[k]) - p;
                difference += d * d;
                predicted += p * p;
            }
            ASSERT_NEAR(spectrum[k], wanted[k], 1.0) << frame << " " << k;
        }
    }
    const double gain = 10 * std::log10(signal / residual);
    const double relative = std::sqrt(difference / predicted);
    std::printf("prediction gain %.1f dB; predictions differ from the double model by %.4f (rms, relative)\n",
                gain, relative);
    EXPECT_GT(gain, 15.0);
    EXPECT_LT(relative, 0.1);  // 16-bit state words and the 8-bit reciprocal
}

TEST(AacPrediction, ResetsAndTheVarianceThreshold) {
    const AacTableView& view = AacSetView();
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(RawConfig(1, 44100, 1)), 0);
    AacBandTable table{};
    for (int b = 0; b < 41; ++b) {
        table.offsets[b] = static_cast<uint16_t>(view.longBands[4].offsets[b + 1]);
        table.widths[b] = static_cast<uint8_t>(view.longBands[4].offsets[b + 1] - view.longBands[4].offsets[b]);
    }
    table.numSwb = 41;
    table.longWindow = 1;
    AacIcsRecord ics{};
    ics.bands = &table;
    // Group 30 resets lines 29, 59, ...; the others are updated as usual.
    std::vector<uint16_t> state(6 * kAacPredictorLines, 0x4123), updated = state;
    std::vector<int32_t> spectrum(1024, 1000), copy = spectrum;
    // A null flag list still updates the predictors but adds nothing to the spectrum. This gives
    // the expected state of the lines that the reset group leaves alone.
    AacDec_PredictLines(updated.data(), copy.data(), nullptr, &table, AacDec_PredictionBands(4));
    AacDec_Prediction(state.data(), spectrum.data(), 4, &ics, nullptr, 30);
    EXPECT_EQ(spectrum, copy) << "unused bands keep their values";
    for (int line = 0; line < kAacPredictorLines; ++line) {
        // Six words per line, beginning with r0, r1 and COR0, with the variances last; 0x3F80 is
        // the upper half of 1.0f.
        const uint16_t reset[6] = {0, 0, 0, 0, 0x3F80, 0x3F80};
        for (int w = 0; w < 6; ++w) {
            ASSERT_EQ(state[6 * line + w], line % 30 == 29 ? reset[w] : updated[6 * line + w]) << line << " " << w;
        }
    }
    // VAR0 of exactly 2.0 gives a coefficient; just below it none.
    for (uint16_t var : {uint16_t{0x4000}, uint16_t{0x3FFF}}) {
        std::vector<uint16_t> s(6 * kAacPredictorLines);
        AacDec_ResetPredictors(s.data());
        s[0] = 0x3F80;  // r0 = 1
        s[2] = 0x3F80;  // COR0 = 1
        s[4] = var;
        // Band flags start at the top bit, so this turns on band 0.
        uint8_t used[6] = {0x80};
        std::vector<int32_t> x(1024, 0);
        AacDec_PredictLines(s.data(), x.data(), used, &table, 1);
        // k1 = 0.953125 / 2 or 0; r1' = a (r0 - k1 e0) with e0 = x = p.
        if (var == 0x4000) {
            // The prediction is under 1 and may be lost when the line is made an integer, so the
            // state is examined instead. With k1 = 0.4765625, e0 is the same number and r1' is
            // about 0.737; without k1 it would be 0.953125, which is 0x3F74.
            EXPECT_NE(s[1], 0x3F74) << "k1 taken";
        } else {
            EXPECT_EQ(x[0], 0);
            EXPECT_EQ(s[1], 0x3F74) << "r1' = a * r0 with k1 = 0";
        }
    }
    // A short window resets every line.
    ics.bands = &table;
    AacBandTable shortTable = table;
    shortTable.longWindow = 0;
    ics.bands = &shortTable;
    std::vector<uint16_t> s2(6 * kAacPredictorLines, 0x4567);
    // Reset group 0 is passed, so the short window alone has to cause the reset. The last word,
    // 0x4567 before, shows it by returning to 1.0.
    AacDec_Prediction(s2.data(), spectrum.data(), 4, &ics, nullptr, 0);
    for (int line = 0; line < kAacPredictorLines; ++line) ASSERT_EQ(s2[6 * line + 5], 0x3F80);
}

// The estimate of a tone in the history at a lag, through the decoder's
// fixed-point window and transform, against the double-precision MDCT of
// the same samples.
TEST(AacLtp, PredictionMatchesTheDoubleMdctOfTheEstimate) {
    Mpeg4AudioConfig config = RawConfig(4, 44100, 1);
    const AacTableView& view = AacSetView();
    AacBandTable table{};
    for (int b = 0; b < 49; ++b) {
        table.offsets[b] = static_cast<uint16_t>(view.longBands[4].offsets[b + 1]);
        table.widths[b] = static_cast<uint8_t>(view.longBands[4].offsets[b + 1] - view.longBands[4].offsets[b]);
    }
    table.numSwb = 49;
    table.longWindow = 1;
    table.windowLength = 1024;
    AacIcsRecord ics{};
    ics.bands = &table;
    ics.maxSfb = 49;
    std::vector<int16_t> history(2048);
    // The two tones together stay within 12000, so the 16-bit history cannot clip.
    for (int n = 0; n < 2048; ++n) history[n] = static_cast<int16_t>(std::lround(9000 * std::sin(0.05 * n) + 3000 * std::sin(0.31 * n)));
    // With an empty overlap the estimate has nothing to add after the end of the history, which is
    // why the model below may use 0 there.
    std::vector<int32_t> overlap(512, 0);
    uint8_t used[5];
    // Five bytes are 40 flags, matching the 40 bands that the expected spectrum covers although
    // maxSfb is 49.
    std::memset(used, 0xFF, sizeof used);
    for (int lag : {2047, 1500, 1024, 700}) {
        for (int coef : {0, 4, 7}) {
            AacWindowRecord window{};
            window.ltpLag = static_cast<int16_t>(lag);
            AacLtpInput in{&config, 4, &ics, static_cast<uint8_t>(coef), used, nullptr, &window, history.data(),
                           overlap.data()};
            std::vector<int32_t> spectrum(1024, 0);
            AacLtpScratch scratch;
            AacDec_LongTermPrediction(in, spectrum.data(), &scratch);
            const double c[8] = {0.570829, 0.696616, 0.813004, 0.911304, 0.984900, 1.067894, 1.194601, 1.369533};
            double worst = 0, peak = 0;
            for (int k = 0; k < 1024; ++k) {
                double sum = 0;
                for (int n = 0; n < 2048; ++n) {
                    // The estimate begins lag samples before the end of the history: lag 700
                    // supplies 700 samples and leaves the other 1348 at zero, lag 2047 leaves one.
                    const int pos = n + 2048 - lag;
                    const double x = pos < 2048 ? history[pos] : 0.0;
                    // Sine window times the MDCT kernel for 2048 inputs; 512.5 is a quarter of the
                    // length plus one half.
                    sum += std::sin(M_PI * (n + 0.5) / 2048) * x * std::cos(M_PI / 1024 * (n + 512.5) * (k + 0.5));
                }
                const double expected = k < table.offsets[39] ? 8 * c[coef] * 2 * sum : 0.0;
                worst = std::max(worst, std::fabs(spectrum[k] - expected));
                peak = std::max(peak, std::fabs(expected));
            }
            std::printf("lag %4d coef %d: worst difference %.2e of the peak\n", lag, coef, worst / peak);
            EXPECT_LT(worst / peak, 2e-3) << lag << " " << coef;
        }
    }
    // No data, or eight short windows: nothing added.
    AacWindowRecord window{};
    // A valid lag is set so that the coefficient 255 in the first call, and the window sequence in
    // the second, are what stops the prediction. Both calls work on one spectrum, so a change by
    // either shows in the final check.
    window.ltpLag = 1000;
    std::vector<int32_t> spectrum(1024, 5);
    AacLtpScratch scratch;
    AacDec_LongTermPrediction(AacLtpInput{&config, 4, &ics, 255, used, nullptr, &window, history.data(), overlap.data()},
                              spectrum.data(), &scratch);
    window.sequence = 2;
    AacDec_LongTermPrediction(AacLtpInput{&config, 4, &ics, 3, used, nullptr, &window, history.data(), overlap.data()},
                              spectrum.data(), &scratch);
    for (int32_t v : spectrum) ASSERT_EQ(v, 5);
}

// Main and LTP streams without prediction data decode as LC does.
TEST(AacPrediction, MainAndLtpStreamsWithoutPredictionDataDecodeAsLc) {
    RawBlockWriter writer(AacSetView(), 4);
    LongMdct mdct;
    std::vector<std::vector<uint8_t>> units;
    std::vector<double> samples(1024);
    for (int f = 0; f < 4; ++f) {
        for (int n = 0; n < 1024; ++n) samples[n] = 8000 * std::sin(0.07 * (f * 1024 + n));
        // The phase runs on across frames, so the overlapping transforms see one continuous tone.
        std::vector<double> rec;
        writer.Sce(0, QuantiseLong(writer, mdct.Analyse(samples.data()), 130, false, &rec));
        units.push_back(writer.End());
    }
    std::vector<int16_t> lc[4];
    TestDecoder reference;
    ASSERT_EQ(reference.Init(RawConfig(2, 44100, 1)), 0);
    for (int f = 0; f < 4; ++f) ASSERT_EQ(reference.Decode(units[f], &lc[f]), 0);
    for (int type : {1, 4}) {
        TestDecoder decoder;
        ASSERT_EQ(decoder.Init(RawConfig(type, 44100, 1)), 0);
        for (int f = 0; f < 4; ++f) {
            std::vector<int16_t> pcm;
            ASSERT_EQ(decoder.Decode(units[f], &pcm), 0) << type;
            // Exact equality is required: running the predictors or the LTP history without data
            // must not change a single sample.
            EXPECT_EQ(pcm, lc[f]) << "object type " << type << " frame " << f;
        }
    }
}

}  // namespace

namespace {

// A Main stream coded in closed loop: each frame sends the residual after
// the decoder's own prediction (learnt from a copy of the decoder). The
// decoded tone returns with the quantiser's SNR on the residual, and the
// residual is far smaller than the tone.
TEST(AacPrediction, MainStreamWithPredictionReturnsTheTone) {
    const int frames = 30, index = 4;
    const int bands = AacDec_PredictionBands(index);
    RawBlockWriter writer(AacSetView(), index);
    LongMdct mdct;
    TestDecoder decoder;
    ASSERT_EQ(decoder.Init(RawConfig(1, 44100, 1)), 0);
    // Two silent frames follow the tone so that its end is decoded despite the one-frame delay.
    std::vector<double> signal((frames + 2) * 1024, 0.0);
    for (int n = 0; n < frames * 1024; ++n) signal[n] = 10000 * std::sin(2 * M_PI * 440.0 * n / 44100);
    std::vector<double> decoded, reference(1024, 0.0);
    // The 1024 leading zeros line the reference up with the output, which lags the input by one
    // frame.
    reference.insert(reference.end(), signal.begin(), signal.end());
    double signalEnergy = 0, noiseEnergy = 0, residualEnergy = 0, steadySignal = 0;
    for (int f = 0; f < frames + 2; ++f) {
        const std::vector<double> x = mdct.Analyse(&signal[f * 1024]);
        // What the decoder would predict: an empty frame on a copy.
        TestDecoder probe = decoder;
        IcsContent zero = FlatContent(AacSetView().longBands[index].count, 0, 100);
        zero.predictionUsed.assign(bands, 1);
        writer.Sce(0, zero);
        Captured predicted;
        Mpeg4AudioHook hook{0, nullptr, 0, 0, Capture, &predicted};
        ASSERT_EQ(probe.Decode(writer.End(), nullptr, &hook), 0);
        std::vector<double> residual(1024);
        const int lines = AacSetView().longBands[index].offsets[bands];
        // Above the predicted bands the decoder adds nothing, so the spectrum is sent as it is.
        // Here offsets come from the table view, where offsets[bands] is the start of the first
        // band without prediction.
        for (int k = 0; k < 1024; ++k) residual[k] = x[k] - (k < lines ? predicted.data[k] / 8.0 : 0.0);
        std::vector<double> rec;
        IcsContent c = QuantiseLong(writer, residual, 140, false, &rec);
        c.predictionUsed.assign(bands, 1);
        for (int k = 0; k < 1024; ++k) {
            signalEnergy += x[k] * x[k];
            // The decoder adds back the prediction that was subtracted, so the quantiser's error
            // on the residual is the whole error of the line. That lets the SNR be forecast here
            // and compared with the PCM afterwards.
            noiseEnergy += (residual[k] - rec[k]) * (residual[k] - rec[k]);
            // Frames 8 to 29 count towards the gain, leaving out the learning phase and the
            // silence at the end.
            if (f >= 8 && f < frames) {
                steadySignal += x[k] * x[k];
                residualEnergy += residual[k] * residual[k];
            }
        }
        writer.Sce(0, c);
        std::vector<int16_t> pcm;
        ASSERT_EQ(decoder.Decode(writer.End(), &pcm), 0) << f;
        decoded.insert(decoded.end(), pcm.begin(), pcm.end());
    }
    reference.resize(decoded.size(), 0.0);
    double s = 0, e = 0;
    for (size_t n = 0; n < decoded.size(); ++n) {
        s += reference[n] * reference[n];
        e += (reference[n] - decoded[n]) * (reference[n] - decoded[n]);
    }
    const double predictedSnr = 10 * std::log10(signalEnergy / noiseEnergy), snr = 10 * std::log10(s / e);
    const double gain = 10 * std::log10(steadySignal / residualEnergy);  // once the predictors have learnt
    std::printf("Main stream: prediction gain %.1f dB, predicted SNR %.2f dB, decoded %.2f dB\n", gain, predictedSnr,
                snr);
    EXPECT_NEAR(snr, predictedSnr, 1.0);
    EXPECT_GT(gain, 10.0);
}

}  // namespace
