// Huffman decoding against a plain prefix match over the code table: the
// symbols, the bits taken (also for bits no codeword starts with and past
// the end of the buffer), with and without the lookup of the first bits,
// and through the two-level lookup over a bit window.

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_huffman.h"

namespace {

// Symbol and bit count the code table gives at a bit position (-1 and the
// bits up to the first that leaves every codeword when none matches).
struct Match {
    int symbol, bits;
};

Match Reference(const std::vector<CodecHuffmanEntry>& codes, const std::vector<int>& bits, size_t pos) {
    auto bitAt = [&](size_t i) { return i < bits.size() ? bits[i] : 0; };
    for (int length = 1; length <= kAacHuffmanMaxLength; ++length) {
        bool prefix = false;
        for (const CodecHuffmanEntry& e : codes) {
            if (e.length < length) continue;
            bool same = true;
            for (int i = 0; i < length && same; ++i) same = int((e.code >> (e.length - 1 - i)) & 1) == bitAt(pos + i);
            if (!same) continue;
            if (e.length == length) return {e.symbol, length};
            prefix = true;
        }
        if (!prefix) return {-1, length};
    }
    return {-1, kAacHuffmanMaxLength};
}

// A canonical code over the given lengths (incomplete where the Kraft sum
// stays under 1).
std::vector<CodecHuffmanEntry> Canonical(const std::vector<int>& lengths) {
    std::vector<CodecHuffmanEntry> codes;
    uint64_t code = 0;
    int previous = lengths.empty() ? 0 : lengths[0];
    for (size_t i = 0; i < lengths.size(); ++i) {
        code <<= (lengths[i] - previous);
        previous = lengths[i];
        codes.push_back({int32_t(i), uint8_t(lengths[i]), uint32_t(code)});
        ++code;
    }
    return codes;
}

// Three 2-bit codes, 120 of 9 bits, then below each of the last eight
// 9-bit prefixes a ladder of 10 to 17 bits: more second-level tables of
// the widest kind than the lookup holds.
std::vector<CodecHuffmanEntry> Ladders() {
    std::vector<CodecHuffmanEntry> codes;
    auto add = [&](int length, uint32_t code) { codes.push_back({int32_t(codes.size()), uint8_t(length), code}); };
    for (uint32_t c = 0; c < 3; ++c) add(2, c);
    for (uint32_t c = 0; c < 120; ++c) add(9, 0x180 + c);
    for (uint32_t p = 0x180 + 120; p < 0x200; ++p) {
        for (int rung = 1; rung <= 8; ++rung) add(9 + rung, p << rung | (((1u << (rung - 1)) - 1) << 1));  // ones, a zero
        add(17, p << 8 | 0xFF);
    }
    return codes;
}

TEST(AacHuffman, DecodesAsThePrefixMatchWithAndWithoutTheLookup) {
    struct Case {
        const char* name;
        std::vector<int> lengths;
        int rootBits;
    };
    std::vector<int> deep = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 20, 31, 32};  // incomplete, long codes
    std::vector<int> full(320, 0);  // 320 codewords leave room for a 1-bit lookup
    for (int i = 0; i < 320; ++i) full[size_t(i)] = i < 192 ? 8 : 9;
    std::vector<int> wide(289, 0);  // the size of the largest spectrum codebook
    for (int i = 0; i < 289; ++i) wide[size_t(i)] = i < 2 ? 3 : (i < 30 ? 7 : (i < 200 ? 9 : 12));
    const Case cases[] = {{"deep", deep, 8}, {"full", full, 1}, {"wide", wide, 5}, {"ladders", {}, 7}};
    std::mt19937 rng(31);
    for (const Case& c : cases) {
        const std::vector<CodecHuffmanEntry> codes = c.lengths.empty() ? Ladders() : Canonical(c.lengths);
        const AacHuffmanTable table{codes.data(), uint32_t(codes.size())};
        AacHuffmanTree tree{};
        ASSERT_TRUE(AacHuffman_Build(table, int(codes.size()) - 1, &tree)) << c.name;
        EXPECT_EQ(tree.rootBits, c.rootBits) << c.name;  // the widest that fits the free entries
        EXPECT_LE(2 * tree.nodes + (1 << tree.rootBits), 2 * kAacHuffmanMaxNodes) << c.name;
        std::vector<uint8_t> extra(kAacHuffmanMaxNodes);
        for (size_t i = 0; i < extra.size(); ++i) extra[i] = uint8_t(i % 5);
        AacHuffmanLookup lookup;
        AacHuffman_BuildLookup(tree, extra.data(), &lookup);
        // Random codewords mixed with random bits, then the buffer's end.
        std::vector<int> bits;
        for (int k = 0; k < 400; ++k) {
            if (k % 5 == 4) {
                for (int i = 0; i < 9; ++i) bits.push_back(int(rng() & 1));
            } else {
                const CodecHuffmanEntry& e = codes[rng() % codes.size()];
                for (int i = e.length - 1; i >= 0; --i) bits.push_back(int((e.code >> i) & 1));
            }
        }
        for (int odd : {0, 1}) {  // the reader treats odd starts apart
            std::vector<uint8_t> bytes(size_t(odd) + (bits.size() + 7) / 8, 0);
            for (size_t i = 0; i < bits.size(); ++i) bytes[size_t(odd) + i / 8] |= uint8_t(bits[i] << (7 - i % 8));
            Mpeg4BitReader r;
            BitReader_Init(&r, bytes.data(), uint32_t(bytes.size()));
            if (odd) BitReader_GetBits(&r, 8);
            size_t pos = 0;
            // The same run through the lookup over a window of the reader
            // at its start, which then moves the reader as far.
            Mpeg4BitReader windowed;
            BitReader_Init(&windowed, bytes.data(), uint32_t(bytes.size()));
            if (odd) BitReader_GetBits(&windowed, 8);
            AacBitWindow w = AacBitWindow_Start(&windowed);
            const uintptr_t start = w.pos;
            ASSERT_EQ(AacBitWindow_BitsLeft(w), BitReader_BitsLeft(&windowed)) << c.name;
            while (pos < bits.size() + 40) {
                const Match want = Reference(codes, bits, pos);
                const int32_t before = BitReader_BitsLeft(&r);
                ASSERT_EQ(AacHuffman_Decode(tree, &r), want.symbol) << c.name << " at bit " << pos;
                ASSERT_EQ(before - BitReader_BitsLeft(&r), want.bits) << c.name << " at bit " << pos;
                int length = 0;
                ASSERT_EQ(AacHuffman_LookupBits(tree, lookup, AacBitWindow_Peek(w), &length), want.symbol)
                    << c.name << " at bit " << pos << " through the lookup";
                ASSERT_EQ(length, want.bits) << c.name << " at bit " << pos << " through the lookup";
                const uint32_t entry = AacHuffman_LookupEntry(tree, lookup, AacBitWindow_Peek(w));
                ASSERT_EQ((entry >> 17) & 15, want.symbol < 0 ? 0u : uint32_t(want.symbol % 5)) << c.name << " extra bits";
                w.pos += uintptr_t(length);
                pos += size_t(want.bits);
            }
            EXPECT_EQ(AacBitWindow_BitsLeft(w), BitReader_BitsLeft(&r)) << c.name;
            AacBitWindow_Finish(w, start, &windowed);
            EXPECT_EQ(BitReader_BitsLeft(&windowed), BitReader_BitsLeft(&r)) << c.name;
            EXPECT_EQ(BitReader_GetBits(&windowed, 16), BitReader_GetBits(&r, 16)) << c.name;
        }
    }
}

}  // namespace
