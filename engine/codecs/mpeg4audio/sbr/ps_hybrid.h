#pragma once
// Hybrid filter of parametric stereo: QMF band 0 split by the 13-tap
// eight-band complex filter (six outputs: the pairs 2+5 and 3+4 merged),
// bands 1 and 2 by the 13-tap two-band real filter; ten hybrid bands,
// delayed by six slots against their QMF bands. Q15 coefficients.

#include <cstdint>

class CodecTableSet;

constexpr int kPsHybridBands = 10;
constexpr int kPsHybridDelay = 6;

struct PsHybridFilter {
    int32_t g8Re[8][13], g8Im[8][13];  // p8(n) exp(i 2 pi / 8 (q + 1/2)(n - 6)), Q15
    int32_t g2[2][13];                 // p2(n) cos(pi q (n - 6)), Q15
    uint8_t mirrored;                  // 1: filter 7 - q is filter q conjugated, for every q
};

struct PsHybridState {
    int32_t histRe[3][12], histIm[3][12];  // the last 12 slots of QMF bands 0-2
};

// From the set's ps_hybrid_p8 and ps_hybrid_p2; 0 when they are missing.
int Mpeg4Ps_HybridFilterInit(PsHybridFilter* f, const CodecTableSet* set);

// QMF bands 0-2 of `slots` slots (stride 64) into hybrid bands:
// outRe/outIm[slot * 10 + band]. The histories move on.
void Mpeg4Ps_HybridAnalysis(const PsHybridFilter* f, PsHybridState* s, const int32_t* qmfRe, const int32_t* qmfIm,
                            int slots, int32_t* outRe, int32_t* outIm);

// Sums the hybrid bands back into QMF bands 0-2 (stride 64).
void Mpeg4Ps_HybridSynthesis(const int32_t* hybRe, const int32_t* hybIm, int slots, int32_t* qmfRe, int32_t* qmfIm);
