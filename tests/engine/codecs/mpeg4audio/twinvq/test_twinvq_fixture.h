#pragma once
// Shared by the TwinVQ tests: the tree's test sets and a started state.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/codecs/mpeg4audio/mpeg4audio.h"
#include "engine/codecs/mpeg4audio/twinvq/twinvq_decoder.h"
#include "tests/support/codec_test_tables.h"

inline const CodecTableSet* AacSet() { return TestCodecTables("mpeg4-aac"); }
inline const CodecTableSet* TwinVqSet() { return TestCodecTables("mpeg4-twinvq"); }

// A decoder state: Init'ed for rate (index), channels; started for units of
// unitBytes when unitBytes > 0.
inline std::unique_ptr<TwinVqState> MakeState(uint32_t rate, uint8_t rateIndex, uint8_t channels, uint32_t unitBytes) {
    auto s = std::make_unique<TwinVqState>();
    const int rc = TwinVqDec_Init(s.get(), TwinVqConfig{rate, rateIndex, channels}, AacSet(), TwinVqSet());
    EXPECT_EQ(rc, kMpeg4Ok) << TestCodecTablesError("mpeg4-aac") << TestCodecTablesError("mpeg4-twinvq");
    if (unitBytes) TwinVqDec_StartStream(s.get(), static_cast<int32_t>(unitBytes * 8));
    return s;
}

// A spectrum with a formant-like envelope, tones and noise (spectral values
// as the decoder forms them before the fixed-point conversion).
inline std::vector<double> TestSpectrum(uint32_t seed, int coded, bool shortFrame) {
    std::vector<double> x(1024, 0.0);
    uint32_t state = seed * 2654435761u + 1;
    auto uniform = [&] {
        state = state * 1664525u + 1013904223u;
        return (state >> 8) / 16777216.0 - 0.5;
    };
    const int l = shortFrame ? 128 : 1024, blocks = shortFrame ? 8 : 1;
    const int lines = coded * l / 1024;
    for (int b = 0; b < blocks; ++b)
        for (int k = 0; k < lines; ++k) {
            const double f = static_cast<double>(k) / l;
            const double envelope = 200.0 / (1 + 30 * (f - 0.12) * (f - 0.12) * 40) + 20.0 / (1 + 400 * (f - 0.5) * (f - 0.5));
            double v = envelope * uniform();
            if (!shortFrame && (k % 37 == 11)) v += 0.5 * envelope;
            x[b * l + k] = v * (1 + 0.1 * b);
        }
    return x;
}

inline double SnrDb(const std::vector<double>& ref, const std::vector<double>& got) {
    double s = 0, n = 0;
    for (size_t i = 0; i < ref.size(); ++i) {
        s += ref[i] * ref[i];
        n += (ref[i] - got[i]) * (ref[i] - got[i]);
    }
    return 10 * std::log10(s / (n + 1e-30));
}
