/*
 * Keeps the encoder's fixed state in one AacEncState, which the stages below share instead of
 * returning results to each other. Staged PCM becomes a spectrum in each channel, the spectral
 * tools rewrite that spectrum in place, and the quantiser and bit writer work from what they
 * leave. Each channel points to its coding block, where the band offsets, steps and codebooks of
 * the frame are kept. Order matters in short frames: noise shaping reads band offsets as lines of
 * one 128-line window, while AacEnc_InterleaveShort replaces them with offsets eight times as
 * wide.
 */
#pragma once
// The AAC encoder's records (fixed state, channels, coding blocks, bit
// writer) and the stages the frame driver calls in order.

#include <cstdint>
#include <cstring>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpegaudio/aacenc/aac_encoder.h"

// The four window values equal AAC's window_sequence codes, so their numbers must not be
// reordered.
enum : int {
    kAacEncMaxBands = 51,
    kAacEncFixedBytes = 1000,
    kAacEncOnlyLong = 0,
    kAacEncLongStart = 1,
    kAacEncEightShort = 2,
    kAacEncLongStop = 3,
};

// One window's noise shaping filter. A zeroed record means no filter, since nFilt is then 0 and
// the filter routines return at once.
struct AacEncTnsRecord {
    uint8_t nFilt;
    uint8_t resolution;
    // Counted in bands down from the end of the band table, not from the filter's upper limit:
    // with 49 bands, a length of 40 starts the filter at band 9.
    uint8_t length;
    uint8_t order;
    // Set to 1 when every index lies in the inner half of its range: -4 to 3 at four bits, -2 to 1
    // at three.
    uint8_t compress;
    int8_t index[8];  // orders up to 7
};

struct AacEncCodingBlock {
    int32_t bandLevel[51];
    // One entry more than there are bands: band i covers the lines from bandOffset[i] up to, but
    // not including, bandOffset[i + 1].
    uint16_t bandOffset[52];
    // For a band replaced by noise this holds the negated noise level, set by AacEnc_DecideNoise.
    int16_t bandStep[51];
    uint16_t peakPos[51];
    // The value 13 marks a band sent as noise instead of lines.
    uint8_t codebook[56];
};
// The arrays take 204 + 104 + 102 + 102 + 56 bytes, so there is no padding; a resized array must
// come with a new total here.
static_assert(sizeof(AacEncCodingBlock) == 568, "coding block size");

struct AacEncChannel {
    uint8_t previousWindowShape;
    uint8_t previousWindowSequence;
    uint8_t windowShape;
    uint8_t windowSequence;
    int32_t numBands;
    // Bands below the run of noise bands at the top, from 0 to numBands. Bands from this index up
    // to numBands are noise.
    int32_t codedBands;
    AacEncCodingBlock* coding;
    int32_t* spectrum;
    int16_t* spectrumHalf;
    int16_t* timeBuffer;  // the previous frame's N input samples
    int32_t perceptualWeight;
    int32_t maxBandLevel;
    int32_t writtenBits;
    int32_t bitBudget;
    int32_t globalStep;
    // 1 when at least one record in tns holds a filter.
    int32_t tnsPresent;
    // A long frame uses entry 0 alone; a short frame has one entry per window.
    AacEncTnsRecord tns[8];
    uint8_t ltpCoef;
    uint8_t ltpDataPresent;
    int8_t ltpCountdown;
    int16_t ltpLag;
    uint16_t ltpFrameCount;
    uint8_t* ltpLongUsed;
    int16_t* ltpOverlap;  // windowed second half of the last rebuilt frame
    int16_t* ltpHistory;
};

struct AacEncBlockSwitch {
    int32_t lastDiff;
    int32_t attack;
    int32_t lateAttack;
    int32_t reserved;
};

// The frame's input: the copy area (none for LD, which encodes from the
// caller's buffer in place), the staged PCM the stages read and the
// caller's PCM.
struct AacEncInputStaging {
    int16_t* buffer;
    const int16_t* copy;
    const int16_t* caller;
};

struct AacBitWriter {
    uint8_t* start;
    uint8_t* position;
    uint32_t accumulator;
    int32_t free;
    int32_t capacity;
};

struct AacEncState {
    AacEncConfig config;
    uint16_t frameLength;
    uint8_t samplingFrequencyIndex;
    uint16_t lineLimit;
    // AacEnc_DecideNoise compares this with line numbers: a band that starts below it is not
    // turned into noise.
    int16_t halfChannelBits;
    int32_t bitsPerFrame;
    int32_t bitRemainder;
    // maxBand is exclusive: the filter ends at the first line of that band.
    uint8_t tnsLongParams[3];  // resolution, lowBand, maxBand
    uint8_t tnsShortParams[3];
    uint8_t numLongBands;
    uint8_t longBandWidths[51];
    uint16_t longBandOffsets[52];
    uint8_t numShortBands;
    uint8_t shortBandWidths[15];
    uint16_t shortBandOffsets[16];
    // Mid/side needs this set, because it applies the left channel's band offsets to both spectra.
    uint8_t commonWindow;
    // Read this before msUsed: the flags can be left set when mid/side was turned down and this
    // stayed 0.
    uint8_t msMaskPresent;
    // One flag per band, rewritten by AacEnc_DecideMidSide whenever a stereo frame shares its
    // window.
    uint8_t* msUsed;
    int32_t availableBits;
    int32_t carriedBits;
    int32_t reservoirLimit;
    int32_t rateAccumulator;
    int32_t lastFrameBytes;
    AacEncChannel channel[2];
    AacEncBlockSwitch blockSwitch[2];
    AacBitWriter writer;
    int32_t rateConstants[4];
    uint8_t* dynamicBase;
    AacEncInputStaging staging;
    void* workArea;
    uint8_t* output;
    // The set's codebooks: scale factors, then spectrum codebooks 1..11.
    const CodecHuffmanEntry* scaleFactorBook;
    const CodecHuffmanEntry* spectrumBook[11];
    uint8_t longOnly;  // tests: keep long windows to measure what switching saves
};
static_assert(sizeof(AacEncState) <= kAacEncFixedBytes, "fixed record within its 1000 bytes");

// An unchecked cast: the block has to start with the AacEncState itself.
inline AacEncState* AacEnc_StateOf(void* block) { return static_cast<AacEncState*>(block); }

// Memory (aac_enc_layout.cpp).
int32_t AacEnc_FrameLength(int32_t objectType, uint32_t is480);
int32_t AacEnc_Layout(const AacEncConfig* config, AacEncState* state, uint8_t* base, int mode);

// Block switching (aac_enc_block_switch.cpp).
// Copies and clearing of non-overlapping areas; nothing for count <= 0.
inline void AacEnc_CopyBytes(void* destination, const void* source, int32_t count) {
    // The test also stops negative counts, which size_t would turn into a huge length: -1 becomes
    // the largest value it can hold.
    if (count > 0) std::memcpy(destination, source, size_t(count));
}
inline void AacEnc_ZeroBytes(void* destination, int32_t count) {
    if (count > 0) std::memset(destination, 0, size_t(count));
}
inline void AacEnc_CopyWords(int32_t* destination, const int32_t* source, int32_t count) {
    // The count is in 32-bit words, so 3 copies 12 bytes.
    if (count > 0) std::memcpy(destination, source, size_t(count) * 4);
}
inline void AacEnc_ZeroWords(int32_t* destination, int32_t count) {
    if (count > 0) std::memset(destination, 0, size_t(count) * 4);
}

void AacEnc_ResetBlockSwitch(AacEncBlockSwitch* record);

void AacEnc_ResetInput(AacEncInputStaging* staging);
// The copy area, ignored for LD.
void AacEnc_SetInputCopy(AacEncInputStaging* staging, const AacEncState* s, int16_t* buffer);
// The copy area; none for LD.
int16_t* AacEnc_InputCopy(const AacEncInputStaging* staging, const AacEncState* s);
// LD takes pcm as it stands; the others copy it.
int32_t AacEnc_StageInput(AacEncInputStaging* staging, const AacEncState* s, const int16_t* pcm);
const int16_t* AacEnc_StagedInput(const AacEncInputStaging* staging);
const int16_t* AacEnc_CallerInput(const AacEncInputStaging* staging, const AacEncState* s);

void AacEnc_BlockSwitch(AacEncState* s, const int16_t* pcm);
void AacEnc_BandOffsets(uint16_t* offsets, const uint8_t* widths, int count);

// Transform (aac_enc_transform.cpp). Dct4 mode -1 forward, 1 inverse
// (scaled by 2/N).
void AacEnc_Dct4(int32_t* data, int32_t* work, int n, int mode);
const int16_t* AacEnc_SelectWindow(int objectType, int shape, int sequence, int is480);
void AacEnc_AnalysisFilterbank(const AacEncState* s, AacEncChannel* ch, int32_t* work);
void AacEnc_LtpTransform(const AacEncState* s, const AacEncChannel* ch, const int16_t* block, int32_t* out,
                         int32_t* work);
void AacEnc_InverseFilterbank(const AacEncState* s, const AacEncChannel* ch, int32_t* spectrum, int16_t* overlap,
                              int32_t* work);
int32_t AacEnc_MulQ15(int32_t x, int32_t c);

// Spectral tools (aac_enc_tns.cpp, aac_enc_stereo.cpp, aac_enc_ltp.cpp).
void AacEnc_InitTnsParams(uint8_t* params, int objectType, int is480, int index, int bandCount, int isShort);
void AacEnc_TnsAnalyse(AacEncState* s, int tnsOn);
void AacEnc_TnsLatticeFir(const int32_t* x, int count, const int16_t* k, int order, int32_t* y);
void AacEnc_TnsLatticeIir(const int32_t* x, int count, const int16_t* k, int order, int32_t* y);
void AacEnc_TnsUndo(const uint8_t* params, const AacEncTnsRecord* record, int32_t* spectrum,
                    const uint16_t* bandOffset, int bandCount);
void AacEnc_TnsFilterPrediction(const uint8_t* params, const AacEncTnsRecord* record, int32_t* spectrum,
                                const uint16_t* bandOffset, int bandCount);
bool AacEnc_TnsNeighbourMax(const int32_t* x, int windowStart, int j, int lag, int32_t* sum, int32_t* diff);
void AacEnc_InterleaveShort(AacEncState* s, AacEncChannel* ch, int32_t* work);
void AacEnc_DeinterleaveShort(AacEncChannel* ch, int32_t* spectrum, int32_t* work);
void AacEnc_DecideNoise(AacEncState* s);
uint32_t AacEnc_BandEnergy(const int32_t* x, int from, int to);
void AacEnc_DecideMidSide(AacEncState* s);
void AacEnc_UndoMidSide(AacEncState* s, int32_t* left, int32_t* right);
void AacEnc_ResetLtpChannel(AacEncState* s, AacEncChannel* ch);
void AacEnc_LtpAnalyse(AacEncState* s, int ltpOn, int32_t* work);
void AacEnc_LtpReconstruct(AacEncState* s, int32_t* work);
void AacEnc_UpdateLtpHistory(AacEncState* s);
int32_t AacEnc_Dequantize(int q, int s);

// Quantisation (aac_enc_quant.cpp).
int32_t AacEnc_BandLevel(uint32_t peak);
void AacEnc_BandSteps(int16_t* bandStep, const int32_t* bandLevel, int count, int32_t maxBandLevel);
void AacEnc_PowThreeQuarters(int32_t* lines, int count);
uint32_t AacEnc_Log2Q26(uint32_t v);
void AacEnc_StepBounds(int32_t y, int32_t o, int32_t* upper, int32_t* lower);
uint32_t AacEnc_QuantizeValue(int32_t y, int k);
void AacEnc_RateLoop(AacEncState* s, int16_t* work);
int32_t AacEnc_SelectCodebooks(const AacEncState* s, const int16_t* q, uint8_t* codebooks, const uint16_t* peakPos,
                               const uint16_t* bandOffset, int count);

// Side information and writer (aac_enc_bits.cpp, aac_enc_writer.cpp).
int32_t AacEnc_CountFrameSideBits(const AacEncState* s, int options);
int32_t AacEnc_CountTnsBits(const AacEncChannel* ch);
int32_t AacEnc_CountSectionScalefactorBits(const AacEncState* s, const AacEncChannel* ch, int options);
int32_t AacEnc_ScalefactorCodeLength(const AacEncState* s, int32_t difference);
int AacEnc_SideInfoFits(const AacEncState* s, int tool);
void AacEnc_InitBits(AacBitWriter* w, int32_t capacity, uint8_t* buffer);
void AacEnc_PutBits(AacBitWriter* w, uint32_t value, int n);
void AacEnc_PutBitsLong(AacBitWriter* w, uint32_t value, int n);
int32_t AacEnc_BitPosition(const AacBitWriter* w);
void AacEnc_FlushBits(AacBitWriter* w);
void AacEnc_FlushAndRewind(AacBitWriter* w);
void AacEnc_WriteAdtsHeader(const AacEncState* s, int32_t frameBytes, AacBitWriter* w);
int32_t AacEnc_WriteFrame(AacEncState* s, AacBitWriter* w);
int32_t AacEnc_WriteSpectralData(const AacEncState* s, const int16_t* q, const uint8_t* codebooks,
                            const uint16_t* bandOffset, int count, AacBitWriter* w);
