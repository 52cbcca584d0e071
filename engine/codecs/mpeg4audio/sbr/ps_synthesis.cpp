// Parametric stereo synthesis of a frame.
#include "engine/codecs/mpeg4audio/sbr/ps_synthesis.h"

#include <algorithm>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// 16-bit fraction num / den for 0 <= num < den, by restoring division.
uint32_t Fraction16(uint64_t num, uint64_t den) {
    // The sixteen bits are floor(num 2^16 / den); one divide where the shift fits.
    if (num < (uint64_t{1} << 47)) return static_cast<uint32_t>((num << 16) / den);
    uint32_t q = 0;
    // num is below den before each doubling, so one subtraction per bit is enough and the result
    // equals that of the divide above; 1 / 4 gives 16384.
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

#if defined(__x86_64__)
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Widens to 64-bit lanes because _mm256_mul_epi32 multiplies the signed low half of each lane.
__attribute__((target("avx2"))) inline __m256i Load4(const int32_t* p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// BandEnergies four bands at a time; returns the bands done.
__attribute__((target("avx2"))) int BandEnergiesAvx2(const int32_t* re, const int32_t* im, int64_t* e) {
    int band = 0;
    // Of the 71 bands this loop takes 68; the caller's scalar loop finishes the last three.
    for (; band + 4 <= kPsMixBands; band += 4) {
        auto shifted = [](const int32_t* p) {
            return _mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 4);
        };
        const __m256i r = _mm256_cvtepi32_epi64(shifted(re + band)), i = _mm256_cvtepi32_epi64(shifted(im + band));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(e + band),
                            _mm256_add_epi64(_mm256_mul_epi32(r, r), _mm256_mul_epi32(i, i)));
    }
    return band;
}

// Attenuate four bands at a time (products below 2^47, shifted as x + 2^62 logically).
__attribute__((target("avx2"))) int AttenuateAvx2(const uint32_t* g, int32_t* re, int32_t* im) {
    // AVX2 has no arithmetic right shift for 64-bit lanes. Adding 2^62 makes the product positive,
    // and the shift turns that bias into 2^46, which is then removed: a product of -1 gives -1, as
    // >> does in the scalar loop.
    const __m256i bias = _mm256_set1_epi64x(int64_t{1} << 62), unbias = _mm256_set1_epi64x(int64_t{1} << 46);
    const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    int band = 0;
    for (; band + 4 <= kPsMixBands; band += 4) {
        const __m256i gv = Load4(reinterpret_cast<const int32_t*>(g + band));
        for (int32_t* x : {re + band, im + band}) {
            const __m256i p = _mm256_add_epi64(_mm256_mul_epi32(Load4(x), gv), bias);
            const __m256i v = _mm256_sub_epi64(_mm256_srli_epi64(p, 16), unbias);
            _mm_storeu_si128(reinterpret_cast<__m128i*>(x),
                             _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, low)));
        }
    }
    return band;
}
#endif

// e[band] = (re >> 4)^2 + (im >> 4)^2 for one slot's bands.
void BandEnergies(const int32_t* re, const int32_t* im, int64_t* e) {
    int band = 0;
#if defined(__x86_64__)
    if (HasAvx2()) band = BandEnergiesAvx2(re, im, e);
#endif
    for (; band < kPsMixBands; ++band) {
        // After the shift a square is at most 2^54, so the sum over a whole parameter band stays
        // within int64_t.
        const int64_t r = re[band] >> 4, i = im[band] >> 4;
        e[band] = r * r + i * i;
    }
}

// x g >> 16 for one slot's bands, g at most 2^16 per band.
void Attenuate(const uint32_t* g, int32_t* re, int32_t* im) {
    int band = 0;
#if defined(__x86_64__)
    if (HasAvx2()) band = AttenuateAvx2(g, re, im);
#endif
    for (; band < kPsMixBands; ++band) {
        re[band] = static_cast<int32_t>((static_cast<int64_t>(re[band]) * g[band]) >> 16);
        im[band] = static_cast<int32_t>((static_cast<int64_t>(im[band]) * g[band]) >> 16);
    }
}

}  // namespace

int Mpeg4Ps_SynthesisInit(PsSynthesis* p, const CodecTableSet* set) {
    std::memset(p, 0, sizeof *p);
    // After a return of 0 the decorrelator coefficients and the start matrix are not set, so p
    // must not be used for synthesis.
    if (!Mpeg4Ps_HybridFilterInit(&p->hybrid, set) || !Mpeg4Ps_MixTablesInit(&p->mixTables, set)) return 0;
    Mpeg4Ps_DecorrelatorInit(&p->decorrelator);
    Mpeg4Ps_MixReset(&p->mixState);
    return 1;
}

// Compares a smoothed energy with the smoothed gap between a decaying peak and the present energy.
// While sound dies away after a burst the gap dominates and d is turned down. Slots must come in
// order, as the detector's state runs on from slot to slot and from frame to frame.
void Mpeg4Ps_TransientAttenuation(PsSynthesis* p, const int32_t* mRe, const int32_t* mIm, int32_t* dRe, int32_t* dIm) {
    const uint8_t* bandOf = Mpeg4Ps_ParameterBands();
    const PsParameterRuns& runs = Mpeg4Ps_ParameterRuns();
    for (int n = 0; n < 32; ++n) {
        int64_t bandEnergy[kPsMixBands];
        BandEnergies(mRe + n * kPsMixBands, mIm + n * kPsMixBands, bandEnergy);
        int64_t energy[kPsBands] = {};
        for (int r = 0; r < runs.count; ++r) {
            int64_t run = 0;
            for (int band = runs.start[r]; band < runs.start[r + 1]; ++band) run += bandEnergy[band];
            // Added, not assigned, since a parameter band may own more than one run.
            energy[runs.param[r]] += run;
        }
        uint32_t gain[kPsBands];
        bool any = false;
        for (int b = 0; b < kPsBands; ++b) {
            int64_t& peak = p->peakDecay[b];
            // The peak falls to about 0.766 of itself per slot unless the new energy is higher;
            // the product can exceed 64 bits.
            peak = std::max(static_cast<int64_t>((static_cast<__int128>(peak) * 50196) >> 16), energy[b]);
            p->smoothEnergy[b] += (energy[b] - p->smoothEnergy[b]) / 4;
            p->smoothPeakDiff[b] += (peak - energy[b] - p->smoothPeakDiff[b]) / 4;
            // The peak is never below the energy, so the smoothed gap cannot turn negative before
            // the cast. From silence, one slot of energy 1600 gives peak 1600, average 400 and gap
            // 0, hence full gain; a silent slot next gives 1225, 300 and 306, so limit 459 and
            // gain 42833, about 0.65.
            const uint64_t limit = static_cast<uint64_t>(p->smoothPeakDiff[b]) * 3 / 2;
            const uint64_t e = static_cast<uint64_t>(std::max<int64_t>(p->smoothEnergy[b], 0));
            gain[b] = limit > e ? Fraction16(e, limit) : 65536;
            any |= gain[b] != 65536;
        }
        // A gain of 2^16 leaves its bands as they are (every parameter band has bands).
        if (!any) continue;
        uint32_t bandGain[kPsMixBands];
        for (int band = 0; band < kPsMixBands; ++band) bandGain[band] = gain[bandOf[band]];
        Attenuate(bandGain, dRe + n * kPsMixBands, dIm + n * kPsMixBands);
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
        // Row n takes input slot n - 6: rows 0-5 come from the previous frame, row 6 from slot 0
        // and row 31 from slot 25.
        const int32_t* sr = n < 6 ? p->keptRe[n] : re + 64 * (n - 6);
        const int32_t* si = n < 6 ? p->keptIm[n] : im + 64 * (n - 6);
        std::memcpy(mr + kPsHybridBands, sr + 3, 61 * sizeof(int32_t));
        std::memcpy(mi + kPsHybridBands, si + 3, 61 * sizeof(int32_t));
    }
    // Must follow the loop above, which still reads the old slots, and come before the output
    // overwrites re and im.
    for (int n = 0; n < 6; ++n) {
        std::memcpy(p->keptRe[n], re + 64 * (26 + n), sizeof p->keptRe[n]);
        std::memcpy(p->keptIm[n], im + 64 * (26 + n), sizeof p->keptIm[n]);
    }
    Mpeg4Ps_Decorrelate(&p->decorrelator, &p->decorrelatorState, p->mRe, p->mIm, 32, p->dRe, p->dIm);
    Mpeg4Ps_TransientAttenuation(p, p->mRe, p->mIm, p->dRe, p->dIm);
    Mpeg4PsState none{};
    // Without an envelope the frame is mixed with index 0 for IID and ICC over all 32 slots, so
    // the mixer's state moves on as usual.
    if (params->numEnv == 0) {
        none.numEnv = 1;
        none.borders[0] = 32;
        params = &none;
    }
    Mpeg4Ps_Mix(&p->mixTables, &p->mixState, params, p->mRe, p->mIm, p->dRe, p->dIm, p->lRe, p->lIm, p->rRe, p->rIm);
    for (int pass = 0; pass < 2; ++pass) {
        const int32_t* xr = pass ? p->rRe : p->lRe;
        const int32_t* xi = pass ? p->rIm : p->lIm;
        // The left channel may overwrite the mono input here because both outputs are built from
        // p's work areas alone.
        int32_t* outRe = pass ? re2 : re;
        int32_t* outIm = pass ? im2 : im;
        int32_t hr[32 * kPsHybridBands], hi[32 * kPsHybridBands];
        for (int n = 0; n < 32; ++n) {
            // Repacks the hybrid columns from a row stride of kPsMixBands to kPsHybridBands for
            // the hybrid synthesis, which is left to fill QMF bands 0-2.
            std::memcpy(hr + n * kPsHybridBands, xr + n * kPsMixBands, kPsHybridBands * sizeof(int32_t));
            std::memcpy(hi + n * kPsHybridBands, xi + n * kPsMixBands, kPsHybridBands * sizeof(int32_t));
            std::memcpy(outRe + 64 * n + 3, xr + n * kPsMixBands + kPsHybridBands, 61 * sizeof(int32_t));
            std::memcpy(outIm + 64 * n + 3, xi + n * kPsMixBands + kPsHybridBands, 61 * sizeof(int32_t));
        }
        Mpeg4Ps_HybridSynthesis(hr, hi, 32, outRe, outIm);
    }
}
