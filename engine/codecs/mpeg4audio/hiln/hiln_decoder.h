#pragma once
// HILN decoder: sinusoidal lines, a harmonic tone and noise per frame,
// parsed from up to five category readers, an enhancement reader and up
// to eight extension readers, then rendered block by block. Every record
// lives in the caller's memory; nothing here allocates.

#include <cstdint>

#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"
#include "engine/codecs/mpeg4audio/mpeg4audio.h"

enum : int {
    kHilnMaxIndiLines = 256,  // individual lines over all layers
    kHilnMaxHarmLines = 351,
    kHilnMaxLines = kHilnMaxIndiLines + kHilnMaxHarmLines,
    kHilnMaxLar = 25,
    kHilnMaxExtLayers = 8,
    kHilnMaxBlock = 20480,   // samples of one rendered block
    kHilnMaxShort = kHilnMaxBlock / 8 + 2,  // the short ramp: N - 2 round(7N / 16) samples
    kHilnMaxSine = kHilnMaxBlock / 4 + 2,   // the noise cross-fade: N - 2 round(3N / 8) samples
    kHilnMaxHarmPhases = 64,
};

// Parsed fields of one line of the current frame.
struct HilnLineCodes {
    int32_t link;      // 0 new, k continues previous line k - 1
    int32_t lineEnvFlag;
    int32_t freq;      // index (new) or increment (continued)
    int32_t ampl;      // index (new) or increment (continued)
    int32_t phase;     // 5-bit code, 32 none
    int32_t enhaBits;  // 0 for lines without enhancement data
    int64_t enhaCode;
};

struct HilnLineMemory {
    int32_t bandThreshold[7];
    int32_t freqIndex[kHilnMaxLines];
    int32_t amplIndex[kHilnMaxLines];
    int32_t prevFreqIndex[kHilnMaxLines];
    int32_t prevAmplIndex[kHilnMaxLines];
};

struct HilnDecState {
    HilnLineMemory memory;
    int32_t maxNumLine;
    int32_t maxTotalLine;
    int32_t numLineBits;
    double hilnRate;
    int32_t quantMode;
    int32_t contMode;
    int32_t enhaLayer;
    int32_t enhaQuantMode;
    int32_t maxFreqIndex;
    double hilnEnvRate[16][5];  // 5 tan of the rate angles, 14 significant digits
    double env[2][3];       // tmax, ratk, rdec: slot 0 lines, slot 1 noise
    double lineFreq[kHilnMaxLines];
    double lineAmpl[kHilnMaxLines];
    double linePhase[kHilnMaxLines];
    int32_t linePhaseValid[kHilnMaxLines];
    int32_t lineEnvIdx[kHilnMaxLines];
    int32_t lineLink[kHilnMaxLines];
    // Harmonic tone.
    int32_t numHarmLine;
    double harmF0;
    double harmStretch;
    int32_t harmLineOffset;
    int32_t harmEnvFlag;
    int32_t contHarmFlag;
    // Noise.
    double noiseAmpl;
    double noiseRefl[kHilnMaxLar];
    // Parsing scratch.
    HilnLineCodes codes[kHilnMaxIndiLines];
    int32_t harmFreqIndex;
    int32_t harmAmplIndex;
    int32_t harmStretchIndex;
    int32_t harmLarIndex[kHilnMaxLar];
    int32_t noiseAmplIndex;
    int32_t noiseLarIndex[kHilnMaxLar];
    int32_t contNoiseFlag;
    int32_t harmEnhaWidth[10];
    int32_t harmEnhaCode[10];
    int32_t harmPhase[kHilnMaxHarmPhases];
    int32_t numHarmPhase;
    // Predictors.
    double harmAmplLin;
    double harmLar[kHilnMaxLar];
    double noiseLar[kHilnMaxLar];
    // Previous frame.
    int32_t prevNumLine;
    int32_t prevNumIndiLine;
    int32_t prevTotalLine;
    int32_t prevNumNoisePara;
    double prevLineFreq[kHilnMaxLines];
    double prevLineAmpl[kHilnMaxLines];
    int32_t prevLineUsed[kHilnMaxLines];
    int32_t prevHarmFlag;
    int32_t prevNumHarmPara;
    int32_t prevNumHarmLine;
    int32_t prevHarmLineOffset;
    int32_t prevLayerLineCount[kHilnMaxExtLayers + 1];
};

struct HilnSynthState {
    int32_t maxFrameSamples;
    double outRate;
    int32_t maxLines;
    int32_t maxEnv;
    int32_t frameSamples;  // N of the built windows, 0 before the first frame
    int32_t shortOffset;
    int32_t sineOffset;
    double cosTable[256];
    double cosSlope[256];
    double winLong[kHilnMaxBlock];
    double winShort[kHilnMaxShort];
    double winSine[kHilnMaxSine];
    int32_t prevLineTaken[kHilnMaxLines];
    double noiseBuf[2 * kHilnMaxBlock];
    float prevEnvLineBuf[kHilnMaxBlock];
    float curEnvLineBuf[kHilnMaxBlock];
    int32_t prevNumLines;
    int32_t prevNumEnv;
    double prevEnv[2][3];
    double prevFreq[kHilnMaxLines];
    double prevAmpl[kHilnMaxLines];
    double prevPhase[kHilnMaxLines];
    int32_t prevEnvIdx[kHilnMaxLines];
    int32_t prevNoiseLen;
    double prevNoise[2 * kHilnMaxBlock];
    int32_t prevNoiseEnvIdx;
};

// Results of one frame's parameters.
struct HilnFrameParams {
    int32_t outNumEnv;
    int32_t outNumLine;
    int32_t outHarmPresent;
    int32_t outNumNoisePara;  // LAR count + 1, 0 without noise
    int32_t outNoiseEnvIdx;   // 2 when the noise has its own envelope
    int32_t corrupt;       // a subdivision code left its range: no lines
};

// v rounded to 14 significant digits, as the constant tables are kept.
double Hiln_Round14(double v);
// Predictor coefficients a[0..n) from reflection coefficients k[0..n).
void Hiln_StepUp(const double* k, int n, double* a);

// Sample rate of a rate code 0-12; 0 for the others.
double Hiln_SampleRate(int code);
double HilnDec_AmplitudeFromIndex(int32_t index);

// Fills state from the parametric configuration. false for a rate code
// without a table entry.
bool HilnDec_Init(HilnDecState* state, const Mpeg4ParaConfig& config);
void HilnSynth_Create(HilnSynthState* synth, int32_t maxFrameSamples, int32_t maxLines, int32_t maxEnv, double outRate);

// Reads and reconstructs one frame. escReaders holds five category readers (the
// same reader five times without error protection); enhaReader and extReaders may be
// null. Lines beyond the arrays' capacity are read and dropped.
void HilnDec_DecodeParameters(HilnDecState* state, Mpeg4BitReader* const escReaders[5], Mpeg4BitReader* enhaReader,
                              int32_t numExtLayers, Mpeg4BitReader* const* extReaders, HilnFrameParams* out);

// Puts the harmonic lines after the individual ones, links new lines to
// close unused previous lines and keeps this frame's lines. Returns the
// line count.
int32_t HilnDec_LinkLines(HilnDecState* state, int32_t numLine, int32_t harmPresent);

// 31-bit linear congruential generator shared by the parametric decoders.
inline int32_t HvxcDec_Rand(int64_t* seed) {
    *seed = static_cast<int64_t>(static_cast<uint64_t>(*seed) * 1103515245u + 12345u);
    return static_cast<int32_t>(*seed & 0x7fffffff);
}
// Seed of a fresh stream.
inline void HvxcDec_ResetRand(int64_t* seed) { *seed = 1; }

// Renders N samples (1-20480) into out.
void HilnSynth_Frame(HilnDecState* state, HilnSynthState* synth, int32_t useSentPhases, int32_t N, int32_t numEnv,
                     int32_t numLines, double noiseBandwidth, int32_t numNoiseCoef, int32_t noiseEnvIdx, float* out,
                     int64_t* seed);
