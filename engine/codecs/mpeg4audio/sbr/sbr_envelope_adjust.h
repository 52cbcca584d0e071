#pragma once
// High-band adjustment of one SBR channel's frame: estimated energies,
// gains with the limiter and boost, smoothing over time, the noise floor
// and the sinusoids. Values are mantissa/exponent pairs.

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"

// m * 2^e with m in [2^30, 2^31), or m == 0 for zero.
struct SbrMx {
    uint32_t m;
    int32_t e;
};

SbrMx SbrMx_Make(uint64_t v, int32_t e);
SbrMx SbrMx_Mul(SbrMx a, SbrMx b);
SbrMx SbrMx_Div(SbrMx a, SbrMx b);  // 16 quotient bits; a / 0 gives 2^70
SbrMx SbrMx_Add(SbrMx a, SbrMx b);
SbrMx SbrMx_Sqrt(SbrMx a);
bool SbrMx_Less(SbrMx a, SbrMx b);
double SbrMx_ToDouble(SbrMx a);
// x * g, rounded and saturated to 32 bits.
int32_t SbrMx_Apply(int32_t x, SbrMx g);

// Matrix units: energies of re/im are those of the unscaled bank times 2^20.
constexpr int kSbrEnergyShift = 20;

// Adjusts bands kx.. of re/im, which hold the generated high band, to the
// channel's envelopes; grid slot l is row kSbrHfAdj + l, envelopes run up
// to six rows past the frame's 32 and those rows are kept. Rows before the
// first border take what the previous frame kept; other rows outside the
// envelopes are cleared.
void Mpeg4Sbr_AdjustHighBand(Mpeg4SbrState* s, SbrChannel* c, int32_t* re, int32_t* im);
