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
