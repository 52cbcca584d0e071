#include "engine/codecs/mpeg4audio/aac_huffman.h"

#include <cstring>

bool AacHuffman_Build(const AacHuffmanTable& table, int maxSymbol, AacHuffmanTree* tree) {
    if (!tree || !table.entries || table.count == 0 || table.count > kAacHuffmanMaxNodes) return false;
    for (int i = 0; i < 2 * kAacHuffmanMaxNodes; ++i) tree->child[i] = kAacHuffmanNone;
    tree->nodes = 1;
    for (uint32_t e = 0; e < table.count; ++e) {
        const CodecHuffmanEntry& entry = table.entries[e];
        if (entry.length < 1 || entry.length > kAacHuffmanMaxLength || entry.symbol < 0 || entry.symbol > maxSymbol) return false;
        int node = 0;
        for (int i = entry.length - 1; i >= 0; --i) {
            int16_t& next = tree->child[2 * node + ((entry.code >> i) & 1)];
            if (i == 0) {
                if (next != kAacHuffmanNone) return false;  // a prefix of another code, or a copy
                next = static_cast<int16_t>(-1 - entry.symbol);
            } else if (next == kAacHuffmanNone) {
                if (tree->nodes >= kAacHuffmanMaxNodes) return false;
                next = static_cast<int16_t>(tree->nodes++);
                node = next;
            } else if (next < 0) {
                return false;  // a longer code behind a shorter one
            } else {
                node = next;
            }
        }
    }
    return true;
}

int AacHuffman_Decode(const AacHuffmanTree& tree, Mpeg4BitReader* reader) {
    int node = 0;
    for (int depth = 0; depth < kAacHuffmanMaxLength; ++depth) {
        const int16_t next = tree.child[2 * node + BitReader_GetBit(reader)];
        if (next == kAacHuffmanNone) return -1;
        if (next < 0) return -1 - next;
        node = next;
    }
    return -1;
}
