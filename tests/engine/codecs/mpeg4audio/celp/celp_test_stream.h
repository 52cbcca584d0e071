/*
 * Codes synthetic speech with the test writer, then plays the units back through the decoder on
 * the same float scale. This lets a test check the decoder against the writer's synthesis and
 * measure the loss against the input. The records passed to MakeCelpStream and DecodeCelp decide
 * how the units are laid out and read. Failures show up as short or empty vectors, so callers
 * check sizes before they compare samples.
 */
#pragma once
// Shared by the CELP tests: the test set, streams made by the test writer
// and their decoding by a fresh decoder state.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/codecs/mpeg4audio/celp/celp_decoder.h"
#include "tests/support/celp_test_writer.h"
#include "tests/support/codec_test_tables.h"

struct CelpStream {
    std::vector<Mpeg4AudioConfig> records;
    std::vector<CelpTestWriter::Unit> units;
    std::vector<float> input;  // what was coded
    std::vector<float> local;  // the writer's own synthesis
};

inline CelpStream MakeCelpStream(const std::vector<Mpeg4AudioConfig>& records, int frames, uint64_t seed,
                                 bool alternateInterpolation = false) {
    CelpStream st;
    st.records = records;
    CelpTestWriter w(TestCodecTables("mpeg4-celp"), records);
    EXPECT_TRUE(w.ok());
    if (!w.ok()) return st;
    w.SetAlternateInterpolation(alternateInterpolation);
    const int n = w.frameLength();
    // The conditional binds looser than ||, so either a 16 kHz core or the bandwidth layer selects
    // 16000.
    const int rate = records[0].celp.sampleRateMode || w.mirror().p.bws ? 16000 : 8000;
    st.input = celp_test::SpeechLike(seed, rate, n * frames);
    for (int f = 0; f < frames; ++f) {
        st.units.push_back(w.Encode(&st.input[static_cast<size_t>(f) * n]));
        // Copied after each Encode, so local stays aligned with input frame by frame.
        st.local.insert(st.local.end(), w.local().begin(), w.local().end());
    }
    return st;
}

// Decodes units with a fresh state; samples as floats (value / 8192).
inline std::vector<float> DecodeCelp(const std::vector<Mpeg4AudioConfig>& records,
                                     const std::vector<CelpTestWriter::Unit>& units) {
    CelpDecState s;
    std::vector<float> out;
    if (CelpDec_Setup(&s, records.data(), static_cast<int32_t>(records.size()), TestCodecTables("mpeg4-celp")) != 0)
        return out;
    int32_t frame[kCelpMaxOutput];
    for (const CelpTestWriter::Unit& u : units) {
        Mpeg4BitReader r;
        BitReader_Init(&r, u.bytes.data(), static_cast<uint32_t>(u.bytes.size()));
        Mpeg4AudioHook hook{static_cast<int32_t>(u.offsets.size()), u.offsets.data(), 0, 0, nullptr, nullptr};
        const int n = CelpDecodeFrame(&s, &r, records[0].epConfig, &hook, frame);
        // Output is fixed point with 13 fraction bits: 8192 becomes 1.0 and one step is 1/8192.
        for (int i = 0; i < n; ++i) out.push_back(static_cast<float>(frame[i]) / 8192.0f);
    }
    return out;
}

// Compares the common prefix only, so a length mismatch goes unnoticed here. The 1e-9 keeps
// identical signals finite: e = 1 and d = 0 give 90 dB.
inline double SnrDb(const std::vector<float>& ref, const std::vector<float>& got) {
    double e = 0, d = 0;
    for (size_t i = 0; i < ref.size() && i < got.size(); ++i) {
        e += static_cast<double>(ref[i]) * ref[i];
        d += (static_cast<double>(ref[i]) - got[i]) * (static_cast<double>(ref[i]) - got[i]);
    }
    return 10.0 * std::log10(e / (d + 1e-9));
}
