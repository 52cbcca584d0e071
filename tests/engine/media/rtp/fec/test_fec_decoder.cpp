/*
 * Builds FEC groups with the real encoder, drops chosen packets and checks what the decoder
 * rebuilds from the rest. MakeGroup produces the media and FEC packets of one group, and
 * CheckPattern takes a bit mask of losses and compares the rebuilt packets with the originals. The
 * pattern tests run these two over exhaustive or random masks. The remaining tests call Recover
 * directly with hand-picked or altered packets, to pin down the packet counts and the inputs that
 * must give nothing.
 */
#include "engine/media/rtp/fec/fec_decoder.h"

#include <gtest/gtest.h>

#include <random>

#include "engine/media/rtp/fec/fec_encoder.h"
#include "engine/media/rtp/fec/reed_solomon.h"
#include "tests/engine/media/rtp/fec_test_util.h"

using namespace fectest;

namespace {

struct Released {
    void operator()(tFECEncoder* e) const { e->Release(); }
    void operator()(tFECDecoder* d) const { d->Release(); }
};

// One FEC group: its media packets (of varied shapes) and its FEC packets.
struct Group {
    std::vector<OwnedPacket> media;
    std::vector<OwnedPacket> fec;
};

// Pushes DataCount random media packets from sequence number base, which may wrap past 65535, and
// collects ParityCount FEC packets. The shared rng makes the shapes vary from group to group but
// repeat from run to run.
Group MakeGroup(tFECParams p, uint16_t base, std::mt19937& rng) {
    std::unique_ptr<tFECEncoder, Released> enc(CreateFECEncoder());
    EXPECT_TRUE(enc->SetParams(p));
    Group g;
    Sink s;
    for (uint32_t i = 0; i < p.DataCount; ++i) {
        uint16_t seq = static_cast<uint16_t>(base + i);
        g.media.push_back(Media(seq, 1 + rng() % 300, static_cast<uint8_t>(rng() % 128), rng() & 1,
                                static_cast<uint32_t>(rng()), static_cast<uint8_t>(rng() % 3),
                                static_cast<uint8_t>(rng())));
        EXPECT_TRUE(enc->PushPacket(&g.media.back().d, &s, nullptr));
    }
    // Interleaved packets after the first wait for the next group.
    OwnedPacket next = Media(static_cast<uint16_t>(base + p.DataCount), 10);
    // Without interleaving the sink is already full and this loop does not run. For 15+8
    // interleaved, one FEC packet came with the last media packet and the other seven need seven
    // more pushes. That is fewer than the 15 packets of the next group, so no FEC packet of that
    // group gets into the sink. The bound on i ends the loop even if FEC packets fail to come.
    for (uint32_t i = 0; i < p.ParityCount && s.packets.size() < p.ParityCount; ++i) {
        next.d.sequenceNumber = static_cast<uint16_t>(base + p.DataCount + i);
        enc->PushPacket(&next.d, &s, nullptr);
    }
    EXPECT_EQ(s.packets.size(), p.ParityCount);
    g.fec = s.packets;
    // A distinct SSRC on the FEC packets lets CheckPattern see that rebuilt packets take theirs
    // from the FEC packet.
    for (auto& f : g.fec) f.d.ssrc = 0xFEC0FEC0;
    return g;
}

// Recovers with the packets of the mask (bit i: packet i of media then FEC)
// missing; checks the rebuilt packets against the originals.
void CheckPattern(const Group& g, tFECParams p, uint32_t lostMask) {
    // The mask has 32 bits, so media and FEC packets together must not exceed that; the largest
    // group here has 15 + 8 = 23. For 3+2 and mask 0b01010, media packet 1 and FEC packet 0 are
    // lost: lost is 2, lostMedia is 1, and one packet must come back.
    std::vector<const RTP_PacketDesc*> media, fec;
    uint32_t lost = 0, lostMedia = 0;
    for (uint32_t i = 0; i < g.media.size(); ++i) {
        if (lostMask & (1u << i)) ++lost, ++lostMedia;
        else media.push_back(&g.media[i].d);
    }
    for (uint32_t i = 0; i < g.fec.size(); ++i) {
        if (lostMask & (1u << (g.media.size() + i))) ++lost;
        else fec.push_back(&g.fec[i].d);
    }
    // With no FEC packet left there is nothing to decode from; a count of zero is tested in
    // BadFecPacketsRecoverNothing.
    if (fec.empty()) return;
    std::unique_ptr<tFECDecoder, Released> dec(CreateFECDecoder());
    Sink s;
    uint32_t n = dec->Recover(media.data(), static_cast<uint32_t>(media.size()), fec.data(),
                              static_cast<uint32_t>(fec.size()), &s, nullptr);
    // Lost FEC packets count too: each one takes away a row that could have replaced a media
    // packet. Above ParityCount losses the decoder must push nothing at all, not a partial result.
    if (lost > p.ParityCount) {
        EXPECT_EQ(n, 0u) << std::hex << lostMask;
        EXPECT_TRUE(s.packets.empty());
        return;
    }
    // Only media packets are rebuilt, so lost FEC packets do not add to the return value.
    ASSERT_EQ(n, lostMedia) << std::hex << lostMask;
    size_t k = 0;
    for (uint32_t i = 0; i < g.media.size(); ++i) {
        if (!(lostMask & (1u << i))) continue;
        // k advances only on lost packets, so this also requires the sink to receive them in
        // sequence order.
        const RTP_PacketDesc& r = s.packets[k++].d;
        const RTP_PacketDesc& o = g.media[i].d;
        ASSERT_EQ(r.sequenceNumber, o.sequenceNumber);
        EXPECT_EQ(r.payloadType, o.payloadType);
        // The decoder knows only the number in the rebuilt row, so the codec type is expected to
        // be the raw payload type.
        EXPECT_EQ(r.codecType, o.payloadType);
        EXPECT_EQ(r.marker, o.marker);
        // A row carries just the low 32 bits of the timestamp, so anything above them cannot come
        // back.
        EXPECT_EQ(r.rtpTimestamp, o.rtpTimestamp & 0xFFFFFFFFu);
        EXPECT_EQ(r.csrcCount, o.csrcCount);
        EXPECT_TRUE(r.recovered);
        EXPECT_EQ(r.ssrc, 0xFEC0FEC0u);
        ASSERT_EQ(r.payloadSize, o.payloadSize);
        EXPECT_EQ(0, std::memcmp(r.payload, o.payload, o.payloadSize));
    }
}

TEST(FecDecoder, EveryLossPatternOfSmallGroups) {
    std::mt19937 rng(5);
    for (uint8_t n = 1; n <= 5; ++n)
        for (uint8_t m = 1; m <= 3; ++m) {
            tFECParams p{n, m, 0};
            Group g = MakeGroup(p, static_cast<uint16_t>(65533), rng);  // groups across the wrap too
            // Runs from no loss to total loss; a 5+3 group gives 2^8 = 256 patterns.
            for (uint32_t mask = 0; mask < (1u << (n + m)); ++mask) CheckPattern(g, p, mask);
        }
}

TEST(FecDecoder, RandomLossPatternsOfLargeAndInterleavedGroups) {
    std::mt19937 rng(9);
    for (tFECParams p : {tFECParams{15, 8, 0}, tFECParams{15, 8, 1}, tFECParams{6, 3, 1}}) {
        Group g = MakeGroup(p, 1000, rng);
        const uint32_t total = p.DataCount + p.ParityCount;
        for (int trial = 0; trial < 300; ++trial) {
            // Gives 1 to ParityCount + 2 losses, so some trials exceed what can be repaired. That
            // must stay within total, or the loop that sets the mask bits would never end; here it
            // is at most 10 of 23 and 5 of 9.
            uint32_t losses = 1 + rng() % (p.ParityCount + 2);
            uint32_t mask = 0;
            while (static_cast<uint32_t>(__builtin_popcount(mask)) < losses) mask |= 1u << (rng() % total);
            CheckPattern(g, p, mask);
        }
    }
}

TEST(FecDecoder, SingleLossOfFourPlusOne) {
    std::mt19937 rng(1);
    Group g = MakeGroup({4, 1, 0}, 100, rng);
    // Packet 102 is left out, so the list has a hole in the middle of the group 100 to 103.
    const RTP_PacketDesc* media[] = {&g.media[0].d, &g.media[1].d, &g.media[3].d};
    const RTP_PacketDesc* fec[] = {&g.fec[0].d};
    std::unique_ptr<tFECDecoder, Released> dec(CreateFECDecoder());
    EXPECT_EQ(dec->GetPacketCount(), 0u);
    Sink s;
    ASSERT_EQ(dec->Recover(media, 3, fec, 1, &s, nullptr), 1u);
    EXPECT_EQ(s.packets[0].d.sequenceNumber, 102);
    EXPECT_EQ(s.packets[0].d.arrivalTime, 5103u);  // the latest of the packets used
    EXPECT_EQ(dec->GetPacketCount(), 4u);
    // Two losses are too many for one FEC packet.
    Sink none;
    // Passing only the first two entries drops 103 as well as 102.
    EXPECT_EQ(dec->Recover(media, 2, fec, 1, &none, nullptr), 0u);
    EXPECT_TRUE(none.packets.empty());
    // A media list that starts outside the group makes every data row missing.
    OwnedPacket early = Media(99, 10);
    const RTP_PacketDesc* off[] = {&early.d, &g.media[0].d, &g.media[1].d};
    EXPECT_EQ(dec->Recover(off, 3, fec, 1, &none, nullptr), 0u);

    Group gi = MakeGroup({4, 2, 1}, 7, rng);
    const RTP_PacketDesc* fi[] = {&gi.fec[0].d, &gi.fec[1].d};
    // A media count of 0 leaves four rows missing against two FEC packets. The point is the count
    // afterwards, which must be 4 + 2 because the group is interleaved.
    dec->Recover(media, 0, fi, 2, &none, nullptr);
    EXPECT_EQ(dec->GetPacketCount(), 6u);
}

TEST(FecDecoder, BadFecPacketsRecoverNothing) {
    std::mt19937 rng(2);
    Group g = MakeGroup({4, 1, 0}, 100, rng);
    const RTP_PacketDesc* media[] = {&g.media[0].d, &g.media[1].d, &g.media[3].d};
    std::unique_ptr<tFECDecoder, Released> dec(CreateFECDecoder());
    Sink s;
    OwnedPacket emptyMask = g.fec[0];
    emptyMask.d.fecGroupWord = 0;  // n = 0
    const RTP_PacketDesc* f1[] = {&emptyMask.d};
    EXPECT_EQ(dec->Recover(media, 3, f1, 1, &s, nullptr), 0u);
    OwnedPacket huge = g.fec[0];
    huge.bytes.resize(24 + 4089);
    // The resize may move the buffer, so both pointers are set again. The payload really is 4089
    // bytes long; with the 8 header bytes the row would be 4097, one above the limit of 4096.
    huge.d.header = huge.bytes.data();
    huge.d.payload = huge.bytes.data() + 24;
    huge.d.payloadSize = 4089;
    const RTP_PacketDesc* f2[] = {&huge.d};
    EXPECT_EQ(dec->Recover(media, 3, f2, 1, &s, nullptr), 0u);
    EXPECT_EQ(dec->Recover(media, 3, f1, 0, &s, nullptr), 0u);
    EXPECT_EQ(dec->Recover(media, 3, f2, 1, nullptr, nullptr), 0u);
    EXPECT_TRUE(s.packets.empty());
}

// A rebuilt row whose length field claims more than the row holds after its
// 8 header bytes must not produce a packet that reads past the row.
TEST(FecDecoder, RebuiltLengthBeyondTheRowIsRefused) {
    const uint32_t L = 40;
    uint8_t row[L] = {};
    row[1] = 96;
    row[2] = 0;
    row[3] = static_cast<uint8_t>(L - 4);  // 36 > 40 - 8
    auto enc = std::make_unique<tRSBlockEncoder>();
    // Two rows in total with one parity row leaves a single data row, so one PushRow completes the
    // block and yields the parity.
    ASSERT_TRUE(enc->Init(2, 1, L));
    uint8_t parity[L];
    uint32_t len;
    ASSERT_EQ(enc->PushRow(row, parity, &len), 1u);
    std::vector<uint8_t> buf(24 + L - 8);
    RTP_PacketDesc f{};
    f.isFec = 1;
    f.header = buf.data();
    f.payload = buf.data() + 24;
    f.payloadSize = L - 8;
    // A parity row is carried in three pieces: bytes 0 to 3 and 4 to 7 go into the recovery fields
    // of the FEC header, the rest into the payload.
    std::memcpy(f.fecRecovery, parity, 4);
    std::memcpy(f.fecTsRecovery, parity + 4, 4);
    std::memcpy(f.payload, parity + 8, L - 8);
    f.fecSnBase = 50;
    tFECParams::Encode({1, 1, 0}, &f.fecGroupWord, 0);
    const RTP_PacketDesc* fec[] = {&f};
    std::unique_ptr<tFECDecoder, Released> dec(CreateFECDecoder());
    Sink s;
    // With no media the group's only data row is rebuilt from parity alone, so the decoder gets
    // exactly the row above, false length included.
    EXPECT_EQ(dec->Recover(nullptr, 0, fec, 1, &s, nullptr), 0u);
    EXPECT_TRUE(s.packets.empty());
    // The largest length that fits is recovered.
    row[3] = static_cast<uint8_t>(L - 8);
    enc->Init(2, 1, L);
    enc->PushRow(row, parity, &len);
    std::memcpy(f.fecRecovery, parity, 4);
    std::memcpy(f.fecTsRecovery, parity + 4, 4);
    std::memcpy(f.payload, parity + 8, L - 8);
    ASSERT_EQ(dec->Recover(nullptr, 0, fec, 1, &s, nullptr), 1u);
    EXPECT_EQ(s.packets[0].d.payloadSize, L - 8);
}

}  // namespace
