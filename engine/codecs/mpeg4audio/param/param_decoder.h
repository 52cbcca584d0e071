#pragma once
// The parametric decoder behind the MPEG-4 audio decode entry: ER HILN and
// ER Parametric streams (object types 26 and 27). HILN frames decode with
// no table set; HVXC frames (PARAmode 0, 2, 3, and types 9 and 25) are not
// decoded here and their configurations are refused with 9.
//
// The parametric entry points are known by these names elsewhere:
//   ParaDec_Init        = ParamDec_Check, then ParamDec_InitParametric
//   ParaDec_DecodeFrame = ParamDec_DecodeParametric (the decode entry hands
//                         the samples to slot 0's output)
//   HvxcDec_Rand        = ParamRand_Next, its seed in ParamDecState
// HvxcDec_Init, ParamDec_InitHvxc and ParamDec_DecodeHvxc are not built.

#include <cstdint>

#include "engine/codecs/mpeg4audio/hiln/hiln_decoder.h"
#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"
#include "engine/codecs/mpeg4audio/mpeg4audio.h"

enum : int {
    kParamMaxLayerReaders = 23,
};

// Everything one parametric stream keeps; lives in the decoder state.
struct ParamDecState {
    int32_t extLayerCount;
    int32_t hilnEnhaActive;
    int32_t hilnEnhaFlag;
    int32_t epConfig;
    int32_t paraMode;
    float sampleRate;
    int32_t maxFrameSamples;
    int32_t halfFrame;
    int32_t hilnFrameSamples;
    int32_t hilnSentPhases;
    float speed;
    float pitch;
    int64_t seed;  // the shared random generator's seed
    HilnDecState hiln;
    HilnSynthState synth;
    float work[kHilnMaxBlock];
};

inline bool ParamDec_IsParametric(int objectType) { return objectType == 26 || objectType == 27; }
inline bool ParamDec_IsHvxc(int objectType) { return objectType == 9 || objectType == 25; }

// The checks Init makes before it touches any state: 0, 6 (refused: not
// mono, a rate code without table entry, a frame outside 1..20480 output
// samples at speed 0.2), 9 (HVXC frames).
int ParamDec_Check(const Mpeg4AudioConfig* config);

// Sets up a checked configuration.
void ParamDec_InitParametric(ParamDecState* state, const Mpeg4AudioConfig* config);

// Samples the next access unit gives at the hook's speed.
int32_t ParamDec_BlockSamples(const ParamDecState* state, const Mpeg4AudioHook* hook);

// Decodes the access unit at reader (its whole remaining length) into
// state->work; hook may be null (no further layers, speed and pitch 1).
// Returns the sample count.
int32_t ParamDec_DecodeParametric(ParamDecState* state, const Mpeg4BitReader* reader, const Mpeg4AudioHook* hook);
