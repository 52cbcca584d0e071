// Parametric stereo synthesis of a frame.
#include "engine/codecs/mpeg4audio/sbr/ps_synthesis.h"

#include <algorithm>
#include <cstring>

namespace {

// 16-bit fraction num / den for 0 <= num < den, by restoring division.
uint32_t Fraction16(uint64_t num, uint64_t den) {
    // The sixteen bits are floor(num 2^16 / den); one divide where the shift fits.
    if (num < (uint64_t{1} << 47)) return static_cast<uint32_t>((num << 16) / den);
    uint32_t q = 0;
    for (int i = 0; i < 16; ++i) {
        num <<= 1;
        q <<= 1;
        if (num >= den) {
            num -= den;
            q |= 1;
        }
    }
    return q;
}

}  // namespace

int Mpeg4Ps_SynthesisInit(PsSynthesis* p, const CodecTableSet* set) {
    std::memset(p, 0, sizeof *p);
    if (!Mpeg4Ps_HybridFilterInit(&p->hybrid, set) || !Mpeg4Ps_MixTablesInit(&p->mixTables, set)) return 0;
    Mpeg4Ps_DecorrelatorInit(&p->decorrelator);
    Mpeg4Ps_MixReset(&p->mixState);
    return 1;
}

void Mpeg4Ps_TransientAttenuation(PsSynthesis* p, const int32_t* mRe, const int32_t* mIm, int32_t* dRe, int32_t* dIm) {
    const uint8_t* bandOf = Mpeg4Ps_ParameterBands();
    for (int n = 0; n < 32; ++n) {
        // Neighbouring bands mostly share a parameter band: summed in a register until it changes.
        int64_t energy[kPsBands] = {};
        int64_t run = 0;
        int current = bandOf[0];
        for (int band = 0; band < kPsMixBands; ++band) {
            if (bandOf[band] != current) {
                energy[current] += run;
                run = 0;
                current = bandOf[band];
            }
            const int64_t r = mRe[n * kPsMixBands + band] >> 4, i = mIm[n * kPsMixBands + band] >> 4;
            run += r * r + i * i;
        }
        energy[current] += run;
        uint32_t gain[kPsBands];
        for (int b = 0; b < kPsBands; ++b) {
            int64_t& peak = p->peakDecay[b];
            peak = std::max(static_cast<int64_t>((static_cast<__int128>(peak) * 50196) >> 16), energy[b]);
            p->smoothEnergy[b] += (energy[b] - p->smoothEnergy[b]) / 4;
            p->smoothPeakDiff[b] += (peak - energy[b] - p->smoothPeakDiff[b]) / 4;
            const uint64_t limit = static_cast<uint64_t>(p->smoothPeakDiff[b]) * 3 / 2;
            const uint64_t e = static_cast<uint64_t>(std::max<int64_t>(p->smoothEnergy[b], 0));
            gain[b] = limit > e ? Fraction16(e, limit) : 65536;
        }
        for (int band = 0; band < kPsMixBands; ++band) {
            const uint32_t g = gain[bandOf[band]];
            if (g == 65536) continue;
            const int at = n * kPsMixBands + band;
            dRe[at] = static_cast<int32_t>((static_cast<int64_t>(dRe[at]) * g) >> 16);
            dIm[at] = static_cast<int32_t>((static_cast<int64_t>(dIm[at]) * g) >> 16);
        }
    }
}

void Mpeg4Ps_Synthesize(PsSynthesis* p, const Mpeg4PsState* params, int32_t* re, int32_t* im, int32_t* re2,
                        int32_t* im2) {
    Mpeg4Ps_HybridAnalysis(&p->hybrid, &p->hybridState, re, im, 32, p->hybRe, p->hybIm);
    // Bands 3-63 six slots back: the kept slots, then the frame's first 26.
    for (int n = 0; n < 32; ++n) {
        int32_t* mr = p->mRe + n * kPsMixBands;
        int32_t* mi = p->mIm + n * kPsMixBands;
        std::memcpy(mr, p->hybRe + n * kPsHybridBands, kPsHybridBands * sizeof(int32_t));
        std::memcpy(mi, p->hybIm + n * kPsHybridBands, kPsHybridBands * sizeof(int32_t));
        const int32_t* sr = n < 6 ? p->keptRe[n] : re + 64 * (n - 6);
        const int32_t* si = n < 6 ? p->keptIm[n] : im + 64 * (n - 6);
        std::memcpy(mr + kPsHybridBands, sr + 3, 61 * sizeof(int32_t));
        std::memcpy(mi + kPsHybridBands, si + 3, 61 * sizeof(int32_t));
    }
    for (int n = 0; n < 6; ++n) {
        std::memcpy(p->keptRe[n], re + 64 * (26 + n), sizeof p->keptRe[n]);
        std::memcpy(p->keptIm[n], im + 64 * (26 + n), sizeof p->keptIm[n]);
    }
    Mpeg4Ps_Decorrelate(&p->decorrelator, &p->decorrelatorState, p->mRe, p->mIm, 32, p->dRe, p->dIm);
    Mpeg4Ps_TransientAttenuation(p, p->mRe, p->mIm, p->dRe, p->dIm);
    Mpeg4PsState none{};
    if (params->numEnv == 0) {
        none.numEnv = 1;
        none.borders[0] = 32;
        params = &none;
    }
    Mpeg4Ps_Mix(&p->mixTables, &p->mixState, params, p->mRe, p->mIm, p->dRe, p->dIm, p->lRe, p->lIm, p->rRe, p->rIm);
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t* xr = pass ? p->rRe : p->lRe;
        const int32_t* xi = pass ? p->rIm : p->lIm;
        int32_t* outRe = pass ? re2 : re;
        int32_t* outIm = pass ? im2 : im;
        int32_t hr[32 * kPsHybridBands], hi[32 * kPsHybridBands];
        for (int n = 0; n < 32; ++n) {
            std::memcpy(hr + n * kPsHybridBands, xr + n * kPsMixBands, kPsHybridBands * sizeof(int32_t));
            std::memcpy(hi + n * kPsHybridBands, xi + n * kPsMixBands, kPsHybridBands * sizeof(int32_t));
            std::memcpy(outRe + 64 * n + 3, xr + n * kPsMixBands + kPsHybridBands, 61 * sizeof(int32_t));
            std::memcpy(outIm + 64 * n + 3, xi + n * kPsMixBands + kPsHybridBands, 61 * sizeof(int32_t));
        }
        Mpeg4Ps_HybridSynthesis(hr, hi, 32, outRe, outIm);
    }
}
