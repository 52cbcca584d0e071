/*
 * Feeds media packets with chosen sequence numbers to the FEC encoder and checks which FEC packets
 * come out, when, and with what fields. Push counts its calls in the sink, so a test can tell
 * which media packet released an FEC packet. The groups are small enough to follow by hand. They
 * cover the default 4+1 setting, interleaving, gaps and wraps, the row size limit, resetting and
 * switching off.
 */
#include "engine/media/rtp/fec/fec_encoder.h"

#include <gtest/gtest.h>

#include "tests/engine/media/rtp/fec_test_util.h"

using namespace fectest;

namespace {

struct EncoderDeleter {
    void operator()(tFECEncoder* e) const { e->Release(); }
};
using EncoderPtr = std::unique_ptr<tFECEncoder, EncoderDeleter>;

EncoderPtr Make(tFECParams p) {
    EncoderPtr e(CreateFECEncoder());
    EXPECT_TRUE(e->SetParams(p));
    return e;
}

// The packet p is destroyed at the end of each turn, so the encoder has to take what it needs from
// it within PushPacket.
void Push(tFECEncoder* e, Sink& s, const std::vector<uint16_t>& seqs, uint32_t size = 20) {
    for (uint16_t q : seqs) {
        OwnedPacket p = Media(q, size);
        ++s.call;
        EXPECT_TRUE(e->PushPacket(&p.d, &s, nullptr));
    }
}

TEST(FecEncoder, FourPlusOneGroupGetsOneFecPacket) {
    EncoderPtr e(CreateFECEncoder());
    EXPECT_EQ(e->GetParams().DataCount, 4);
    EXPECT_EQ(e->GetParams().ParityCount, 1);
    Sink s;
    Push(e.get(), s, {10, 11, 12});
    EXPECT_TRUE(s.packets.empty());
    Push(e.get(), s, {13});
    ASSERT_EQ(s.packets.size(), 1u);
    const RTP_PacketDesc& f = s.packets[0].d;
    EXPECT_TRUE(f.isFec);
    EXPECT_EQ(f.fecSnBase, 10);
    EXPECT_EQ(f.fecGroupWord, 0x0000000Fu);
    // A new encoder numbers its first FEC packet 1, while after Reset the count starts at 0, as
    // ResetAndSwitchingOff checks.
    EXPECT_EQ(f.sequenceNumber, 1);
    EXPECT_EQ(f.payloadSize, 20u);
    // The 24 bytes above the payload are the RTP and FEC headers.
    EXPECT_EQ(f.packetSize, 44u);
    EXPECT_EQ(f.mediaTimestamp, 1000u + 160 * 13);  // the last packet's
    EXPECT_EQ(f.arrivalTime, 5010u);                // the first packet's
}

TEST(FecEncoder, InterleavedPacketsAreSpreadOverTheNextGroup) {
    {
        EncoderPtr e = Make({4, 2, 1});
        Sink s;
        Push(e.get(), s, {1, 2, 3, 4, 5});
        ASSERT_EQ(s.packets.size(), 2u);
        EXPECT_EQ(s.callIndex[0], 4);  // index 0 with the group's last packet
        EXPECT_EQ(s.callIndex[1], 5);  // index 1 with the next packet
        EXPECT_EQ(s.packets[1].d.fecGroupWord >> 19, 1u);
    }
    {
        EncoderPtr e = Make({2, 4, 1});
        Sink s;
        Push(e.get(), s, {1, 2});
        EXPECT_EQ(s.packets.size(), 1u);
        EXPECT_EQ(e->PendingCount(), 3u);
        Push(e.get(), s, {3});
        // The three waiting packets are spread over the two packets of the next group, rounded up,
        // so the first push releases two and one is left. Rounding up empties the queue before the
        // new group adds its own.
        EXPECT_EQ(s.packets.size(), 3u);  // ceil(3 / 2)
        Push(e.get(), s, {4});
        EXPECT_EQ(s.packets.size(), 5u);  // the last one, then the new group's first
        EXPECT_EQ(s.packets[3].d.fecSnBase, 1);
        EXPECT_EQ(s.packets[4].d.fecSnBase, 3);
    }
}

TEST(FecEncoder, SequenceGapsStartNewGroupsAndWrapsDoNot) {
    EncoderPtr e(CreateFECEncoder());
    Sink s;
    // The missing 12 discards the partial group 10, 11, and a new one starts at 13.
    Push(e.get(), s, {10, 11, 13, 14, 15, 16});
    ASSERT_EQ(s.packets.size(), 1u);
    EXPECT_EQ(s.packets[0].d.fecSnBase, 13);
    Push(e.get(), s, {65534, 65535, 0, 1});
    ASSERT_EQ(s.packets.size(), 2u);
    EXPECT_EQ(s.packets[1].d.fecSnBase, 65534);
}

TEST(FecEncoder, RowLengthLimit) {
    // The longest packet sets the row length: 4088 + 8 header bytes is exactly 4096, while 4089
    // goes one over. PushPacket still returns true then, and the group just gets no FEC packet.
    for (uint32_t size : {4088u, 4089u}) {
        EncoderPtr e(CreateFECEncoder());
        Sink s;
        Push(e.get(), s, {1, 2, 3}, 100);
        Push(e.get(), s, {4}, size);
        if (size == 4088) {
            ASSERT_EQ(s.packets.size(), 1u);
            EXPECT_EQ(s.packets[0].d.payloadSize, 4088u);
        } else {
            EXPECT_TRUE(s.packets.empty());
        }
    }
}

TEST(FecEncoder, ResetAndSwitchingOff) {
    EncoderPtr e(CreateFECEncoder());
    Sink s;
    Push(e.get(), s, {1, 2});
    e->Reset();
    Push(e.get(), s, {3, 4, 5, 6});
    ASSERT_EQ(s.packets.size(), 1u);
    EXPECT_EQ(s.packets[0].d.sequenceNumber, 0);
    EXPECT_EQ(s.packets[0].d.fecSnBase, 3);

    // More than 15 data or 8 parity packets are refused, and a refused call leaves the current
    // setting in place.
    EXPECT_FALSE(e->SetParams({16, 1, 0}));
    EXPECT_FALSE(e->SetParams({4, 9, 0}));
    EXPECT_EQ(e->GetParams().DataCount, 4);
    EncoderPtr i = Make({2, 3, 1});
    Sink t;
    Push(i.get(), t, {1, 2});
    EXPECT_EQ(i->PendingCount(), 2u);
    // A data count of 0 is accepted and means off: waiting FEC packets are dropped and later media
    // packets produce none.
    EXPECT_TRUE(i->SetParams({0, 3, 1}));
    EXPECT_EQ(i->PendingCount(), 0u);
    Push(i.get(), t, {3, 4, 5, 6});
    EXPECT_EQ(t.packets.size(), 1u);
}

}  // namespace
