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
};

struct QxtrLevelTracker {
    float smoothing;
    float minimum;
    float maximum;
    float secondFactor;
    int16_t enabled;
    int16_t firstUpdatePending;
};

constexpr int kQxtrEncoderLsfMemories = 10;

struct alignas(16) QxtrEncoderState {
    const QxtrTables* tables;
    float* buffers[4];
    alignas(16) float lsfMemory[kQxtrEncoderLsfMemories][kQxtrLpcOrder];
    QxtrLevelTracker level;
    alignas(16) float storage[4][kQxtrFrameSamples];
};

struct alignas(16) QxtrDecoderState {
    const QxtrTables* tables;
    float* excitation;
    alignas(16) float previousLsf[kQxtrLpcOrder];
    uint32_t noiseState;
    alignas(16) float excitationHistory[kQxtrFrameSamples + 2 * 286];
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
int32_t QXTR_InitState(void* instanceAllocation, void* tablesAllocation);
int32_t QXTR_CopyState(const void* sourceAllocation, void* destinationAllocation);
