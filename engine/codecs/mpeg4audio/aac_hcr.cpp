/*
 * Decodes one channel's reordered Huffman data by reading single bits at computed positions rather
 * than in stream order. The codewords are first listed by priority and the data is cut into equal
 * segments; a first pass decodes one codeword from the front of each full segment, then later
 * passes fit the rest into the leftover bits. A codeword can stop at any bit and resume in another
 * segment, because its progress lives in a small state that is advanced one bit at a time. Segment
 * bounds shrink from both sides as bits are consumed, so no bit is read twice.
 */
#include "engine/codecs/mpeg4audio/aac_hcr.h"

#include <cstring>

namespace {

constexpr int kSpectrumLength = 1024;
constexpr int kEscapeCodebook = 11;
constexpr int kEscapeMagnitude = 16;
constexpr int kMaxEscapeOnes = 8;
constexpr int kLineBits = 10;

// kBody has to stay 0: zero-filled states must start in the tree walk at the root. kEscapeCheck
// consumes no bit and is passed through within Settle.
enum : uint8_t { kBody, kSigns, kEscapeCheck, kEscapePrefix, kEscapeBits, kDone };

// Codebooks from the highest priority down; 16 to 31 count as 11.
constexpr uint8_t kPriority[kAacSpectrumCodebooks] = {11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1};

// Codebooks 12 to 15 map to 0, which is not in kPriority, so their bands yield no codewords and
// their lines stay zero.
int SortCodebook(int codebook) {
    if (codebook >= 16) return kEscapeCodebook;
    return codebook <= kAacSpectrumCodebooks ? codebook : 0;
}

// The data's bits by position, read from the unit's buffer: position p
// lies left - 1 - p bits before its end.
struct HcrBits {
    const uint8_t* end;
    int32_t left;
    int Bit(int p) const {
        // With left = 20, position 0 gives k = 19: the third byte from the end, bit 3. Counting
        // from the end needs no bit offset for the start, but left must not exceed the buffer's
        // bits.
        const int32_t k = left - 1 - p;
        return (end[-1 - (k >> 3)] >> (k & 7)) & 1;
    }
};

// Moves a codeword on to its next stage that needs a bit; kDone when
// none is left.
void Settle(AacHcrCodewordState* st, int codebook, const int16_t* v) {
    const AacCodebookShape& shape = kAacCodebookShapes[codebook];
    if (st->stage == kSigns) {
        // Signed codebooks carry the sign in the symbol itself; for the others a sign bit follows
        // for each non-zero value only, so zeros are skipped.
        if (!shape.isSigned) {
            while (st->cursor < shape.dimension && v[st->cursor] == 0) ++st->cursor;
            if (st->cursor < shape.dimension) return;
        }
        if (codebook != kEscapeCodebook) {
            st->stage = kDone;
            return;
        }
        st->stage = kEscapeCheck;
        st->cursor = 0;
    }
    // Signs are already applied here, hence the test for both +16 and -16.
    if (st->stage == kEscapeCheck) {
        while (st->cursor < 2 && v[st->cursor] != kEscapeMagnitude && v[st->cursor] != -kEscapeMagnitude) ++st->cursor;
        if (st->cursor == 2) {
            st->stage = kDone;
            return;
        }
        st->stage = kEscapePrefix;
        st->ones = 0;
    }
}

// One bit of a codeword: -1 for an error, 1 when the codeword is complete.
int Feed(const AacHuffmanTree* trees, uint16_t codeword, AacHcrCodewordState* st, int bit, int16_t* out) {
    const int codebook = codeword >> kLineBits;
    int16_t* v = out + (codeword & ((1 << kLineBits) - 1));
    switch (st->stage) {
        case kBody: {
            // Entries from 0 up are inner nodes; a negative one is a leaf holding -1 - symbol, or
            // the marker for an unused branch.
            const int16_t next = trees[codebook - 1].child[2 * st->node + bit];
            if (next >= 0) {
                st->node = next;
                return 0;
            }
            if (next == kAacHuffmanNone) return -1;
            const AacCodebookShape& shape = kAacCodebookShapes[codebook];
            const int offset = shape.isSigned ? shape.modulo / 2 : 0;
            // The symbol is a number in base modulo, last value in the lowest digit. With modulo
            // 3, dimension 4 and offset 1, symbol 40 has digits 1 1 1 1 and gives four zeros.
            int symbol = -1 - next;
            for (int d = shape.dimension - 1; d >= 0; --d) {
                v[d] = static_cast<int16_t>(symbol % shape.modulo - offset);
                symbol /= shape.modulo;
            }
            if (symbol != 0) return -1;
            st->stage = kSigns;
            st->cursor = 0;
            break;
        }
        case kSigns:
            if (bit) v[st->cursor] = static_cast<int16_t>(-v[st->cursor]);
            ++st->cursor;
            break;
        case kEscapePrefix:
            // The ninth one fails. Eight ones give 12 escape bits and at most 4096 + 4095 = 8191,
            // which fits int16_t.
            if (bit) return ++st->ones > kMaxEscapeOnes ? -1 : 0;
            st->stage = kEscapeBits;
            st->pending = static_cast<uint8_t>(st->ones + 4);
            st->accum = 0;
            return 0;
        case kEscapeBits: {
            st->accum = static_cast<uint16_t>(st->accum << 1 | bit);
            if (--st->pending != 0) return 0;
            // Two ones and then six bits of value 5 give 64 + 5 = 69.
            const int magnitude = (1 << (st->ones + 4)) + st->accum;
            v[st->cursor] = static_cast<int16_t>(v[st->cursor] < 0 ? -magnitude : magnitude);
            // Stepping on matters: an escape can decode to exactly 16 and would otherwise be taken
            // for another escape.
            ++st->cursor;
            st->stage = kEscapeCheck;
            break;
        }
        default: return 1;
    }
    Settle(st, codebook, v);
    return st->stage == kDone ? 1 : 0;
}

// The codewords in priority order: codebook by codebook, and within one
// codebook by units of four lines, each unit for every window in turn.
int SortCodewords(const AacIcsRecord* ics, uint16_t* codewords) {
    const AacBandTable* bands = ics->bands;
    const bool longWindow = bands->longWindow != 0;
    const int windows = longWindow ? 1 : 8;
    const int lines = longWindow ? bands->windowLength : 128;
    int groupOf[8] = {};
    // Group lengths 3 and 5 give 0 0 0 1 1 1 1 1. Windows that no group covers keep group 0.
    for (int g = 0, w = 0; g < kAacMaxGroups && w < 8; ++g) {
        for (int k = 0; k < ics->groupLength[g] && w < 8; ++k) groupOf[w++] = g;
    }
    const int maxSfb = ics->maxSfb < bands->numSwb ? ics->maxSfb : bands->numSwb;
    // offsets[b] is the line just past band b, so this is the end of the last coded band.
    const int coded = maxSfb > 0 ? bands->offsets[maxSfb - 1] : 0;
    int n = 0;
    for (int codebook : kPriority) {
        const int dimension = kAacCodebookShapes[codebook].dimension;
        int band = 0;
        for (int line = 0; line + 4 <= lines && line < coded; line += 4) {
            while (band < maxSfb && bands->offsets[band] <= line) ++band;
            if (band >= maxSfb) break;
            for (int w = 0; w < windows; ++w) {
                if (SortCodebook(ics->codebooks[groupOf[w] * bands->numSwb + band]) != codebook) continue;
                for (int d = 0; d < 4; d += dimension) {
                    if (n == kAacHcrMaxCodewords) return n;
                    codewords[n++] = static_cast<uint16_t>((128 * w + line + d) | codebook << kLineBits);
                }
            }
        }
    }
    return n;
}

}  // namespace

int AacDec_ReorderedSpectralData(const AacHuffmanTree* trees, const AacIcsRecord* ics, int lengthOfReordered,
                                 int lengthOfLongest, Mpeg4BitReader* reader, int16_t* out, AacHcrScratch* scratch) {
    std::memset(out, 0, kSpectrumLength * sizeof(int16_t));
    if (lengthOfLongest <= 0) return kAacHcrRefused;
    const int width = lengthOfLongest < kAacHcrMaxLongestCodeword ? lengthOfLongest : kAacHcrMaxLongestCodeword;
    const int length = lengthOfReordered < kAacHcrMaxLength ? lengthOfReordered : kAacHcrMaxLength;
    // Taken before the skip, so that position 0 is the first bit of the data.
    const int32_t left = BitReader_BitsLeft(reader);
    const intptr_t bufferBits = 8 * (reader->end - reader->begin);
    if (length < width || ics->maxSfb == 0 || left < length || left > bufferBits) return kAacHcrRefused;
    const HcrBits bits{reader->end, left};
    // Skipping before decoding leaves the reader at the same place whether the codewords turn out
    // good or bad.
    BitReader_SkipBits(reader, length);

    uint16_t* codewords = scratch->codewords;
    AacHcrCodewordState* states = scratch->states;
    const int n = SortCodewords(ics, codewords);
    // Rounded up: length 100 and width 30 give four segments, the last with 10 bits. Only the
    // three full ones get a priority codeword.
    const int segments = (length + width - 1) / width;
    // Must precede the loop below: n is at most kAacHcrMaxCodewords, so this also bounds the
    // writes to left and end.
    if (segments > n) return kAacHcrTooFewCodewords;
    for (int s = 0; s < segments; ++s) {
        scratch->left[s] = static_cast<uint16_t>(s * width);
        scratch->end[s] = static_cast<uint16_t>(s + 1 < segments ? (s + 1) * width : length);
    }
    int result = kAacHcrOk;
    // Priority codewords from the start of each full segment.
    const int priority = length / width;
    for (int i = 0; i < priority && result == kAacHcrOk; ++i) {
        AacHcrCodewordState st{};
        int fed = 0;
        while (fed == 0 && scratch->left[i] < scratch->end[i]) {
            // Advancing left here is what leaves the rest of the segment to the later sets.
            fed = Feed(trees, codewords[i], &st, bits.Bit(scratch->left[i]++), out);
        }
        if (fed < 0) result = kAacHcrBadCodeword;
        else if (fed == 0) result = kAacHcrPcwOverrun;
    }
    // The others in sets of one codeword per segment: in trial t codeword
    // j of the set reads what segment (j + t) mod segments has left, from
    // its end for the first set, from its start for the next, and so on.
    bool fromEnd = true;
    for (int first = priority; first < n && result == kAacHcrOk; first += segments, fromEnd = !fromEnd) {
        const int count = n - first < segments ? n - first : segments;
        std::memset(states, 0, count * sizeof *states);
        int open = count;
        // Trials form the outer loop, so every open codeword gets its turn at one segment before
        // any moves to the next. After as many trials as segments, each has been offered every
        // segment once.
        for (int t = 0; t < segments && open > 0 && result == kAacHcrOk; ++t) {
            for (int j = 0; j < count; ++j) {
                AacHcrCodewordState* st = &states[j];
                if (st->stage == kDone) continue;
                // Within one trial the segments differ for each j, as count is at most segments.
                // With four segments, codeword 3 wraps to segment 0 in trial 1.
                const int s = (j + t) % segments;
                uint16_t& from = scratch->left[s];
                uint16_t& to = scratch->end[s];
                int fed = 0;
                // An empty segment leaves fed at 0, and the codeword keeps its state for the next
                // trial.
                while (fed == 0 && from < to) {
                    fed = Feed(trees, codewords[first + j], st, bits.Bit(fromEnd ? --to : from++), out);
                }
                if (fed < 0) {
                    result = kAacHcrBadCodeword;
                    break;
                }
                if (fed > 0) --open;
            }
        }
        if (result == kAacHcrOk && open > 0) result = kAacHcrUnfinished;
    }
    // Codewords write their values as they go, so a failure must wipe what earlier ones left in
    // out.
    if (result != kAacHcrOk) std::memset(out, 0, kSpectrumLength * sizeof(int16_t));
    return result;
}
