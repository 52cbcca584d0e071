#pragma once
// Huffman decoding of the AAC codebooks: a binary tree built once from a
// codebook's (symbol, length, code) entries, walked over bits peeked ahead.

#include <cstdint>

#include "engine/codecs/mpeg4audio/aac_tables.h"
#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

enum : int {
    kAacHuffmanMaxNodes = 320,  // the largest codebook has 289 codewords
    kAacHuffmanMaxLength = 32,
};

// Node n's children: child[2n + bit]; a value >= 0 is a node, -1 - symbol a
// leaf, kAacHuffmanNone a code no entry has. The entries after the nodes'
// children hold a lookup of the first rootBits bits (0: none fits): a value
// >= 0 is the node reached after them, else -1 - (symbol * 16 + length),
// symbol kAacHuffmanRootNone for bits no codeword starts with.
struct AacHuffmanTree {
    int16_t child[2 * kAacHuffmanMaxNodes];
    uint16_t nodes : 12;
    uint16_t rootBits : 4;
};

enum : int { kAacHuffmanRootNone = 1023, kAacHuffmanMaxRootBits = 8 };

enum : int16_t { kAacHuffmanNone = INT16_MIN };

// How a spectrum codebook's symbol splits into values: dimension, signed
// values (else sign bits follow), the modulo of one value. Index 0 unused;
// codebook 11 is the escape codebook.
struct AacCodebookShape {
    uint8_t dimension;
    uint8_t isSigned;
    uint8_t modulo;
};
inline constexpr AacCodebookShape kAacCodebookShapes[kAacSpectrumCodebooks + 1] = {
    {0, 0, 0},  {4, 1, 3}, {4, 1, 3}, {4, 0, 3},  {4, 0, 3},  {2, 1, 9},
    {2, 1, 9},  {2, 0, 8}, {2, 0, 8}, {2, 0, 13}, {2, 0, 13}, {2, 0, 17},
};

// Builds the tree; false for an empty codebook, lengths out of 1 .. 32,
// too many codewords, or codes that are not prefix-free.
bool AacHuffman_Build(const AacHuffmanTable& table, int maxSymbol, AacHuffmanTree* tree);

// The next codeword's symbol, or -1 for bits no codeword starts with.
int AacHuffman_Decode(const AacHuffmanTree& tree, Mpeg4BitReader* reader);

// Two-level lookup of a codebook over a 64-bit window of the next bits:
// the first kAacLookupRootBits bits index the root, a longer codeword's
// remaining bits (up to kAacLookupSubBits) a second-level table. Entries
// are 0 (walk the tree instead: codes past the lookup, bits no codeword
// starts with), a leaf (length in bits 0-5, nonzero; symbol in bits 6-16,
// kAacLookupNoSymbol for bits no codeword starts with; the symbol's extra
// bits in bits 17-20) or, with bit 31 set, a second-level table (bits
// 24-27 its index width, bits 0-11 its first entry). The extra bits are
// what follows the codeword (a spectrum codebook's sign bits).
enum : int { kAacLookupRootBits = 9, kAacLookupSubBits = 8, kAacLookupSize = 2048, kAacLookupNoSymbol = 2047 };
struct AacHuffmanLookup {
    uint32_t entry[kAacLookupSize];
    uint8_t extra[kAacHuffmanMaxNodes];  // per symbol, 0-15
};

// Fills the lookup from a built tree; extra holds a value per symbol of
// the tree, or is null for none.
void AacHuffman_BuildLookup(const AacHuffmanTree& tree, const uint8_t* extra, AacHuffmanLookup* lookup);

// The sign bits after each symbol of spectrum codebook 1 .. 11 (the
// nonzero values of an unsigned codebook), for AacHuffman_BuildLookup.
void AacHuffman_SignBits(int codebook, uint8_t* extra);

// The tree walk of AacHuffman_Decode over window bits (most significant
// first, at least kAacHuffmanMaxLength of them): the symbol or -1, and in
// *length the bits it takes.
int AacHuffman_WalkBits(const AacHuffmanTree& tree, uint64_t bits, int* length);

// The walk's result as a leaf entry.
uint32_t AacHuffman_WalkEntry(const AacHuffmanTree& tree, const AacHuffmanLookup& lookup, uint64_t bits);

// The leaf entry of the next codeword in window bits.
inline uint32_t AacHuffman_LookupEntry(const AacHuffmanTree& tree, const AacHuffmanLookup& lookup, uint64_t bits) {
    uint32_t e = lookup.entry[bits >> (64 - kAacLookupRootBits)];
    if (e & 0x80000000u) {
        const int width = static_cast<int>((e >> 24) & 15);
        e = lookup.entry[(e & 0xFFFu) + static_cast<uint32_t>((bits << kAacLookupRootBits) >> (64 - width))];
    }
    if (e & 63u) return e;
    return AacHuffman_WalkEntry(tree, lookup, bits);
}

// As AacHuffman_WalkBits, through the lookup first.
inline int AacHuffman_LookupBits(const AacHuffmanTree& tree, const AacHuffmanLookup& lookup, uint64_t bits,
                                 int* length) {
    const uint32_t e = AacHuffman_LookupEntry(tree, lookup, bits);
    *length = static_cast<int>(e & 63);
    const int symbol = static_cast<int>((e >> 6) & 2047);
    return symbol == kAacLookupNoSymbol ? -1 : symbol;
}

// The bits of an Mpeg4BitReader as a position from its first byte, read
// 64 bits at a time; for runs of codewords. Bits past the buffer read as
// zero, as the reader gives them.
struct AacBitWindow {
    const uint8_t* begin;
    uintptr_t size;  // bytes
    uintptr_t pos;   // bits from begin
};

inline AacBitWindow AacBitWindow_Start(const Mpeg4BitReader* r) {
    const uintptr_t begin = reinterpret_cast<uintptr_t>(r->begin);
    return {r->begin, reinterpret_cast<uintptr_t>(r->end) - begin,
            8 * (reinterpret_cast<uintptr_t>(r->next) - begin) - static_cast<uintptr_t>(r->valid)};
}

// The next 57 bits or more, most significant first.
inline uint64_t AacBitWindow_Peek(const AacBitWindow& w) {
    const uintptr_t byte = w.pos >> 3;
    uint64_t v = 0;
    if (byte + 8 <= w.size) {
        const uint8_t* p = w.begin + byte;
        v = uint64_t{p[0]} << 56 | uint64_t{p[1]} << 48 | uint64_t{p[2]} << 40 | uint64_t{p[3]} << 32 |
            uint64_t{p[4]} << 24 | uint64_t{p[5]} << 16 | uint64_t{p[6]} << 8 | p[7];
    } else {
        for (uintptr_t i = 0; i < 8; ++i) v = v << 8 | (byte + i < w.size ? w.begin[byte + i] : 0u);
    }
    return v << (w.pos & 7);
}

// Bits left before the end, negative past it (as BitReader_BitsLeft).
inline int32_t AacBitWindow_BitsLeft(const AacBitWindow& w) {
    return static_cast<int32_t>(8 * w.size - w.pos);
}

// Moves the reader to the window's position (the reader at start when the
// window began).
inline void AacBitWindow_Finish(const AacBitWindow& w, uintptr_t start, Mpeg4BitReader* r) {
    BitReader_SkipBits(r, static_cast<int32_t>(w.pos - start));
}
