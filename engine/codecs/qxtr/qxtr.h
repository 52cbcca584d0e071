#pragma once
// QX-TR: 16 kHz mono layered speech codec. Plain entry points over
// caller-allocated memory; results are 0 (success) or 1 (failure).

#include <cstddef>
#include <cstdint>

constexpr int kQxtrSampleRate = 16000;
constexpr int kQxtrFrameSamples = 320;
constexpr int kQxtrSubframeSamples = 80;
constexpr int kQxtrSubframes = 4;
constexpr int kQxtrFrameBytes = kQxtrFrameSamples * 2;
constexpr int kQxtrLpcOrder = 20;
constexpr int kQxtrMaxRateIndex = 5;
constexpr int kQxtrMaxLayers = 6;
constexpr int kQxtrLsfClasses = 16;
// Largest coded frame is 771 bits.
constexpr int kQxtrMaxFrameBytes = 97;

// Length in bits of the spectral code per class, class bits included.
extern const int16_t kQxtrLsfBits[kQxtrLsfClasses];

// Caller allocation sizes; the block proper starts at (address & ~15) + 16.
constexpr size_t kQxtrTablesAllocBytes = 59760;
constexpr size_t kQxtrInstanceAllocBytes = 12128;

// Nominal bit rates of rate indices 0..5.
extern const int32_t kQxtrNominalRates[kQxtrMaxRateIndex + 1];

struct QxtrFrameParams {
    int32_t rateIndex;
    int32_t coreIndex;
    int16_t dtx;
};

// Size record of one coded frame, in bits.
struct QxtrFrameSizes {
    enum : int {
        kTotal = 0,
        kGroup1 = 1,   // groups G1..G7 of layer 0 at 1..7
        kLayer0 = 8,   // layers 0..5 at 8..13
        kLayers = 14,  // number of layers
        kCount = 15,
    };
    int16_t v[kCount];
};

// Bit position p is bit (p % 8) of byte p / 8; fields go least significant
// bit first.
struct QxtrBitCursor {
    uint8_t* bytes;
    int64_t pos;
};

struct QxtrEncodeControl {
    int16_t reserved;
    int16_t voiceActive;
};

// mode: 0 complete frame, 1 missing frame, 2..7 only the first mode - 1
// groups of layer 0 are present.
struct QxtrDecodeControl {
    int32_t reserved;
    int32_t mode;
};

struct QxtrPitchRecord {
    int16_t lag;
    int16_t fraction;
    int16_t lagIndex;
    int16_t gainIndex;
    int16_t lowPass;
    float tilt;
    float gain;
};

struct QxtrPulseRecord {
    int32_t positionIndex;
    int32_t layerGainIndex;
    int16_t signIndex;
    uint8_t pulses;
    uint8_t positionBits;
    uint8_t gainBits;
};

enum QxtrFrameType : int32_t {
    kQxtrSpeech = 0,
    kQxtrSpeechDtx = 1,
    kQxtrSid = 2,
    kQxtrNoData = 3,
};

struct QxtrFrameInfo {
    int16_t layerCount;
    int16_t coreLayerCount;
    int16_t lsfInterpolation;
    int16_t speech;
    int16_t dtx;
    int16_t adaptiveFlags[kQxtrSubframes];
    int16_t bigPulseFlags[kQxtrSubframes];
    int16_t sidEnergyIndex;
    uint64_t lsfIndex;
    int16_t lsfIndexBits;
    float quantError;
    float lsf[kQxtrLpcOrder];
    QxtrPitchRecord pitch[kQxtrSubframes];
    QxtrPulseRecord pulses[kQxtrSubframes][kQxtrMaxLayers];
    int32_t frameType;
};

// Process-wide table block, read-only once ready is 1.
struct alignas(16) QxtrTables {
    int16_t ready;
    int16_t lsfBits[kQxtrLsfClasses];
    alignas(16) float expand93[kQxtrLpcOrder];  // 0.93^k, k = 1..20
    alignas(16) float expand95[kQxtrLpcOrder];  // 0.95^k, k = 1..20
    // binomial[n][k] = C(n, k), n = 0..80, k = 0..6
    uint32_t binomial[kQxtrSubframeSamples + 1][kQxtrMaxLayers + 1];
    alignas(16) float windowRise[320];
    alignas(16) float windowFall[80];
    alignas(16) float windowHamming[200];
    alignas(16) float lagWindow[21];
    alignas(16) float cosineGrid[121];
};

struct QxtrLevelTracker {
    float smoothing;
    float minimum;
    float maximum;
    float secondFactor;
    int16_t enabled;
    int16_t firstUpdatePending;
};

// lsfMemory rows: previous end-of-frame LSF, previous quantised LSF, then
// the eight LSF vectors of the DTX history.
constexpr int kQxtrEncoderLsfMemories = 10;
constexpr int kQxtrSpeechBuffer = 688;
constexpr int kQxtrPastExcitation = 297;
constexpr int kQxtrEncExcitation = kQxtrPastExcitation + kQxtrFrameSamples;  // 617
constexpr int kQxtrDecimated = 303;

struct QxtrLayerMemory {
    float synthesis[kQxtrLpcOrder];
    float ringing[kQxtrLpcOrder];
    float weighting;
};

struct QxtrDtxState {
    float rms[8];
    int16_t fill;
    int16_t ring;
    int16_t previousSpeech;
    int16_t hangover;
    int16_t inactive;
};

struct alignas(16) QxtrEncoderState {
    const QxtrTables* tables;
    // newest input, frame start, current-frame excitation, current decimated
    float* buffers[4];
    alignas(16) float lsfMemory[kQxtrEncoderLsfMemories][kQxtrLpcOrder];
    QxtrLevelTracker level;
    alignas(16) float speech[kQxtrSpeechBuffer];
    alignas(16) float excitation[kQxtrEncExcitation + 3];  // one spare sample after the end
    alignas(16) float decimated[kQxtrDecimated + 1];
    float weightedMemory;
    QxtrLayerMemory layers[kQxtrMaxLayers];
    float tilt;
    float decimatorMemory[3];
    int16_t forcedPeriodic;
    int16_t previousLayerCount;
    int16_t gainLimit;
    float hpX1, hpX2, hpY1, hpY2;
    uint32_t hpSeed;
    QxtrDtxState dtx;
};

constexpr int kQxtrDecExcitation = kQxtrPastExcitation + kQxtrSubframeSamples;  // 377

struct alignas(16) QxtrDecoderState {
    const QxtrTables* tables;
    float* excitation;  // the current subframe inside excitationHistory
    alignas(16) float previousLsf[kQxtrLpcOrder];
    uint32_t noiseState;
    alignas(16) float excitationHistory[kQxtrDecExcitation + 3];
    alignas(16) float synthesisMemory[kQxtrLpcOrder];
    float beta;
    int16_t highGainCounter;
    int16_t lastDtx;
    // post-filter: 20 samples of input history followed by the frame's input
    alignas(16) float postInput[kQxtrLpcOrder + kQxtrFrameSamples];
    float postMemory[kQxtrLpcOrder];
    float postTiltMemory;
    float postGain;
    // voicing classifier
    float classGains[5];
    float previousFixedGain;
    int16_t voicingClass;
    int16_t onset;
    // comfort noise
    float cnCurrentLsf[kQxtrLpcOrder];
    float cnTargetLsf[kQxtrLpcOrder];
    float cnLsfStep[kQxtrLpcOrder];
    float cnEnergy, cnTargetEnergy, cnEnergyStep;
    int16_t cnCounter;
    // concealment histories
    float adaptiveGains[5];
    float fixedLevels[5];
    float adaptiveCap;
    float lastFixedLevel;
    int16_t lastLag;
    int16_t lossCounter;
    int16_t lastLowPass;
    int16_t previousImpaired;
    // Set by an impaired frame, cleared when a complete frame without an
    // adaptive subframe clears the excitation on both sides: meanwhile the
    // excitation may differ from the encoder's and no adaptive gain above
    // 1 is applied, so the difference cannot grow.
    int16_t recovering;
};

struct QxtrInstance {
    QxtrEncoderState encoder;
    QxtrDecoderState decoder;
};

// The block proper inside a caller allocation of either size.
QxtrTables* QxtrTablesIn(void* allocation);
QxtrInstance* QxtrInstanceIn(void* allocation);

// Mean vector of the spectral quantiser; every LSF memory starts here.
extern const float kQxtrInitialLsf[kQxtrLpcOrder];

int32_t QXTR_ResetState(void* tablesAllocation);
// The process's table block allocation, built on first use and kept until
// the process ends; null when it could not be had.
void* QxtrSharedTables();
int32_t QXTR_InitState(void* instanceAllocation, void* tablesAllocation);
int32_t QXTR_CopyState(const void* sourceAllocation, void* destinationAllocation);
int32_t QXTR_EncodeFrame(void* instanceAllocation, const int16_t* pcm, const QxtrFrameParams* params,
                         const QxtrEncodeControl* control, QxtrBitCursor* w, QxtrFrameSizes* sizes);
int32_t QXTR_DecodeFrame(void* instanceAllocation, int16_t* pcm, const QxtrFrameParams* params,
                         const QxtrDecodeControl* control, QxtrBitCursor* r);
