/*
 * Checks the bit layout of the FEC group word in both directions and the byte layout of a media
 * row, against values worked out by hand. The encoder and decoder must agree on both layouts, or
 * rows would not line up when a packet is rebuilt.
 */
#include "engine/media/rtp/fec/fec_format.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {

TEST(FecFormat, GroupWordEncoding) {
    // The low 15 bits are the data mask, bit 15 the interleave flag, bits 16 to 18 the parity
    // count less one, and bits 19 to 21 the index. So 4+2 interleaved with index 1 gives 0xF +
    // 0x8000 + 0x10000 + 0x80000 = 0x9800F.
    struct Case {
        tFECParams p;
        uint32_t index;
        bool ok;
        uint32_t word;
    } cases[] = {
        {{4, 1, 0}, 0, true, 0x0000000F},
        {{15, 8, 1}, 7, true, 0x003FFFFF},
        {{4, 2, 1}, 1, true, 0x0009800F},
        {{16, 1, 0}, 0, false, 0},
        {{4, 9, 0}, 0, false, 0},
        {{4, 0, 0}, 0, false, 0},
        {{0, 1, 0}, 0, false, 0},
        {{4, 2, 0}, 2, false, 0},
    };
    for (const auto& c : cases) {
        // Starting from all ones shows that a refused Encode still writes the word, as 0.
        uint32_t w = 0xFFFFFFFF;
        EXPECT_EQ(tFECParams::Encode(c.p, &w, c.index), c.ok) << +c.p.DataCount << "+" << +c.p.ParityCount;
        EXPECT_EQ(w, c.word);
    }
}

TEST(FecFormat, GroupWordDecoding) {
    tFECParams p{};
    uint32_t index = 9;
    ASSERT_TRUE(tFECParams::Decode(&p, 0x00000007, &index));
    EXPECT_EQ(p.DataCount, 3);
    EXPECT_EQ(p.ParityCount, 1);
    EXPECT_EQ(p.Interleaved, 0);
    EXPECT_EQ(index, 0u);
    // The index pointer is optional and may be null.
    EXPECT_FALSE(tFECParams::Decode(&p, 0x00000005, nullptr));             // mask not 2^n - 1
    EXPECT_FALSE(tFECParams::Decode(&p, (1u << 16) | (2u << 19) | 1, nullptr));  // index above m - 1
    // A zero word decodes successfully with no data packets, so callers have to check DataCount
    // themselves.
    ASSERT_TRUE(tFECParams::Decode(&p, 0, nullptr));
    EXPECT_EQ(p.DataCount, 0);
    ASSERT_TRUE(tFECParams::Decode(&p, 0x003FFFFF, &index));
    EXPECT_EQ(p.DataCount, 15);
    EXPECT_EQ(p.ParityCount, 8);
    EXPECT_EQ(p.Interleaved, 1);
    EXPECT_EQ(index, 7u);
    EXPECT_EQ(tFECParams::GetPacketCount({4, 2, 0}), 4u);
    EXPECT_EQ(tFECParams::GetPacketCount({4, 2, 1}), 6u);
}

TEST(FecFormat, MediaRowLayout) {
    uint8_t pkt[32] = {0x82, 0x00, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                       0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4,  // two CSRCs
                       0x01, 0x02, 0x03};                               // payload
    RTP_PacketDesc d{};
    d.header = pkt;
    d.csrcCount = 2;
    d.payload = pkt + 20;
    d.payloadSize = 3;
    // Marker and payload type are zero in the packet bytes, so the expected 0xE0 can come only
    // from the descriptor.
    d.marker = 1;
    d.payloadType = 96;
    d.rtpTimestamp = 0x1122334455ull;
    // The row is left uninitialised on purpose: 8 + 8 + 3 bytes are used, and the builder must
    // clear the last five.
    uint8_t row[24];
    ASSERT_TRUE(FEC_BuildMediaRow(&d, row, sizeof(row)));
    const uint8_t expected[24] = {
        0x08,                    // CSRC count 2 << 2
        0xE0,                    // marker, PT 96
        0x00, 0x0B,              // 4 x 2 + 3
        0x22, 0x33, 0x44, 0x55,  // low 32 bits of the timestamp
        0xA1, 0xA2, 0xA3, 0xA4, 0xB1, 0xB2, 0xB3, 0xB4,
        0x01, 0x02, 0x03,
        0, 0, 0, 0, 0,           // zero fill
    };
    EXPECT_EQ(0, std::memcmp(row, expected, sizeof(row)));
    EXPECT_FALSE(FEC_BuildMediaRow(&d, row, 18));  // 8 + 11 does not fit
}

}  // namespace
