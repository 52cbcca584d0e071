// Hybrid analysis and synthesis of parametric stereo.
#include "engine/codecs/mpeg4audio/sbr/ps_hybrid.h"

#include <algorithm>
#include <cmath>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

// Splits the lowest three QMF bands into ten narrower hybrid bands and sums them back.
// Mpeg4Ps_HybridFilterInit builds the Q15 taps from two 13-value prototypes and notes whether the
// eight-band filters pair up as conjugates; Mpeg4Ps_HybridAnalysis uses that to get two filters
// from one set of sums, with AVX2 where the processor has it. Analysis needs a filled filter and
// carries the last 12 samples of each band from call to call in PsHybridState. Synthesis keeps no
// state and needs no filter.
int32_t Q15(double v) { return static_cast<int32_t>(std::lround(std::clamp(v, -1.0, 1.0) * 32768.0)); }

int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// Merged outputs of the eight-band filter, in hybrid band order.
const int kEightBandOrder[6][2] = {{6, -1}, {7, -1}, {0, -1}, {1, -1}, {2, 5}, {3, 4}};

// The eight-band filter's outputs merged into hybrid bands 0-5.
void MergeEightBands(const int64_t* qr, const int64_t* qi, int32_t* yr, int32_t* yi) {
    for (int h = 0; h < 6; ++h) {
        // A second index of -1 means that the output stands alone. A pair is added in 64 bits and
        // saturated afterwards, since the sum of two outputs can pass 32 bits.
        const int a = kEightBandOrder[h][0], b = kEightBandOrder[h][1];
        yr[h] = Sat32(qr[a] + (b >= 0 ? qr[b] : 0));
        yi[h] = Sat32(qi[a] + (b >= 0 ? qi[b] : 0));
    }
}

}  // namespace

int Mpeg4Ps_HybridFilterInit(PsHybridFilter* f, const CodecTableSet* set) {
    const CodecTableArray* p8 = set ? set->array("ps_hybrid_p8") : nullptr;
    const CodecTableArray* p2 = set ? set->array("ps_hybrid_p2") : nullptr;
    // Checked before anything is written, so a return of 0 leaves *f unchanged. The loops below
    // read 13 values from each prototype.
    if (!p8 || !p2 || p8->count != 13 || p2->count != 13) return 0;
    const double pi = 3.14159265358979323846;
    for (int q = 0; q < 8; ++q) {
        for (int n = 0; n < 13; ++n) {
            // Taps are counted from the centre tap 6, where the angle is 0 for every q and the
            // imaginary coefficient therefore zero.
            const double a = 2 * pi / 8 * (q + 0.5) * (n - 6);
            f->g8Re[q][n] = Q15(p8->reals[n] * std::cos(a));
            f->g8Im[q][n] = Q15(p8->reals[n] * std::sin(a));
        }
    }
    for (int q = 0; q < 2; ++q) {
        // The cosine is 1 throughout for q = 0; for q = 1 it is +1 at even n and -1 at odd n, so
        // filter 1 is the prototype with its odd taps negated.
        for (int n = 0; n < 13; ++n) f->g2[q][n] = Q15(p2->reals[n] * std::cos(pi * q * (n - 6)));
    }
    // (7 - q + 1/2)(n - 6) is (n - 6) 8 less (q + 1/2)(n - 6): the same cosine, the sine negated,
    // unless rounding split a pair.
    f->mirrored = 1;
    for (int q = 0; q < 4; ++q) {
        for (int n = 0; n < 13; ++n) {
            // Compared as rounded integers, because the shortcut in the analysis is exact only
            // when each pair matches to the last bit. For q = 0 and n = 7 the two angles are pi/8
            // and 15 pi/8, which share a cosine and have opposite sines.
            if (f->g8Re[7 - q][n] != f->g8Re[q][n] || f->g8Im[7 - q][n] != -f->g8Im[q][n]) f->mirrored = 0;
        }
    }
    return 1;
}

namespace {

#if defined(__x86_64__)
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// A mirrored filter's coefficients per tap, filters 0-3 in four lanes, and
// the two-band filter's as (q0, q1, q0, q1).
struct TapLanes {
    // The entries are 64 bits wide because _mm256_mul_epi32 takes the low half of each 64-bit
    // lane, and aligned because _mm256_load_si256 requires it.
    alignas(32) int64_t re[13][4], im[13][4], g2[13][4];
};

void SpreadTaps(const PsHybridFilter* f, TapLanes* l) {
    for (int j = 0; j < 13; ++j) {
        for (int q = 0; q < 4; ++q) l->re[j][q] = f->g8Re[q][j], l->im[j][q] = f->g8Im[q][j];
        for (int q = 0; q < 4; ++q) l->g2[j][q] = f->g2[q & 1][j];
    }
}

// One slot of the mirrored filter: the same products and sums as the
// scalar loops, four filters at a time.
__attribute__((target("avx2"))) void SlotAvx2(const TapLanes* l, const int32_t* xr0, const int32_t* xi0,
                                              const int32_t* xr1, const int32_t* xi1, const int32_t* xr2,
                                              const int32_t* xi2, int32_t* yr, int32_t* yi) {
    __m256i a = _mm256_setzero_si256(), b = a, c = a, d = a, r = a, i = a;
    for (int j = 0; j < 13; ++j) {
        const __m256i xr = _mm256_set1_epi64x(xr0[j]), xi = _mm256_set1_epi64x(xi0[j]);
        const __m256i gr = _mm256_load_si256(reinterpret_cast<const __m256i*>(l->re[j]));
        const __m256i gi = _mm256_load_si256(reinterpret_cast<const __m256i*>(l->im[j]));
        a = _mm256_add_epi64(a, _mm256_mul_epi32(xr, gr));
        b = _mm256_add_epi64(b, _mm256_mul_epi32(xi, gi));
        c = _mm256_add_epi64(c, _mm256_mul_epi32(xr, gi));
        d = _mm256_add_epi64(d, _mm256_mul_epi32(xi, gr));
        const __m256i g2 = _mm256_load_si256(reinterpret_cast<const __m256i*>(l->g2[j]));
        // Lanes 0 and 1 take QMF band 1, lanes 2 and 3 band 2. Against the taps (q0, q1, q0, q1)
        // this yields hybrid bands 6 to 9 in order.
        r = _mm256_add_epi64(r, _mm256_mul_epi32(_mm256_setr_epi64x(xr1[j], xr1[j], xr2[j], xr2[j]), g2));
        i = _mm256_add_epi64(i, _mm256_mul_epi32(_mm256_setr_epi64x(xi1[j], xi1[j], xi2[j], xi2[j]), g2));
    }
    alignas(32) int64_t as[4], bs[4], cs[4], ds[4], rs[4], is[4];
    _mm256_store_si256(reinterpret_cast<__m256i*>(as), a);
    _mm256_store_si256(reinterpret_cast<__m256i*>(bs), b);
    _mm256_store_si256(reinterpret_cast<__m256i*>(cs), c);
    _mm256_store_si256(reinterpret_cast<__m256i*>(ds), d);
    _mm256_store_si256(reinterpret_cast<__m256i*>(rs), r);
    _mm256_store_si256(reinterpret_cast<__m256i*>(is), i);
    int64_t qr[8], qi[8];
    for (int q = 0; q < 4; ++q) {
        // Filter q is (a - b) + i(c + d). Filter 7 - q has its imaginary taps negated, which flips
        // the signs of b and c and leaves a + b and d - c. The shift comes last, so the result
        // equals that of separately summed filters.
        qr[q] = (as[q] - bs[q]) >> 15;
        qi[q] = (cs[q] + ds[q]) >> 15;
        qr[7 - q] = (as[q] + bs[q]) >> 15;
        qi[7 - q] = (ds[q] - cs[q]) >> 15;
    }
    MergeEightBands(qr, qi, yr, yi);
    for (int k = 0; k < 4; ++k) {
        yr[6 + k] = Sat32(rs[k] >> 15);
        yi[6 + k] = Sat32(is[k] >> 15);
    }
}
#endif

}  // namespace

void Mpeg4Ps_HybridAnalysis(const PsHybridFilter* f, PsHybridState* s, const int32_t* qmfRe, const int32_t* qmfIm,
                            int slots, int32_t* outRe, int32_t* outIm) {
    // Each band's samples newest first, then its history: slot t's sample
    // j slots back is at count - 1 - t + j.
    constexpr int kMaxSlots = 64;
    // The 12 extra entries take the history: the oldest tap of slot 0 reads index count - 1 + 12.
    int32_t lineRe[3][kMaxSlots + 12], lineIm[3][kMaxSlots + 12];
#if defined(__x86_64__)
    // SlotAvx2 handles mirrored filters only; with any other filter the scalar loops run on every
    // processor.
    const bool lanes = f->mirrored && HasAvx2();
    TapLanes taps;
    if (lanes) SpreadTaps(f, &taps);
#endif
    // Longer inputs go in blocks of 64 slots, which bounds the line buffers. The history saved at
    // the end of one block feeds the next.
    for (int done = 0; done < slots; done += kMaxSlots) {
        const int count = std::min(kMaxSlots, slots - done);
        const int32_t* inRe = qmfRe + 64 * done;
        const int32_t* inIm = qmfIm + 64 * done;
        for (int b = 0; b < 3; ++b) {
            for (int t = 0; t < count; ++t) {
                // Stored in reverse so that samples and taps are both read forwards. With count =
                // 32, slot 0 lands at 31 and slot 31 at 0; histRe[b][0], the sample just before
                // slot 0, follows at 32.
                lineRe[b][count - 1 - t] = inRe[64 * t + b];
                lineIm[b][count - 1 - t] = inIm[64 * t + b];
            }
            for (int j = 0; j < 12; ++j) {
                lineRe[b][count + j] = s->histRe[b][j];
                lineIm[b][count + j] = s->histIm[b][j];
            }
        }
        for (int t = 0; t < count; ++t) {
            // x[j]: the band's sample j slots back (x[0] the current one).
            const int32_t* xr0 = lineRe[0] + count - 1 - t;
            const int32_t* xi0 = lineIm[0] + count - 1 - t;
            int32_t* yr = outRe + kPsHybridBands * (done + t);
            int32_t* yi = outIm + kPsHybridBands * (done + t);
#if defined(__x86_64__)
            if (lanes) {
                const int at = count - 1 - t;
                SlotAvx2(&taps, xr0, xi0, lineRe[1] + at, lineIm[1] + at, lineRe[2] + at, lineIm[2] + at, yr, yi);
                continue;
            }
#endif
            int64_t qr[8], qi[8];
            // The flag in both loop conditions lets just one of this loop and the next run, and
            // either one fills all eight outputs.
            for (int q = 0; f->mirrored && q < 4; ++q) {
                // Filter 7 - q from the same four sums.
                int64_t a = 0, b = 0, c = 0, d = 0;
                for (int j = 0; j < 13; ++j) {
                    a += static_cast<int64_t>(xr0[j]) * f->g8Re[q][j];
                    b += static_cast<int64_t>(xi0[j]) * f->g8Im[q][j];
                    c += static_cast<int64_t>(xr0[j]) * f->g8Im[q][j];
                    d += static_cast<int64_t>(xi0[j]) * f->g8Re[q][j];
                }
                qr[q] = (a - b) >> 15;
                qi[q] = (c + d) >> 15;
                qr[7 - q] = (a + b) >> 15;
                qi[7 - q] = (d - c) >> 15;
            }
            for (int q = 0; !f->mirrored && q < 8; ++q) {
                int64_t ar = 0, ai = 0;
                for (int j = 0; j < 13; ++j) {
                    ar += static_cast<int64_t>(xr0[j]) * f->g8Re[q][j] - static_cast<int64_t>(xi0[j]) * f->g8Im[q][j];
                    ai += static_cast<int64_t>(xr0[j]) * f->g8Im[q][j] + static_cast<int64_t>(xi0[j]) * f->g8Re[q][j];
                }
                // The sum has 26 products of at most 2^46 in magnitude, so it stays below 2^51 and
                // is rounded down only once, here.
                qr[q] = ar >> 15;
                qi[q] = ai >> 15;
            }
            MergeEightBands(qr, qi, yr, yi);
            for (int band = 1; band < 3; ++band) {
                const int32_t* xr = lineRe[band] + count - 1 - t;
                const int32_t* xi = lineIm[band] + count - 1 - t;
                for (int q = 0; q < 2; ++q) {
                    int64_t ar = 0, ai = 0;
                    for (int j = 0; j < 13; ++j) {
                        ar += static_cast<int64_t>(xr[j]) * f->g2[q][j];
                        ai += static_cast<int64_t>(xi[j]) * f->g2[q][j];
                    }
                    // QMF band 1 fills hybrid bands 6 and 7, QMF band 2 fills 8 and 9.
                    yr[4 + 2 * band + q] = Sat32(ar >> 15);
                    yi[4 + 2 * band + q] = Sat32(ai >> 15);
                }
            }
        }
        // The first 12 entries are the newest samples. In a block shorter than 12 slots they reach
        // into the old history: with count = 4 they are 4 new samples and the 8 newest old ones.
        for (int b = 0; b < 3; ++b) {
            for (int j = 0; j < 12; ++j) {
                s->histRe[b][j] = lineRe[b][j];
                s->histIm[b][j] = lineIm[b][j];
            }
        }
    }
}

// Plain sums are enough because the filters' phases cancel. Added over all eight q, the complex
// taps vanish except at n = 6, where 8 p8(6) remains, and the two-band pair leaves 2 p2(n) at even
// n and nothing at odd n. Unprocessed, QMF band 0 thus comes back six slots late and scaled by 8
// p8(6), apart from rounding and saturation.
void Mpeg4Ps_HybridSynthesis(const int32_t* hybRe, const int32_t* hybIm, int slots, int32_t* qmfRe, int32_t* qmfIm) {
    for (int t = 0; t < slots; ++t) {
        const int32_t* hr = hybRe + kPsHybridBands * t;
        const int32_t* hi = hybIm + kPsHybridBands * t;
        int64_t r0 = 0, i0 = 0;
        for (int h = 0; h < 6; ++h) {
            r0 += hr[h];
            i0 += hi[h];
        }
        // Only entries 0 to 2 of each 64-entry slot are written; the higher QMF bands stay as they
        // were.
        qmfRe[64 * t] = Sat32(r0);
        qmfIm[64 * t] = Sat32(i0);
        for (int band = 1; band < 3; ++band) {
            qmfRe[64 * t + band] = Sat32(static_cast<int64_t>(hr[4 + 2 * band]) + hr[5 + 2 * band]);
            qmfIm[64 * t + band] = Sat32(static_cast<int64_t>(hi[4 + 2 * band]) + hi[5 + 2 * band]);
        }
    }
}
