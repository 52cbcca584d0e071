/*
 * Turns a channel's quantised values into separate codewords and packs their bits into segments of
 * equal width. The codewords are collected in priority order first, then the length fields are
 * filled in, then the bits are laid out in a zeroed array while left and end track the free range
 * of each segment. An early return leaves the length fields filled but does not set ok, so ok must
 * be checked before the bits are used.
 */
#pragma once
// Test-only writer of reordered spectral data: the codewords of a channel's
// quantised values sorted by codebook (16 to 31 with 11), then by units of
// four lines across the windows; the first of them at the starts of the
// full segments, the rest set by set into what the segments have left,
// the first set from the segments' ends, the next from their starts.

#include <algorithm>
#include <vector>

#include "tests/support/aac_test_writer.h"

namespace aac_test {

inline HcrPayload ReorderSpectralData(const AacTableView& tables, const AacBandOffsets& bands, const IcsContent& c,
                                      const HcrOptions& options) {
    const bool shortWindows = c.windowSequence == kEightShort;
    const int windows = shortWindows ? 8 : 1;
    const int windowLength = shortWindows ? 128 : bands.offsets[bands.count];
    std::vector<int> groupOf;
    const std::vector<int> lengths = GroupLengths(c);
    for (size_t g = 0; g < lengths.size(); ++g) groupOf.insert(groupOf.end(), lengths[g], static_cast<int>(g));

    std::vector<std::vector<int>> codewords;  // bits, in priority order
    // Codebooks 0 and 12 to 15 match no priority, so their bands yield no codewords.
    for (int priority = 11; priority >= 1; --priority) {
        const int dim = CodebookShape(priority).dim;
        for (int line = 0; line < windowLength; line += 4) {
            int band = 0;
            while (band < bands.count && bands.offsets[band + 1] <= line) ++band;
            if (band >= c.maxSfb) break;
            for (int w = 0; w < windows; ++w) {
                int cb = c.codebooks[groupOf[w] * bands.count + band];
                if (cb >= 16) cb = 11;
                if (cb != priority) continue;
                for (int d = 0; d < 4; d += dim) {
                    BitSink sink;
                    // The folded number 11 decides only the sort position; the codeword itself is
                    // written with the original codebook. A unit gives one codeword when dim is 4
                    // and two when it is 2.
                    PutCodeword(tables, c.codebooks[groupOf[w] * bands.count + band], &c.q[128 * w + line + d], &sink);
                    std::vector<int> bits;
                    for (size_t i = 0; i < sink.bits(); ++i) bits.push_back((sink.bytes()[i / 8] >> (7 - i % 8)) & 1);
                    codewords.push_back(bits);
                }
            }
        }
    }
    HcrPayload out;
    // Padding enlarges the area that is cut into segments; whatever the codewords do not fill
    // stays 0.
    int total = options.padBits;
    for (const auto& cw : codewords) {
        total += static_cast<int>(cw.size());
        out.lengths.push_back(static_cast<int>(cw.size()));
        out.longest = std::max(out.longest, static_cast<int>(cw.size()));
    }
    // Overriding longestField also changes the segment width below, while lengthField changes just
    // the reported value, since the layout uses total.
    out.longestField = options.longestField ? options.longestField : out.longest;
    out.lengthField = options.lengthField >= 0 ? options.lengthField : total;
    out.codewords = static_cast<int>(codewords.size());
    const int width = std::min(out.longestField, 49);
    if (width <= 0 || total < width) return out;
    // With total 100 and width 30 there are 4 segments but 3 full ones; the last holds bits 90 to
    // 99 and gets no codeword at its start.
    const int segments = (total + width - 1) / width;
    const int full = total / width;
    out.segments = segments;
    std::vector<int> data(total, 0), left(segments), end(segments);
    for (int s = 0; s < segments; ++s) {
        left[s] = s * width;
        end[s] = std::min((s + 1) * width, total);
    }
    const int n = static_cast<int>(codewords.size());
    // Past this check full <= segments <= n, so indexing codewords by full segment stays in range.
    if (segments > n) return out;
    for (int i = 0; i < full; ++i) {
        if (static_cast<int>(codewords[i].size()) > width) return out;
        for (int bit : codewords[i]) data[left[i]++] = bit;
    }
    bool fromEnd = true;
    for (int first = full; first < n; first += segments, fromEnd = !fromEnd) {
        const int count = std::min(segments, n - first);
        std::vector<size_t> written(count, 0);
        for (int t = 0; t < segments; ++t) {
            for (int j = 0; j < count; ++j) {
                const std::vector<int>& cw = codewords[first + j];
                // Each codeword of the set tries its own segment before any moves on to the next,
                // wrapping round: with 4 segments, codeword 3 goes to segment 0 at t = 1.
                const int s = (j + t) % segments;
                while (written[j] < cw.size() && left[s] < end[s]) data[fromEnd ? --end[s] : left[s]++] = cw[written[j]++];
            }
        }
        // After visiting every segment, a codeword can have bits left over only if the capacity is
        // below the sum of the lengths, as with negative padBits.
        for (int j = 0; j < count; ++j) {
            if (written[j] < codewords[first + j].size()) return out;
        }
    }
    for (int bit : data) out.bits.PutBit(bit);
    out.ok = true;
    return out;
}

}  // namespace aac_test
