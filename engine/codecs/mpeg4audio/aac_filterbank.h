#pragma once
// AAC filterbank: the fixed-point type-IV transform core, the window tables
// (sine and Kaiser-Bessel-derived, computed from their definitions), the
// window-overlap step for every window sequence and shape, the LD
// low-overlap window and the LTP history update.
//
// Samples are signed 32-bit, 2^13 times 16-bit PCM. The overlap state is the
// unwindowed second half of the last transform in folded form (N/2 values).
// Every plane rotation is three lifting steps with unsigned 16-bit
// coefficients t = tan(theta/2) * 2^16 and s = sin(theta) * 2^16.

#include <cstdint>

#include "engine/codecs/mpeg4audio/mpeg4audio.h"

enum : uint8_t {
    kAacOnlyLong = 0,
    kAacLongStart = 1,
    kAacEightShort = 2,
    kAacLongStop = 3,
};

enum : uint8_t {
    kAacShapeSine = 0,
    kAacShapeKbd = 1,  // low overlap for ER AAC LD
};

// Transform size codes.
enum : int {
    kAacSize1024 = 0,
    kAacSize512 = 1,
    kAacSize480 = 2,
    kAacSize256 = 3,
    kAacSize128 = 4,
    kAacSize32 = 6,
};

// One slot's window record (8 bytes).
struct AacWindowRecord {
    int16_t ltpLag;
    uint8_t key;
    uint8_t prevShape;
    uint8_t prevSequence;
    uint8_t shape;
    uint8_t sequence;
    uint8_t reserved;
};

// One rotation pair of a window slope.
struct AacRotation {
    uint16_t t;  // tan(theta/2) * 2^16
    uint16_t s;  // sin(theta) * 2^16
};

// Coefficients of a size code (0 for a code with no transform).
int AacDec_TransformLength(int sizeCode);

// Unnormalised type-IV DCT of the coefficients, in place:
// u[n] = sum_k x[k] cos(pi (n + 1/2)(k + 1/2) / N). work holds N values.
// A 480-point result is scaled by 16/15. Returns N, or 0 for an unknown code.
int AacDec_TransformCore(int32_t* data, int32_t* work, int sizeCode);

// The windowing and overlap-add of one transform output u (n values, in
// place) with its saved state (n/2 values) and left slope; samples before
// the slope come from the saved state alone.
void AacDec_WindowOverlap(int32_t* data, int32_t* saved, int n, const AacRotation* slope, int slopeEntries);

// Rotation table of a window shape and size code, with its entry count;
// null for a pair that has no table. For shape 1 with code 1 or 2 these are
// the low-overlap slopes of LD (64 and 60 entries).
const AacRotation* AacDec_WindowTable(int shape, int sizeCode, int* entries);

// The rising half w(0 .. L-1) of a window of length 2L, in double precision:
// shape 0 sine, shape 1 Kaiser-Bessel-derived with the given alpha.
double AacDec_WindowValue(int shape, int halfLength, double alpha, int n);

// Whether a configuration uses the low-delay filterbank, and its frame length.
bool AacDec_IsLowDelay(const Mpeg4AudioConfig* config);
int AacDec_FrameLength(const Mpeg4AudioConfig* config);

// Turns the slot's spectrum into N output samples in place. overlap holds
// N/2 values, work N values. The hook's callback (when given) sees the
// spectrum first. Afterwards the record's previous shape and sequence are
// the current ones.
void AacDec_Filterbank(const Mpeg4AudioConfig* config, int32_t* data, int32_t* overlap, int32_t* work,
                       AacWindowRecord* window, const Mpeg4AudioHook* hook, int slot);

// Shifts the 2048-sample LTP history by N and appends the N new samples as
// saturated 16-bit PCM.
void AacDec_UpdateLtpHistory(int16_t* history, const int32_t* samples, int frameLength);
