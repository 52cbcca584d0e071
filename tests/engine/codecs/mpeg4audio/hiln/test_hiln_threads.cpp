// Two HILN streams decoded side by side on two threads give what each
// gives alone: the parametric decoder keeps its state, random seed
// included, in the caller's state block.
#include <gtest/gtest.h>

#include <thread>

#include "tests/engine/codecs/mpeg4audio/hiln/hiln_test_decode.h"

namespace hiln_test {
namespace {

std::vector<Unit> NoisyStream(const Config& c, int seedFreq) {
    Writer w(c);
    std::vector<Unit> units;
    for (int i = 0; i < 40; ++i) {
        Frame f;
        f.noise.present = true;
        f.noise.amplIndex = 24;
        f.noise.paraCode = 1;
        f.noise.lar = {-1, 2};
        f.base.lines.push_back({seedFreq + i % 5, 12});  // new lines draw random phases
        units.push_back(w.Write(f));
    }
    return units;
}

TEST(HilnThreads, TwoStreamsOnTwoThreadsDecodeAsAlone) {
    Config a, b;
    b.frameLength = 512;
    b.quantMode = 0;
    const std::vector<Unit> ua = NoisyStream(a, 100), ub = NoisyStream(b, 300);
    const std::vector<double> aloneA = DecodeAll(a, ua), aloneB = DecodeAll(b, ub);
    ASSERT_EQ(aloneA.size(), 40u * 256);
    ASSERT_EQ(aloneB.size(), 40u * 512);
    for (int round = 0; round < 3; ++round) {
        std::vector<double> outA, outB;
        std::thread ta([&] { outA = DecodeAll(a, ua); });
        std::thread tb([&] { outB = DecodeAll(b, ub); });
        ta.join();
        tb.join();
        EXPECT_EQ(outA, aloneA) << round;
        EXPECT_EQ(outB, aloneB) << round;
    }
}

}  // namespace
}  // namespace hiln_test
