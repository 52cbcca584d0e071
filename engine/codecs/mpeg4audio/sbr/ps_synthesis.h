#pragma once
// Parametric stereo synthesis of one frame: hybrid analysis of QMF bands
// 0-2, the other bands taken six slots back to match the hybrid delay,
// decorrelation with transient attenuation, mixing, hybrid synthesis.

#include <cstdint>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_ps.h"
#include "engine/codecs/mpeg4audio/sbr/ps_decorrelator.h"
#include "engine/codecs/mpeg4audio/sbr/ps_hybrid.h"
#include "engine/codecs/mpeg4audio/sbr/ps_mix.h"

class CodecTableSet;

struct PsSynthesis {
    PsHybridFilter hybrid;
    PsMixTables mixTables;
    PsDecorrelatorCoefs decorrelator;
    PsHybridState hybridState;
    PsDecorrelatorState decorrelatorState;
    PsMixState mixState;
    int32_t keptRe[6][64], keptIm[6][64];  // bands 3-63 of the last six slots
    int64_t peakDecay[kPsBands], smoothEnergy[kPsBands], smoothPeakDiff[kPsBands];
    // Work areas of one frame (32 slots x 71 bands).
    int32_t mRe[32 * kPsMixBands], mIm[32 * kPsMixBands], dRe[32 * kPsMixBands], dIm[32 * kPsMixBands];
    int32_t lRe[32 * kPsMixBands], lIm[32 * kPsMixBands], rRe[32 * kPsMixBands], rIm[32 * kPsMixBands];
    int32_t hybRe[32 * kPsHybridBands], hybIm[32 * kPsHybridBands];
};

// Clears the state and takes the filters and grids of the set; 0 when missing.
int Mpeg4Ps_SynthesisInit(PsSynthesis* p, const CodecTableSet* set);

// re/im: the mono channel's 32 slots (stride 64, bands 0-63), replaced by
// the left channel; re2/im2 receive the right one.
void Mpeg4Ps_Synthesize(PsSynthesis* p, const Mpeg4PsState* params, int32_t* re, int32_t* im, int32_t* re2,
                        int32_t* im2);

// Attenuation of the decorrelated signal d by the transients of m, per
// parameter band and slot (the energy detector's state in p).
void Mpeg4Ps_TransientAttenuation(PsSynthesis* p, const int32_t* mRe, const int32_t* mIm, int32_t* dRe, int32_t* dIm);
