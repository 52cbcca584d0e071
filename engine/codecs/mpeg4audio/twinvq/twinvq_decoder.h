#pragma once
// TwinVQ (audio object type 7) decoding: one access unit into the MDCT
// spectra of one or two channels in the AAC fixed-point format (long: 2^3
// times the spectral values; short: eight windows of 128, 2^6 times). All
// state lives in TwinVqState, one per decoder: streams decode side by side.
//
//   TwinVqState* s = new TwinVqState;
//   TwinVqConfig c{16000, 8, 1};
//   if (TwinVqDec_Init(s, c, aacSet, twinvqSet) != kMpeg4Ok) ...;
//   TwinVqOutput out;
//   TwinVqDec_DecodeFrame(s, unit, unitBytes, &out);  // per access unit
//   // then TNS, inverse transform and overlap-add per channel.
//
// The first access unit fixes the bit rate and the coded bandwidth of the
// stream. Outside input is bounded: every index is masked to its table,
// reads past the unit give zero bits, the spectrum conversion saturates.

#include <cstdint>

#include "engine/codecs/mpeg4audio/aac_ics.h"
#include "engine/codecs/mpeg4audio/aac_tns.h"
#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

class CodecTableSet;
struct CodecTableArray;

enum : int {
    kTwinVqFrame = 1024,
    kTwinVqLsp = 20,
    kTwinVqMaxVectors = 2048,  // vectors past the coded values are read, not kept
};

struct TwinVqConfig {
    uint32_t sampleRate;    // Hz
    uint8_t rateIndex;      // sampling-frequency index of the band tables, 0-11
    uint8_t channelConfig;  // 1 or 2
};

struct TwinVqLspRecord {
    uint8_t predictor;  // 1 bit
    uint8_t first;      // 6 bits
    uint8_t second[3];  // 4 bits each
};

struct TwinVqLtp {
    uint8_t present;
    uint16_t lag;
    uint8_t coef;
    uint8_t longUsed[40];
    uint8_t shortUsed[8];
    uint8_t shortLagPresent[8];
    uint8_t shortLag[8];
};

// The side information of one frame, as read (the test writer writes it).
struct TwinVqFrame {
    uint8_t windowSequence;
    uint8_t windowShape;
    uint8_t grouping;  // scale_factor_grouping (short frames)
    uint8_t msMaskPresent;
    uint8_t msUsed[8][kAacMaxBands];  // per window group
    TwinVqLtp ltp[2];
    uint8_t tnsPresent[2];
    uint8_t tns[2][kAacTnsRecordSize];
    uint8_t bandLimit, ppc, barkSquare;
    uint8_t bandUpper[2], bandLower[2];
    uint8_t ppcIndex[4][2];  // 7-bit index pairs
    uint8_t fundamental[2], ppcGain[2];
    int32_t vqBits;   // V
    int32_t vectors;  // P (0 when V < 1)
    uint8_t vq[kTwinVqMaxVectors][2];
    uint8_t bark[2][7];
    uint8_t barkSwitch[2];
    uint16_t gain[2];
    uint8_t subGain[2][8];
    TwinVqLspRecord lsp[2];
};

struct TwinVqState {
    // Configuration (Init).
    uint32_t fs;
    int fsKhz, channels;
    const CodecTableArray* shape[2][2];  // [short][codebook]
    const CodecTableArray* lsp1;
    const CodecTableArray* lsp2;
    const CodecTableArray* ppcBook[2];
    const CodecTableArray* barkBook;
    AacBandTable bands[2];  // long, short
    // Stream parameters (first access unit).
    uint8_t started;
    int32_t bitRate, bitsPerFrame;
    double bandwidth;  // B
    const int16_t* barkBands;
    double cosTable[2 * kTwinVqFrame + 1];
    int16_t ppcInterleave[40];
    double lspPredict[2][kTwinVqLsp];
    // Kept between frames.
    TwinVqLspRecord prevLsp[2];
    uint8_t prevBark[2][7];
    uint8_t lspPredictionActive;
    // The frame.
    TwinVqFrame frame;
    uint8_t maxSfb;
    double flat[2 * kTwinVqFrame];
    double spectrum[2 * kTwinVqFrame];
    double work[4][kTwinVqFrame];  // envelope, compressed envelope, Bark, PPC
};

struct TwinVqOutput {
    int32_t spectrum[2][kTwinVqFrame];
    uint8_t channels;
    uint8_t windowSequence, windowShape;
    AacIcsRecord ics[2];  // bands, window, max_sfb; grouping in the first
    const TwinVqLtp* ltp[2];
    const uint8_t* tns[2];  // TNS records (tns_data_present first)
};

// Refuses (kMpeg4BadConfig) channel configurations other than 1 and 2 and
// rates below 1000 Hz or a rate index above 11; kMpeg4Unsupported when a set
// is absent.
int TwinVqDec_Init(TwinVqState* s, const TwinVqConfig& config, const CodecTableSet* aac,
                   const CodecTableSet* twinvq);

// Decodes one access unit; returns 1.
int TwinVqDec_DecodeFrame(TwinVqState* s, const uint8_t* unit, uint32_t bytes, TwinVqOutput* out);

// Building blocks (the test encoder uses them too).

// Stream parameters from the first unit's size in bits.
void TwinVqDec_StartStream(TwinVqState* s, int32_t unitBits);
// Reads the frame's header and side information into s->frame.
void TwinVqDec_ReadFrame(TwinVqState* s, Mpeg4BitReader* r);
// The VQ bit count of a frame with A bits left after the header.
int32_t TwinVqDec_VqBits(int32_t bitsLeft, int longFrame, int channels, int bandLimit, int ppc);
// Bits of vector i of P sharing V bits.
inline int TwinVqDec_VectorBits(int32_t v, int32_t p, int32_t i) { return static_cast<int>((v + p - 1 - i) / p); }
// Flat position of element k of vector i (D blocks, M coded values a block,
// P vectors), -1 past the vector's elements.
int32_t TwinVqDec_FlatPosition(int32_t d, int32_t m, int32_t p, int32_t i, int32_t k);
// max_sfb of the frame kind: 1 + the first band whose end is not below
// trunc(L * B).
int TwinVqDec_MaxSfb(const TwinVqState* s, bool shortFrame);
// Window groups of a scale_factor_grouping: the count, lengths[] filled.
int TwinVqDec_WindowGroups(uint8_t grouping, uint8_t* lengths);
// Coded coefficients per block: trunc(float(B) * L).
int32_t TwinVqDec_CodedCount(double bandwidth, int blockLength);
// Fills D blocks of L doubles from s->frame's index pairs.
void TwinVqDec_DequantiseShape(TwinVqState* s, double* flat);
// mu-law expansion of x limited to +-xMax.
double TwinVqDec_Expand(double x, double xMax, double mu);
// Decodes an LSP record with weights w and offsets o; omega and residual get
// 20 values each.
void TwinVqDec_DecodeLsp(const TwinVqState* s, const TwinVqLspRecord& rec, const double* w, const double* o,
                         double* omega, double* residual);
// The channel's LSPs of the frame's record, with prediction from the
// previous record when active.
void TwinVqDec_ChannelLsp(const TwinVqState* s, int channel, const TwinVqLspRecord& rec, double* omega);
// LPC envelope of L points from 2cos(omega_j); a zero denominator gives the
// largest envelope value.
void TwinVqDec_LpcEnvelope(const TwinVqState* s, const double* twoCosOmega, int blockLength, double* envelope);
// The envelope mapped into the coded band (zeros from the band's end).
void TwinVqDec_CompressEnvelope(double bandwidth, const double* envelope, int blockLength, double* out);
// Bark envelope of a long block (1024 values).
void TwinVqDec_BarkEnvelope(const TwinVqState* s, const uint8_t* cur, const uint8_t* prev, int predictorSwitch,
                            int square, double* out);
// The gains of a channel's blocks (1 long, 8 short).
void TwinVqDec_Gains(const TwinVqFrame& f, int channel, double* gains);
// PPC spectrum (1024 values) and gain of a channel.
void TwinVqDec_PpcSpectrum(const TwinVqState* s, int channel, double* y, double* gain);
// Double to the fixed-point spectrum: truncation, saturated, NaN gives 0.
int32_t TwinVqDec_ToFixed(double v);
