/*
 * Feeds the meters hand-made millisecond times and compares their output with values worked out by
 * hand. The rate and average meters are driven directly through Reset, Add and Read. The combined
 * meter receives packets, traffic, idle and transit events through separate methods and hands
 * everything back in one record from GetStatistics. The tests read no clock, so a result depends
 * just on the times passed in and on the order of the calls.
 */
#include "engine/media/rtp/stats/stat_meter.h"

#include <gtest/gtest.h>

#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {

// Payload and packet size are separate arguments because the meter uses them differently: media
// bytes add up payloadSize, while FEC bytes add up packetSize.
RTP_PacketDesc Desc(uint64_t codecType, uint32_t payload, uint32_t size, bool fec = false) {
    RTP_PacketDesc d{};
    d.codecType = codecType;
    d.payloadSize = payload;
    d.packetSize = size;
    d.isFec = fec ? 1 : 0;
    d.ssrc = 0xABCD0001;
    d.payloadType = 8;
    return d;
}

TEST(RateMeter, OneBucketAndSteadyStreamAndRestart) {
    tRateMeter m;
    m.Reset(0);
    m.Add(10, 1000);
    float v, p;
    // Reading at 250 closes the first 250 ms bucket. 1000 events in it are 4000 a second, and a
    // new bucket enters the smoothed value with a weight of one quarter, hence 1000.
    m.Read(250, &v, &p);
    EXPECT_FLOAT_EQ(v, 1000.0f);  // (0 x 3 + 1000 x 256) / 4 / 64

    // 100 events a second for 10 s settle at 100 per second.
    tRateMeter steady;
    steady.Reset(0);
    for (uint32_t t = 0; t < 10000; t += 10) steady.Add(t, 1);
    steady.Read(10000, &v, &p);
    EXPECT_NEAR(v, 100.0f, 1.0f);

    // After 10 s without events the next one starts from nothing.
    steady.Add(20001, 1);
    // The event at 20001 sits in a bucket that is still open at this read, so value and peak are
    // both zero. Anything left of the earlier 100 per second would show here.
    steady.Read(20001, &v, &p);
    EXPECT_EQ(v, 0.0f);
    EXPECT_EQ(p, 0.0f);
}

TEST(RateMeter, PeakOfABurstHoldsTwoSecondsThenFalls) {
    tRateMeter m;
    m.Reset(0);
    float v, peak;
    // A steady 40 per second with a burst of 400 in one bucket at 1 s.
    for (uint32_t t = 0; t < 1000; t += 25) m.Add(t, 1);
    // 100 extra events in one bucket are 400 a second. At a quarter weight they add 100 to the
    // smoothed value, and the steady share on top lifts the peak above 100.
    for (int i = 0; i < 100; ++i) m.Add(1000, 1);
    for (uint32_t t = 1000; t < 6000; t += 25) {
        m.Add(t, 1);
        m.Read(t, &v, &peak);
        // The bucket that starts at 1000 closes at 1250, so the check begins after that, and it
        // stops shortly before two seconds have passed since the close.
        if (t >= 1300 && t <= 3200) {
            EXPECT_GT(peak, 100.0f) << t;
        }
    }
    m.Read(6000, &v, &peak);
    EXPECT_LT(peak, 60.0f);  // the burst has gone, the steady rate remains
    EXPECT_GT(peak, 30.0f);
}

TEST(AverageMeter, MeanOfSamplesAndPeak) {
    tAverageMeter m;
    m.Reset(0);
    // Samples alternate between 10 and 30. The peak of 30 below shows that it follows single
    // samples, since the mean of a whole bucket stays near 20.
    for (uint32_t t = 0; t < 5000; t += 20) m.Add(t, t % 40 ? 30 : 10);  // mean 20
    float v, p;
    m.Read(5000, &v, &p);
    EXPECT_NEAR(v, 20.0f, 1.0f);
    EXPECT_FLOAT_EQ(p, 30.0f);
}

TEST(StatMeter, TrafficClassesAndMediaPackets) {
    tStatMeter m(0, 7, 0);
    for (uint32_t t = 0; t < 4000; t += 10) {
        RTP_PacketDesc media = Desc(0x30003, 160, 172);
        // Every second packet is flagged, 200 of the 400.
        media.userFlags[RTP_FLAG_COUNTED] = (t % 20) == 0;
        m.OnRtpPacket(t, &media);
        m.AddTraffic(t, 172, false, true);
    }
    RTP_PacketDesc fec = Desc(0x20001, 100, 124, true), control = Desc(0x10001, 40, 52);
    // The FEC packet stays out of the media counters, which remain at 400, and counts with its
    // full 124 bytes.
    m.OnRtpPacket(4000, &fec);
    m.OnRtpPacket(4000, &control);  // neither audio nor video: not media
    // The first flag marks RTCP, the second success. All three calls enter the totals, 400 + 3 =
    // 403. The failed RTCP packet counts under failed and not under rtcp, so rtcp stays at 1 and
    // failed holds 90 + 100 = 190 bytes.
    m.AddTraffic(4000, 80, true, true);
    m.AddTraffic(4000, 90, true, false);
    m.AddTraffic(4000, 100, false, false);
    m.AddLost(4000, 3);
    m.AddResent(4000, 172);
    tStatRecord r;
    m.GetStatistics(4000, &r, nullptr);
    EXPECT_EQ(r.media.count, 400u);
    EXPECT_EQ(r.mediaBytes.count, 400u * 160);
    EXPECT_NEAR(r.media.rate, 100.0f, 2.0f);
    EXPECT_NEAR(r.mediaBytes.rate, 16000.0f, 300.0f);
    EXPECT_EQ(r.flagged.count, 200u);
    EXPECT_EQ(r.fec.count, 1u);
    EXPECT_EQ(r.fecBytes.count, 124u);
    EXPECT_EQ(r.ssrc, 0xABCD0001u);
    EXPECT_EQ(r.payloadType, 8);
    EXPECT_EQ(r.all.count, 403u);
    EXPECT_EQ(r.allBytes.count, 400u * 172 + 80 + 90 + 100);
    EXPECT_EQ(r.rtcp.count, 1u);
    EXPECT_EQ(r.rtcpBytes.count, 80u);
    EXPECT_EQ(r.failed.count, 2u);
    EXPECT_EQ(r.failedBytes.count, 190u);
    EXPECT_EQ(r.lost.count, 3u);
    EXPECT_EQ(r.resent.count, 1u);

    m.Reset(5000);
    m.GetStatistics(5000, &r, nullptr);
    EXPECT_EQ(r.media.count, 0u);
    // With no media packet since Reset the payload type reads 255, a value outside the 7-bit range
    // of RTP.
    EXPECT_EQ(r.payloadType, 255);
}

TEST(StatMeter, ActiveAndIdleTime) {
    tStatMeter m(0, 1, 2);
    // Ten steps of 100 ms, counted from the start time 0, make the 1000 ms of active time.
    for (uint32_t t = 100; t <= 1000; t += 100) m.OnIdle(t);
    m.OnIdle(1600);  // a 600 ms pause
    tStatRecord r;
    // The gap of 100 ms running at this read is too short to count as idle, so idleMs holds just
    // the 600 ms pause.
    m.GetStatistics(1700, &r, nullptr);
    EXPECT_EQ(r.activeMs, 1000u);
    EXPECT_EQ(r.idleMs, 600u);
    m.GetStatistics(2800, &r, nullptr);  // the running gap of 1200 ms counts as idle
    EXPECT_EQ(r.idleMs, 1800u);
}

TEST(StatMeter, TransitHoldsTheLargestDifference) {
    tStatMeter m(0, 1, 2);
    // Media 20 ms apart; arrivals jitter by up to 30 ms once.
    uint32_t arrivals[] = {1000, 1020, 1040, 1090, 1080, 1100, 1120};
    // Arrivals step by 20, 20, 50, -10, 20 and 20 against a media step of 20. The early packet
    // also differs by 30, |-10 - 20|, so the difference has to be taken as signed: unsigned, the
    // step back would become a huge peak.
    for (int i = 0; i < 7; ++i) m.OnTransit(arrivals[i], 20u * i, 77);
    tStatRecord r;
    m.GetStatistics(1120, &r, nullptr);
    EXPECT_EQ(r.lastTransitValue, 77u);
    EXPECT_FLOAT_EQ(r.transitPeak, 30.0f);  // |50 - 20|
}

// Frames are given per 250 ms bucket, so 5 means 20 a second. The frame rate is A minus B, scored
// against 25 a second and capped at 100.
struct QualityCase {
    uint32_t w, h;
    uint32_t framesA, framesB;  // per bucket, into rates A and B
    uint32_t mediaBytesPerPacket;
    uint32_t expect;
};

class StatQuality : public ::testing::TestWithParam<QualityCase> {};

TEST_P(StatQuality, FromRatesAndCodecInfo) {
    const QualityCase& c = GetParam();
    tStatMeter m(0, 1, 0);
    uint32_t info[2] = {c.w, c.h};
    m.SetCodecInfo(info);
    for (uint32_t t = 0; t < 8000; t += 250) {
        m.AddBytesA(t, c.framesA);
        if (c.framesB) m.AddBytesB(t, c.framesB);
        // Ten packets of 2000 bytes per bucket are 20000 bytes. Even with 25 frames that leaves
        // 800 bytes a frame, above the roughly 438 that 176 x 144 needs, so in those cases the
        // frame rate alone sets the score.
        for (int i = 0; i < 10; ++i) {
            RTP_PacketDesc d = Desc(0x40004, c.mediaBytesPerPacket, c.mediaBytesPerPacket + 12);
            m.OnRtpPacket(t + i, &d);
        }
    }
    tStatRecord r;
    m.GetStatistics(8000, &r, nullptr);
    EXPECT_NEAR(r.quality, c.expect, 1u);
}

// 176 x 144 needs 176 * 144 * 0.1381765 / 8 bytes per frame for full quality.
INSTANTIATE_TEST_SUITE_P(Cases, StatQuality,
                         ::testing::Values(QualityCase{0, 0, 25, 0, 100, 0},          // no codec info
                                           QualityCase{176, 144, 25, 0, 2000, 100},   // 100 fps, bytes plenty
                                           QualityCase{176, 144, 5, 0, 2000, 80},     // 20 fps: 20 / 25
                                           QualityCase{176, 144, 10, 5, 2000, 80}));  // A - B = 20 fps

}  // namespace
