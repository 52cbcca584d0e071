#include "engine/media/voice/jitter/jitter_estimator.h"

#include <gtest/gtest.h>

#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {

// Packets 20 ms apart; Next(v) makes the arrival v ticks later (or earlier)
// than 20 ms after the previous arrival, so the variation is |v|.
struct Feed {
    tJitterEstimator e{8};
    RTP_PacketDesc p{};
    uint32_t ts = 0, a = 0;
    Feed() { e.Start(&p, a); }
    void Next(int32_t v) {
        ts += 160;
        a += static_cast<uint32_t>(160 + v);
        p.mediaTimestamp = ts;
        e.Update(&p, a);
    }
};

TEST(JitterEstimator, StartsAtTenMilliseconds) {
    Feed f;
    uint32_t mn, mx;
    f.e.GetDelayLimits(&mn, &mx);
    EXPECT_EQ(mn, 80u);
    EXPECT_EQ(mx, 80u);
}

TEST(JitterEstimator, PeakRisesOnlyAfterThreeSpikesWithinTwoSeconds) {
    Feed one;
    for (int32_t v : {0, 400, 0, 0}) one.Next(v);
    EXPECT_EQ(one.e.Peak(), 80u);

    Feed three;
    for (int32_t v : {0, 500, 300, 400}) three.Next(v);
    EXPECT_EQ(three.e.Peak(), 300u);

    // Spikes more than 2 s apart never confirm each other.
    Feed apart;
    for (int32_t v : {500, 300, 400}) {
        apart.Next(v);
        for (int i = 0; i < 110; ++i) apart.Next(0);
    }
    EXPECT_EQ(apart.e.Peak(), 80u);
}

TEST(JitterEstimator, PeakFallsToTheWindowMaximumAfterFiftyPacketsAndThreeSeconds) {
    Feed f;
    for (int32_t v : {500, 300, 400}) f.Next(v);
    ASSERT_EQ(f.e.Peak(), 300u);
    for (int i = 0; i < 140; ++i) f.Next(i % 2 ? 50 : -50);  // 2.8 s
    EXPECT_EQ(f.e.Peak(), 300u);
    for (int i = 0; i < 20; ++i) f.Next(0);
    EXPECT_EQ(f.e.Peak(), 80u);  // the window maximum from the start
}

TEST(JitterEstimator, RepeatedTimestampAndHugeVariationAreIgnored) {
    Feed f;
    f.Next(40);
    const uint32_t smoothed = f.e.Smoothed(), peak = f.e.Peak();
    // Same timestamp, variation 10 <= 40: only the previous arrival moves.
    f.a += 10;
    f.e.Update(&f.p, f.a);
    EXPECT_EQ(f.e.Smoothed(), smoothed);
    f.Next(0);  // measured against the moved arrival: variation 0
    const uint32_t after = f.e.Smoothed();
    EXPECT_LT(after, smoothed);
    f.Next(8 * 8000);
    EXPECT_EQ(f.e.Smoothed(), after);
    EXPECT_EQ(f.e.Peak(), peak);
}

TEST(JitterEstimator, SmoothedFollowsTheVariation) {
    Feed f;
    for (int i = 0; i < 2000; ++i) f.Next(i % 2 ? 240 : -240);
    EXPECT_NEAR(static_cast<double>(f.e.Smoothed() >> 12), 240.0, 2.0);
    f.e.Restart();
    EXPECT_EQ(f.e.Updates(), 0u);
}

}  // namespace
