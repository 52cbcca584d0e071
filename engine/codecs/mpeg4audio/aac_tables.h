#pragma once
// What the AAC decoder reads of its codec table set: the scale-factor band
// offsets for every sampling-frequency index and the Huffman codebooks.
// The view only points into the set, which stays loaded and read-only for
// as long as a decoder uses it.

#include <cstdint>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

struct AacHuffmanTable {
    const CodecHuffmanEntry* entries;
    uint32_t count;
};

// swb_offset of one window kind: count + 1 values from 0 to the window
// length; count 0 where the set has no table.
struct AacBandOffsets {
    const int32_t* offsets;
    uint8_t count;
};

enum : int {
    kAacSamplingIndices = 12,
    kAacSpectrumCodebooks = 11,
    kAacScaleFactorSymbols = 121,  // differences -60 .. 60, symbol = difference + 60
    kAacRvlcSymbols = 15,
    kAacRvlcEscapeSymbols = 54,
};

// Spectrum codebook symbols follow the standard's index: four values
// 27 w + 9 x + 3 y + z or two values 17 y + z (13, 8, 9 for the smaller
// codebooks), signed codebooks with their values offset by the largest
// magnitude.
struct AacTableView {
    AacBandOffsets longBands[kAacSamplingIndices];
    AacBandOffsets shortBands[kAacSamplingIndices];
    AacBandOffsets lowDelay512[kAacSamplingIndices];
    AacBandOffsets lowDelay480[kAacSamplingIndices];
    AacHuffmanTable scaleFactor;
    AacHuffmanTable spectrum[kAacSpectrumCodebooks];  // codebooks 1 .. 11
    AacHuffmanTable rvlcScaleFactor;  // 15 symbols, difference + 7 (+-7 escape)
    AacHuffmanTable rvlcEscape;       // 54 symbols, the escape magnitude
};

// The view of a loaded mpeg4-aac set; false when a table is missing.
bool AacTables_FromSet(const CodecTableSet* set, AacTableView* view);
