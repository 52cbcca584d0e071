// Two HVXC streams on two threads decode as each does alone: all state is
// the caller's.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <thread>
#include <vector>

#include "engine/codecs/mpeg4audio/hvxc/hvxc_decoder.h"
#include "tests/support/codec_test_tables.h"
#include "tests/support/hvxc_test_writer.h"

namespace {

// Decodes one fixed frame 200 times through a state and seed local to the call and returns all the
// samples; the test takes sequential results as references, then repeats both calls concurrently
// and compares exactly.
std::vector<float> Decode(const HvxcTables& t, int lag, bool fourK) {
    auto s = std::make_unique<HvxcDecState>();
    int64_t seed = 1;
    HvxcDec_Init(s.get(), t, &seed, 0, fourK ? 1 : 0, 0, 0, 1, 0);
    hvxc_test::Fields f;
    // The pitch field counts from lag 20: lag 45 is written as 25, lag 90 as 70.
    f.vuv = 2, f.pitch = lag - 20, f.shape1 = 4, f.gain = 18, f.lsp1 = 3;
    const std::vector<uint8_t> frame = hvxc_test::Fixed(f, fourK).Frame();
    std::vector<float> out;
    float buf[kHvxcMaxOut];
    for (int i = 0; i < 200; ++i) {
        uint8_t b[10];
        std::memcpy(b, frame.data(), 10);
        // Frames 0, 3, 6 and so on pass 0.5, the others 1.0.
        const int n = HvxcDec_DecodeFrame(s.get(), b, buf, fourK ? 1 : 0, i % 3 ? 1.0f : 0.5f, 1.0f);
        out.insert(out.end(), buf, buf + n);
    }
    return out;
}

TEST(HvxcThreads, TwoStreamsDecodeAsAlone) {
    const CodecTableSet* set = TestCodecTables("mpeg4-hvxc");
    ASSERT_NE(set, nullptr) << TestCodecTablesError("mpeg4-hvxc");
    HvxcTables t;
    ASSERT_TRUE(HvxcTables_From(set, &t));
    const std::vector<float> a = Decode(t, 45, false), b = Decode(t, 90, true);
    std::vector<float> ta, tb;
    // Both threads share t through a const reference; each writes only its own vector.
    std::thread first([&] { ta = Decode(t, 45, false); });
    std::thread second([&] { tb = Decode(t, 90, true); });
    // Joining first makes ta and tb complete before they are read.
    first.join();
    second.join();
    EXPECT_EQ(ta, a);
    EXPECT_EQ(tb, b);
}

}  // namespace
