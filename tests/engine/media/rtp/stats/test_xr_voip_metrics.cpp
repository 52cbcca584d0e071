/*
 * Checks the VoIP quality figures of an RTCP XR block against worked E-model values and against
 * events counted by hand. There are two ways in: ApplyEModel scores a block whose loss and delay
 * fields the test has already set, while FillBlock first derives those fields from the gathered
 * events and then scores the block as well. Counts and smoothed delays build up across calls, so
 * separate scenarios use separate metrics objects.
 */
#include "engine/media/rtp/stats/xr_voip_metrics.h"

#include <gtest/gtest.h>

#include "engine/media/rtp/rtcp/rtcp_packet.h"

namespace {

// The loss rate is a fraction of 256, so 26 means about 10 percent lost. Fields not set here stay
// zero.
RTCP_VoipMetrics Block(uint8_t lossRate, uint16_t rtd, uint16_t esd) {
    RTCP_VoipMetrics b{};
    b.lossRate = lossRate;
    b.roundTripDelay = rtd;
    b.endSystemDelay = esd;
    return b;
}

// MOS values are in tenths, 44 for 4.4. Delay lowers mosCq but leaves mosLq alone, as the second
// case shows with 44 and 43.
struct WorkedCase {
    const char* codec;
    uint8_t lossRate;
    uint16_t rtd, esd;
    int rFactor, mosLq, mosCq;
};

class XrEModel : public ::testing::TestWithParam<WorkedCase> {};

TEST_P(XrEModel, WorkedCases) {
    const WorkedCase& c = GetParam();
    tRtcpXrVoipMetrics x;
    x.SetCodec(c.codec, 0);
    RTCP_VoipMetrics b = Block(c.lossRate, c.rtd, c.esd);
    x.ApplyEModel(&b);
    EXPECT_EQ(b.rFactor, c.rFactor);
    EXPECT_EQ(b.mosLq, c.mosLq);
    EXPECT_EQ(b.mosCq, c.mosCq);
    // The level fields are raw bytes. The cast turns 185 back into -71.
    EXPECT_EQ(static_cast<int8_t>(b.signalLevel), -71);
    EXPECT_EQ(static_cast<int8_t>(b.noiseLevel), -71);
    EXPECT_EQ(b.extRFactor, 127);
}

INSTANTIATE_TEST_SUITE_P(Cases, XrEModel,
                         ::testing::Values(WorkedCase{"G.711 uLaw", 0, 0, 0, 93, 44, 44},
                                           WorkedCase{"G.711 u-law", 0, 200, 100, 89, 44, 43},
                                           WorkedCase{"G.711 uLaw", 26, 0, 0, 63, 32, 32}));

TEST(XrEModel, MosFollowsTheRFormula) {
    EXPECT_NEAR(tRtcpXrVoipMetrics::Mos(93.2), 4.41, 0.005);
    EXPECT_DOUBLE_EQ(tRtcpXrVoipMetrics::Mos(0), 1.0);
    EXPECT_NEAR(tRtcpXrVoipMetrics::Mos(50), 1 + 1.75 + 50 * -10 * 50 * 7e-6, 1e-9);
    // Over a table of losses and delays the block's MOS is the formula's
    // MOS of its R factor, and both fall as loss and delay grow.
    int lastR = 101;
    for (uint8_t loss : {0, 5, 13, 26, 51, 102}) {
        int lastRd = 101;
        for (uint16_t rtd : {0, 100, 300, 600, 1000}) {
            tRtcpXrVoipMetrics x;
            x.SetCodec("G.729", 0);
            RTCP_VoipMetrics b = Block(loss, rtd, 40);
            x.ApplyEModel(&b);
            double mos = tRtcpXrVoipMetrics::Mos(b.rFactor);
            // The block stores MOS in tenths, which can cost up to 0.1 against the formula.
            EXPECT_NEAR(b.mosCq / 10.0, mos, 0.11) << int(loss) << " " << rtd;
            EXPECT_LE(b.rFactor, lastRd);
            EXPECT_LE(b.mosCq, b.mosLq);
            lastRd = b.rFactor;
            // Loss rates are compared at zero delay, where nothing else lowers the R factor.
            if (rtd == 0) {
                EXPECT_LE(b.rFactor, lastR);
                lastR = b.rFactor;
            }
        }
    }
}

TEST(XrVoipMetrics, LossBurstsAndGaps) {
    tRtcpXrVoipMetrics x;
    RTCP_VoipMetrics b{};
    x.AddReceived(500);
    x.FillBlock(&b);
    EXPECT_EQ(b.lossRate, 0);
    EXPECT_EQ(b.burstDensity, 0);
    EXPECT_EQ(b.gapDensity, 0);
    EXPECT_EQ(b.gapDuration, 0);
    EXPECT_EQ(b.rxConfig, 0xB1);
    EXPECT_EQ(b.gmin, 16);

    tRtcpXrVoipMetrics one;
    one.AddReceived(100);
    one.OnPacketLost();
    one.FillBlock(&b);
    EXPECT_EQ(b.gapDensity, 2);  // 256 x 1 / 101
    EXPECT_EQ(b.lossRate, 2);

    // 115 received, then 13 lost in a row: loss rate 26, one burst.
    tRtcpXrVoipMetrics burst;
    burst.AddReceived(115);
    for (int i = 0; i < 13; ++i) burst.OnPacketLost();
    // RFC 3611 ends a burst once at least Gmin packets, here 16, arrive in a row. With fewer than
    // that in between, the discard below would extend the burst.
    burst.AddReceived(50);
    burst.OnPacketDiscarded();  // ends the burst
    burst.SetConcealment(false);
    burst.FillBlock(&b);
    // The base is all 115 + 13 + 50 + 1 = 179 packets, so the rate has fallen from 26 to 3328 /
    // 179 = 18, rounded down.
    EXPECT_EQ(b.lossRate, 256 * 13 / 179);
    EXPECT_EQ(b.discardRate, 256 * 1 / 179);
    // 256 x 13 / 13 would be 256, one more than the byte holds, so the density is capped.
    EXPECT_EQ(b.burstDensity, 255);  // every packet of the burst was lost
    // Against 0xB1 above just the top two bits differ: 10 with concealment, 01 without.
    EXPECT_EQ(b.rxConfig, 0x71);
    EXPECT_GT(b.burstDuration, 0);
    EXPECT_GT(b.gapDuration, b.burstDuration);
}

TEST(XrVoipMetrics, DelaysJitterBufferAndCodecs) {
    tRtcpXrVoipMetrics x;
    x.SetRoundTripDelay(70000);
    // Delays are smoothed, so the value has to be fed repeatedly before it comes within 8 of 800.
    for (int i = 0; i < 50; ++i) {
        x.UpdateDelay(0, 800);
        x.UpdateJitterBufferDelay(60);
    }
    // 70000 and 90000 do not fit the 16-bit fields and saturate at 0xFFFF. An absolute maximum of
    // 0 is reported as 0xFFFF too.
    x.UpdateJitterBufferDelay(90000);
    x.SetJitterBufferAbsMax(0);
    RTCP_VoipMetrics b{};
    x.FillBlock(&b);
    EXPECT_EQ(b.roundTripDelay, 0xFFFF);
    EXPECT_NEAR(b.endSystemDelay, 800, 8);
    EXPECT_EQ(b.jbMaximum, 0xFFFF);
    EXPECT_EQ(b.jbAbsMaximum, 0xFFFF);
    // The capped round trip enters the E-model as 1000 ms.
    tRtcpXrVoipMetrics y;
    y.SetRoundTripDelay(1000);
    for (int i = 0; i < 50; ++i) y.UpdateDelay(0, 800);
    RTCP_VoipMetrics c{};
    y.FillBlock(&c);
    EXPECT_EQ(b.rFactor, c.rFactor);
    EXPECT_LT(b.rFactor, 60);

    // An unknown name selects entry 0, which differs from entry 2, the one in force after Reset.
    x.SetCodec("no such codec", 0);
    EXPECT_EQ(x.CodecIndex(), 0);
    x.SetCodec("QX-TR", 7);
    EXPECT_EQ(x.CodecIndex(), 10);
    EXPECT_TRUE(x.Wideband());
    x.SetCodec("GSM AMR-NB", 3);
    EXPECT_FALSE(x.Wideband());
    x.Reset();
    EXPECT_EQ(x.CodecIndex(), 2);
}

}  // namespace
