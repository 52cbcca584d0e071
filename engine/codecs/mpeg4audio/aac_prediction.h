#pragma once
// AAC main-profile prediction: a second-order backward-adaptive lattice
// predictor per spectral line of long windows, in single-precision
// floating point emulated with integer operations (truncating), its state
// kept as the upper 16 bits of each value.

#include <cstdint>

#include "engine/codecs/mpeg4audio/aac_ics.h"

enum : int { kAacPredictorLines = 672 };

// Single-precision bit patterns.
uint32_t AacDec_FloatAdd(uint32_t a, uint32_t b);
uint32_t AacDec_FloatMul(uint32_t a, uint32_t b);
uint32_t AacDec_FloatFromInt(int32_t v);
int32_t AacDec_FloatToInt(uint32_t f);

// Resets all 672 predictors of a slot (six 16-bit words per line).
void AacDec_ResetPredictors(uint16_t* state);

// Runs the predictors over the lines of bands 0 .. bands - 1 (at most 672
// lines): adds the prediction where the band's flag (most significant bit
// first) is set and updates every line's state.
void AacDec_PredictLines(uint16_t* state, int32_t* spectrum, const uint8_t* used, const AacBandTable* table,
                         int bands);

// One channel: short windows reset the state; otherwise prediction, the
// reset group and the resets of noise bands.
void AacDec_Prediction(uint16_t* state, int32_t* spectrum, int samplingIndex, const AacIcsRecord* ics,
                       const uint8_t* used, int resetGroup);

// A pair with common window, both with the first channel's flags; the
// second channel's intensity bands below the prediction limit are
// computed again from the first channel's predicted values.
void AacDec_PairPrediction(uint16_t* state[2], int32_t* spectrum[2], int samplingIndex, const AacIcsRecord* ics,
                           const uint8_t* used, int resetGroup, const AacMsMask* mask);

// PRED_SFB_MAX of a sampling-frequency index.
int AacDec_PredictionBands(int samplingIndex);
