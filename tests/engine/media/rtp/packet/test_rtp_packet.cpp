/*
 * Drives the RTP packet parser and writer with hand-built bytes and compares descriptors, wire
 * bytes and reception figures with worked-out values. The fixture gives a test one channel and one
 * peer; the peer's SSRC becomes known only when its first packet is parsed. The source found
 * through RTP_FindSourceByPeer then carries sequence, jitter and timestamp state from one Unpack
 * call to the next, so the order of packets and their arrival times within a test matter. The last
 * tests use descriptors and the packet list without a session.
 */
#include "engine/media/rtp/packet/rtp_packet.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "engine/media/rtp/packet/rtp_packet_list.h"
#include "tests/engine/media/rtp/rtp_test_session.h"

namespace {

// Unpack in the fixture passes this as the sender's address, and it has to equal the peer's RTP
// address for a packet to be bound to that peer.
const RTP_Address kPeerRtp = RtpTestSession::V4(0x7F000001, 40000);
const RTP_Address kPeerRtcp = RtpTestSession::V4(0x7F000001, 40001);

class RtpPacketTest : public ::testing::Test {
protected:
    RtpTestSession t;
    RTP_Channel* ch = nullptr;
    RTP_Peer* peer = nullptr;
    // The peer is added with addresses only. Tests that need its SSRC, for example as a
    // contributor, must first parse a packet from it.
    void SetUp() override {
        ch = t.AddChannel(0x11223344);
        peer = t.AddPeer(kPeerRtp, kPeerRtcp);
    }
    // Parses bytes copied into a heap block of exactly their size.
    int Unpack(const std::vector<uint8_t>& bytes, RTP_PacketDesc* d, uint32_t now = 1000,
               std::unique_ptr<uint8_t[]>* keep = nullptr) {
        // An exact-size block puts the first byte after the packet outside the allocation, where a
        // memory checker can report a read. An empty packet still gets one byte, so the header
        // pointer refers to real storage.
        std::unique_ptr<uint8_t[]> buf(new uint8_t[bytes.size() ? bytes.size() : 1]);
        std::copy(bytes.begin(), bytes.end(), buf.get());
        // Tests reuse one descriptor for several packets; clearing it keeps results of the
        // previous parse from passing as new ones.
        std::memset(d, 0, sizeof(*d));
        d->header = buf.get();
        d->packetSize = static_cast<uint32_t>(bytes.size());
        int rc = RTP_MultiSessionUnpack(ch, d, &kPeerRtp, now);
        // Without keep the bytes are freed on return and the descriptor's header, payload and
        // extension pointers dangle. Such callers may look only at values stored in the descriptor
        // itself.
        if (keep) *keep = std::move(buf);
        return rc;
    }
};

TEST_F(RtpPacketTest, PackWritesRfc3550HeaderByteForByte) {
    uint8_t buf[64] = {};
    const uint8_t payload[] = {0xDE, 0xAD, 0xBE, 0xEF};
    std::memcpy(buf + 12, payload, 4);
    RTP_PacketDesc d{};
    d.header = buf;
    // The payload starts 12 bytes into the buffer, the size of a header without CSRCs, so the
    // header fits exactly in front of it and the payload need not move.
    d.payload = buf + 12;
    d.payloadSize = 4;
    d.source = ch;
    d.codecType = 0x30003;  // PCMU, payload type 0
    d.mediaTimestamp = 0x01020304;
    d.sequenceNumber = 0x1234;
    d.marker = 1;
    ASSERT_EQ(RTP_MultiSessionPack(ch, &d, 1000, true), RTP_OK);
    const uint8_t expected[] = {
        0x80,                    // V=2, P=0, X=0, CC=0
        0x80,                    // M=1, PT=0
        0x12, 0x34,              // sequence number
        0x01, 0x02, 0x03, 0x04,  // timestamp
        0x11, 0x22, 0x33, 0x44,  // SSRC
        0xDE, 0xAD, 0xBE, 0xEF,  // payload
    };
    ASSERT_EQ(d.packetSize, sizeof(expected));
    EXPECT_EQ(0, std::memcmp(d.header, expected, sizeof(expected)));
    EXPECT_EQ(ch->sender.packetCount, 1u);
    // Octets count the payload alone: 4, although the packet on the wire has 16 bytes. RTCP sender
    // reports define the figure this way.
    EXPECT_EQ(ch->sender.octetCount, 4u);
    EXPECT_TRUE(ch->sender.weSent);
    EXPECT_EQ(ch->timer.senders, 1u);
}

TEST_F(RtpPacketTest, UnpackFillsDescriptorAndBindsPeer) {
    const std::vector<uint8_t> pkt = {
        0xB1,                    // V=2, P=1, X=1, CC=1
        0x60,                    // M=0, PT=96
        0x00, 0x10,              // seq 16
        0x00, 0x00, 0x03, 0xE8,  // ts 1000
        0xCA, 0xFE, 0x00, 0x01,  // SSRC
        0x11, 0x22, 0x33, 0x44,  // CSRC = the channel's own SSRC
        0xBE, 0xDE, 0x00, 0x01,  // extension profile 0xBEDE, 1 word
        0x01, 0x02, 0x03, 0x04,  // extension data
        0xAA, 0xBB, 0xCC,        // payload
        0x00, 0x02,              // padding, count 2
    };
    RTP_PacketDesc d;
    // Holds the packet bytes until the end of the test, because extData and payload are read
    // through pointers into them.
    std::unique_ptr<uint8_t[]> keep;
    ASSERT_EQ(Unpack(pkt, &d, 1000, &keep), RTP_OK);
    EXPECT_EQ(d.source, peer);
    EXPECT_EQ(d.ssrc, 0xCAFE0001u);
    EXPECT_EQ(d.payloadType, 96);
    EXPECT_EQ(d.codecType, 0x40004u);
    EXPECT_EQ(d.clockRate, 90000u);
    EXPECT_EQ(d.sequenceNumber, 16);
    EXPECT_EQ(d.rtpTimestamp, 1000u);
    // The 90 kHz timestamp is turned into the map's 1000 Hz media clock with integer division:
    // 1000 * 1000 / 90000 gives 11.
    EXPECT_EQ(d.mediaTimestamp, 1000u * 1000 / 90000);
    EXPECT_EQ(d.csrcCount, 1);
    // A CSRC is resolved to a handle. This one equals the channel's own SSRC, so the contributor
    // is the channel itself and not a peer.
    EXPECT_EQ(d.contributors[0], static_cast<void*>(ch));
    EXPECT_EQ(d.hasExtension, 1);
    EXPECT_EQ(d.extProfile, 0xBEDE);
    EXPECT_EQ(d.extLength, 4);
    EXPECT_EQ(d.extData[0], 0x01);
    // Of the 29 bytes, 12 are fixed header, 4 CSRC, 4 extension header, 4 extension data and 2
    // padding, which leaves 3. The padding count in the last byte includes that byte.
    EXPECT_EQ(d.payloadSize, 3u);
    EXPECT_EQ(d.payload[0], 0xAA);
    EXPECT_EQ(d.paddingSize, 2);
    EXPECT_EQ(d.arrivalTime, 1000u);
    RTP_Source* s = RTP_FindSourceByPeer(ch, peer);
    EXPECT_TRUE(s->valid && s->sender && s->needsReportBlock && s->needsXrBlock);
    // Two members are the channel and the newly bound peer. The channel has sent nothing in this
    // test, so the one sender is the peer.
    EXPECT_EQ(ch->timer.members, 2u);
    EXPECT_EQ(ch->timer.senders, 1u);
}

TEST_F(RtpPacketTest, MalformedPacketsAreRefusedWithoutReadingPastTheEnd) {
    // Each case has a length or version that the bytes contradict, while payload type 0 is mapped
    // and cannot be the cause of the refusal. The fifth, for example, needs 12 + 4 + 8 = 24 bytes
    // and has 20.
    const std::vector<std::vector<uint8_t>> bad = {
        {0x80, 0, 0, 1, 0, 0, 0, 1, 0xCA, 0xFE, 0x00},                    // 11 bytes
        {0x40, 0, 0, 1, 0, 0, 0, 1, 0xCA, 0xFE, 0x00, 0x01},              // version 1
        {0x83, 0, 0, 1, 0, 0, 0, 1, 0xCA, 0xFE, 0x00, 0x01, 1, 2, 3, 4},  // CC=3, one CSRC present
        {0x90, 0, 0, 1, 0, 0, 0, 1, 0xCA, 0xFE, 0x00, 0x01, 0xBE, 0xDE},  // X, extension header cut
        {0x90, 0, 0, 1, 0, 0, 0, 1, 0xCA, 0xFE, 0x00, 0x01, 0xBE, 0xDE, 0x00, 0x02, 1, 2, 3, 4},  // 2 words, 1 there
        {0xA0, 0, 0, 1, 0, 0, 0, 1, 0xCA, 0xFE, 0x00, 0x01, 0xAA, 0x06},  // padding 6 > 2 bytes after header
    };
    for (size_t i = 0; i < bad.size(); ++i) {
        RTP_PacketDesc d;
        EXPECT_EQ(Unpack(bad[i], &d), RTP_ERR_INVALID_PACKET) << "case " << i;
    }
    // A refused packet counts in no statistics.
    RTP_Source* s = RTP_FindSourceByPeer(ch, peer);
    EXPECT_EQ(s->stats.received, 0u);
}

// Builds a 13-byte packet: fixed header, SSRC 0xCAFE0001 and a single payload byte. The constant
// SSRC makes successive packets one stream, and OR-ing 0x80 into byte 1 sets the marker.
std::vector<uint8_t> Packet(uint16_t seq, uint32_t ts, uint8_t pt = 0) {
    return {0x80, pt, static_cast<uint8_t>(seq >> 8), static_cast<uint8_t>(seq), static_cast<uint8_t>(ts >> 24),
            static_cast<uint8_t>(ts >> 16), static_cast<uint8_t>(ts >> 8), static_cast<uint8_t>(ts),
            0xCA, 0xFE, 0x00, 0x01, 0x55};
}

TEST_F(RtpPacketTest, ExtendedTimestampWrapsAndRestartsOnJumps) {
    RTP_PacketDesc d;
    ASSERT_EQ(Unpack(Packet(1, 0xFFFFFF00u), &d, 1000), RTP_OK);
    EXPECT_EQ(d.rtpTimestamp, 0xFFFFFF00ull);
    // Going from 0xFFFFFF00 to 0x40 is a forward step of 0x140 = 320 ticks, or 40 ms at 8000 Hz.
    // That is small enough to be taken as a wrap, so the upper 32 bits rise by one.
    ASSERT_EQ(Unpack(Packet(2, 0x00000040u), &d, 1020), RTP_OK);
    EXPECT_EQ(d.rtpTimestamp, 0x100000040ull);  // continues past 2^32
    // 10 s of clock in 20 ms of arrival: more than twice the clock rate unexplained.
    ASSERT_EQ(Unpack(Packet(3, 0x00000040u + 80000), &d, 1040), RTP_OK);
    // The restart drops the upper half gained by the wrap: the extended value is again the plain
    // 32-bit timestamp, 80064.
    EXPECT_EQ(d.rtpTimestamp, 0x00000040ull + 80000);
    // 3 s of clock after 3 s of arrival is explained by the arrival times.
    ASSERT_EQ(Unpack(Packet(4, 0x00000040u + 80000 + 24000), &d, 4040), RTP_OK);
    // Arrival moved from 1040 to 4040 ms, which accounts for 3000 * 8 = 24000 ticks, so the
    // timestamp simply continues. The size of a step alone does not cause a restart.
    EXPECT_EQ(d.rtpTimestamp, 0x00000040ull + 80000 + 24000);
}

// Packet after packet from one sender: a changed address, an unbound source
// and a deleted peer still go through the full look-up.
TEST_F(RtpPacketTest, RepeatedSenderIsCheckedLikeANewOne) {
    RTP_PacketDesc d;
    ASSERT_EQ(Unpack(Packet(1, 160 * 1), &d), RTP_OK);
    ASSERT_EQ(Unpack(Packet(2, 160 * 2), &d), RTP_OK);
    EXPECT_EQ(d.source, peer);
    RTP_Source* s = RTP_FindSourceByPeer(ch, peer);
    EXPECT_EQ(s->stats.received, 2u);

    // The same SSRC from another address is a loop, not the bound source.
    const RTP_Address other = RtpTestSession::V4(0x7F000002, 40000);
    // Built by hand because the fixture's Unpack passes the peer's own address. The refused packet
    // must leave the bound source's count at 2.
    std::vector<uint8_t> bytes = Packet(3, 160 * 3);
    d = RTP_PacketDesc{};
    d.header = bytes.data();
    d.packetSize = static_cast<uint32_t>(bytes.size());
    EXPECT_EQ(RTP_MultiSessionUnpack(ch, &d, &other, 1000), RTP_ERR_THIRD_PARTY_LOOP);
    EXPECT_EQ(s->stats.received, 2u);

    // Unbound by a parameter change: the next packet binds it afresh.
    RTP_PeerParams pp{};
    // Changing the CNAME unbinds the source but keeps the object, so s stays usable here. The
    // count of 1 after the next packet shows that the figures began again instead of going on from
    // 2.
    pp.flags = RTP_PEER_CNAME;
    pp.cname = "new@x";
    ASSERT_EQ(RTP_MultiSessionSetPeerParams(peer, &pp), RTP_OK);
    ASSERT_FALSE(s->valid);
    ASSERT_EQ(Unpack(Packet(4, 160 * 4), &d), RTP_OK);
    EXPECT_TRUE(s->valid);
    EXPECT_EQ(s->stats.received, 1u);

    // The peer deleted (its source freed) and a new one at the same address.
    RTP_MultiSessionDeletePeer(peer);
    // From here on s points to a freed source, so the figures are read through a new look-up. A
    // new peer at the old address must not be mistaken for the one remembered from the previous
    // packet.
    RTP_Peer* again = t.AddPeer(kPeerRtp, kPeerRtcp);
    ASSERT_NE(again, nullptr);
    ASSERT_EQ(Unpack(Packet(5, 160 * 5), &d), RTP_OK);
    EXPECT_EQ(d.source, again);
    EXPECT_EQ(RTP_FindSourceByPeer(ch, again)->stats.received, 1u);
}

// The reception figures packet after packet: a filter that refuses the
// first one, a sequence wrap, a jump confirmed by its successor, a late
// duplicate, a sender that timed out and packets outside the statistics.
bool g_refuse = false;
// The hook's answer decides whether a packet enters the figures; a refused packet is still parsed
// and Unpack returns RTP_OK. It reads a global, so the test can change the answer between packets.
bool AcceptUnlessRefused(void*, RTP_Channel*, const RTP_PacketDesc*, const RTP_Address*, uint32_t) { return !g_refuse; }

TEST_F(RtpPacketTest, ReceptionFiguresFollowEveryPacket) {
    t.ms->params.acceptForStatistics = &AcceptUnlessRefused;
    t.map[13] = {0x3001d, 8000, 8000, RTP_MAP_NO_STATS};
    // One packet and the figures expected after it. For a refused packet only received and
    // firstPacket are compared. maxSeq holds the 16-bit number and cycles the 65536 added for each
    // wrap.
    struct Step {
        uint16_t seq;
        uint32_t ts, now;
        bool refuse;
        uint32_t received, maxSeq, cycles, jitter;
    };
    // Transit = now * 8 - ts; jitter += |transit change| - (jitter + 8) / 16.
    const Step steps[] = {
        {65534, 0, 1000, true, 0, 0, 0, 0},             // refused: the figures wait for the next
        {65535, 160, 1020, false, 1, 65535, 0, 0},      // the first counted packet starts them
        {0, 320, 1040, false, 2, 0, 65536, 0},          // wrap
        {1, 480, 1070, false, 3, 1, 65536, 80},         // 10 ms late
        {2, 640, 1080, false, 4, 2, 65536, 155},        // back on time
        {40000, 800, 1100, false, 5, 2, 65536, 145},    // a jump, not yet believed
        {40001, 960, 1120, false, 1, 40001, 0, 136},    // its successor restarts the sequence
        {40000, 800, 1140, false, 2, 40001, 0, 447},    // a late duplicate only counts
    };
    // Jitter is kept scaled by 16. Sequence 1 has transit 1070 * 8 - 480 = 8080 against 8000
    // before, giving 80. Sequence 2 returns to 8000, another change of 80: 80 + 80 - (80 + 8) / 16
    // = 155. The sequence restart at 40001 resets the counts but not the jitter, which goes on
    // from 145 to 136.
    RTP_Source* s = nullptr;
    for (const Step& st : steps) {
        g_refuse = st.refuse;
        RTP_PacketDesc d;
        ASSERT_EQ(Unpack(Packet(st.seq, st.ts), &d, st.now), RTP_OK) << st.seq;
        s = RTP_FindSourceByPeer(ch, peer);
        ASSERT_NE(s, nullptr);
        EXPECT_EQ(s->stats.received, st.received) << st.seq;
        // firstPacket stays set while no packet has been counted, and tells the next counted one
        // to start the figures.
        EXPECT_EQ(s->firstPacket, st.refuse ? 1 : 0) << st.seq;
        if (st.refuse) continue;
        EXPECT_EQ(s->stats.maxSeq, st.maxSeq) << st.seq;
        EXPECT_EQ(s->stats.cycles, st.cycles) << st.seq;
        EXPECT_EQ(s->stats.jitter, st.jitter) << st.seq;
    }
    // The flag is global and outlives this test, and the packets below have to be accepted.
    g_refuse = false;
    EXPECT_EQ(ch->timer.senders, 1u);

    // Timed out as a sender: a packet outside the statistics makes it one
    // again and the next counted packet starts the figures afresh.
    s->sender = 0;
    // The source's flag and the channel's sender count change together. With only the flag
    // cleared, the next packet would count the same sender a second time.
    --ch->timer.senders;
    RTP_PacketDesc d;
    ASSERT_EQ(Unpack(Packet(40002, 1120, 13), &d, 1160), RTP_OK);
    EXPECT_EQ(d.codecType, 0x3001du);
    EXPECT_TRUE(s->sender && s->firstPacket);
    EXPECT_EQ(ch->timer.senders, 1u);
    // Type 13 is mapped with RTP_MAP_NO_STATS: its packet revives the sender but leaves the count
    // at 2. The figures are reset only by the type 0 packet after it.
    EXPECT_EQ(s->stats.received, 2u);
    ASSERT_EQ(Unpack(Packet(40003, 1280, 0), &d, 1180), RTP_OK);
    EXPECT_EQ(s->stats.received, 1u);
    EXPECT_EQ(s->stats.maxSeq, 40003);
    EXPECT_EQ(s->stats.jitter, 0u);
    EXPECT_FALSE(s->firstPacket);

    // The bound address written with kind 0 is the same IPv4 sender.
    RTP_Address plain = kPeerRtp;
    plain.kind = 0;
    std::vector<uint8_t> bytes = Packet(40004, 1440);
    d = RTP_PacketDesc{};
    d.header = bytes.data();
    d.packetSize = static_cast<uint32_t>(bytes.size());
    ASSERT_EQ(RTP_MultiSessionUnpack(ch, &d, &plain, 1200), RTP_OK);
    EXPECT_EQ(d.source, peer);
    EXPECT_EQ(s->stats.received, 2u);
}

// A steady stream is parsed on a shorter path than the rest; a statistics
// filter that accepts everything sends every packet down the full one. The
// same stream through both gives the same descriptors and the same figures.
bool AcceptAll(void*, RTP_Channel*, const RTP_PacketDesc*, const RTP_Address*, uint32_t) { return true; }

TEST(RtpPacketPaths, SteadyStreamParsesAlikeOnBothPaths) {
    // A complete session of its own. Both sides are set up alike except for the filter, so a
    // difference in results can come only from the path taken.
    struct Side {
        RtpTestSession t;
        RTP_Channel* ch = nullptr;
        RTP_Peer* peer = nullptr;
        explicit Side(bool filtered) {
            t.map[13] = {0x3001d, 8000, 8000, RTP_MAP_NO_STATS};
            if (filtered) t.ms->params.acceptForStatistics = &AcceptAll;
            ch = t.AddChannel(0x11223344);
            peer = t.AddPeer(kPeerRtp, kPeerRtcp);
        }
        // Handles as names: the two sides' objects differ.
        int Name(RTP_Handle h) const { return h == ch ? 1 : h == peer ? 2 : h ? 3 : 0; }
    };
    // Without a filter the steady packets may take the short path; with one they cannot. Irregular
    // packets mixed in below make the straight side switch between the paths, so state left by one
    // is picked up by the other.
    Side straight(false), full(true);
    // The fixed seed repeats the same 3000 packets in each run, so a packet number in a failure
    // message can be reproduced.
    std::mt19937 rng(7);
    auto chance = [&](int percent) { return static_cast<int>(rng() % 100) < percent; };
    uint16_t seq = 100;
    uint32_t ts = 5000, now = 1000;
    for (int i = 0; i < 3000; ++i) {
        // Mostly the next number; about 3 in 100 jump ahead by up to 39999 and about as many
        // repeat the last one. Timestamp and arrival normally advance in step, 160 ticks and 20 ms
        // at 8000 Hz.
        seq = static_cast<uint16_t>(seq + (chance(3) ? rng() % 40000 : chance(3) ? 0 : 1));
        ts += chance(3) ? rng() : 160;
        now += chance(2) ? rng() % 20000 : 20;
        const uint8_t pt = chance(5) ? 96 : chance(5) ? 13 : 0;
        std::vector<uint8_t> bytes = Packet(seq, ts, pt);
        if (chance(3)) bytes[1] |= 0x80;  // marker
        if (chance(3)) {                  // one CSRC: the channel's own SSRC
            bytes[0] |= 1;
            // The CSRC must go in before the extension, whose offset below is computed from the CC
            // bits: 12 without a CSRC, 16 with one.
            bytes.insert(bytes.begin() + 12, {0x11, 0x22, 0x33, 0x44});
        }
        if (chance(3)) {  // padding of two
            bytes[0] |= 0x20;
            bytes.insert(bytes.end(), {0x00, 0x02});
        }
        if (chance(3)) {  // a one-word extension
            bytes[0] |= 0x10;
            const size_t at = 12 + 4 * (bytes[0] & 0x0F);
            bytes.insert(bytes.begin() + at, {0xBE, 0xDE, 0x00, 0x01, 1, 2, 3, 4});
        }
        RTP_Address from = kPeerRtp;
        if (chance(3)) from.kind = 0;
        if (chance(1)) from.port = 40002;  // a loop
        // Drawn once, outside the loop over the sides. A draw inside it would give the two sides
        // different histories.
        const bool timedOut = chance(1);
        RTP_PacketDesc d[2];
        int rc[2];
        Side* sides[2] = {&straight, &full};
        for (int k = 0; k < 2; ++k) {
            if (RTP_Source* s = RTP_FindSourceByPeer(sides[k]->ch, sides[k]->peer); s && timedOut && s->sender) {
                s->sender = 0;
                --sides[k]->ch->timer.senders;
            }
            // Both descriptors start with the same non-zero garbage. A field that one path sets to
            // zero and the other forgets then shows up as a difference, which a cleared descriptor
            // would hide.
            std::memset(&d[k], 0xA5, sizeof(d[k]));  // whatever the caller left there
            d[k].header = bytes.data();
            d[k].packetSize = static_cast<uint32_t>(bytes.size());
            rc[k] = RTP_MultiSessionUnpack(sides[k]->ch, &d[k], &from, now);
        }
        ASSERT_EQ(rc[0], rc[1]) << "packet " << i;
        // After a refusal only the return codes are compared, since the descriptor's contents are
        // not expected to be meaningful.
        if (rc[0] != RTP_OK) continue;
        const RTP_PacketDesc& a = d[0];
        const RTP_PacketDesc& b = d[1];
        SCOPED_TRACE("packet " + std::to_string(i));
        EXPECT_EQ(straight.Name(a.source), full.Name(b.source));
        for (uint32_t c = 0; c < RTP_MAX_CSRC; ++c)
            EXPECT_EQ(straight.Name(a.contributors[c]), full.Name(b.contributors[c]));
        // Turns a pointer into a position in the packet, with -1 for null, so that a mismatch
        // prints as two readable numbers.
        auto offset = [&](const uint8_t* q) { return q ? q - bytes.data() : -1; };
        EXPECT_EQ(offset(a.extData), offset(b.extData));
        EXPECT_EQ(offset(a.payload), offset(b.payload));
        EXPECT_EQ(offset(a.paddingData), offset(b.paddingData));
        EXPECT_EQ(a.codecType, b.codecType);
        EXPECT_EQ(a.payloadSize, b.payloadSize);
        EXPECT_EQ(a.mediaTimestamp, b.mediaTimestamp);
        EXPECT_EQ(a.rtpTimestamp, b.rtpTimestamp);
        EXPECT_EQ(a.ssrc, b.ssrc);
        EXPECT_EQ(a.payloadType, b.payloadType);
        EXPECT_EQ(a.clockRate, b.clockRate);
        EXPECT_EQ(a.sequenceNumber, b.sequenceNumber);
        EXPECT_EQ(a.extProfile, b.extProfile);
        EXPECT_EQ(a.extLength, b.extLength);
        EXPECT_EQ(a.marker, b.marker);
        EXPECT_EQ(a.hasExtension, b.hasExtension);
        EXPECT_EQ(a.csrcCount, b.csrcCount);
        EXPECT_EQ(a.paddingSize, b.paddingSize);
        EXPECT_EQ(a.recovered, b.recovered);
        EXPECT_EQ(0, std::memcmp(a.userFlags, b.userFlags, sizeof(a.userFlags)));
        EXPECT_EQ(a.hasNtpTime, b.hasNtpTime);
        EXPECT_EQ(a.ntpTime, b.ntpTime);
        EXPECT_EQ(a.arrivalTime, b.arrivalTime);
        EXPECT_EQ(a.userValue, b.userValue);
        EXPECT_EQ(a.isFec, b.isFec);
        const RTP_Source* sa = RTP_FindSourceByPeer(straight.ch, straight.peer);
        const RTP_Source* sb = RTP_FindSourceByPeer(full.ch, full.peer);
        ASSERT_TRUE(sa && sb);
        // Compares the whole figures structure as bytes, so a field added to it later is covered
        // without a change here.
        EXPECT_EQ(0, std::memcmp(&sa->stats, &sb->stats, sizeof(sa->stats)));
        EXPECT_EQ(sa->sender, sb->sender);
        EXPECT_EQ(sa->firstPacket, sb->firstPacket);
        EXPECT_EQ(sa->lastRtp, sb->lastRtp);
        EXPECT_EQ(straight.ch->timer.senders, full.ch->timer.senders);
        ASSERT_TRUE(sa->trackers && sb->trackers);
        EXPECT_EQ(sa->trackers->extendedTimestamp, sb->trackers->extendedTimestamp);
        // EXPECT records a failure and goes on. Once the two sides have drifted apart, later
        // packets would mostly repeat the same difference.
        if (HasFailure()) break;
    }
}

TEST_F(RtpPacketTest, UnknownPayloadTypesAndHandlers) {
    RTP_PacketDesc d;
    EXPECT_EQ(Unpack(Packet(1, 0, 5), &d), RTP_ERR_UNKNOWN_PAYLOAD_TYPE);

    uint8_t buf[32] = {};
    RTP_PacketDesc s{};
    s.header = buf;
    s.payload = buf + 12;
    s.source = ch;
    s.codecType = 0x99999;
    EXPECT_EQ(RTP_MultiSessionPack(ch, &s, 1000, false), RTP_ERR_UNKNOWN_PAYLOAD_HANDLER);
    EXPECT_EQ(s.payloadType, RTP_NO_PAYLOAD_TYPE);
    // Even with a valid payload type filled in, preparing fails, because the look-up goes by
    // codecType. The events are cleared next so that only this call's log entry is counted.
    s.payloadType = 0;
    t.events.clear();
    EXPECT_EQ(RTP_MultiSessionPrepareForSending(ch, &s, 1000), RTP_ERR_UNKNOWN_PAYLOAD_HANDLER);
    ASSERT_EQ(t.Count(RTP_NOTIFY_LOG), 1);
    EXPECT_EQ(t.events.back().text, "[error] RTP_MultiSession> Unknown PayloadHandler: 0x99999");
}

TEST_F(RtpPacketTest, PrepareForSendingRescalesTheMediaClock) {
    RTP_PacketDesc d{};
    d.source = ch;
    d.payloadType = 0;
    d.codecType = 0x40004;  // video: media clock 1000, RTP clock 90000
    d.mediaTimestamp = 40;
    ASSERT_EQ(RTP_MultiSessionPrepareForSending(ch, &d, 1000), RTP_OK);
    // The codec decides the type: the 0 set above is replaced by 96. The timestamp becomes 40 *
    // 90000 / 1000 = 3600.
    EXPECT_EQ(d.payloadType, 96);
    EXPECT_EQ(d.rtpTimestamp, 3600u);
    EXPECT_EQ(d.ssrc, 0x11223344u);
    // A peer not linked to the channel.
    RTP_PacketDesc e = d;
    // The address of a live local object cannot be that of a real peer, so the handle is certain
    // to match no link.
    e.source = reinterpret_cast<RTP_Peer*>(&e);
    EXPECT_EQ(RTP_MultiSessionPrepareForSending(ch, &e, 1000), RTP_ERR_LINK_NOT_FOUND);
}

TEST_F(RtpPacketTest, ContributorsWithoutSourceAreDroppedAndHeaderMoves) {
    RTP_PacketDesc bind;
    ASSERT_EQ(Unpack(Packet(1, 0), &bind), RTP_OK);  // binds 0xCAFE0001 to the peer
    uint8_t buf[64] = {};
    RTP_PacketDesc d{};
    d.header = buf;                // room for 12 + 3 x 4 header bytes
    d.payload = buf + 24;
    d.payload[0] = 0x77;
    d.payloadSize = 1;
    d.source = ch;
    d.codecType = 0x30003;
    d.csrcCount = 3;
    d.contributors[0] = ch;
    d.contributors[1] = reinterpret_cast<RTP_Peer*>(&d);  // unknown
    d.contributors[2] = peer;
    ASSERT_EQ(RTP_MultiSessionPack(ch, &d, 1000, true), RTP_OK);
    // Two contributors remain, so the header takes 12 + 2 * 4 = 20 bytes instead of the 24
    // reserved. The payload stays at buf + 24 and the header starts 4 bytes later, directly in
    // front of it. Senders must therefore transmit from d.header, not from the start of their
    // buffer.
    EXPECT_EQ(d.header, buf + 4);
    EXPECT_EQ(d.header[0] & 0x0F, 2);
    const uint8_t csrcs[] = {0x11, 0x22, 0x33, 0x44, 0xCA, 0xFE, 0x00, 0x01};
    EXPECT_EQ(0, std::memcmp(d.header + 12, csrcs, 8));
    EXPECT_EQ(d.header[20], 0x77);
    EXPECT_EQ(d.packetSize, 21u);
    // The CC field has four bits, so 15 is the largest count a header can express.
    d.csrcCount = 16;
    EXPECT_EQ(RTP_MultiSessionPack(ch, &d, 1000, true), RTP_ERR_INVALID_ARGUMENT);
}

TEST_F(RtpPacketTest, ContributorWhoseSourceHasNoSsrcYetIsLeftOut) {
    RTP_PacketDesc bind;
    ASSERT_EQ(Unpack(Packet(1, 0), &bind), RTP_OK);  // binds 0xCAFE0001 to the first peer
    RTP_Peer* silent = t.AddPeer(RtpTestSession::V4(0x7F000002, 42000), RtpTestSession::V4(0x7F000002, 42001));
    ASSERT_NE(silent, nullptr);
    uint8_t buf[64] = {};
    RTP_PacketDesc d{};
    d.header = buf;
    d.payload = buf + 24;
    d.payloadSize = 1;
    d.source = ch;
    d.codecType = 0x30003;
    d.csrcCount = 3;
    // The usable contributor stands between two without an SSRC, so it has to move to the front of
    // the list. The size is then 12 + 4 + 1 = 17.
    d.contributors[0] = silent;
    d.contributors[1] = peer;
    d.contributors[2] = silent;
    ASSERT_EQ(RTP_MultiSessionPack(ch, &d, 1000, true), RTP_OK);
    ASSERT_EQ(d.header[0] & 0x0F, 1);
    const uint8_t csrc[] = {0xCA, 0xFE, 0x00, 0x01};
    EXPECT_EQ(0, std::memcmp(d.header + 12, csrc, 4));
    EXPECT_EQ(d.packetSize, 17u);
}

TEST_F(RtpPacketTest, FecPacketsPackAndParseTheirHeader) {
    uint8_t buf[64] = {};
    RTP_PacketDesc d{};
    d.header = buf;
    d.payload = buf + 24;
    d.payloadSize = 2;
    d.payload[0] = 0x10;
    d.payload[1] = 0x20;
    d.source = ch;
    d.codecType = 0x20001;
    d.isFec = 1;
    d.sequenceNumber = 7;
    d.mediaTimestamp = 0x55;
    // P0 and P1 are each split over two header bytes. P0 = 0xFF gives 0x80 | (0xFF >> 2) = 0xBF in
    // byte 0, and its low two bits become the top of byte 17. P1 = 0x80 puts its high bit in the
    // marker position and leaves byte 16 zero.
    d.fecRecovery[0] = 0xFF;  // P0
    d.fecRecovery[1] = 0x80;  // P1
    d.fecRecovery[2] = 0x12;
    d.fecRecovery[3] = 0x34;
    d.fecSnBase = 0x0102;
    d.fecGroupWord = 0x003FFFFF;
    const uint8_t ts[4] = {9, 8, 7, 6};
    std::memcpy(d.fecTsRecovery, ts, 4);
    ASSERT_EQ(RTP_MultiSessionPack(ch, &d, 1000, false), RTP_OK);
    const uint8_t expected[] = {
        0xBF,                    // V=2, bits 7-2 of P0
        0xFD,                    // bit 7 of P1, PT 125
        0x00, 0x07,              // sequence
        0x00, 0x00, 0x00, 0x55,  // timestamp
        0x11, 0x22, 0x33, 0x44,  // SSRC
        0x01, 0x02,              // SN base
        0x12, 0x34,              // P2, P3
        0x00,                    // bits 6-0 of P1
        0xFF,                    // bits 1-0 of P0, group word bits 21-16
        0xFF, 0xFF,              // group word bits 15-0
        0x09, 0x08, 0x07, 0x06,  // P4..P7
        0x10, 0x20,              // FEC payload
    };
    ASSERT_EQ(d.packetSize, sizeof(expected));
    EXPECT_EQ(0, std::memcmp(buf, expected, sizeof(expected)));

    std::vector<uint8_t> wire(expected, expected + sizeof(expected));
    // The packed bytes carry the channel's own SSRC. Replacing it with the peer's lets the channel
    // receive them as a remote packet.
    wire[8] = 0xCA, wire[9] = 0xFE, wire[10] = 0x00, wire[11] = 0x01;  // from the peer
    RTP_PacketDesc r;
    std::unique_ptr<uint8_t[]> keep;
    ASSERT_EQ(Unpack(wire, &r, 1000, &keep), RTP_OK);
    EXPECT_TRUE(r.isFec);
    EXPECT_EQ(r.fecRecovery[0], 0xFF);
    EXPECT_EQ(r.fecRecovery[1], 0x80);
    EXPECT_EQ(r.fecSnBase, 0x0102);
    EXPECT_EQ(r.fecGroupWord, 0x003FFFFFu);
    EXPECT_EQ(0, std::memcmp(r.fecTsRecovery, ts, 4));
    EXPECT_EQ(r.payloadSize, 2u);

    // P1 = 0x7F: marker clear, byte 16 = 0x7F.
    d.header = buf;
    d.payload = buf + 24;
    d.fecRecovery[1] = 0x7F;
    ASSERT_EQ(RTP_MultiSessionPack(ch, &d, 1000, false), RTP_OK);
    EXPECT_EQ(buf[1] & 0x80, 0);
    EXPECT_EQ(buf[16], 0x7F);

    // 24 bytes are the complete FEC header, valid with an empty payload. One byte less cuts into
    // the header and is refused.
    wire.resize(24);
    ASSERT_EQ(Unpack(wire, &r, 1000, &keep), RTP_OK);
    EXPECT_EQ(r.payloadSize, 0u);
    wire.resize(23);
    EXPECT_EQ(Unpack(wire, &r), RTP_ERR_INVALID_PACKET);
}

TEST_F(RtpPacketTest, NtpTimeFollowsTheLastSenderReport) {
    RTP_PacketDesc d;
    ASSERT_EQ(Unpack(Packet(1, 8000), &d), RTP_OK);
    EXPECT_FALSE(d.hasNtpTime);
    RTP_Source* s = RTP_FindSourceByPeer(ch, peer);
    // Fills in the sender report state by hand, so no RTCP packet is needed. The NTP time is 32.32
    // fixed point: (12000 - 16000) / 8000 is -0.5 s, or -0x80000000.
    s->srReceived = 1;
    s->lastSrNtp = 0x0000100000000000ull;
    s->lastSrRtpTimestamp = 16000;
    ASSERT_EQ(Unpack(Packet(2, 12000), &d), RTP_OK);  // 0.5 s before the SR
    ASSERT_TRUE(d.hasNtpTime);
    EXPECT_EQ(d.ntpTime, 0x0000100000000000ull - 0x80000000ull);
}

TEST_F(RtpPacketTest, AfterFecCompletesRecoveredPacket) {
    RTP_PacketDesc d;
    ASSERT_EQ(Unpack(Packet(1, 0xFFFFFF00u), &d), RTP_OK);
    RTP_PacketDesc r{};
    r.source = peer;
    r.payloadType = 0;
    r.codecType = 0;
    r.rtpTimestamp = 0x000000A0;  // after the wrap
    // The codec is looked up from the payload type, and the 32-bit timestamp is extended from the
    // stream's last one: 0xA0 lies 416 ticks after 0xFFFFFF00, so it belongs to the next cycle.
    ASSERT_EQ(RTP_MultiSessionProcessAfterFEC(ch, &r, 1100), RTP_OK);
    EXPECT_EQ(r.codecType, 0x30003u);
    EXPECT_EQ(r.rtpTimestamp, 0x1000000A0ull);
    r.source = ch;
    EXPECT_EQ(RTP_MultiSessionProcessAfterFEC(ch, &r, 1100), RTP_ERR_INVALID_ARGUMENT);
    r.source = peer;
    // The payload map has 128 entries, so 128 is the first index outside it.
    r.payloadType = 128;
    EXPECT_EQ(RTP_MultiSessionProcessAfterFEC(ch, &r, 1100), RTP_ERR_UNKNOWN_PAYLOAD_TYPE);
}

TEST(RtpPacketDesc, CopyChecksRoomAndRemoveContributorCompacts) {
    uint8_t src[40] = {0x80, 0, 0, 1}, dst[40] = {};
    RTP_PacketDesc s{};
    s.header = src;
    s.payload = src + 12;
    s.payloadSize = 20;
    s.payload[19] = 0x42;
    RTP_PacketDesc t{};
    t.header = dst;
    // On entry packetSize is the room at the target's header, on return the size of the copy. The
    // source needs 12 + 20 = 32 bytes, so 31 must be refused.
    t.packetSize = 31;
    EXPECT_FALSE(RTP_PacketDesc_Copy(&t, &s, false));
    t.packetSize = 32;
    ASSERT_TRUE(RTP_PacketDesc_Copy(&t, &s, false));
    EXPECT_EQ(t.payload, dst + 12);
    EXPECT_EQ(t.payload[19], 0x42);
    EXPECT_EQ(t.packetSize, 32u);

    int a, b;
    RTP_PacketDesc c{};
    c.header = src + 12;
    c.packetSize = 28;
    c.csrcCount = 3;
    c.contributors[0] = &a;
    c.contributors[1] = &b;
    c.contributors[2] = &a;
    uint32_t removed = 9;
    // Both entries for the handle go in one call. The header shrinks by 2 * 4 bytes from the
    // front: its start moves from src + 12 to src + 20 and the size falls from 28 to 20, while the
    // payload stays where it is.
    RTP_PacketDesc_RemoveContributor(&c, &a, false, &removed);
    EXPECT_EQ(removed, 2u);
    EXPECT_EQ(c.csrcCount, 1);
    EXPECT_EQ(c.contributors[0], &b);
    EXPECT_EQ(c.header, src + 20);
    EXPECT_EQ(c.packetSize, 20u);

    uint64_t table[128];
    RTP_InitStaticPayloadTable(table);
    EXPECT_EQ(table[0], CT_G711_ULAW);
    EXPECT_EQ(table[44], 0x40014u);
    EXPECT_EQ(table[125], NRV_FEC);
    EXPECT_EQ(table[126], 0u);
    EXPECT_EQ(table[1], 0u);
}

TEST(RtpPacketList, ArenaIsUsedAsARing) {
    RTP_PacketList l;
    RTP_PacketListInit(&l, 4096);
    uint8_t buf[1200] = {0x80};
    RTP_PacketDesc d{};
    d.header = buf;
    d.payload = buf + 12;
    d.payloadSize = 1000;
    std::vector<RTP_PacketDesc*> kept;
    // Appends until the arena has no room and returns null. How many copies fit is left to the
    // list; the test needs two, so that kept[1] can become the first after kept[0] is removed.
    while (RTP_PacketDesc* c = RTP_PacketListAppendCopy(&l, &d)) {
        kept.push_back(c);
        ++d.sequenceNumber;
    }
    ASSERT_GE(kept.size(), 2u);
    EXPECT_EQ(l.count, kept.size());
    // Freeing the oldest block gives its room back to the ring.
    RTP_PacketListRemove(&l, kept[0]);
    RTP_PacketDesc* again = RTP_PacketListAppendCopy(&l, &d);
    ASSERT_NE(again, nullptr);
    // The copy may reuse the oldest block's memory, yet it is last in list order: order follows
    // appending, not addresses.
    EXPECT_EQ(RTP_PacketListLast(&l), again);
    EXPECT_EQ(RTP_PacketListFirst(&l), kept[1]);
    EXPECT_EQ(again->sequenceNumber, d.sequenceNumber);
    EXPECT_EQ(RTP_PacketListPrev(again), kept.back());
    RTP_PacketListFree(&l);
    RTP_PacketList empty;
    RTP_PacketListInit(&empty, 0);
    // A list without an arena is valid, but each append to it fails with null.
    EXPECT_EQ(RTP_PacketListAppendCopy(&empty, &d), nullptr);
}

}  // namespace
