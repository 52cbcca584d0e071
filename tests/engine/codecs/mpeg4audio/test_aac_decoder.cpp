// The AAC decoder core: streams from the test writer and quantiser decoded
// back, the element loop, Init's checks and the decoder's guards.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>

#include "tests/engine/codecs/mpeg4audio/aac_decoder_fixture.h"

using namespace aac_test;

namespace {

constexpr int kIndex44 = 4;
constexpr int kFrames = 24;

enum class Signal { kTone, kSweep, kNoise };

std::vector<double> MakeSignal(Signal kind, int length, double rate) {
    std::vector<double> s(length);
    std::mt19937 random(7);
    std::normal_distribution<double> gauss(0.0, 3000.0);
    for (int n = 0; n < length; ++n) {
        const double t = n / rate;
        switch (kind) {
            case Signal::kTone: s[n] = 12000 * std::sin(2 * M_PI * 1000.5 * t); break;
            case Signal::kSweep: s[n] = 9000 * std::sin(2 * M_PI * (100 * t + 0.5 * 15000 * t * t / (length / rate))); break;
            case Signal::kNoise: s[n] = gauss(random); break;
        }
    }
    return s;
}

struct Coded {
    std::vector<std::vector<uint8_t>> units;
    double predictedSnr;  // dB, from the quantiser's reconstruction
};

// Mono SCE frames of the signal, then two frames of silence, through the
// MDCT and the test quantiser. The lapped transform is orthogonal, so the
// coefficients' quantisation error is the time signal's.
Coded EncodeMono(const std::vector<double>& signal, int sf, bool tilt) {
    RawBlockWriter writer(TestTables().view, kIndex44);
    LongMdct mdct;
    Coded coded;
    double signalEnergy = 0, noiseEnergy = 0;
    std::vector<double> padded = signal;
    padded.resize(signal.size() + 2048, 0.0);
    for (size_t f = 0; f * 1024 < padded.size(); ++f) {
        const std::vector<double> x = mdct.Analyse(&padded[f * 1024]);
        std::vector<double> rec;
        const IcsContent c = QuantiseLong(writer, x, sf, tilt, &rec);
        for (int k = 0; k < 1024; ++k) {
            signalEnergy += x[k] * x[k];
            noiseEnergy += (x[k] - rec[k]) * (x[k] - rec[k]);
        }
        writer.Sce(0, c);
        coded.units.push_back(writer.End());
    }
    coded.predictedSnr = 10 * std::log10(signalEnergy / noiseEnergy);
    return coded;
}

double SnrDb(const std::vector<double>& reference, const std::vector<double>& decoded) {
    double s = 0, e = 0;
    for (size_t n = 0; n < reference.size(); ++n) {
        s += reference[n] * reference[n];
        e += (reference[n] - decoded[n]) * (reference[n] - decoded[n]);
    }
    return 10 * std::log10(s / e);
}

}  // namespace

// Output frame f holds input samples from (f - 1) * 1024 on: the first
// frame is compared with silence.
TEST(AacDecoderRoundTrip, ToneSweepAndNoiseReturnWithTheQuantisersSnr) {
    struct Case {
        const char* name;
        Signal signal;
        int sf;
        bool tilt;
    } cases[] = {
        {"tone coarse", Signal::kTone, 150, false}, {"tone fine", Signal::kTone, 128, true},
        {"sweep coarse", Signal::kSweep, 145, true}, {"sweep fine", Signal::kSweep, 118, false},
        {"noise coarse", Signal::kNoise, 150, true}, {"noise fine", Signal::kNoise, 125, false},
    };
    for (const Case& c : cases) {
        const std::vector<double> signal = MakeSignal(c.signal, kFrames * 1024, 44100);
        const Coded coded = EncodeMono(signal, c.sf, c.tilt);
        TestDecoder decoder;
        ASSERT_EQ(decoder.Init(RawConfig(2, 44100, 1)), 0);
        std::vector<double> reference(1024, 0.0), decoded;
        reference.insert(reference.end(), signal.begin(), signal.end());
        reference.resize(1024 * coded.units.size(), 0.0);
        for (size_t f = 0; f < coded.units.size(); ++f) {
            std::vector<int16_t> pcm;
            ASSERT_EQ(decoder.Decode(coded.units[f], &pcm), 0) << c.name << " frame " << f;
            ASSERT_EQ(pcm.size(), 1024u);
            EXPECT_EQ(decoder.info.bytesConsumed, static_cast<int32_t>(coded.units[f].size()));
            decoded.insert(decoded.end(), pcm.begin(), pcm.end());
        }
        const double snr = SnrDb(reference, decoded);
        std::printf("%-13s predicted %6.2f dB, decoded %6.2f dB\n", c.name, coded.predictedSnr, snr);
        EXPECT_NEAR(snr, coded.predictedSnr, 1.0) << c.name;
    }
}
