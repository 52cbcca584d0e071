// Two CELP streams decoded side by side on two threads give what each
// gives alone: the decoder keeps no state outside its CelpDecState.
#include <gtest/gtest.h>

#include <thread>

#include "tests/engine/codecs/mpeg4audio/celp/celp_test_stream.h"

namespace {

TEST(CelpThreads, TwoStreamsOnTwoThreadsDecodeAsAlone) {
    using W = CelpTestWriter;
    Mpeg4AudioConfig er = W::Config(24, 0, 0, 2, 0, 0, 1);
    const std::vector<Mpeg4AudioConfig> a = {W::Config(8, 0, 1, 6)}, b = {er};
    const CelpStream sa = MakeCelpStream(a, 25, 21), sb = MakeCelpStream(b, 25, 22);
    const std::vector<float> aloneA = DecodeCelp(a, sa.units), aloneB = DecodeCelp(b, sb.units);
    ASSERT_FALSE(aloneA.empty());
    ASSERT_FALSE(aloneB.empty());
    for (int round = 0; round < 3; ++round) {
        std::vector<float> outA, outB;
        std::thread ta([&] { outA = DecodeCelp(a, sa.units); });
        std::thread tb([&] { outB = DecodeCelp(b, sb.units); });
        ta.join();
        tb.join();
        EXPECT_EQ(outA, aloneA) << round;
        EXPECT_EQ(outB, aloneB) << round;
    }
}

}  // namespace
