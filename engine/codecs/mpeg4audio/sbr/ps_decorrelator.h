#pragma once
// Parametric stereo decorrelator: for the ten hybrid bands and QMF bands
// 3-22 a two-slot delay with a fractional phase rotation and three all-pass
// links (delays 3, 4, 5 slots; coefficients 0.65144, 0.56472, 0.48954,
// attenuated by 0.05 per QMF band above 3); QMF bands 23-34 are delayed by
// 14 slots, bands 35-63 by one. Bands as in ps_mix.h (71 per slot).

#include <cstdint>

#include "engine/codecs/mpeg4audio/sbr/ps_mix.h"

constexpr int kPsAllPassBands = 30;  // hybrid bands and QMF bands 3-22
constexpr int kPsLongDelay = 14;

constexpr int kPsAllPassLanes = 32;  // the all-pass bands padded to a multiple of 4, band innermost

struct PsDecorrelatorCoefs {
    int32_t phiRe[kPsAllPassLanes], phiIm[kPsAllPassLanes];    // fractional delay, Q15
    int32_t qRe[3][kPsAllPassLanes], qIm[3][kPsAllPassLanes];  // link phase, Q15
    int32_t ag[3][kPsAllPassLanes];                            // a(m) g(k), Q15
};

struct PsDecorrelatorState {
    int32_t preRe[2][kPsAllPassLanes], preIm[2][kPsAllPassLanes];    // the two-slot delay
    int32_t wRe[3][5][kPsAllPassLanes], wIm[3][5][kPsAllPassLanes];  // link delay lines
    uint8_t wPos[3];
    int32_t longRe[12][kPsLongDelay], longIm[12][kPsLongDelay];      // QMF bands 23-34
    uint8_t longPos;
    int32_t shortRe[29], shortIm[29];                                 // QMF bands 35-63
};

// Centre frequency of a band in QMF band widths (hybrid bands from their pass bands).
double Mpeg4Ps_BandFrequency(int band);
void Mpeg4Ps_DecorrelatorInit(PsDecorrelatorCoefs* c);
// m: slots x 71 complex values; writes d likewise. The state carries over.
void Mpeg4Ps_Decorrelate(const PsDecorrelatorCoefs* c, PsDecorrelatorState* s, const int32_t* mRe,
                         const int32_t* mIm, int slots, int32_t* dRe, int32_t* dIm);
