#pragma once
// The layer III encoder's state and scratch records and the stages that
// share them.

#include <cstdint>

#include "engine/codecs/mpegaudio/layer3enc/mp3_encoder.h"

struct CodecHuffmanCodebook;
struct MpaWindows;

struct Mp3EncGranuleInfo {
    const uint16_t* bandTable;  // long (23 boundaries) or interleaved short (40)
    uint16_t part2_3_length;
    uint16_t scalefac_compress;
    uint8_t block_type;
    uint8_t global_gain;
    uint8_t table_select[3];
    int8_t region[3];  // band counts
    uint8_t flags;     // bit 0 count1table_select, bit 1 scalefac_scale, bit 2 preflag
    uint8_t bandCount; // 22 or 39
    uint16_t count1End;
    uint16_t bigEnd;
    int32_t minBits, maxBits;
    uint16_t lines;
};

struct Mp3EncChannelInput {
    int32_t lastPeak, attack, request;
    int16_t heldBack[128];
    int16_t history[512];     // filterbank input, newest first
    int32_t previous[32][18]; // last granule's subband samples
    int32_t previousType;
    int32_t gainHint;
    uint8_t granule0[39];     // transmitted scale factors of granule 0
};

struct Mp3EncFrameSlot {
    uint16_t capacity;
    uint8_t header[4];
    uint8_t side[32];
};

// Main data of the current frame, written bit by bit.
struct Mp3EncBitWriter {
    uint8_t data[4096];
    int32_t bits;
};

struct Mp3EncState {
    bool ready;
    // Configuration.
    int32_t mpeg1, version, sfIndex, bitrateIndex, granules, channels;
    int32_t frameBytes, remainderStep, remainderReload, headerBytes, reservoirMax, meanBits;
    int32_t codedLines, subbands;
    uint16_t longTable[23], shortTable[40];
    const CodecHuffmanCodebook* pairs[32];
    const CodecHuffmanCodebook* count1[2];
    uint8_t linbits[32];
    uint8_t partitions[2][4];  // lower rates: long and short scale-factor groups
    int16_t window[512];       // analysis window C * 2^19 (32 C * 2^14)
    uint16_t header[2];
    // Running.
    int32_t previousDemand, frameBitsUsed, granuleCounter, midSide, padding, paddingAccumulator;
    uint8_t scfsiByte;
    Mp3EncChannelInput ch[2];
    Mp3EncGranuleInfo info[2][2];
    // Frame queue and reservoir.
    Mp3EncFrameSlot queue[9];
    int32_t head, queued, slotBytesLeft, reservoirFill;
    Mp3EncBitWriter main;
    uint8_t output[9 * 40 + 4096];
};

struct Mp3EncScratch {
    int32_t levels[2][39];
    uint16_t peaks[2][39];
    int32_t spectrum[2][576];
    uint16_t quantised[2][576];
    uint32_t signs[18];
    uint8_t scalefactors[39];
};

// Zeroes n 32-bit words.
inline void Mp3Enc_Zero(int32_t* p, int n) {
    for (int i = 0; i < n; ++i) p[i] = 0;
}

// Copies n bytes front to back: the destination may lie before an
// overlapping source.
inline void Mp3Enc_CopyBytes(uint8_t* destination, const uint8_t* source, int n) {
    for (int i = 0; i < n; ++i) destination[i] = source[i];
}

// Unsigned division by shift and subtract; a zero divisor gives an
// all-ones quotient and the dividend as remainder.
inline uint32_t Mp3Enc_DivMod(uint32_t dividend, uint32_t divisor, uint32_t* remainder) {
    uint32_t q = 0, r = 0;
    for (int bit = 31; bit >= 0; --bit) {
        r = (r << 1) | ((dividend >> bit) & 1u);
        q <<= 1;
        if (divisor != 0 && r >= divisor) {
            r -= divisor;
            q |= 1;
        } else if (divisor == 0) {
            q |= 1;
        }
    }
    if (divisor == 0) r = dividend;
    if (remainder) *remainder = r;
    return q;
}

// The filterbank window from the analysis window C of windows.
void Mp3Enc_TakeWindow(Mp3EncState* e, const MpaWindows* windows);

// Analysis of one granule: block types, filterbank, MDCT into the scratch
// spectra (zeros for a flush).
void Mp3Enc_Analyze(Mp3EncState* e, Mp3EncScratch* s, const int16_t* pcm0, const int16_t* pcm1, int stride, int granule);

// Codes granule g of the scratch spectra into the main data.
void Mp3Enc_CodeGranule(Mp3EncState* e, Mp3EncScratch* s, int g);

// Middle/side decision over lines of both spectra; products in 64 bits.
int Mp3Enc_DecideMidSide(const int32_t* left, const int32_t* right, int lines);

// Writes the completed frame (or, flushing, the rest) into the output area;
// returns the bytes placed.
int Mp3Enc_FormatFrame(Mp3EncState* e, bool frameComplete, bool flush);

void Mp3Enc_PutBits(Mp3EncState* e, uint32_t value, int n);
