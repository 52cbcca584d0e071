/*
 * Generates band edges and prefix codes by calculation, so decoder tests need no table data from
 * outside. HuffmanLengths turns symbol counts into bit lengths, CanonicalCodes turns those into
 * code values, and RuleOffsets spaces the band edges. TestTables runs them for the sampling
 * indices and codebooks on its first call, and later calls return the same static object. Its view
 * is the form the tables are read in.
 */
#pragma once
// A stand-in mpeg4-aac table set for decoder tests, built in memory: band
// offsets by a fixed rule with the standard's band counts, and canonical
// Huffman codes from synthetic symbol counts (small values common). Symbols
// follow the standard's index packing, entries are sorted by symbol.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <queue>
#include <vector>

#include "engine/codecs/mpeg4audio/aac_tables.h"

namespace aac_test {

// Code lengths of a Huffman code for the counts (all at least 1).
inline std::vector<int> HuffmanLengths(const std::vector<uint64_t>& counts) {
    struct Node {
        uint64_t weight;
        int index;
    };
    const int n = static_cast<int>(counts.size());
    // Leaves take indices 0 to n - 1 and merged nodes n to 2n - 2; the root keeps parent -1, which
    // ends the walk that counts a leaf's depth.
    std::vector<int> parent(2 * n, -1);
    // Equal weights are ordered by index, so the same counts give the same tree whatever the queue
    // implementation. Counts {1, 1, 2} merge symbols 0 and 1 first and give lengths 2, 2, 1.
    auto cmp = [](const Node& a, const Node& b) { return a.weight > b.weight || (a.weight == b.weight && a.index > b.index); };
    std::priority_queue<Node, std::vector<Node>, decltype(cmp)> queue(cmp);
    for (int i = 0; i < n; ++i) queue.push(Node{counts[i], i});
    int next = n;
    while (queue.size() > 1) {
        const Node a = queue.top();
        queue.pop();
        const Node b = queue.top();
        queue.pop();
        parent[a.index] = parent[b.index] = next;
        queue.push(Node{a.weight + b.weight, next++});
    }
    std::vector<int> lengths(n, 0);
    for (int i = 0; i < n; ++i) {
        for (int p = parent[i]; p >= 0; p = parent[p]) ++lengths[i];
        // A lone symbol is its own root with depth 0, yet it still needs a code of one bit.
        if (lengths[i] == 0) lengths[i] = 1;
    }
    return lengths;
}

// Canonical codes: shorter codes first, equal lengths in symbol order.
inline std::vector<CodecHuffmanEntry> CanonicalCodes(const std::vector<uint64_t>& counts) {
    // Needs at least one count, because order[0] is read below.
    const std::vector<int> lengths = HuffmanLengths(counts);
    std::vector<int> order(counts.size());
    for (size_t i = 0; i < order.size(); ++i) order[i] = static_cast<int>(i);
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return lengths[a] < lengths[b]; });
    std::vector<CodecHuffmanEntry> entries(counts.size());
    uint64_t code = 0;
    int length = lengths[order[0]];
    for (size_t i = 0; i < order.size(); ++i) {
        const int s = order[i];
        if (i > 0) {
            ++code;
            // Stepping to the next code and then appending zeros keeps the set prefix-free.
            // Lengths 2, 2, 1 give symbol 2 the code 0, symbol 0 the code 10 and symbol 1 the code
            // 11.
            code <<= lengths[s] - length;
        }
        length = lengths[s];
        entries[s] = CodecHuffmanEntry{s, static_cast<uint8_t>(length), static_cast<uint32_t>(code)};
    }
    return entries;
}

// num_swb + 1 offsets, multiples of 4, widening towards the top.
inline std::vector<int32_t> RuleOffsets(int numSwb, int windowLength) {
    std::vector<int32_t> o(numSwb + 1, 0);
    const int units = windowLength / 4;
    for (int i = 1; i <= numSwb; ++i) {
        int v = static_cast<int>(std::lround(units * std::pow(static_cast<double>(i) / numSwb, 1.7)));
        // Every band gets at least one unit of four lines, even where the curve rounds to nothing:
        // with 12 bands over 128 lines, the first edge rounds to 0 units and is raised to 1,
        // offset 4.
        v = std::max(v, o[i - 1] / 4 + 1);
        // Leaves one unit for each band still to come, so the edges keep rising up to
        // windowLength. This needs numSwb to be no larger than units.
        v = std::min(v, units - (numSwb - i));
        o[i] = 4 * v;
    }
    o[numSwb] = windowLength;
    return o;
}

// Owns the storage that view points into. Moving the object keeps those pointers valid, but a
// copy's view would still refer to the vectors of the source, and resizing a vector after its view
// entry is set can leave that entry dangling.
struct AacTestTables {
    std::vector<int32_t> longOffsets[kAacSamplingIndices];
    std::vector<int32_t> shortOffsets[kAacSamplingIndices];
    std::vector<int32_t> ld512[kAacSamplingIndices];
    std::vector<int32_t> ld480[kAacSamplingIndices];
    std::vector<CodecHuffmanEntry> scaleFactor;
    std::vector<CodecHuffmanEntry> spectrum[kAacSpectrumCodebooks];
    AacTableView view{};
};

inline const AacTestTables& TestTables() {
    static const AacTestTables tables = [] {
        AacTestTables t;
        const int longCounts[12] = {41, 41, 47, 49, 49, 51, 47, 47, 43, 43, 43, 40};
        const int shortCounts[12] = {12, 12, 12, 14, 14, 14, 15, 15, 15, 15, 15, 15};
        const int ld512Counts[12] = {0, 0, 0, 36, 37, 31, 32, 32, 0, 0, 0, 0};
        const int ld480Counts[12] = {0, 0, 0, 35, 36, 30, 31, 31, 0, 0, 0, 0};
        for (int i = 0; i < kAacSamplingIndices; ++i) {
            t.longOffsets[i] = RuleOffsets(longCounts[i], 1024);
            t.shortOffsets[i] = RuleOffsets(shortCounts[i], 128);
            t.view.longBands[i] = AacBandOffsets{t.longOffsets[i].data(), static_cast<uint8_t>(longCounts[i])};
            t.view.shortBands[i] = AacBandOffsets{t.shortOffsets[i].data(), static_cast<uint8_t>(shortCounts[i])};
            // A count of 0 marks an index without low-delay bands: its vectors stay empty and its
            // view entries keep their initial values. The 512 and 480 lists must have their zeros
            // in the same places, as only the first is tested.
            if (ld512Counts[i]) {
                t.ld512[i] = RuleOffsets(ld512Counts[i], 512);
                t.ld480[i] = RuleOffsets(ld480Counts[i], 480);
                t.view.lowDelay512[i] = AacBandOffsets{t.ld512[i].data(), static_cast<uint8_t>(ld512Counts[i])};
                t.view.lowDelay480[i] = AacBandOffsets{t.ld480[i].data(), static_cast<uint8_t>(ld480Counts[i])};
            }
        }
        std::vector<uint64_t> sf(kAacScaleFactorSymbols);
        // Symbol 60 is the most frequent, with the count falling off on both sides. The added 1
        // keeps far symbols codable: at symbol 0 the exponential part truncates to 0.
        for (int s = 0; s < kAacScaleFactorSymbols; ++s) sf[s] = 1 + static_cast<uint64_t>(1e6 * std::exp(-std::abs(s - 60) / 2.5));
        t.scaleFactor = CanonicalCodes(sf);
        t.view.scaleFactor = AacHuffmanTable{t.scaleFactor.data(), static_cast<uint32_t>(t.scaleFactor.size())};
        const int lav[kAacSpectrumCodebooks] = {1, 1, 2, 2, 4, 4, 7, 7, 12, 12, 16};
        for (int cb = 0; cb < kAacSpectrumCodebooks; ++cb) {
            // Here cb counts from 0, one below the codebook number that the HCR writer sorts by.
            const bool isSigned = cb == 0 || cb == 1 || cb == 4 || cb == 5;
            const int dim = cb < 4 ? 4 : 2;
            // Signed books need digits for -lav to lav, the others for 0 to lav. For cb 0 that is
            // 3 values in 4 dimensions, 81 symbols; for cb 10 it is 17 in 2, 289 symbols.
            const int mod = isSigned ? 2 * lav[cb] + 1 : lav[cb] + 1;
            int symbols = 1;
            for (int d = 0; d < dim; ++d) symbols *= mod;
            std::vector<uint64_t> counts(symbols);
            for (int s = 0; s < symbols; ++s) {
                double weight = 1.0;
                // Splits the symbol into base-mod digits, lowest first; the order does not matter,
                // as the weights are multiplied. In cb 0, symbol 40 has the digits 1, 1, 1, 1,
                // hence four zero values and the full weight 1.
                for (int d = 0, v = s; d < dim; ++d, v /= mod) {
                    const int value = v % mod - (isSigned ? lav[cb] : 0);
                    // Different decay rates give two books of the same shape, such as cb 0 and 1,
                    // different statistics.
                    weight *= std::exp(-std::abs(value) * (cb % 2 ? 0.9 : 0.6));
                }
                counts[s] = 1 + static_cast<uint64_t>(1e7 * weight);
            }
            t.spectrum[cb] = CanonicalCodes(counts);
            t.view.spectrum[cb] = AacHuffmanTable{t.spectrum[cb].data(), static_cast<uint32_t>(t.spectrum[cb].size())};
        }
        return t;
    }();
    return tables;
}

}  // namespace aac_test
