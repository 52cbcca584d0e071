#pragma once
// CELP speech decoder (object types 8 and 24): multi-pulse excitation at 8
// and 16 kHz, regular-pulse excitation at 16 kHz, fine rate control,
// bitrate-scalable enhancement layers, the bandwidth-scalable layer that
// turns an 8 kHz stream into 16 kHz output, silence compression with comfort
// noise. All of its state lives in a CelpDecState that the caller owns, so
// streams decode side by side. Arithmetic is single precision.

#include <cstdint>

#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"
#include "engine/codecs/mpeg4audio/mpeg4audio.h"

class CodecTableSet;
struct CodecTableArray;

enum : int {
    kCelpMaxOrder = 20,
    kCelpMaxSubframe = 80,
    kCelpMaxSubframes = 10,
    kCelpMaxFrame = 320,
    kCelpMaxEnhLayers = 3,
    kCelpAcbMemory = 306,
    kCelpRpeMemory = 295,
    kCelpMaxReaders = 9,
    kCelpWideOrder = 20,
    kCelpBwsSubframe = 80,
    kCelpMaxBwsSubframes = 8,
    kCelpMaxOutput = 640,
};

// Frame types of silence compression (TX_flag): the type of the frame
// being decoded and of the one before are kept in the state.
enum CelpFrameType : int32_t {
    kCelpNoData = 0,
    kCelpSpeech = 1,
    kCelpSidLsp = 2,  // LSPs and energy
    kCelpSidEnergy = 3,
};

// One two-stage split LSP quantiser of the mpeg4-celp set.
struct LspCodebook {
    const CodecTableArray* stage1Lo;
    const CodecTableArray* stage1Hi;
    const CodecTableArray* directLo;
    const CodecTableArray* directHi;
    const CodecTableArray* predLo;
    const CodecTableArray* predHi;
    int32_t lower, upper;     // L and U: second-stage rows
    int32_t shiftDirect;      // S
    int32_t shiftPredictive;  // T
    uint8_t narrowband;       // the 8 kHz quantiser
};

// The decoder's view of a loaded mpeg4-celp set.
struct CelpTables {
    LspCodebook narrow, wideLower, wideUpper;
    const CodecTableArray* interp8k;
    const CodecTableArray* interp16k;
    const CodecTableArray* gain8k;
    const CodecTableArray* gain16k;
    const CodecTableArray* enhGain;
    const CodecTableArray* pulses8k;
    const CodecTableArray* pulses16k;
    const CodecTableArray* rpeAcbGain;
    const CodecTableArray* rpeAcbShift;
    const CodecTableArray* rpeFcbGain;
    const CodecTableArray* rpeFcbShift;
    const CodecTableArray* rpeFcbRatio;
    const CodecTableArray* cngRpeFactor;
    // Bandwidth-scalable layer (optional in a set): first stage of the
    // wideband LSP residual (lower and upper ten), four second-stage parts of
    // five, prediction coefficients, gain triples, pulse counts.
    const CodecTableArray* bwsStage1Lo;
    const CodecTableArray* bwsStage1Hi;
    const CodecTableArray* bwsStage2[4];
    const CodecTableArray* bwsPred;
    const CodecTableArray* bwsGain;
    const CodecTableArray* bwsPulses;
    uint8_t bwsPresent;
};

// Fills tables from a set; false when the set is null or lacks a table.
bool CelpTables_From(const CodecTableSet* set, CelpTables* tables);

// The parameter block, filled by CelpDec_Setup from the configuration.
struct CelpParams {
    uint8_t errorResilient;  // object type 24
    uint8_t excitationMode;  // 0 MPE, 1 RPE
    uint8_t sampleRateMode;  // 0 8 kHz, 1 16 kHz
    uint8_t fineRateControl;
    uint8_t silenceCompression;
    uint8_t rpeConfiguration;
    uint8_t mpeConfiguration;
    uint8_t enhLayers;  // enhancement layers decoded (0-3)
    uint8_t subframes;
    uint8_t subframeLength;
    uint16_t frameLength;
    uint8_t order;  // 10 or 20
    uint8_t pulses;
    uint8_t positionBits;
    uint8_t signBits;
    uint8_t enhPulses;
    uint8_t enhPositionBits;
    uint8_t enhSignBits;
    uint8_t extraReaders;  // layers or ESC instances beyond the first
    uint8_t bws;           // the bandwidth-scalable layer is decoded
    uint8_t bwsConfiguration;
    uint8_t bwsSubframes;  // 80-sample subframes at 16 kHz
    uint8_t bwsPulses;
    uint8_t bwsPositionBits;
    uint16_t outputLength;  // frameLength, doubled with the layer
};

// Indices of one frame as read.
struct CelpFrameIndices {
    int32_t txFlag;
    int32_t interpolation;
    int32_t lpcPresent;
    int32_t lsp[10];  // i0, i1, i2, i3, mode of the lower (or only) set, then of the upper set
    int32_t signalMode;
    int32_t rmsIndex;
    int32_t sidEnergy;
    struct Sub {
        int32_t lag;
        uint32_t position;  // MPE shape position index; RPE pulse code
        uint32_t sign;      // MPE sign index; RPE adaptive gain index
        int32_t gain;       // MPE gain index; RPE pulse gain index
    } sub[kCelpMaxSubframes];
    struct Enh {
        uint32_t position;
        uint32_t sign;
        int32_t gain;
    } enh[kCelpMaxEnhLayers][kCelpMaxSubframes];
    int32_t bwsLsp[6];
    struct Bws {
        int32_t lagDelta;
        uint32_t position;
        uint32_t sign;
        int32_t gain;
    } bws[kCelpMaxBwsSubframes];
};

struct CelpDecState {
    CelpParams p;
    CelpTables tables;
    CelpFrameType frameType;
    CelpFrameType prevFrameType;
    float prevLsp[kCelpMaxOrder];  // also the LSP prediction memory
    float sidLsp[kCelpMaxOrder];
    float curLsp[kCelpMaxOrder];
    uint8_t prevInterpolation;
    uint8_t sidSeen;
    float acb[kCelpAcbMemory];  // newest sample last
    float rpeMemory[kCelpRpeMemory];
    float rpePulseGain;  // previous subframe's
    float rmsMemory;     // previous frame's last RMS value
    float cngEnergy;
    float cngGain;
    uint8_t gainJump;
    int32_t hangover;
    uint16_t seed;
    float synthesis[kCelpMaxOrder];  // most recent output first
    float rpeWeightA[kCelpMaxOrder];
    float rpeWeightB[kCelpMaxOrder];
    float rpeFilterA[kCelpMaxOrder];
    float rpeFilterB[kCelpMaxOrder];
    int32_t lastLag;
    // Bandwidth-scalable layer.
    float wideLsp[kCelpWideOrder];  // previous frame's, radians
    float wideCur[kCelpWideOrder];
    float wideResidual[2][kCelpWideOrder];  // quantised residuals, newest first
    float bwsAcb[kCelpAcbMemory];
    float bwsSynthesis[kCelpWideOrder];
};

// Sets a state up from count configuration records (the first the base
// layer). 0; 6 for a configuration this decoder does not decode; 9 when
// the set is absent or incomplete.
int CelpDec_Setup(CelpDecState* s, const Mpeg4AudioConfig* configs, int32_t count, const CodecTableSet* set);

// Decodes one access unit whose first bit reader 0 stands at; the reader
// itself is not moved. Further layers (or ESC instances) start at the hook's
// byte offsets from reader 0's position. Writes outputLength samples
// (float x 8192, truncated) to out and returns their number; 0 for a
// state that was never set up.
int CelpDecodeFrame(CelpDecState* s, const Mpeg4BitReader* reader, uint8_t epConfig, const Mpeg4AudioHook* hook,
                    int32_t* out);

// ---------------------------------------------------------------------------
// Routines of the decoder, also used by the test writer.

// Everything of a frame before its subframes: frame type, LSPs, the
// subframes' coefficients (lpc, subframes x order), comfort-noise energies
// and flags, memories cleared after a pause.
void CelpDec_StartFrame(CelpDecState* s, const CelpFrameIndices* f, float* lpc, float* cngEnergy);

// Decodes ten LSPs (0..1) of one set: first stage, split second stage,
// inter-frame prediction from prev when prev is given and prediction is set.
// idx: i0, i1, i2, i3, mode. The narrowband quantiser stabilises its output
// and, in SID frames (frameType 2), leaves the upper half as the first stage
// gave it.
void CelpLspDequantise(const float* prev, float* out, const int32_t* idx, const LspCodebook* book,
                       int narrowband, int prediction, float ratio, float minGap, int32_t frameType);
// Sorts and separates n LSPs by minGap; returns minGap.
float CelpLspStabilise(float* lsp, int n, float minGap);
// Per-subframe direct-form coefficients c[0..order-1] of 1/(1 - sum c z^-(i+1))
// into lpc[subframe * order ...]; then prev becomes cur (or their midpoint
// when interpolation is set).
void CelpInterpolateLsp(float* lpc, float* prev, const float* cur, int order, int subframes, int interpolation,
                        float scale);
// Coefficients of one LSP set (radians after scale).
void CelpLspToLpc(const float* lsp, int order, float scale, float* lpc);
// prod (1 - k_i^2) of the reflection coefficients of lpc; 0 when not positive.
float CelpPredictionGain(const float* lpc, int order);
// ORs the bits of the 16 kHz LSP indices that belong to ESC esc into idx.
void CelpReadEscLspBits(Mpeg4BitReader* r, int32_t* idx, int esc, int present);
// All-pole synthesis filter; out may equal in.
void CelpSynthesisFilter(const float* in, float* out, const float* lpc, int order, int count, CelpDecState* celpState);
// The same on a memory of order floats (most recent output first).
void CelpSynthesisFilterMemory(const float* in, float* out, const float* lpc, int order, int count, float* memory);

// Bandwidth-scalable layer. Wideband LSPs (radians) of the indices, predicted
// from the base layer's current LSPs and the residual memory; residual gets
// the decoded residual. Nothing in the state changes.
void CelpBwsLsp(const CelpDecState* s, const int32_t* idx, int32_t frameType, float* out, float* residual);
// Range and spacing checks of the wideband LSPs.
void CelpBwsCheckLsp(float* lsp, int speech);
// The frame's wideband LSPs into the state, the residual memory moved on,
// the subframes' coefficients (bwsSubframes x 20) into lpc.
void CelpBws_StartFrame(CelpDecState* s, const CelpFrameIndices* f, float* lpc);
// RPE weighting sequences 0.65^k and 0.75^k; clears their filter memories.
void CelpRpe_InitWeights(int order, CelpDecState* s);

// Per-pulse index widths and candidate positions of P pulses in L samples.
// widths[P]; positions[P][64] of which counts[P] are used. Returns the sum
// of the widths.
int CelpPulseTracks(int length, int pulses, int* widths, int (*positions)[64], int* counts);
