#pragma once
// High-band generation of one SBR channel's frame: the covariance-method
// second-order predictor of each source band and the patches.

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"

constexpr int kSbrRows = kSbrKeptSlots + kSbrSlots;  // rows of a channel's QMF matrix

// Predictor coefficients of band p over the rows of re/im (stride 64):
// alpha = {a0 re, a0 im, a1 re, a1 im} in Q13; all zero when a component
// would reach 4, or when the band has no energy.
void Mpeg4Sbr_Predictor(const int32_t* re, const int32_t* im, int p, int32_t alpha[4]);

// re/im: kSbrRows rows of 64 bands (the eight kept slots, then the frame's
// 32); grid slot l is row kSbrHfAdj + l. Clears bands kx.. from row
// kSbrHfAdj on and writes the patches over the rows the grid covers (up to
// six past the frame end), whitened by the predictor with the band's chirp
// factor.
void Mpeg4Sbr_HighBand(Mpeg4SbrState* s, SbrChannel* c, int32_t* re, int32_t* im);
