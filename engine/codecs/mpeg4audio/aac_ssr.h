#pragma once
// AAC SSR synthesis: gain_control_data, the four 256-coefficient (or
// 8 x 32) band transforms with their windows and overlap, gain control of
// bands 1 to 3 by shifts with 8-sample geometric transitions, and the
// fixed-point inverse polyphase quadrature filter joining the bands.

#include <cstdint>

#include "engine/codecs/mpeg4audio/aac_filterbank.h"
#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

enum : int {
    kAacSsrBands = 4,
    kAacSsrHistory = 92,
    kAacGainMaxAdjust = 7,
    kAacGainWindows = 8,
};

// One window's adjustments: level codes (4 bits) and location codes.
struct AacGainRecord {
    uint8_t adjustNum;
    uint8_t level[kAacGainMaxAdjust];
    uint8_t location[kAacGainMaxAdjust];
};

// Per slot, kept between frames: the IPQF history, the records of the
// current frame per gain band (bands 1 to 3) and window, and the last
// record of the previous frame.
struct AacSsrSlot {
    int32_t history[kAacSsrHistory];
    AacGainRecord records[kAacSsrBands - 1][kAacGainWindows];
    AacGainRecord previous[kAacSsrBands - 1];
    uint8_t maxBand;
};

// Windows of a window sequence's gain control data.
int AacDec_GainWindows(int windowSequence);
// Samples of the band output that window w's record covers, and where the
// stretch starts.
int AacDec_GainStretch(int windowSequence, int w, int* start);

// Reads gain_control_data into slot (null: read and dropped). A record
// whose locations do not increase or leave their stretch is dropped (no
// adjustments).
void AacDec_GainControlData(Mpeg4BitReader* reader, AacSsrSlot* slot, int windowSequence);

// Applies one record to its stretch of length samples in place.
void AacDec_GainApply(int32_t* samples, int length, const AacGainRecord& record);

// The inverse polyphase quadrature filter: the four 256-sample band
// signals in data (at 0, 256, 512, 768) become 1024 output samples in
// place; work holds 1116 values.
void AacDec_Ipqf(int32_t* data, int32_t* history, int32_t* work);

// The SSR filterbank of one slot: spectrum in, 1024 samples out, in place.
// overlap holds the four bands' 128 values each, work 2048 values. The
// record's previous shape and sequence become the current ones.
void AacDec_SsrSynthesis(int32_t* data, int32_t* overlap, int32_t* work, AacWindowRecord* window, AacSsrSlot* ssr);
