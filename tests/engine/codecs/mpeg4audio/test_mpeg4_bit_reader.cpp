// The bit reader against a plain model of a bit string that reads zeros
// past its end, at both address parities, and its documented edge cases.

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <vector>

#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

namespace {

// The bytes at an even (parity 0) or odd (parity 1) address, ending at the
// end of their heap block, so that a read past them is caught.
struct Placed {
    Placed(const std::vector<uint8_t>& bytes, int parity) : block(new uint8_t[bytes.size() + parity]) {
        data = block.get() + parity;  // blocks from new are at least 8-byte aligned
        if (!bytes.empty()) std::memcpy(data, bytes.data(), bytes.size());
    }
    std::unique_ptr<uint8_t[]> block;
    uint8_t* data;
};

struct Model {
    const std::vector<uint8_t>& bytes;
    int64_t pos = 0;
    uint32_t Read(int n) {
        uint32_t v = 0;
        for (int i = 0; i < n; ++i, ++pos) {
            const uint32_t bit =
                pos < static_cast<int64_t>(8 * bytes.size()) ? (bytes[pos / 8] >> (7 - pos % 8)) & 1 : 0;
            v = v << 1 | bit;
        }
        return v;
    }
    int64_t Left() const { return static_cast<int64_t>(8 * bytes.size()) - pos; }
};

std::vector<uint8_t> RandomBytes(size_t n, uint32_t seed) {
    std::mt19937 rng(seed);
    std::vector<uint8_t> v(n);
    for (auto& b : v) b = static_cast<uint8_t>(rng());
    return v;
}

TEST(Mpeg4BitReader, RandomOperationsMatchTheModelPastTheEnd) {
    for (uint32_t seed = 1; seed <= 40; ++seed) {
        std::mt19937 rng(seed);
        const std::vector<uint8_t> bytes = RandomBytes(1 + rng() % 24, seed * 7);
        for (int parity = 0; parity < 2; ++parity) {
            SCOPED_TRACE(testing::Message() << "seed " << seed << " parity " << parity);
            Placed placed(bytes, parity);
            Mpeg4BitReader r;
            BitReader_Init(&r, placed.data, static_cast<uint32_t>(bytes.size()));
            Model m{bytes};
            // Runs well past the end: reads there give zeros, the count goes negative.
            for (int step = 0; step < 120; ++step) {
                const int op = static_cast<int>(rng() % 5);
                if (op == 0) {
                    const int n = static_cast<int>(rng() % 17);
                    ASSERT_EQ(BitReader_GetBits(&r, n), m.Read(n)) << "GetBits " << n;
                } else if (op == 1) {
                    ASSERT_EQ(BitReader_GetBit(&r), m.Read(1));
                } else if (op == 2) {
                    const int n = static_cast<int>(rng() % 33);
                    ASSERT_EQ(BitReader_GetBitsLong(&r, n), m.Read(n)) << "GetBitsLong " << n;
                } else if (op == 3) {
                    const int n = static_cast<int>(rng() % 40);
                    BitReader_SkipBits(&r, n);
                    m.pos += n;
                } else {
                    BitReader_ByteAlign(&r);
                    while (((m.Left() % 8) + 8) % 8 != 0) ++m.pos;
                }
                ASSERT_EQ(BitReader_BitsLeft(&r), m.Left()) << "after op " << op;
            }
        }
    }
}

TEST(Mpeg4BitReader, SetBitsLeftPlacesEveryPositionAtBothParities) {
    const std::vector<uint8_t> bytes = RandomBytes(9, 3);
    for (int parity = 0; parity < 2; ++parity) {
        Placed placed(bytes, parity);
        for (int32_t n = 0; n <= 8 * 9; ++n) {
            SCOPED_TRACE(testing::Message() << "parity " << parity << " n " << n);
            Mpeg4BitReader r;
            BitReader_Init(&r, placed.data, 9);
            BitReader_GetBits(&r, 5);
            r.alignRef = 3;
            BitReader_SetBitsLeft(&r, n);
            EXPECT_EQ(BitReader_BitsLeft(&r), n);
            EXPECT_EQ(r.alignRef, 0);
            Model m{bytes, 8 * 9 - n};
            EXPECT_EQ(BitReader_GetBitsLong(&r, 32), m.Read(32));
        }
        // Beyond the buffer's bits the reader stops at its first bit.
        Mpeg4BitReader r;
        BitReader_Init(&r, placed.data, 9);
        BitReader_SetBitsLeft(&r, 8 * 9 + 100);
        EXPECT_EQ(BitReader_BitsLeft(&r), 8 * 9);
        EXPECT_EQ(BitReader_GetBits(&r, 8), bytes[0]);
    }
}

TEST(Mpeg4BitReader, WordFetchEdges) {
    const std::vector<uint8_t> bytes = {0x12, 0x34, 0x56, 0x78};
    for (int parity = 0; parity < 2; ++parity) {
        Placed placed(bytes, parity);
        Mpeg4BitReader r;
        BitReader_Init(&r, placed.data, 4);
        EXPECT_EQ(BitReader_BitsLeft(&r), 32);
        EXPECT_EQ(BitReader_GetBitsLong(&r, 32), 0x12345678u) << "parity " << parity;
        EXPECT_EQ(BitReader_BitsLeft(&r), 0);
        EXPECT_EQ(BitReader_GetBits(&r, 16), 0u);
        EXPECT_EQ(BitReader_BitsLeft(&r), -16);
    }
    {
        // An odd buffer's first byte comes from the cache, without a fetch.
        Placed placed(bytes, 1);
        Mpeg4BitReader r;
        BitReader_Init(&r, placed.data, 4);
        EXPECT_EQ(r.next, placed.data + 1);
        EXPECT_EQ(BitReader_GetBits(&r, 7), 0x12u >> 1);
        EXPECT_EQ(r.next, placed.data + 1);
    }
    {
        // Reading exactly the valid bits fetches the next word.
        Placed placed(bytes, 0);
        Mpeg4BitReader r;
        BitReader_Init(&r, placed.data, 4);
        BitReader_GetBits(&r, 8);
        BitReader_GetBits(&r, 8);
        EXPECT_EQ(r.valid, 16);
        EXPECT_EQ(r.next, placed.data + 4);
    }
    {
        // Alignment restores the reference phase.
        Placed placed(bytes, 0);
        Mpeg4BitReader r;
        BitReader_Init(&r, placed.data, 4);
        r.alignRef = 3;
        BitReader_GetBits(&r, 6);
        BitReader_ByteAlign(&r);
        EXPECT_EQ(r.valid % 8, 3);
        EXPECT_EQ(BitReader_BitsLeft(&r), 32 - 13);
    }
    {
        // An empty buffer at an odd address reads nothing there.
        const std::vector<uint8_t> one = {0xFF};
        Placed placed(one, 0);
        ++placed.data;
        Mpeg4BitReader r;
        BitReader_Init(&r, placed.data, 0);
        EXPECT_EQ(BitReader_BitsLeft(&r), 0);
        EXPECT_EQ(BitReader_GetBits(&r, 8), 0u);
        BitReader_SetBitsLeft(&r, 0);
        EXPECT_EQ(BitReader_GetBits(&r, 16), 0u);
    }
}

TEST(Mpeg4BitReader, CountLeadingZeros) {
    const struct {
        uint32_t v;
        int zeros;
    } cases[] = {{0, 32}, {1, 31}, {2, 30}, {0xFFFF, 16}, {0x10000, 15}, {0x80000000u, 0}, {0x7FFFFFFF, 1}};
    for (const auto& c : cases) EXPECT_EQ(CountLeadingZeros(c.v), c.zeros) << c.v;
}

}  // namespace
