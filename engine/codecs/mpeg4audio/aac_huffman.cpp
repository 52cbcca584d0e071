/*
 * Turns a codebook's entries into a binary tree held in one array and decodes codewords by walking
 * it over peeked bits. AacHuffman_Build must succeed first; it inserts the codes, then puts a
 * table of the first bits into the space the nodes left free. AacHuffman_Decode peeks at the
 * reader, tries that table, continues in the tree for longer codes and then moves the reader. For
 * runs of codewords, AacHuffman_BuildLookup derives a separate two-level table from the same tree,
 * and an entry of 0 there sends the lookup back to the tree.
 */
#include "engine/codecs/mpeg4audio/aac_huffman.h"

#include <cstring>

namespace {

// Fills the lookup of the first bits into the unused child entries, as wide
// as fits.
void BuildRoot(AacHuffmanTree* tree) {
    // The array has 640 entries and a node uses two. A full tree for 289 codewords has 288 nodes,
    // which leaves 64 entries and so 6 root bits; with 192 nodes or fewer all 8 fit.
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
                // A length of at most 8 fits the low four bits: symbol 5 with a 3-bit code gives 5
                // * 16 + 3 = 83, stored as -84. Missing codes keep a length too, because the
                // decoder moves past those bits.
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
            // A reference into the array, so assigning next links the parent to its child. Code
            // 101 of length 3 takes branch 1, then 0, and puts its leaf in branch 1.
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
    // Comes last because the table starts right behind the final node's children; a node added
    // afterwards would overwrite it.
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
    // The six bytes follow directly behind the cached bits: with valid = 5 they start at bit 58.
    // With no cached bits there are still 48, more than the 32 of the longest code.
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
    // With rootBits 0 there is no table, and the shift below would be by 64, which is undefined.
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

int AacHuffman_WalkBits(const AacHuffmanTree& tree, uint64_t bits, int* length) {
    int node = 0;
    for (int depth = 0; depth < kAacHuffmanMaxLength; ++depth) {
        const int16_t next = tree.child[2 * node + static_cast<int>((bits >> (63 - depth)) & 1)];
        if (next < 0) {
            *length = depth + 1;
            return next == kAacHuffmanNone ? -1 : -1 - next;
        }
        node = next;
    }
    *length = kAacHuffmanMaxLength;
    return -1;
}

namespace {

uint32_t Leaf(const AacHuffmanLookup& lookup, int symbol, int length) {
    // Symbol 40 with length 7 and 2 extra bits becomes 2 << 17 | 40 << 6 | 7 = 264711. The length
    // is at least 1, so a leaf cannot be mistaken for the entry 0.
    const uint32_t extra = symbol >= 0 && symbol < kAacHuffmanMaxNodes ? lookup.extra[symbol] : 0u;
    return static_cast<uint32_t>(symbol < 0 ? kAacLookupNoSymbol : symbol) << 6 | extra << 17 |
           static_cast<uint32_t>(length);
}

// Walks up to bits levels from node along v (most significant first): the
// leaf entry reached, 0 for a missing code, or -1 - node still inside.
int64_t WalkFrom(const AacHuffmanTree& tree, const AacHuffmanLookup& lookup, int node, uint32_t v, int bits,
                 int depth0) {
    // depth0 counts the bits spent before node, so a leaf holds the length of the whole codeword.
    // The 64-bit result keeps leaf entries apart from the negative node values.
    for (int d = 0; d < bits; ++d) {
        const int16_t next = tree.child[2 * node + static_cast<int>((v >> (bits - 1 - d)) & 1)];
        if (next == kAacHuffmanNone) return 0;
        if (next < 0) return Leaf(lookup, -1 - next, depth0 + d + 1);
        node = next;
    }
    return -1 - node;
}

// Depth of the deepest leaf below node, counted from node.
int Depth(const AacHuffmanTree& tree, int node, int limit) {
    // The limit bounds the recursion: called with kAacLookupSubBits + 1, the result is exact up to
    // 8 and merely larger than 8 for anything deeper.
    if (limit == 0) return 1;
    int deepest = 0;
    for (int bit = 0; bit < 2; ++bit) {
        const int16_t next = tree.child[2 * node + bit];
        const int d = next >= 0 ? 1 + Depth(tree, next, limit - 1) : (next == kAacHuffmanNone ? 0 : 1);
        if (d > deepest) deepest = d;
    }
    return deepest;
}

}  // namespace

uint32_t AacHuffman_WalkEntry(const AacHuffmanTree& tree, const AacHuffmanLookup& lookup, uint64_t bits) {
    int length;
    const int symbol = AacHuffman_WalkBits(tree, bits, &length);
    return Leaf(lookup, symbol, length);
}

void AacHuffman_SignBits(int codebook, uint8_t* extra) {
    std::memset(extra, 0, kAacHuffmanMaxNodes);
    if (codebook < 1 || codebook > kAacSpectrumCodebooks) return;
    const AacCodebookShape shape = kAacCodebookShapes[codebook];
    if (shape.isSigned) return;
    int symbols = 1;
    for (int d = 0; d < shape.dimension; ++d) symbols *= shape.modulo;
    for (int symbol = 0; symbol < symbols && symbol < kAacHuffmanMaxNodes; ++symbol) {
        int nonZero = 0;
        // A symbol is a number with dimension digits in base modulo, and a zero digit has no sign
        // bit. In codebook 3, symbol 40 is 1111 in base 3 and gets 4; symbol 0 gets 0.
        for (int rest = symbol, d = 0; d < shape.dimension; ++d, rest /= shape.modulo) nonZero += rest % shape.modulo != 0;
        extra[symbol] = static_cast<uint8_t>(nonZero);
    }
}

void AacHuffman_BuildLookup(const AacHuffmanTree& tree, const uint8_t* extra, AacHuffmanLookup* lookup) {
    std::memset(lookup->entry, 0, sizeof lookup->entry);
    // Filled before the walks, because Leaf copies these values into the entries. The mask keeps
    // them within their four bits.
    if (extra) {
        for (int i = 0; i < kAacHuffmanMaxNodes; ++i) lookup->extra[i] = static_cast<uint8_t>(extra[i] & 15);
    } else {
        std::memset(lookup->extra, 0, sizeof lookup->extra);
    }
    int used = 1 << kAacLookupRootBits;
    for (uint32_t v = 0; v < (1u << kAacLookupRootBits); ++v) {
        const int64_t reached = WalkFrom(tree, *lookup, 0, v, kAacLookupRootBits, 0);
        if (reached >= 0) {
            lookup->entry[v] = static_cast<uint32_t>(reached);
            continue;
        }
        // A node after the root bits: a second-level table when its
        // codewords fit one, else the tree.
        const int node = static_cast<int>(-1 - reached);
        const int width = Depth(tree, node, kAacLookupSubBits + 1);
        // The root entry then stays 0 and the lookup walks the tree, so running out of space costs
        // speed but no codewords.
        if (width > kAacLookupSubBits || used + (1 << width) > kAacLookupSize) continue;
        for (uint32_t u = 0; u < (1u << width); ++u) {
            const int64_t leaf = WalkFrom(tree, *lookup, node, u, width, kAacLookupRootBits);
            lookup->entry[used + static_cast<int>(u)] = static_cast<uint32_t>(leaf > 0 ? leaf : 0);
        }
        // Width 3 at index 512 gives 0x83000200. A node of a built tree leads to some codeword, so
        // width is at least 1 and the shift by 64 - width in AacHuffman_LookupEntry stays defined.
        lookup->entry[v] = 0x80000000u | static_cast<uint32_t>(width) << 24 | static_cast<uint32_t>(used);
        used += 1 << width;
    }
}
