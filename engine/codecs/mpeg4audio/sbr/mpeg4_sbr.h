#pragma once
// Spectral band replication: the extension payloads of fill elements, the
// frequency tables of the SBR header, the QMF analysis and synthesis banks.
// The tables come from an mpeg4-sbr-ps set handed to Mpeg4Sbr_Reset; with
// no set the SBR payloads are ignored and the core plays alone (logged once).
//
// The AAC core calls, per decoder state:
//   Mpeg4Sbr_Reset(&sbr, set, outputRateIndex);          // at Init
//   Mpeg4Sbr_ParsePayload(&sbr, &reader, 13, id, slot, bits);  // fill element, ext. type 13/14
//   Mpeg4Sbr_SynthesizeChannel(&sbr, slot, core, out, downsampled);  // after the AAC frame
//   Mpeg4Sbr_SynthesizeStereo(&sbr, core, left, right, downsampled);  // one channel, stereo output

#include <cstdint>

#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"
#include "engine/codecs/mpeg4audio/mpeg4audio.h"
#include "engine/codecs/mpeg4audio/sbr/mpeg4_ps.h"
#include "engine/codecs/mpeg4audio/sbr/ps_synthesis.h"

class CodecTableSet;
struct CodecHuffmanCodebook;
struct CodecTableArray;

constexpr int kSbrMaxEnvelopes = 5;
constexpr int kSbrMaxNoiseBands = 5;
constexpr int kSbrMaxPatches = 5;
constexpr int kSbrMaxBands = 64;
constexpr int kSbrSlots = 32;          // QMF time slots of a frame
constexpr int kSbrKeptSlots = 8;       // low-band slots kept from the previous frame
constexpr int kSbrHfAdj = 2;           // matrix row of the frame's first output slot
constexpr int kSbrCarrySlots = 6;      // high-band rows an envelope may run past the frame end

// Element ids of the channel element before the fill element.
constexpr int kSbrElementSingle = 0;
constexpr int kSbrElementPair = 1;
constexpr int kSbrElementLfe = 3;

struct SbrHeader {
    uint8_t ampRes;  // 1: 3.0 dB steps
    uint8_t startFreq, stopFreq, xoverBand;
    uint8_t freqScale, alterScale, noiseBands;
    uint8_t limiterBands, limiterGains, interpolFreq, smoothingMode;
};

enum SbrFrameClass : uint8_t { kSbrFixFix = 0, kSbrFixVar = 1, kSbrVarFix = 2, kSbrVarVar = 3 };

struct SbrGrid {
    uint8_t frameClass;
    uint8_t numEnv;                          // 1-5
    uint8_t numNoise;                        // 1 or 2
    uint8_t pointer;
    int8_t transientEnv;                     // -1: none
    uint8_t borders[kSbrMaxEnvelopes + 1];   // QMF time slots (beyond 32: next frame)
    uint8_t noiseBorders[3];
    uint8_t freqRes[kSbrMaxEnvelopes];       // 1: high-resolution table
};

// Frequency tables derived from a header.
struct SbrFrequencyTables {
    uint8_t k0, k2, kx, m;
    uint8_t nMaster, nHigh, nLow, nNoise;
    uint8_t master[kSbrMaxBands + 1];
    uint8_t high[kSbrMaxBands + 1];
    uint8_t low[kSbrMaxBands / 2 + 2];
    uint8_t noise[kSbrMaxNoiseBands + 1];
    // Patches: target bands kx.. in order, each copied from its source start.
    uint8_t numPatches;
    uint8_t patchWidth[kSbrMaxPatches];
    uint8_t patchStart[kSbrMaxPatches];
    // Limiter band borders for 1.2, 2 and 3 bands per octave.
    uint8_t nLimiter[3];
    uint8_t limiter[3][kSbrMaxBands / 2 + kSbrMaxPatches + 2];
};

// What the high-band adjustment keeps from frame to frame.
struct SbrAdjustMemory {
    uint32_t key;          // header key of the last adjusted frame; 0: none
    uint8_t carryRows;     // rows of the last envelope past the frame end
    uint8_t transientLast; // the last envelope was the transient one
    uint16_t noiseIndex;
    uint8_t sineIndex;
    uint64_t sineMap;      // bit k: QMF band k had a sinusoid in the last envelope
    // Last envelope's gain, noise level and sinusoid level per QMF band.
    uint32_t gainM[kSbrMaxBands], noiseM[kSbrMaxBands], sineM[kSbrMaxBands];
    int16_t gainE[kSbrMaxBands], noiseE[kSbrMaxBands], sineE[kSbrMaxBands];
    // The adjusted high band of those rows, played at the next frame's start.
    int32_t carryRe[kSbrCarrySlots][kSbrMaxBands], carryIm[kSbrCarrySlots][kSbrMaxBands];
};

struct SbrChannel {
    uint32_t headerKey;   // 0: no tables
    SbrHeader header;
    uint8_t ampResInForce;
    uint8_t dataValid;
    SbrFrequencyTables tables;
    SbrGrid grid, prevGrid;
    uint8_t dfEnv[kSbrMaxEnvelopes], dfNoise[2];
    uint8_t invfMode[kSbrMaxNoiseBands], prevInvfMode[kSbrMaxNoiseBands];
    uint32_t chirp[kSbrMaxNoiseBands];         // fractions of 1 (2^32)
    int8_t envelope[kSbrMaxEnvelopes][kSbrMaxBands];  // 1.5 dB steps
    int8_t prevEnvelope[kSbrMaxBands];         // last envelope of the previous frame (high resolution)
    int8_t noise[2][kSbrMaxNoiseBands];
    int8_t prevNoise[kSbrMaxNoiseBands];
    uint64_t sinusoids;                         // bit k: high-resolution band k
    uint8_t coupled;                            // 1: level of a coupled pair, 2: its balance
    SbrAdjustMemory adjust;
    // QMF histories and the low-band slots the next frame needs.
    int32_t analysisHistory[320];
    int32_t synthesisHistory[1280];
    int32_t keptRe[kSbrKeptSlots][32], keptIm[kSbrKeptSlots][32];
};

struct Mpeg4SbrState {
    const CodecTableSet* set;   // nullptr: SBR off, the core plays alone
    const CodecHuffmanCodebook* books[10];
    int16_t window[640];        // QMF prototype, Q15
    int16_t noiseTable[512][2]; // noise table, Q15
    uint8_t mode;               // 0 ordinary, 1 pairs or slots above 1, 2 parametric stereo
    uint8_t outputRateIndex;
    uint8_t psInitialised;
    uint8_t loggedNoSet;
    uint8_t psSynthesisReady;
    SbrChannel ch[6];
    Mpeg4PsState ps;
    PsSynthesis psSynthesis;
    int32_t workRe[2][(kSbrKeptSlots + kSbrSlots) * 64], workIm[2][(kSbrKeptSlots + kSbrSlots) * 64];
    int32_t hookMatrix[kSbrSlots * 64 * 2];  // what a domain-1 hook sees
};

// The sampling-frequency index of twice coreRate (the nearest-rate ranges
// of the standard's table), or -1 when SBR cannot run: the index is above 8
// (cores below about 6.9 kHz) or the object type is not 1, 2 or 5.
int Mpeg4Sbr_OutputRateIndex(int objectType, uint32_t coreRate);

// Clears the state and takes the tables (nullptr: SBR off) and the
// sampling-frequency index of the output rate (twice the core rate).
// Returns 0, or 9 when set is given but lacks a table SBR reads.
int Mpeg4Sbr_Reset(Mpeg4SbrState* s, const CodecTableSet* set, int outputRateIndex);

// Parses one extension payload (extType 13, or 14 with a CRC) of
// payloadBits bits from r's position, for the channel element elementId in
// slot. Bits past the payload read as zero. r is not moved (the caller
// moves it to the end of the fill element). Returns 1 when accepted.
int Mpeg4Sbr_ParsePayload(Mpeg4SbrState* s, const Mpeg4BitReader* r, int extType, int elementId, int slot,
                          int32_t payloadBits);

// k0 and k2 of a header's start and stop codes (0 for an index above 8).
int Mpeg4Sbr_StartBand(int outputRateIndex, int startFreq);
int Mpeg4Sbr_StopBand(int outputRateIndex, int stopFreq, int k0);

// Frequency tables of a header for an output-rate index; 0 when refused.
int Mpeg4Sbr_DeriveTables(const SbrHeader& h, int outputRateIndex, SbrFrequencyTables* t);

// The 10-bit CRC of bits bits from r's position (r is not moved).
uint32_t Mpeg4Sbr_Crc(const Mpeg4BitReader* r, int32_t bits);

// QMF analysis of 1024 core samples (PCM16 x 2^13) into 32 slots x 32 bands,
// scaled by 2^10 against the unscaled bank (outRe/outIm stride 64).
void Mpeg4Sbr_QmfAnalysis(const int16_t* window, int32_t* history, const int32_t* in, int32_t* outRe,
                          int32_t* outIm);
// QMF synthesis of 32 slots of `bands` (64, or 32 when downsampled) bands
// (stride 64, scaled as the analysis gives them) into 32 x bands PCM16.
void Mpeg4Sbr_QmfSynthesis(const int16_t* window, int32_t* history, const int32_t* re, const int32_t* im,
                           int bands, int16_t* out);

// One channel's frame: analysis of the 1024 core samples, the high band
// (cleared unless the channel has valid data and a generator runs), the
// synthesis into 2048 samples (1024 when downsampled). The output is the
// matrix from row kSbrHfAdj: six slots (384 samples at the doubled rate)
// behind the core. A hook with a callback sees that matrix first (domain
// 1, interleaved re/im, stride 64 complex values, count 32 slots) and may
// change it. Without a set the core is copied to out (1024 samples).
void Mpeg4Sbr_SynthesizeChannel(Mpeg4SbrState* s, int slot, const int16_t* core, int16_t* out, bool downsampled,
                                const Mpeg4AudioHook* hook = nullptr);

// A mono frame played as stereo (the core's one channel in slot 0): with
// parametric stereo data the two channels come from the PS synthesis,
// else right is a copy of left. Slot 1's synthesis history serves right.
// The hook sees left as channel 0, right as channel 1.
void Mpeg4Sbr_SynthesizeStereo(Mpeg4SbrState* s, const int16_t* core, int16_t* left, int16_t* right,
                               bool downsampled, const Mpeg4AudioHook* hook = nullptr);
