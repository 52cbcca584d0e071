#pragma once
// Huffman codeword reordering of ER AAC spectral data: priority codewords
// at the starts of segments of length_of_longest_codeword bits, the other
// codewords in sets spread over what the segments have left, decoded
// straight into window order.

#include <cstdint>

#include "engine/codecs/mpeg4audio/aac_huffman.h"
#include "engine/codecs/mpeg4audio/aac_ics.h"
#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

enum : int {
    kAacHcrMaxCodewords = 512,  // 1024 lines in pairs
    kAacHcrMaxLongestCodeword = 49,
    kAacHcrMaxLength = 12288,
};

enum AacHcrResult : int {
    kAacHcrOk = 0,
    // Nothing decoded and the reader not moved: length_of_longest_codeword
    // 0, length_of_reordered_spectral_data below it (0 included), max_sfb
    // 0, or fewer bits left in the unit than the data's length.
    kAacHcrRefused,
    // The spectrum is cleared and the reader moved past the data:
    kAacHcrBadCodeword,   // no codeword starts so, a symbol past the codebook, an escape of over 8 ones
    kAacHcrPcwOverrun,    // a priority codeword runs past its segment
    kAacHcrUnfinished,    // codewords left incomplete when their set's trials are over
    kAacHcrTooFewCodewords,  // more segments than codewords
};

// Decoding state of one codeword while its bits come from several segments.
struct AacHcrCodewordState {
    uint8_t stage;
    uint8_t cursor;  // the value the next sign or escape bit is for
    uint8_t pending;  // escape bits still to come
    uint8_t ones;     // escape prefix
    int16_t node;     // Huffman tree node reached
    uint16_t accum;   // escape bits so far
};

struct AacHcrScratch {
    uint16_t codewords[kAacHcrMaxCodewords];  // in priority order: first line | codebook << 10
    uint16_t left[kAacHcrMaxCodewords];       // each segment's unread bits: [left, end)
    uint16_t end[kAacHcrMaxCodewords];
    AacHcrCodewordState states[kAacHcrMaxCodewords];
};

// Decodes one channel's reordered_spectral_data from the reader into out
// (kAacMaxFrame values, window order: window w of a short sequence at
// 128 w); trees are the spectrum codebooks 1 to 11. out is cleared first
// and stays cleared on any result but kAacHcrOk. Unless refused, the
// reader ends up past the data's length (limited to kAacHcrMaxLength;
// the longest codeword to kAacHcrMaxLongestCodeword).
int AacDec_ReorderedSpectralData(const AacHuffmanTree* trees, const AacIcsRecord* ics, int lengthOfReordered,
                                 int lengthOfLongest, Mpeg4BitReader* reader, int16_t* out, AacHcrScratch* scratch);
