/*
 * Checks how event blocks are gathered into one redundant payload and taken apart again. The
 * sender tests drive Add, Flush and FlushIfOld and read the packets recorded by Capture, while the
 * payload tests call Red_Pack, Red_Parse and Red_Deliver directly. The sender writes its newest
 * block first and its oldest last, and the oldest block's time becomes the packet timestamp.
 * Delivery walks the blocks backwards, so Blocks receives them in order of time.
 */
#include "engine/media/voice/events/redundant.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

struct Capture : tiRedSendCallback {
    struct Packet {
        uint16_t seq;
        uint32_t ts;
        std::vector<uint8_t> data;
    };
    std::vector<Packet> packets;
    void SendRedundant(uint16_t seq, uint32_t ts, const uint8_t* d, uint32_t n, void*) override {
        // The bytes are copied, so a recorded packet can still be compared after the sender has
        // gone on to the next one.
        packets.push_back({seq, ts, std::vector<uint8_t>(d, d + n)});
    }
};

struct Blocks : tiRedBlockHandler {
    struct B {
        uint8_t pt;
        std::vector<uint8_t> data;
        uint32_t ts;
    };
    std::vector<B> got;
    void OnBlock(uint8_t pt, const uint8_t* d, uint32_t n, uint32_t ts, void*, void*) override {
        got.push_back({pt, std::vector<uint8_t>(d, d + n), ts});
    }
};

TEST(RedundantSender, ThreeEventBlocksMakeOnePacket) {
    tRedundantSender s;
    Capture c;
    s.SetCallback(&c);
    const uint8_t a[4] = {1, 0, 0, 1}, b[4] = {2, 0, 0, 2}, d[4] = {3, 0, 0, 3};
    ASSERT_TRUE(s.Add(101, a, 4, 1000, nullptr));
    ASSERT_TRUE(s.Add(101, b, 4, 1160, nullptr));
    ASSERT_TRUE(s.Add(101, d, 4, 1320, nullptr));
    ASSERT_TRUE(s.Flush(nullptr));
    ASSERT_EQ(c.packets.size(), 1u);
    EXPECT_EQ(c.packets[0].ts, 1000u);
    // A redundant header has four bytes: marker bit and payload type, then a 14-bit time offset
    // and a 10-bit length. For 160 the offset bytes are 160 >> 6 = 2 and (160 & 0x3F) << 2 = 128.
    // The last header is a single byte, because its block takes the packet time and whatever bytes
    // remain.
    const std::vector<uint8_t> want = {
        0x80 | 101, 320 >> 6, (320 & 0x3F) << 2, 4,  // the 1320 block
        0x80 | 101, 160 >> 6, (160 & 0x3F) << 2, 4,  // the 1160 block
        101,                                          // the first block
        3, 0, 0, 3, 2, 0, 0, 2, 1, 0, 0, 1};
    EXPECT_EQ(c.packets[0].data, want);
    // What the receiving side makes of it.
    Blocks h;
    ASSERT_TRUE(Red_Deliver(&h, want.data(), static_cast<uint32_t>(want.size()), 1000, nullptr, nullptr));
    ASSERT_EQ(h.got.size(), 3u);
    EXPECT_EQ(h.got[0].ts, 1000u);
    EXPECT_EQ(h.got[0].data, std::vector<uint8_t>(a, a + 4));
    EXPECT_EQ(h.got[1].ts, 1160u);
    EXPECT_EQ(h.got[2].ts, 1320u);
    EXPECT_EQ(h.got[2].data, std::vector<uint8_t>(d, d + 4));
    // The first Flush emptied the collection, so there is nothing left to send.
    EXPECT_FALSE(s.Flush(nullptr));
}

TEST(RedundantSender, TooLateOrTooBigBlockSendsTheCollectedPacketFirst) {
    std::vector<uint8_t> big(1390, 7), small(4, 1);
    // Each row adds a second block after a 4-byte one at time 1000. A gap of 8000 still shares the
    // packet, 8001 does not; 1390 bytes are accepted alone but not beside the block already
    // collected.
    struct Case {
        uint32_t secondTs, secondLength;
        size_t sentBefore;
    } cases[] = {{1000 + 8000, 4, 0}, {1000 + 8001, 4, 1}, {1100, 5, 0}, {1100, 1390, 1}};
    for (const Case& c : cases) {
        tRedundantSender s;
        Capture cap;
        s.SetCallback(&cap);
        ASSERT_TRUE(s.Add(101, small.data(), 4, 1000, nullptr));
        ASSERT_TRUE(s.Add(101, big.data(), c.secondLength, c.secondTs, nullptr));
        EXPECT_EQ(cap.packets.size(), c.sentBefore) << c.secondTs << " " << c.secondLength;
    }
    tRedundantSender s;
    // A payload type has seven bits, since the eighth marks that another header follows.
    EXPECT_FALSE(s.Add(0x80, small.data(), 4, 0, nullptr));
    EXPECT_FALSE(s.Add(101, big.data(), 1400, 0, nullptr));
    s.SetEnabled(false);
    EXPECT_FALSE(s.Add(101, small.data(), 4, 0, nullptr));
}

TEST(RedundantSender, FlushIfOldWaitsASecondAndThirtyTwoBlocksGoAtOnce) {
    tRedundantSender s;
    Capture c;
    s.SetCallback(&c);
    const uint8_t e[4] = {5, 0, 1, 0};
    s.Add(101, e, 4, 0, nullptr);
    EXPECT_FALSE(s.FlushIfOld(7999, nullptr));
    EXPECT_TRUE(s.FlushIfOld(8000, nullptr));
    // The 32nd Add sends the packet without any Flush and leaves no block behind.
    for (uint32_t i = 0; i < 32; ++i) s.Add(101, e, 4, i * 10, nullptr);
    ASSERT_EQ(c.packets.size(), 2u);
    EXPECT_EQ(c.packets[1].seq, 1u);
    EXPECT_EQ(s.Blocks(), 0u);
    EXPECT_EQ(c.packets[1].data.size(), 31u * 4 + 1 + 32 * 4);
}

TEST(RedPayload, MalformedPayloadsAreRefused) {
    Blocks h;
    tRedBlock r[4];
    const std::vector<std::vector<uint8_t>> bad = {
        {},
        {0x80 | 101, 0, 0, 4},             // only a redundant header
        {0x80 | 101, 0, 0},                // truncated header
        {0x80 | 101, 0, 0, 8, 101, 1, 2},  // block longer than the rest
    };
    for (const auto& p : bad) {
        // A refusal must come before the first callback: h.got has to be empty after the whole
        // loop.
        EXPECT_FALSE(Red_Deliver(&h, p.data(), static_cast<uint32_t>(p.size()), 0, nullptr, nullptr));
        EXPECT_EQ(Red_Parse(r, 4, p.data(), static_cast<uint32_t>(p.size())), 0u);
    }
    EXPECT_FALSE(Red_Deliver(&h, nullptr, 4, 0, nullptr, nullptr));
    EXPECT_TRUE(h.got.empty());
    const uint8_t onlyFinal[] = {13, 9, 9};
    // The top bit of 13 is clear, so it is the whole header and the other two bytes are the block.
    // It is counted even with no room for records.
    EXPECT_EQ(Red_Parse(nullptr, 0, onlyFinal, 3), 1u);
    EXPECT_TRUE(Red_Deliver(&h, onlyFinal, 3, 7, nullptr, nullptr));
    ASSERT_EQ(h.got.size(), 1u);
    EXPECT_EQ(h.got[0].data.size(), 2u);
}

TEST(RedPayload, PackAndParseAgreeAndLimitsHold) {
    const uint8_t x[3] = {1, 2, 3}, y[2] = {4, 5}, z[1] = {6};
    tRedBlock in[3] = {{100, 320, 3, x}, {100, 160, 2, y}, {0, 0, 1, z}};
    // A null output only measures: 4 + 4 + 1 header bytes and 3 + 2 + 1 data bytes make 15.
    const uint32_t need = Red_Pack(in, 3, nullptr, 0);
    EXPECT_EQ(need, 4u + 4 + 1 + 6);
    std::vector<uint8_t> out(need);
    EXPECT_EQ(Red_Pack(in, 3, out.data(), need - 1), 0u);
    ASSERT_EQ(Red_Pack(in, 3, out.data(), need), need);
    tRedBlock back[3];
    ASSERT_EQ(Red_Parse(back, 3, out.data(), need), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(back[i].payloadType, in[i].payloadType);
        EXPECT_EQ(back[i].offset, in[i].offset);
        ASSERT_EQ(back[i].length, in[i].length);
        EXPECT_EQ(0, std::memcmp(back[i].data, in[i].data, in[i].length));
    }
    // Capacity filled by the redundant blocks alone: no final block.
    EXPECT_EQ(Red_Parse(back, 2, out.data(), need), 2u);
    // Both limits are passed by one: 16384 needs 15 bits where the offset has 14, and 1024 below
    // needs 11 where the length has 10. Packing answers 0 instead of cutting the value.
    tRedBlock far[2] = {{100, 16384, 1, x}, {0, 0, 1, z}};
    EXPECT_EQ(Red_Pack(far, 2, nullptr, 0), 0u);
    std::vector<uint8_t> longData(1024, 0);
    tRedBlock longBlock[2] = {{100, 0, 1024, longData.data()}, {0, 0, 1, z}};
    EXPECT_EQ(Red_Pack(longBlock, 2, nullptr, 0), 0u);
}

TEST(RedPayload, ThirtyTwoOrMoreHeadersDeliverOnlyTheFirstThirtyTwo) {
    std::vector<uint8_t> p;
    for (uint32_t i = 0; i < 33; ++i) {
        const uint32_t off = 1000 - i * 10;  // descending offsets
        // Offset 1000 is stored as 15 and 40 << 2, and reads back as 15 * 64 + 40.
        p.insert(p.end(), {static_cast<uint8_t>(0x80 | 100), static_cast<uint8_t>(off >> 6),
                           static_cast<uint8_t>((off & 0x3F) << 2), 1});
    }
    p.push_back(100);
    for (uint32_t i = 0; i < 33; ++i) p.push_back(static_cast<uint8_t>(i));
    p.push_back(0xEE);  // the final block
    Blocks h;
    ASSERT_TRUE(Red_Deliver(&h, p.data(), static_cast<uint32_t>(p.size()), 0, nullptr, nullptr));
    ASSERT_EQ(h.got.size(), 32u);
    EXPECT_EQ(h.got[0].data[0], 31);  // the 32nd block first
    // Offsets fall by 10 from header to header and delivery runs from header 31 back to header 0,
    // so the times rise.
    for (size_t i = 2; i < h.got.size(); ++i) EXPECT_LT(h.got[i - 1].ts, h.got[i].ts);
    for (const auto& b : h.got) EXPECT_NE(b.data[0], 0xEE);
}

}  // namespace
