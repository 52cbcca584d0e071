// CELP through the decoder's entry points: Init with the mpeg4-celp set
// and its refusals, DecodeFrame into 16-bit PCM with the hook's offsets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/codecs/mpeg4audio/mpeg4_decoder.h"
#include "tests/engine/codecs/mpeg4audio/celp/celp_test_stream.h"

namespace {

using W = CelpTestWriter;

// Owns the two memory blocks that the decoder works in, both zero-filled at the start. The
// uint64_t elements give 8-byte alignment, and / 8 + 1 makes the word count cover the byte size:
// 20 bytes give 3 words, or 24 bytes.
struct Blocks {
    std::vector<uint64_t> state = std::vector<uint64_t>(Mpeg4AudioDec_GetStateSize() / 8 + 1);
    std::vector<uint64_t> scratch = std::vector<uint64_t>(Mpeg4AudioDec_GetScratchSize() / 8 + 1);
    // Points into the vector's storage, so it holds only while this object lives and state is not
    // resized.
    Mpeg4AudioDecState* s() { return reinterpret_cast<Mpeg4AudioDecState*>(state.data()); }
};

TEST(CelpEntry, InitRefusesWithSixAndNeedsTheCelpSet) {
    const CodecTableSet* celp = TestCodecTables("mpeg4-celp");
    const CodecTableSet* aac = TestCodecTables("mpeg4-aac");
    ASSERT_NE(celp, nullptr);
    auto bws = [](Mpeg4AudioConfig c) {
        c.celp.bandwidthScalabilityMode = 1;
        return c;
    };
    struct Case {
        const char* what;
        Mpeg4AudioConfig config;
        const CodecTableSet* set;
        int expected;
    };
    // The last two rows repeat the first row's configuration, so only the table set can cause
    // their 9. The rows expecting 6 pass the proper set, which leaves the configuration as the
    // reason.
    const Case cases[] = {
        {"8 kHz MPE", W::Config(8, 0, 0, 3), celp, 0},
        {"ER 16 kHz RPE", W::Config(24, 1, 1, 2), celp, 0},
        {"16 kHz MPE 7", W::Config(8, 0, 1, 7), celp, 6},
        {"16 kHz MPE 23", W::Config(8, 0, 1, 23), celp, 6},
        {"bandwidth scalability at 16 kHz", bws(W::Config(8, 0, 1, 3)), celp, 6},
        {"bandwidth scalability with fine rate control", bws(W::Config(8, 0, 0, 3, 1)), celp, 6},
        {"no set", W::Config(8, 0, 0, 3), nullptr, 9},
        {"the AAC set", W::Config(8, 0, 0, 3), aac, 9},
    };
    for (const Case& c : cases) {
        // A new block for each case, so that no Init sees what an earlier one left behind.
        Blocks b;
        EXPECT_EQ(Mpeg4AudioDec_Init(b.s(), &c.config, sizeof c.config, 1, c.set), c.expected) << c.what;
    }
}

TEST(CelpEntry, DecodeFrameWritesTheFramesAsPcm) {
    Mpeg4AudioConfig er = W::Config(24, 0, 1, 16, 0, 1);
    er.epConfig = 1;
    const std::vector<std::vector<Mpeg4AudioConfig>> streams = {
        {W::Config(8, 0, 0, 13)},  // 8 kHz, one reader
        W::Records(er, 1),         // 16 kHz, ESCs and a layer at the hook's offsets
        W::BwsRecords(W::Config(8, 0, 0, 13), 0, 2),  // 8 kHz core, 16 kHz out
    };
    for (const std::vector<Mpeg4AudioConfig>& records : streams) {
        const CelpStream st = MakeCelpStream(records, 8, 31);
        Blocks b;
        ASSERT_EQ(Mpeg4AudioDec_Init(b.s(), records.data(), sizeof records[0], static_cast<int32_t>(records.size()),
                                     TestCodecTables("mpeg4-celp")),
                  0);
        // st.local holds the samples of all units back to back, so the quotient is the frame
        // length and frame f starts at f * n.
        const int n = static_cast<int>(st.local.size() / st.units.size());
        std::vector<int16_t> pcm(n);
        for (size_t f = 0; f < st.units.size(); ++f) {
            const CelpTestWriter::Unit& u = st.units[f];
            // The hook borrows the unit's offset array, which has to stay alive until DecodeFrame
            // returns.
            Mpeg4AudioHook hook{static_cast<int32_t>(u.offsets.size()), u.offsets.data(), 0, 0, nullptr, nullptr};
            Mpeg4AudioFrameInfo info;
            // The output size is given in bytes, two for each 16-bit sample.
            ASSERT_EQ(Mpeg4AudioDec_DecodeFrame(b.s(), b.scratch.data(), &hook, u.bytes.data(),
                                                static_cast<uint32_t>(u.bytes.size()), pcm.data(),
                                                static_cast<uint32_t>(pcm.size() * 2), &info),
                      0);
            EXPECT_EQ(info.samplesPerChannel, n);
            EXPECT_EQ(info.channelsDecoded, 1);
            EXPECT_EQ(info.channelsWritten, 1);
            EXPECT_EQ(info.bytesConsumed, static_cast<int32_t>(u.bytes.size()));
            // Bandwidth scalability doubles the output rate over the configured one: an 8000 Hz
            // core reports 16000.
            EXPECT_EQ(info.sampleRate, records[0].sampleRate * (records[0].celp.bandwidthScalabilityMode ? 2 : 1));
            for (int i = 0; i < n; ++i) {
                // Models the conversion in fixed point with 13 fraction bits: 2.75 becomes 22528,
                // adding half a step gives 26624, and the shift yields 3. The sum is taken in 64
                // bits so that it cannot overflow before the clamp.
                const int32_t x = static_cast<int32_t>(st.local[f * n + i] * 8192.0f);
                const int64_t want = std::clamp<int64_t>((static_cast<int64_t>(x) + 4096) >> 13, -32768, 32767);
                // One step of difference is allowed for rounding.
                ASSERT_LE(std::abs(pcm[i] - want), 1) << f << " " << i;
            }
        }
        // An output one sample short is refused.
        Mpeg4AudioFrameInfo info;
        // Taking 2 bytes off the size removes exactly one sample.
        EXPECT_EQ(Mpeg4AudioDec_DecodeFrame(b.s(), b.scratch.data(), nullptr, st.units[0].bytes.data(),
                                            static_cast<uint32_t>(st.units[0].bytes.size()), pcm.data(),
                                            static_cast<uint32_t>(pcm.size() * 2 - 2), &info),
                  12);
    }
}

}  // namespace
