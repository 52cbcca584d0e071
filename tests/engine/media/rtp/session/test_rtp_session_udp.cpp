// Two sessions over UDP on loopback with SRTP, through a relay that delays
// and drops: round trip, NACK recovery, FIR, TMMBR/TMMBN and BYE.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "engine/base/system/system_layer.h"
#include "engine/media/rtp/session/fake_engine_clock.h"
#include "engine/media/rtp/session/fake_rtp_end.h"
#include "engine/media/rtp/session/rtp_session.h"
#include "engine/media/rtp/srtp/srtp_context.h"
#include "engine/media/rtp/transport/udp_transport.h"
#include "tests/engine/media/rtp/session/udp_relay.h"

namespace {

// One end: the channel side of the transport and the session's owner.
struct End : tFakeRtpEnd, tMediaSender::Listener {
    tFakeEngineClock clock{tFakeEngineClock::kTickCount};
    tFakeCodecInfo codecs{{CT_G711_ULAW, NRV_STAT}};
    // The session is given pointers to clock and codecs, so both are declared ahead of it: members
    // are built in declaration order and destroyed in reverse.
    tRtpSession session{7, &clock, nullptr, &codecs, nullptr};
    tSrtpContextPair srtp;
    tiRtpTransport* transport = nullptr;
    // Covers received, highest and any, which OnRtpPacket writes and NackMissing and the test's
    // final count read. nacked is used only by NackMissing.
    std::mutex mu;
    std::set<uint16_t> received;
    std::map<uint16_t, uint32_t> nacked;  // seq -> last NACK time
    uint16_t highest = 0;
    bool any = false;
    std::atomic<int> keyFrames{0}, added{0}, removed{0};
    std::atomic<uint32_t> limit{0};
    std::atomic<bool> running{true};
    std::thread sendThread;

    End() : tFakeRtpEnd(&clock, 7, "A001") {}
    bool OnUdpRtpData(const RTP_Address& from, const uint8_t* d, uint32_t n) override {
        // A first byte of 128 to 191 has the top two bits 10, which is RTP version 2; a datagram
        // starting with any other value never reaches the session.
        return d[0] >= 128 && d[0] <= 191 && session.ReceiveRtp(from, d, n);
    }
    bool OnUdpRtcpData(const RTP_Address& from, const uint8_t* d, uint32_t n) override {
        return d[0] >= 128 && d[0] <= 191 && session.ReceiveRtcp(from, d, n);
    }
    void OnSessionSourceChanged(uint64_t, bool a) override { (a ? added : removed)++; }
    void OnRtpPacket(RTP_PacketDesc* d) override {
        std::lock_guard<std::mutex> g(mu);
        received.insert(d->sequenceNumber);
        // The signed 16-bit difference keeps the order across the wrap: after 65535, packet 2
        // gives +3 and becomes the highest, while a resent older packet gives a negative value and
        // leaves it alone.
        if (!any || static_cast<int16_t>(d->sequenceNumber - highest) > 0) highest = d->sequenceNumber;
        any = true;
    }
    void OnKeyFrameRequest() override { ++keyFrames; }
    bool OnBitrateLimit(uint32_t b) override {
        limit = b;
        return true;
    }

    // The remote ports are the relay's, not the other end's. A failed ASSERT returns from Start
    // only, possibly before sendThread exists; the joinable() check in Stop allows for that.
    void Start(uint16_t localRtp, uint16_t remoteRtp, uint16_t remoteRtcp, const tSrtpPolicyTemplate& key) {
        tRtpPayloadItem pcmu{CT_G711_ULAW, 0, 0};
        ASSERT_TRUE(session.SetPayloadMapping(&pcmu, 1, &pcmu, 1, 0));
        session.SetOwner(this);
        session.SetSenderListener(this);
        ASSERT_TRUE(session.Open(true, false));
        for (int k : {0, 1}) srtp.SetPolicy(&key, &key, k);
        session.SetEncryption(&srtp);
        transport = tiRtpTransport::Create(RTP_TRANSPORT_UDP, this);
        tRtpTransportParams p{};
        p.type = RTP_TRANSPORT_UDP;
        p.remote_ip = "127.0.0.1";
        p.local_ip = "127.0.0.1";
        p.remote_rtp_port = remoteRtp;
        p.remote_rtcp_port = remoteRtcp;
        // Only the RTP port is chosen here; the test reads the RTCP port back from the opened
        // transport.
        p.local_rtp_port = localRtp;
        ASSERT_EQ(transport->Open(p, nullptr), 0);
        session.SetTransport(transport, 0, true, true, true, false, false);
        // The thread captures this, so the End must stay in place until Stop has joined it.
        sendThread = std::thread([this] {
            while (running) {
                session.OnTimer();
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
    }
    // The timer thread is joined first, so its OnTimer calls cannot overlap the teardown. The
    // session then lets go of the transport before it is destroyed.
    void Stop() {
        running = false;
        if (sendThread.joinable()) sendThread.join();
        session.SetTransport(nullptr, 0, true, true, true, false, false);
        tiRtpTransport::Destroy(transport);
        session.Close();
    }
    // What a jitter buffer does: NACK what is missing, again every 60 ms.
    void NackMissing(uint64_t peer, uint32_t now) {
        std::vector<uint16_t> ask;
        {
            // The lock ends with this block, so SendFeedback runs without mu and OnRtpPacket can
            // take it meanwhile.
            std::lock_guard<std::mutex> g(mu);
            if (!any) return;
            // Looks at the 200 numbers below highest, about 4 s of packets at 20 ms each.
            // Comparing with != lets the loop run through the wrap from 65535 to 0.
            for (uint16_t s = static_cast<uint16_t>(highest - 200); s != highest; ++s) {
                // 1000 is the first number the test sends. With highest at 1050 the loop starts at
                // 850, and 850 to 999 are skipped here because they were never sent.
                if (received.count(s) || static_cast<int16_t>(s - 1000) < 0) continue;
                auto it = nacked.find(s);
                // A NACK and its resend need at least 80 ms through the relay, so a gap can be
                // asked for again before the first answer arrives.
                if (it != nacked.end() && now - it->second < 60) continue;
                nacked[s] = now;
                ask.push_back(s);
            }
        }
        if (ask.empty()) return;
        std::vector<RTCP_NackEntry> fci;
        for (uint16_t s : ask) {
            // One entry names a packet in pid and up to 16 following ones as bits of blp. Missing
            // 1005, 1006, 1021 and 1022 give pid 1005 with bits 0 and 15 (0x8001), then a new
            // entry for 1022, which is 17 away. ask is ascending without repeats, so the distance
            // is at least 1 and the shift never negative.
            if (!fci.empty() && static_cast<uint16_t>(s - fci.back().pid) <= 16) {
                fci.back().blp |= static_cast<uint16_t>(1u << (static_cast<uint16_t>(s - fci.back().pid) - 1));
            } else {
                fci.push_back({s, 0});
            }
        }
        std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
        std::memset(static_cast<void*>(r.get()), 0, offsetof(RTCP_PacketRecord, storage));
        r->type = RTCP_RTPFB;
        r->u.fb.fmt = RTCP_FB_NACK;
        r->u.fb.u.nack.count = static_cast<uint16_t>(fci.size());
        // Points into the local vector, which lives until this method returns.
        r->u.fb.u.nack.entries = fci.data();
        session.SendFeedback(peer, r.get(), 1);
    }
};

void SendFir(End& e, uint64_t peer, uint8_t seq) {
    std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
    std::memset(static_cast<void*>(r.get()), 0, offsetof(RTCP_PacketRecord, storage));
    RTCP_FirEntry fir{};
    fir.sequence = seq;
    r->type = RTCP_PSFB;
    r->u.fb.fmt = RTCP_FB_FIR;
    r->u.fb.u.fir.count = 1;
    r->u.fb.u.fir.entries = &fir;
    ASSERT_TRUE(e.session.SendFeedback(peer, r.get(), 1));
}

TEST(RtpSessionUdp, TwoProtectedSessionsThroughADelayingLossyRelay) {
    const uint32_t kDelay = 40;  // each way
    relaytest::UdpRelay relay(kDelay, 0.05);
    uint16_t aRtp = 0, bRtp = 0;
    // Both probes stay open until both ports are known, so the two ports differ; they are then
    // closed so that the transports can bind these ports.
    int probeA = relaytest::BindLoopback(&aRtp), probeB = relaytest::BindLoopback(&bRtp);
    ::close(probeA);
    ::close(probeB);
    tSrtpPolicyTemplate key{};
    key.rtpServices = key.rtcpServices = SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH;
    key.tagBits = 80;
    for (int i = 0; i < 30; ++i) key.key[i] = static_cast<uint8_t>(i * 37 + 1);

    End a, b;
    // Both Ends are constructed with the name A001, so B is renamed to tell them apart.
    std::strcpy(b.name, "A002");
    a.Start(aRtp, relay.Port(0), relay.Port(1), key);
    b.Start(bRtp, relay.Port(2), relay.Port(3), key);
    // Targets come from the opened transports, so this follows both Start calls, and it precedes
    // relay.Start because the relay's thread reads them without a lock. Leg 0 leaves through leg
    // 2's socket, the very port B sends its RTP to.
    relay.SetTarget(0, b.transport ? static_cast<tUdpRtpTransport*>(b.transport)->LocalRtpPort() : 0);
    relay.SetTarget(1, static_cast<tUdpRtpTransport*>(b.transport)->LocalRtcpPort());
    relay.SetTarget(2, static_cast<tUdpRtpTransport*>(a.transport)->LocalRtpPort());
    relay.SetTarget(3, static_cast<tUdpRtpTransport*>(a.transport)->LocalRtcpPort());
    relay.Start();
    a.session.SetSendHistoryLength(3000);

    // A sends 200-byte packets every 20 ms; B NACKs what the relay drops.
    tFakeEngineClock clock{tFakeEngineClock::kTickCount};
    const uint32_t start = clock.NowMs();
    uint16_t seq = 1000;
    uint32_t nextSend = start;
    bool firDone = false, tmmbrSet = false, done = false;
    uint64_t aAtB = 0, bAtA = 0;
    std::vector<uint32_t> rtts;  // each report's round trip, 1/65536 s
    while (!done) {
        uint32_t now = clock.NowMs();
        if (now - start < 9000 && static_cast<int32_t>(now - nextSend) >= 0) {
            uint8_t payload[200];
            std::memset(payload, seq & 0xFF, sizeof(payload));
            RTP_PacketDesc d{};
            d.payload = payload;
            d.payloadSize = sizeof(payload);
            d.codecType = CT_G711_ULAW;
            d.sequenceNumber = seq++;
            d.mediaTimestamp = 160u * seq;
            d.arrivalTime = now;
            ASSERT_EQ(a.session.QueuePacket(&d), 0);
            // Advances from the schedule, not from now: a packet due at 20 ms but sent at 27 is
            // still followed by one due at 40.
            nextSend += 20;
        }
        uint64_t ids[4];
        if (!aAtB && b.session.EnumPeers(4, ids, 0) == 1) aAtB = ids[0];
        if (!bAtA && a.session.EnumPeers(4, ids, 0) == 1) bAtA = ids[0];
        if (aAtB) b.NackMissing(aAtB, now);
        if (aAtB && bAtA && !firDone && now - start > 1000) {
            SendFir(b, aAtB, 5);
            SendFir(b, aAtB, 5);  // a repeat: no second key frame
            SendFir(b, aAtB, 6);
            firDone = true;
        }
        if (aAtB && !tmmbrSet && now - start > 1500) {
            ASSERT_TRUE(b.session.SetTmmbr(aAtB, 300000, 40));
            tmmbrSet = true;
        }
        if (bAtA) {
            uint32_t r = a.session.GetPeerRoundTrip(bAtA);
            // Zero means no measurement yet. A value equal to the last one is not stored again,
            // since this loop polls far more often than reports arrive.
            if (r && (rtts.empty() || rtts.back() != r)) rtts.push_back(r);
        }
        // Sending stops at 9000 ms, which leaves 1.5 s for the last NACKs and resends. The 25 s
        // limit below ends the wait if a condition is never met.
        done = now - start > 10500 && rtts.size() >= 2 && !b.session.TmmbrPending(aAtB);
        if (now - start > 25000) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ASSERT_NE(aAtB, 0u);
    ASSERT_NE(bAtA, 0u);

    // Round trip within 2 ms of the relay's delay: never below it, and above
    // it at most by how late the relay's thread forwarded on a loaded machine.
    // The least of the reports' round trips: one report can meet a late wake-up.
    ASSERT_FALSE(rtts.empty());
    // For example, 5243 units of 1/65536 s are 80.0 ms, twice the relay's delay.
    double rtt = *std::min_element(rtts.begin(), rtts.end()) * 1000.0 / 65536.0;
    EXPECT_GE(rtt, 2.0 * kDelay - 2.0);
    // Only legs 1 and 3 count, because the round trip is measured with RTCP.
    EXPECT_LE(rtt, 2.0 * kDelay + 2.0 + relay.MaxLateMs(1) + relay.MaxLateMs(3))
        << "relay late by " << relay.MeanLateMs(1) + relay.MeanLateMs(3) << " ms on average";

    // NACK recovered at least 99 % of what the relay dropped.
    std::set<uint16_t> dropped = relay.DroppedSeqs();
    uint32_t recovered = 0, lost = 0;
    {
        std::lock_guard<std::mutex> g(b.mu);
        for (uint16_t s : dropped) {
            // seq is the next unsent number, so anything from there on is not one of this loop's
            // packets.
            if (static_cast<int16_t>(s - seq) >= 0) continue;
            ++lost;
            recovered += b.received.count(s);
        }
        // received is a set, so duplicates count once: 450 packets sent leave seq at 1450 and need
        // 450 entries.
        EXPECT_EQ(b.received.size(), static_cast<size_t>(seq - 1000)) << "packets missing at the end";
    }
    // At 5 % loss, about 22 of 450 packets are expected to drop; with very few the ratio below
    // would say little.
    ASSERT_GT(lost, 10u);
    // With fewer than 100 lost, a single unrecovered packet fails this: 21 of 22 gives 2100
    // against 2178.
    EXPECT_GE(recovered * 100, lost * 99) << recovered << " of " << lost;

    EXPECT_EQ(a.keyFrames.load(), 2);  // FIR 5, 5 (repeat), 6
    // TMMBR carries a 17-bit mantissa and an exponent. 300000 fits exactly as 75000 x 4, and being
    // even it is unchanged by the mask.
    EXPECT_EQ(a.limit.load(), 300000u & ~1u);
    EXPECT_FALSE(b.session.TmmbrPending(aAtB));

    // BYE ends the peer at the other side.
    ASSERT_EQ(a.session.SendRtcpBye(), RTPS_OK);
    // Waits up to about 1 s for the BYE to cross the relay and B's callback to count it.
    for (int i = 0; i < 100 && b.removed == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_EQ(b.removed.load(), 1);
    EXPECT_EQ(b.session.GetPeerCount(), 0u);
    uint32_t rtp[SRTP_COUNTERS] = {};
    uint32_t aSsrc = a.session.GetLocalSSRC();
    ASSERT_TRUE(b.srtp.GetInboundStats(aSsrc, rtp, nullptr));
    EXPECT_EQ(rtp[SRTP_AUTH_FAILURES], 0u);

    // The relay stops first, so it forwards nothing more to the ends while they close.
    relay.Stop();
    a.Stop();
    b.Stop();
}

}  // namespace
