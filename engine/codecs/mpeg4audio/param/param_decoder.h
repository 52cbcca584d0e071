#pragma once
// The parametric decoder behind the MPEG-4 audio decode entry: HVXC and ER
// HVXC (object types 9, 25), ER HILN and ER Parametric (26, 27; PARAmode 0
// HVXC, 1 HILN, 2 switched, 3 mixed). HILN frames decode with no table set;
// HVXC frames need a usable mpeg4-hvxc set, else Init gives 9.
//
// The parametric entry points are known by these names elsewhere:
//   ParaDec_Init        = ParamDec_Check, then ParamDec_InitParametric
//   ParaDec_DecodeFrame = ParamDec_DecodeParametric (the decode entry hands
//                         the samples to slot 0's output)
//   HvxcDec_Init        = ParamDec_Check, then ParamDec_InitHvxc
//   ParamDec_DecodeHvxc = ParamDec_DecodeParametric on types 9 and 25

#include <cstdint>

#include "engine/codecs/mpeg4audio/hiln/hiln_decoder.h"
#include "engine/codecs/mpeg4audio/hvxc/hvxc_decoder.h"
#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"
#include "engine/codecs/mpeg4audio/mpeg4audio.h"

enum : int {
    kParamMaxLayerReaders = 23,
    kParamMaxHvxcReaders = 20,
    kParamAccum = kHilnMaxBlock + kHilnMaxBlock / 10,  // half a frame of 4096 at most, plus the work buffer
};

// Everything one parametric stream keeps; lives in the decoder state.
struct ParamDecGlobals {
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
    // HVXC frames.
    int32_t hvxcOnly;  // object types 9 and 25
    int32_t varMode;
    int32_t rateMode;
    int32_t varScalable;
    int32_t extensionFlag;
    int32_t rate4kLatch;
    int32_t hvxcHalf, hilnHalf;
    int32_t accumLength;
    int32_t mixFrameIndex;
    float mixPosition;
    HvxcDecState hvxc;
    HilnDecState hiln;
    HilnSynthState hilnSynth;
    float work[kHilnMaxBlock];  // at least two HVXC frames (1600 samples)
    float accum[kParamAccum];
};

inline bool ParamDec_IsHvxc(int objectType) { return objectType == 9 || objectType == 25; }
inline bool ParamDec_IsParametric(int objectType) {
    return objectType == 26 || objectType == 27 || ParamDec_IsHvxc(objectType);
}

// The checks Init makes before it touches any state: 0, 6 (refused: not
// mono, HVXC not at 8000 Hz, a rate code without table entry, a frame
// outside 1..20480 output samples at speed 0.2), 9 (HVXC frames without a
// usable mpeg4-hvxc set).
int ParamDec_Check(const Mpeg4AudioConfig* config, const CodecTableSet* hvxcSet);

// Sets up a checked configuration (any of the types above).
void ParamDec_InitParametric(ParamDecGlobals* state, const Mpeg4AudioConfig* config, const CodecTableSet* hvxcSet);

// Samples the next access unit gives at the hook's speed.
int32_t ParamDec_BlockSamples(const ParamDecGlobals* state, const Mpeg4AudioHook* hook);

// Decodes the access unit at reader (its whole remaining length) into
// state->work; hook may be null (no further layers, speed and pitch 1).
// Returns the sample count, at most ParamDec_BlockSamples.
int32_t ParamDec_DecodeParametric(ParamDecGlobals* state, const Mpeg4BitReader* reader, const Mpeg4AudioHook* hook);
