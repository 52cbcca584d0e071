#pragma once
// Parametric stereo mixing: the mixing matrix of each parameter band from
// its IID and ICC indices (Q14, computed from the set's quantisation
// grids), interpolated over each envelope's slots from the previous
// envelope's matrix, applied to the mono and decorrelated signals.

#include <cstdint>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_ps.h"

class CodecTableSet;

constexpr int kPsMixBands = 71;  // 10 hybrid bands, then QMF bands 3-63

struct PsMixTables {
    // [fine][iid + 15][icc]: h11, h12, h21, h22 in Q14.
    int16_t h[2][31][8][4];
};

struct PsMixState {
    int32_t prev[kPsBands][4];  // matrix at the end of the previous envelope, Q14
};

// From ps_iid_quant_default, ps_iid_quant_fine and ps_icc_quant; 0 when missing.
int Mpeg4Ps_MixTablesInit(PsMixTables* t, const CodecTableSet* set);
// The start matrix of every band: h11 1, the others 0.
void Mpeg4Ps_MixReset(PsMixState* s);
// Parameter band of a mixing band (0-9 hybrid, 10.. QMF bands 3..63).
int Mpeg4Ps_ParameterBand(int band);
// The same for every band 0..kPsMixBands-1.
const uint8_t* Mpeg4Ps_ParameterBands();
// Runs of neighbouring bands that share a parameter band: run r is bands
// start[r]..start[r + 1]-1 of parameter band param[r].
struct PsParameterRuns {
    int count;
    uint8_t start[kPsMixBands + 1], param[kPsMixBands];
};
const PsParameterRuns& Mpeg4Ps_ParameterRuns();

// m, d: slots x kPsMixBands complex values (re/im, row stride kPsMixBands);
// writes l and r likewise. Uses ps's envelopes (borders in slots).
void Mpeg4Ps_Mix(const PsMixTables* t, PsMixState* s, const Mpeg4PsState* ps, const int32_t* mRe, const int32_t* mIm,
                 const int32_t* dRe, const int32_t* dIm, int32_t* lRe, int32_t* lIm, int32_t* rRe, int32_t* rIm);
