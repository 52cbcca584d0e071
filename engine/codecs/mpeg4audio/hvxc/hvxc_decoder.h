#pragma once
// HVXC speech decoding: 8 kHz mono, 20 ms frames of 40 (2 kbit/s) or 80
// (4 kbit/s) bits, fixed or variable rate. The codebooks come from the
// mpeg4-hvxc table set; gains and rearrangement tables are compiled in.
// All state lives in HvxcDecState; the random generator's seed belongs to
// the caller (the parametric decoder's state) and is shared with HILN.
//
// Known elsewhere as:
//   hvxc_decode_init      = HvxcDec_Init
//   LspDec_Decode (HVXC)  = HvxcDec_DecodeLsp
//   ParamDec_GatherClasses, ParamBits_* as named here

#include <cstdint>

#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

class CodecTableSet;
struct CodecTableArray;

enum : int {
    kHvxcFrame = 160,
    kHvxcMaxBlocks = 5,  // blocks one frame may give (speed 0.2)
    kHvxcMaxOut = kHvxcFrame * kHvxcMaxBlocks,
    kHvxcHarmonics = 128,
};

// One harmonic of a voiced frame, from the envelope decoding through the
// interpolation to the voiced synthesis: only its amplitude is ever read.
struct HvxcHarmonic {
    float amplitude;
};

// Index record of one frame, in stored order.
struct HvxcIndices {
    int32_t idxLsp1;
    int32_t lspZero;  // always 0
    int32_t idxLsp2, idxLsp3, idxLsp4, idxLsp5;
    int32_t idxVuv;
    int32_t bgnFlag;
    int32_t idxA;                    // pitch / noise shape 0
    int32_t idxB;                    // envelope shape 1 / noise shape 1
    int32_t idxC;                    // envelope shape 2 / noise gain 0
    int32_t idxD;                    // envelope gain / noise gain 1
    int32_t idxE, idxF, idxG, idxH;  // 4 kbit/s shapes
    int32_t idxI, idxJ, idxK, idxL;  // 4 kbit/s noise gains
};

// The decoder's view of a loaded mpeg4-hvxc set.
struct HvxcTables {
    const CodecTableArray* lsp;  // header and 1120 values
    const CodecTableArray* vxc;
    const CodecTableArray* vxcEnh;
    const CodecTableArray* env1;
    const CodecTableArray* env2;
    const CodecTableArray* envEnh[4];
    const CodecTableArray* lspEnh;
};
// False (t cleared) when set is not a usable mpeg4-hvxc set.
bool HvxcTables_From(const CodecTableSet* set, HvxcTables* t);

struct HvxcPostState {
    float pfInHist[11];
    float pfOutHist[11];
    float pfLastIn;
    float pfGain;
    float pfPrevNum[11];
    float pfPrevDen[11];
    float pfHpState[4];
};

struct HvxcDecState {
    HvxcTables tables;
    int64_t* seed;
    int32_t varMode;
    int32_t cfgRateMode;
    int32_t extensionFlag;
    int32_t fourKbps;
    int32_t rateMode;
    int32_t normalDelay;
    int32_t synthFlags;
    float speed, pitch;
    int32_t lspContinuity;
    int32_t inFrameIndex;
    int32_t posCeil;
    float position;
    int32_t vuvPrev, vuvCur;
    float lagPrev, lagCur;
    HvxcHarmonic harmPrev[kHvxcHarmonics], harmCur[kHvxcHarmonics];
    float lspPair[20];
    float excPrev[kHvxcFrame], excCur[kHvxcFrame];
    int32_t uvHist[2][12];
    float lspRing[4][10];
    int32_t lastVuv;
    HvxcIndices idx;
    int32_t frameCount;
    float lspPrev[10], lspOlder[10];
    int32_t bgnCount;
    int32_t bgnGainRef;
    int32_t synthCount;
    int32_t vuvPair[2];
    float lagPair[2];
    float lspSynth[20];
    int32_t muted;
    int32_t olderVuv;
    float prevLevel;
    float periodWave[128], harmPhase[128];
    float bandNoiseTail[kHvxcFrame];
    float uvExcTail[80];
    float voicedSynMem[10], unvoicedSynMem[10];
    HvxcPostState voicedPostState, unvoicedPostState;
    struct {
        float f[8];
        double d[8];
    } outFilterState;
    // Last frame's decoded values, for tests and tools.
    float lastLsp[10];
};

// Clears the state and sets it up; tables must be usable, seed outlives it.
void HvxcDec_Init(HvxcDecState* s, const HvxcTables& tables, int64_t* seed, int32_t varMode, int32_t cfgRateMode,
                  int32_t extensionFlag, int32_t fourKbps, int32_t normalDelay, int32_t synthFlags);

// Decodes one frame (10 bytes, rearranged in place when extensionFlag is
// set) of rate 0..3 (3: no data) into out (up to 800 samples, 16-bit
// values as floats); returns the count, a multiple of 160.
int32_t HvxcDec_DecodeFrame(HvxcDecState* s, uint8_t frame[10], float* out, int32_t rate, float speed, float pitch);

// Parameter half of a frame (no output): parses, decodes LSPs, envelope
// and the history.
void HvxcDec_DecodeParameters(HvxcDecState* s, uint8_t frame[10], int32_t rate, float pitch);

// Tools.
void HvxcDec_LspToLpc(const float* lsp, float* a);
void HvxcDec_Fft(float* re, float* im, int m);
void HvxcDec_PostFilter(float* samples, const float* coefSets, const HvxcDecState* s, HvxcPostState* post, int mode);
void HvxcDec_DecodeLsp(const HvxcTables& t, const float* prev, float* out, const HvxcIndices& idx, int continuity);
void HvxcDec_RefineLsp4k(const HvxcTables& t, const HvxcIndices& indices, float* lsp);
void HvxcDec_DecodeEnvelope(HvxcDecState* s, HvxcHarmonic* harm, float* lag, int32_t voiced, const int32_t envIdx[2],
                            int32_t gainIdx, const int32_t enhIdx[4], float lagScale);
void HvxcDec_UnvoicedExcitation(int32_t vuv, const int32_t* params, float* exc, HvxcDecState* s, int32_t varMode);
void HvxcDec_Interpolate(const int32_t vuv[2], const float* lspPair, const float lag[2], const HvxcHarmonic* harmA,
                         const HvxcHarmonic* harmB, const float* excA, const float* excB, int32_t* outVuv, float x,
                         float* outLsp, float* outLag, HvxcHarmonic* outHarm, float* outExc, int32_t flags,
                         int64_t* seed);
void HvxcDec_SynthVoiced(const HvxcHarmonic* harm, const float lags[2], const int32_t vuv[2], const float* lspPair,
                         float* out, HvxcDecState* s);
void HvxcDec_SynthUnvoiced(const float* noise, const int32_t vuv[2], const float* lspPair, float* out, HvxcDecState* s);

// Bit writer of class reassembly: position counts bits written.
struct ParamBits {
    int64_t position;
    uint8_t* buffer;
};
void ParamBits_Init(ParamBits* w, uint8_t* buffer);
void ParamBits_Put(ParamBits* w, uint32_t value, int n);

// Assembles a frame in class order from per-class readers.
void ParamDec_GatherClasses(Mpeg4BitReader* readers, int32_t readerCount, uint8_t frame[10], int32_t rate,
                            int32_t lastPass, int32_t varMode, int32_t extensionFlag, int32_t varScalable);
