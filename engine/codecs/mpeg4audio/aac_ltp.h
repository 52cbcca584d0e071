#pragma once
// AAC long-term prediction: the estimate taken from the channel's 16-bit
// history and the not yet finished samples of its overlap state at the
// transmitted lag, windowed and transformed like the current frame, TNS
// analysis, and the scaled estimate added to the bands that use it.

#include <cstdint>

#include "engine/codecs/mpeg4audio/aac_filterbank.h"
#include "engine/codecs/mpeg4audio/aac_ics.h"
#include "engine/codecs/mpeg4audio/mpeg4audio.h"

struct AacLtpInput {
    const Mpeg4AudioConfig* config;
    int samplingIndex;
    const AacIcsRecord* ics;
    uint8_t coef;          // ltp_coef, 255 for none
    const uint8_t* used;   // ltp_long_used, most significant bit first
    const uint8_t* tns;    // the channel's TNS record, or null
    const AacWindowRecord* window;
    const int16_t* history;  // 2048 samples, newest last
    const int32_t* overlap;  // the filterbank's overlap state
};

// Scratch: 4096 16-bit samples, 2048 and 1024 32-bit values.
struct AacLtpScratch {
    int16_t buffer[4096];
    int32_t windowed[2048];
    int32_t work[2048];
};

// The Q16 weights of the current frame's window: left rising half and
// right falling half, n values each.
void AacDec_LtpWindow(const Mpeg4AudioConfig* config, const AacWindowRecord* window, uint32_t* left,
                      uint32_t* right);

// Adds the prediction to spectrum (the channel's dequantised values).
void AacDec_LongTermPrediction(const AacLtpInput& in, int32_t* spectrum, AacLtpScratch* scratch);
