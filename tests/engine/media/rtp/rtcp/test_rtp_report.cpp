#include "engine/media/rtp/rtcp/rtp_report.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "engine/media/rtp/rtcp/rtcp_packer.h"
#include "engine/media/rtp/rtcp/rtcp_parser.h"
#include "engine/media/rtp/packet/rtp_packet.h"
#include "tests/engine/media/rtp/rtp_test_session.h"

namespace {

constexpr uint32_t kOwn = 0x11223344;

class RtpReportTest : public ::testing::Test {
protected:
    RtpTestSession t;
    RTP_Channel* ch = nullptr;
    std::vector<RTP_Peer*> peers;
    std::unique_ptr<RTCP_PacketRecord[]> recs{new RTCP_PacketRecord[6]};

    void SetUp() override { ch = t.AddChannel(kOwn); }

    static RTP_Address Addr(int i) { return RtpTestSession::V4(0x0A000000 + i, static_cast<uint16_t>(20000 + i)); }
    RTP_Peer* Peer(int i) {
        while (static_cast<int>(peers.size()) <= i) {
            int k = static_cast<int>(peers.size());
            peers.push_back(t.AddPeer(Addr(k), Addr(k), nullptr, RTP_PEER_RTP_EXACT));
        }
        return peers[i];
    }
    // Receives one PCMU packet from peer i.
    int Receive(int i, uint16_t seq, uint32_t ts, uint32_t now) {
        Peer(i);
        uint8_t pkt[13] = {0x80, 0x00, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq),
                           static_cast<uint8_t>(ts >> 24), static_cast<uint8_t>(ts >> 16), static_cast<uint8_t>(ts >> 8),
                           static_cast<uint8_t>(ts), 0xC0, 0x00, 0x00, static_cast<uint8_t>(i), 0x55};
        RTP_PacketDesc d{};
        d.header = pkt;
        d.packetSize = sizeof(pkt);
        RTP_Address a = Addr(i);
        return RTP_MultiSessionUnpack(ch, &d, &a, now);
    }
    RTP_Source* Src(int i) { return RTP_FindSourceByPeer(ch, Peer(i)); }
    void Send(uint32_t now) {
        uint8_t buf[32] = {};
        RTP_PacketDesc d{};
        d.header = buf;
        d.payload = buf + 12;
        d.payloadSize = 10;
        d.source = ch;
        d.codecType = 0x30003;
        d.hasNtpTime = 1;
        d.ntpTime = 0xAABBCCDD00000000ull;
        d.mediaTimestamp = 480;
        ASSERT_EQ(RTP_MultiSessionPack(ch, &d, now, false), RTP_OK);
    }
};

TEST_F(RtpReportTest, SequenceStatisticsFollowScriptedArrivals) {
    struct Step {
        uint16_t seq;
        uint32_t base, maxSeq, cycles, received, badSeq;
    } steps[] = {
        {65534, 65534, 65534, 0, 1, 65537},
        {65535, 65534, 65535, 0, 2, 65537},
        {0, 65534, 0, 65536, 3, 65537},      // wrap adds 65536
        {1, 65534, 1, 65536, 4, 65537},
        {65487, 65534, 1, 65536, 5, 65537},  // 50 behind: only counted
        {1, 65534, 1, 65536, 6, 65537},      // duplicate
        {3002, 65534, 1, 65536, 7, 3003},    // jump of 3001: ignored once
        {3003, 3003, 3003, 0, 1, 65537},     // the next one restarts the statistics
        {3004, 3003, 3004, 0, 2, 65537},
    };
    uint32_t now = 1000;
    for (const auto& s : steps) {
        ASSERT_EQ(Receive(0, s.seq, 0, now += 20), RTP_OK);
        const RTP_SourceStats& st = Src(0)->stats;
        EXPECT_EQ(st.baseSeq, s.base) << s.seq;
        EXPECT_EQ(st.maxSeq, s.maxSeq) << s.seq;
        EXPECT_EQ(st.cycles, s.cycles) << s.seq;
        EXPECT_EQ(st.received, s.received) << s.seq;
        EXPECT_EQ(st.badSeq, s.badSeq) << s.seq;
    }
}

TEST_F(RtpReportTest, JitterMatchesTheRfcEstimator) {
    // 20 ms packets (160 ticks at 8 kHz) arriving with scripted delays.
    const int delaysMs[] = {0, 5, 0, 12, 3, 3, 40, 0, 0, 7, 1, 20, 2, 2, 9};
    double reference = 0;
    double lastTransit = 0;
    for (int i = 0; i < 15; ++i) {
        uint32_t ts = 1000 + 160u * i;
        uint32_t now = 50000 + 20u * i + delaysMs[i];
        ASSERT_EQ(Receive(0, static_cast<uint16_t>(i), ts, now), RTP_OK);
        double transit = now * 8.0 - ts;
        if (i > 0) reference += (std::fabs(transit - lastTransit) - reference) / 16.0;
        lastTransit = transit;
        EXPECT_NEAR((Src(0)->stats.jitter >> 4), reference, 1.0) << i;
    }
    RTCP_ReportBlock b;
    RTCP_BuildReportBlock(Src(0), 60000, &b);
    EXPECT_NEAR(b.jitter, reference, 1.0);
}

TEST_F(RtpReportTest, ReportBlockLossFractions) {
    struct Case {
        uint16_t lastSeq;
        uint32_t received;
        uint8_t fraction;
        int32_t cumulative;
    } cases[] = {
        {99, 100, 0, 0},
        {199, 75, 64, 25},     // 25 of 100 lost
        {299, 0, 255, 125},    // every packet of the interval lost: 256/256 is clamped to 255
        {399, 110, 0, 115},    // duplicates: more received than expected
    };
    ASSERT_EQ(Receive(0, 0, 0, 1000), RTP_OK);
    RTP_Source* s = Src(0);
    uint32_t total = 0;  // the counts of every interval are set directly
    for (const auto& c : cases) {
        s->stats.maxSeq = c.lastSeq;
        total += c.received;
        s->stats.received = total;
        RTCP_ReportBlock b;
        RTCP_BuildReportBlock(s, 2000, &b);
        EXPECT_EQ(b.fractionLost, c.fraction) << c.lastSeq;
        EXPECT_EQ(b.cumulativeLost, c.cumulative) << c.lastSeq;
        EXPECT_EQ(b.extHighestSeq, c.lastSeq);
    }
    // Cumulative loss is clamped to 24 bits.
    s->stats.maxSeq = 0;
    s->stats.cycles = 65536u * 200;
    RTCP_ReportBlock b;
    RTCP_BuildReportBlock(s, 2000, &b);
    EXPECT_EQ(b.cumulativeLost, 8388607);
}

// A round holds as many blocks as the 5-bit report count can announce, and
// the full round still packs into a datagram that parses back.
TEST_F(RtpReportTest, RoundsOverFortySourcesResumeAfterTheThirtyFirst) {
    for (int i = 0; i < 40; ++i) ASSERT_EQ(Receive(i, 1, 0, 1000), RTP_OK);
    ASSERT_EQ(RTP_BuildReportRecord(ch, &recs[0], 1100), RTP_OK);
    ASSERT_EQ(recs[0].u.report.reportCount, 31);
    auto block = [&](int i) {
        return reinterpret_cast<const RTCP_ReportBlock*>(recs[0].storage + i * RTCP_SLOT_REPORT);
    };
    EXPECT_EQ(block(0)->source.ssrc, 0xC0000000u);
    EXPECT_EQ(block(30)->source.ssrc, 0xC000001Eu);
    uint8_t wire[1472];
    uint32_t len = sizeof(wire);
    uint8_t full = 0;
    ASSERT_EQ(RTCP_Pack(ch, &recs[0], 1, wire, &len, 1100, 0, &full), RTP_OK);
    EXPECT_EQ(len, 8u + 24u * 31u);
    EXPECT_EQ(wire[0] & 0x1F, 31);
    RTCP_PacketRecord back;
    ASSERT_EQ(RTCP_ParsePacket(wire, len, &back), RTP_OK);
    EXPECT_EQ(back.u.report.reportCount, 31);

    for (int i = 0; i < 40; ++i) Src(i)->needsReportBlock = 1;
    ASSERT_EQ(RTP_BuildReportRecord(ch, &recs[0], 1200), RTP_OK);
    ASSERT_EQ(recs[0].u.report.reportCount, 9);
    EXPECT_EQ(block(0)->source.ssrc, 0xC000001Fu);
    ASSERT_EQ(RTP_BuildReportRecord(ch, &recs[0], 1300), RTP_OK);  // back at the head
    EXPECT_EQ(recs[0].u.report.reportCount, 31);
}

TEST_F(RtpReportTest, SenderReportForTwoReportsAfterSending) {
    tRtcpPacker packer;
    uint32_t n = 6;
    Send(1000);
    ASSERT_EQ(packer.GetReadyPackets(ch, recs.get(), &n, 1100), RTP_OK);
    EXPECT_EQ(recs[0].type, static_cast<uint32_t>(RTCP_SR));
    EXPECT_EQ(recs[0].u.report.ntpTimestamp, 0xAABBCCDD00000000ull);
    EXPECT_EQ(recs[0].u.report.rtpTimestamp, 480u);
    EXPECT_EQ(recs[0].u.report.packetCount, 1u);
    EXPECT_EQ(recs[0].u.report.octetCount, 10u);
    n = 6;
    ASSERT_EQ(packer.GetReadyPackets(ch, recs.get(), &n, 6000), RTP_OK);
    EXPECT_EQ(recs[0].type, static_cast<uint32_t>(RTCP_SR));
    n = 6;
    ASSERT_EQ(packer.GetReadyPackets(ch, recs.get(), &n, 11000), RTP_OK);
    EXPECT_EQ(recs[0].type, static_cast<uint32_t>(RTCP_RR));
    EXPECT_EQ(n, 2u);  // RR and SDES
    EXPECT_EQ(recs[1].type, static_cast<uint32_t>(RTCP_SDES));
}

TEST_F(RtpReportTest, ExtendedReportsOnlyInSenderReportCompoundsWhenEnabled) {
    ASSERT_EQ(Receive(0, 1, 0, 1000), RTP_OK);
    int fills = 0;
    t.onNewSource = nullptr;
    struct Filler {
        static void Notify(void* ctx, int kind, void* data) {
            if (kind == RTP_NOTIFY_FILL_XR) {
                ++*static_cast<int*>(ctx);
                static_cast<RTP_XrFillRequest*>(data)->block->mosLq = 42;
            }
        }
    };
    ch->session->params.notify = &Filler::Notify;
    ch->userContext = &fills;
    struct Case {
        uint32_t flags;
        bool sent;
        uint32_t count;
        bool xr;
    } cases[] = {{0, true, 2, false}, {RTCP_PACKER_SEND_XR, false, 2, false}, {RTCP_PACKER_SEND_XR, true, 3, true}};
    uint32_t now = 2000;
    for (const auto& c : cases) {
        ch->sender.sentSinceReport = ch->sender.sentPreviousInterval = c.sent;
        Src(0)->needsXrBlock = 1;
        tRtcpPacker packer;
        packer.flags = c.flags;
        uint32_t need = 0;
        ASSERT_EQ(packer.Count(ch, &need), RTP_OK);
        EXPECT_EQ(need, c.count);
        uint32_t n = 6;
        ASSERT_EQ(packer.GetReadyPackets(ch, recs.get(), &n, now += 5000), RTP_OK);
        ASSERT_EQ(n, c.count);
        EXPECT_EQ(recs[1].type == RTCP_XR, c.xr);
        if (c.xr) {
            ASSERT_EQ(recs[1].u.xr.blockCount, 1);
            EXPECT_EQ(recs[1].u.xr.blocks[0].u.voip.mosLq, 42);
            EXPECT_EQ(recs[1].u.xr.blocks[0].u.voip.source.ssrc, 0xC0000000u);
        }
    }
    EXPECT_EQ(fills, 1);
    ch->userContext = &t;
    ch->session->params.notify = &RtpTestSession::Notify;
}

TEST_F(RtpReportTest, CollisionByeGoesOutWithTheNextReport) {
    RTP_Address from = RtpTestSession::V4(0x0B000001, 7000);
    RTP_ResolveSource(ch, kOwn, true, &from, nullptr, false, 1000, nullptr, nullptr);
    ASSERT_TRUE(ch->byePending);
    tRtcpPacker packer;
    uint32_t n = 2;
    EXPECT_EQ(packer.GetReadyPackets(ch, recs.get(), &n, 1100), RTP_ERR_MORE_PACKETS_OUTSTANDING);
    n = 6;
    ASSERT_EQ(packer.GetReadyPackets(ch, recs.get(), &n, 1100), RTP_OK);
    ASSERT_EQ(n, 3u);
    EXPECT_EQ(recs[1].type, static_cast<uint32_t>(RTCP_BYE));
    EXPECT_EQ(recs[1].u.bye.entries[0].ssrc, kOwn);
    EXPECT_EQ(recs[2].u.sdes.chunks[0].source.ssrc, ch->ssrc);
    EXPECT_NE(ch->ssrc, kOwn);
    EXPECT_FALSE(ch->byePending);
    // The packed compound: RR, BYE, SDES.
    uint8_t out[512];
    uint32_t len = sizeof(out);
    ASSERT_EQ(RTCP_Pack(ch, recs.get(), n, out, &len, 1100, 0, nullptr), RTP_OK);
    EXPECT_EQ(out[1], RTCP_RR);
    EXPECT_EQ(out[9], RTCP_BYE);
}

TEST_F(RtpReportTest, IntervalsForTwoMembersWithoutSenders) {
    ch->timer.members = 2;
    EXPECT_EQ(RTCP_FixedToMs(RTCP_DeterministicInterval(ch, true)), 5000u);
    ch->timer.initial = 0;
    EXPECT_EQ(RTCP_FixedToMs(RTCP_DeterministicInterval(ch, true)), 2500u);
    uint32_t T = RTCP_DeterministicInterval(ch, true);
    EXPECT_EQ(RTCP_FixedToMs(RTCP_RandomisedInterval(T, 0)), 1025u);     // 0.5 x 2.5 s / 1.21875
    EXPECT_EQ(RTCP_FixedToMs(RTCP_RandomisedInterval(T, 1023)), 3074u);  // under 1.5 x 2.5 s / 1.21875
    // Many members: the interval grows past the minimum.
    ch->timer.members = 100;
    EXPECT_EQ(RTCP_FixedToMs(RTCP_DeterministicInterval(ch, true)), 13333u);  // 100 x 100 / 750
    ch->timer.senders = 50;  // more than a quarter sends
    EXPECT_EQ(RTCP_FixedToMs(RTCP_DeterministicInterval(ch, true)), 10000u);
}

// The millisecond clock wraps: a channel added while it stands in its upper
// half, or just before the wrap, reports at once all the same.
TEST_F(RtpReportTest, FirstCallIsDueThenWaitsForTheRandomisedInterval) {
    for (uint32_t start : {1000000u, 0x90000000u, 0xFFFFF000u}) {
        RtpTestSession fresh;
        RTP_Channel* c = fresh.AddChannel(kOwn);
        ASSERT_TRUE(RTCP_IsReportDue(c, start)) << std::hex << start;
        uint32_t next = c->timer.tn;
        // Still the initial 5 s minimum when the first report is scheduled
        // (whole milliseconds of the fixed-point time, each bound within one).
        EXPECT_GE(next - start + 1, 5000u * 512 / 1248);
        EXPECT_LE(next - start, 5000u * 1535 / 1248 + 1);
        EXPECT_EQ(c->timer.initial, 0);
        int due = 0;
        uint32_t firstDue = 0;
        for (uint32_t d = 10; d < 7000 && !due; d += 10)
            if (RTCP_IsReportDue(c, start + d)) ++due, firstDue = start + d;
        ASSERT_EQ(due, 1) << std::hex << start;
        EXPECT_GE(firstDue - start, next - start);
    }
}

TEST_F(RtpReportTest, SilentMembersTimeOutAndSendersStopBeingSenders) {
    ASSERT_EQ(Receive(0, 1, 0, 1000000), RTP_OK);
    ASSERT_EQ(ch->timer.members, 2u);
    ASSERT_EQ(ch->timer.senders, 1u);
    ASSERT_TRUE(RTCP_IsReportDue(ch, 1000000));
    uint32_t now = 1000000;
    while (Src(0)->valid && now < 1000000 + 60000) RTCP_IsReportDue(ch, now += 100);
    EXPECT_FALSE(Src(0)->valid);
    EXPECT_EQ(ch->timer.members, 1u);
    EXPECT_EQ(ch->timer.senders, 0u);
    EXPECT_GT(now - 1000000, 5u * 2500);
}

}  // namespace
