#include "engine/codecs/mpeg4audio/aac_huffman.h"

#include <cstring>

namespace {

// Fills the lookup of the first bits into the unused child entries, as wide
// as fits.
void BuildRoot(AacHuffmanTree* tree) {
    const int free = 2 * kAacHuffmanMaxNodes - 2 * tree->nodes;
    int bits = kAacHuffmanMaxRootBits;
    while (bits > 0 && (1 << bits) > free) --bits;
    tree->rootBits = static_cast<uint16_t>(bits);
    if (bits == 0) return;
    int16_t* root = tree->child + 2 * tree->nodes;
    for (int v = 0; v < (1 << bits); ++v) {
        int node = 0;
        int16_t entry = 0;
        for (int depth = 0; depth < bits; ++depth) {
            const int16_t next = tree->child[2 * node + ((v >> (bits - 1 - depth)) & 1)];
            if (next < 0) {
                const int symbol = next == kAacHuffmanNone ? kAacHuffmanRootNone : -1 - next;
                entry = static_cast<int16_t>(-1 - (symbol * 16 + depth + 1));
                break;
            }
            node = next;
            entry = static_cast<int16_t>(node);
        }
        root[v] = entry;
    }
}

}  // namespace

bool AacHuffman_Build(const AacHuffmanTable& table, int maxSymbol, AacHuffmanTree* tree) {
    if (!tree || !table.entries || table.count == 0 || table.count > kAacHuffmanMaxNodes) return false;
    for (int i = 0; i < 2 * kAacHuffmanMaxNodes; ++i) tree->child[i] = kAacHuffmanNone;
    tree->nodes = 1;
    tree->rootBits = 0;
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
    BuildRoot(tree);
    return true;
}

namespace {

inline uint32_t ByteAt(const Mpeg4BitReader* r, uintptr_t a) {
    if (a < reinterpret_cast<uintptr_t>(r->begin) || a >= reinterpret_cast<uintptr_t>(r->end)) return 0;
    return *reinterpret_cast<const uint8_t*>(a);
}

// The next 48 bits or more, most significant first, without moving the
// reader; bits past the buffer read as zero.
inline uint64_t Peek(const Mpeg4BitReader* r) {
    const int valid = r->valid;
    uint64_t window = valid > 0 ? static_cast<uint64_t>(r->cache & ((1u << valid) - 1)) << (64 - valid) : 0;
    const uintptr_t next = reinterpret_cast<uintptr_t>(r->next);
    uint64_t words;
    if (next >= reinterpret_cast<uintptr_t>(r->begin) && next + 6 <= reinterpret_cast<uintptr_t>(r->end)) {
        const uint8_t* p = r->next;
        words = uint64_t{p[0]} << 40 | uint64_t{p[1]} << 32 | uint64_t{p[2]} << 24 | uint64_t{p[3]} << 16 |
                uint64_t{p[4]} << 8 | p[5];
    } else {
        words = 0;
        for (int i = 0; i < 6; ++i) words = words << 8 | ByteAt(r, next + i);
    }
    return window | (words << 16 >> valid);
}

inline void Consume(Mpeg4BitReader* r, int n) {
    if (n < r->valid) r->valid -= n;
    else BitReader_SkipBits(r, n);
}

}  // namespace

int AacHuffman_Decode(const AacHuffmanTree& tree, Mpeg4BitReader* reader) {
    // Walks the peeked bits, then moves the reader by what a walk bit by
    // bit would have read.
    const uint64_t bits = Peek(reader);
    int node = 0;
    int depth = 0;
    if (tree.rootBits != 0) {
        const int16_t entry = tree.child[2 * tree.nodes + static_cast<int>(bits >> (64 - tree.rootBits))];
        if (entry < 0) {
            const int code = -1 - entry;
            Consume(reader, code & 15);
            return (code >> 4) == kAacHuffmanRootNone ? -1 : code >> 4;
        }
        node = entry;
        depth = tree.rootBits;
    }
    for (; depth < kAacHuffmanMaxLength; ++depth) {
        const int16_t next = tree.child[2 * node + static_cast<int>((bits >> (63 - depth)) & 1)];
        if (next < 0) {
            Consume(reader, depth + 1);
            return next == kAacHuffmanNone ? -1 : -1 - next;
        }
        node = next;
    }
    Consume(reader, kAacHuffmanMaxLength);
    return -1;
}
