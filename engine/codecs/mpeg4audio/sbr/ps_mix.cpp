// Parametric stereo mixing matrices and their interpolation.
#include "engine/codecs/mpeg4audio/sbr/ps_mix.h"

#include <algorithm>
#include <array>
#include <cmath>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Turns the mono signal m and the decorrelated signal d into left and right, using a 2 x 2 matrix
// per parameter band that glides from envelope to envelope. Mpeg4Ps_MixTablesInit works out the
// possible matrices in Q14 beforehand; Mpeg4Ps_Mix picks them by the envelope's quantised indices,
// spreads them over the mixing bands and interpolates them slot by slot. PsMixState keeps the last
// matrices reached, so it has to be set by Mpeg4Ps_MixReset before a stream starts, and calls have
// to follow in time order.
int16_t Q14(double v) { return static_cast<int16_t>(std::lround(std::clamp(v, -1.99, 1.99) * 16384.0)); }

int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// One slot's bands from..count-1: left = h0 m + h2 d, right = h1 m + h3 d, Q14.
void MixBands(const int32_t* const* h, const int32_t* mRe, const int32_t* mIm, const int32_t* dRe, const int32_t* dIm,
              int from, int count, int32_t* lRe, int32_t* lIm, int32_t* rRe, int32_t* rIm) {
    for (int b = from; b < count; ++b) {
        // Both products are added before the single shift, so rounding down happens once. Mix4
        // works in the same order and gives the same bits.
        lRe[b] = Sat32((int64_t{h[0][b]} * mRe[b] + int64_t{h[2][b]} * dRe[b]) >> 14);
        lIm[b] = Sat32((int64_t{h[0][b]} * mIm[b] + int64_t{h[2][b]} * dIm[b]) >> 14);
        rRe[b] = Sat32((int64_t{h[1][b]} * mRe[b] + int64_t{h[3][b]} * dRe[b]) >> 14);
        rIm[b] = Sat32((int64_t{h[1][b]} * mIm[b] + int64_t{h[3][b]} * dIm[b]) >> 14);
    }
}

#if defined(__x86_64__)
__attribute__((target("avx2"))) inline __m256i Load4(const int32_t* p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// (a x + b y) >> 14 saturated, for sums below 2^48 shifted as x + 2^62 logically.
__attribute__((target("avx2"))) inline void Mix4(__m256i a, __m256i x, __m256i b, __m256i y, int32_t* out) {
    const __m256i hi = _mm256_set1_epi64x(INT32_MAX), lo = _mm256_set1_epi64x(INT32_MIN);
    const __m256i sum = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epi32(a, x), _mm256_mul_epi32(b, y)),
                                         _mm256_set1_epi64x(int64_t{1} << 62));
    // 2^48 is the bias 2^62 after the shift by 14. A sum of -1 shifts to 2^48 - 1 and comes out as
    // -1, as with an arithmetic shift.
    __m256i v = _mm256_sub_epi64(_mm256_srli_epi64(sum, 14), _mm256_set1_epi64x(int64_t{1} << 48));
    v = _mm256_blendv_epi8(v, hi, _mm256_cmpgt_epi64(v, hi));
    v = _mm256_blendv_epi8(v, lo, _mm256_cmpgt_epi64(lo, v));
    const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(out), _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, low)));
}

// MixBands four bands at a time; returns the bands done.
__attribute__((target("avx2"))) int MixBandsAvx2(const int32_t* const* h, const int32_t* mRe, const int32_t* mIm,
                                                 const int32_t* dRe, const int32_t* dIm, int count, int32_t* lRe,
                                                 int32_t* lIm, int32_t* rRe, int32_t* rIm) {
    int b = 0;
    // Stops before a group that would pass count, so the bands left over are the caller's to
    // finish.
    for (; b + 4 <= count; b += 4) {
        const __m256i h0 = Load4(h[0] + b), h1 = Load4(h[1] + b), h2 = Load4(h[2] + b), h3 = Load4(h[3] + b);
        const __m256i mr = Load4(mRe + b), mi = Load4(mIm + b), dr = Load4(dRe + b), di = Load4(dIm + b);
        Mix4(h0, mr, h2, dr, lRe + b);
        Mix4(h0, mi, h2, di, lIm + b);
        Mix4(h1, mr, h3, dr, rRe + b);
        Mix4(h1, mi, h3, di, rIm + b);
    }
    return b;
}

bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}
#endif

}  // namespace

int Mpeg4Ps_MixTablesInit(PsMixTables* t, const CodecTableSet* set) {
    const CodecTableArray* def = set ? set->array("ps_iid_quant_default") : nullptr;
    const CodecTableArray* fine = set ? set->array("ps_iid_quant_fine") : nullptr;
    const CodecTableArray* icc = set ? set->array("ps_icc_quant") : nullptr;
    // The counts cover the clamped indices below: 2 x 7 + 1 = 15 default steps and 2 x 15 + 1 = 31
    // fine ones. On a return of 0 the tables are untouched.
    if (!def || !fine || !icc || def->count != 15 || fine->count != 31 || icc->count != 8) return 0;
    for (int f = 0; f < 2; ++f) {
        const CodecTableArray* grid = f ? fine : def;
        const int lav = f ? 15 : 7;
        for (int i = 0; i < 31; ++i) {
            const int iid = i - 15;
            // All 31 rows are filled for both grids, so the mixer can index with iid + 15 in
            // either mode. In the default grid iid = 10 gives 17, which is held at 14, the last
            // step.
            const double db = grid->reals[std::clamp(iid + lav, 0, 2 * lav)];
            const double c = std::pow(10.0, db / 20.0);
            // c1^2 + c2^2 is 2 for any c, so the level difference shifts power between the
            // channels and keeps its sum. Neither gain exceeds sqrt(2), which is 23170 in Q14 and
            // fits int16_t.
            const double c1 = std::sqrt(2.0 / (1.0 + c * c));
            const double c2 = c * c1;
            for (int j = 0; j < 8; ++j) {
                // acos returns NaN outside -1 to 1, so the table value is clamped first.
                const double rho = std::clamp(icc->reals[j], -1.0, 1.0);
                const double alpha = 0.5 * std::acos(rho);
                const double beta = alpha * (c1 - c2) / std::sqrt(2.0);
                int16_t* h = t->h[f][i][j];
                // At 0 dB c1 = c2 = 1 and beta = 0. With rho = 1 alpha is 0 and the entries are
                // 16384, 16384, 0, 0: m alone on both sides. With rho = 0 alpha is pi/4 and they
                // are 11585, 11585, 11585, -11585: d enters the two sides with opposite signs.
                h[0] = Q14(c2 * std::cos(beta + alpha));
                h[1] = Q14(c1 * std::cos(beta - alpha));
                h[2] = Q14(c2 * std::sin(beta + alpha));
                h[3] = Q14(c1 * std::sin(beta - alpha));
            }
        }
    }
    return 1;
}

void Mpeg4Ps_MixReset(PsMixState* s) {
    for (auto& h : s->prev) {
        h[0] = 16384;
        h[1] = h[2] = h[3] = 0;
    }
}

int Mpeg4Ps_ParameterBand(int band) {
    // The order is not rising: hybrid bands 1 and 2 share parameter band 0, while bands 0 and 3
    // share parameter band 1.
    static const int8_t kHybrid[10] = {1, 0, 0, 1, 2, 3, 4, 5, 6, 7};
    if (band < 10) return kHybrid[std::max(band, 0)];
    const int q = band - 7;  // QMF band
    // QMF bands 3 to 8 have a parameter band each, 8 to 13; above them ever more QMF bands share
    // one.
    if (q <= 8) return q + 5;
    if (q <= 10) return 14;
    if (q <= 13) return 15;
    if (q <= 17) return 16;
    if (q <= 22) return 17;
    if (q <= 34) return 18;
    return 19;
}

const uint8_t* Mpeg4Ps_ParameterBands() {
    // Filled on the first call; C++ runs the initialiser of a local static once even when threads
    // race, and the returned pointer stays valid afterwards.
    static const auto bands = [] {
        std::array<uint8_t, kPsMixBands> b{};
        for (int band = 0; band < kPsMixBands; ++band) b[band] = static_cast<uint8_t>(Mpeg4Ps_ParameterBand(band));
        return b;
    }();
    return bands.data();
}

const PsParameterRuns& Mpeg4Ps_ParameterRuns() {
    static const PsParameterRuns runs = [] {
        const uint8_t* bandOf = Mpeg4Ps_ParameterBands();
        PsParameterRuns r{};
        for (int band = 0; band < kPsMixBands; ++band) {
            // A run is cut wherever the parameter band changes, so one parameter band can own
            // several: bands 0 to 3 map to 1, 0, 0, 1 and give runs starting at 0, 1 and 3.
            if (band == 0 || bandOf[band] != bandOf[band - 1]) {
                r.start[r.count] = static_cast<uint8_t>(band);
                r.param[r.count++] = bandOf[band];
            }
        }
        // The closing entry lets the last run end at start[i + 1] like the others.
        r.start[r.count] = kPsMixBands;
        return r;
    }();
    return runs;
}

void Mpeg4Ps_Mix(const PsMixTables* t, PsMixState* s, const Mpeg4PsState* ps, const int32_t* mRe, const int32_t* mIm,
                 const int32_t* dRe, const int32_t* dIm, int32_t* lRe, int32_t* lIm, int32_t* rRe, int32_t* rIm) {
    const uint8_t* bandOf = Mpeg4Ps_ParameterBands();
    const int fine = ps->iidMode >= 3 && ps->iidMode <= 5 ? 1 : 0;
    int start = 0;
    for (int e = 0; e < ps->numEnv && start < 32; ++e) {
        // A border at or before start is moved to start + 1, so an envelope spans at least one
        // slot and len is never 0 in the division below. Nothing reaches past slot 32.
        const int end = std::clamp<int>(ps->borders[e], start + 1, 32);
        const int len = end - start;
        int32_t target[kPsBands][4], step[kPsBands][4];
        bool still = true;
        for (int b = 0; b < kPsBands; ++b) {
            const int iid = ps->enableIid ? std::clamp<int>(ps->iid[e][b], -15, 15) : 0;
            const int icc = ps->enableIcc ? std::clamp<int>(ps->icc[e][b], 0, 7) : 0;
            const int16_t* h = t->h[fine][iid + 15][icc];
            for (int i = 0; i < 4; ++i) {
                target[b][i] = h[i];
                // Going from 0 to 8192 in 4 slots gives a step of 134217728, so slots k = 1, 2, 3
                // add 2048, 4096 and 6144.
                step[b][i] = (target[b][i] - s->prev[b][i]) * 65536 / len;  // Q16 of a Q14 step
                // len is at most 32, so a step is zero only when the target equals the previous
                // value.
                still &= step[b][i] == 0;
            }
        }
        // The envelope's matrices spread over the mixing bands once; with no
        // step every slot before the last plays the previous matrix.
        int32_t prevH[4][kPsMixBands], stepH[4][kPsMixBands], targetH[4][kPsMixBands];
        for (int band = 0; band < kPsMixBands; ++band) {
            const int b = bandOf[band];
            for (int i = 0; i < 4; ++i) {
                prevH[i][band] = s->prev[b][i];
                stepH[i][band] = step[b][i];
                targetH[i][band] = target[b][i];
            }
        }
        int32_t slotH[4][kPsMixBands];
        for (int n = start; n < end; ++n) {
            const int k = n - start + 1;
            // The last slot takes the target itself, because the truncated step can fall short: a
            // difference of 1 over 3 slots gives 21845, and three of those shifted down give 0.
            const int32_t(*from)[kPsMixBands] = k == len ? targetH : prevH;
            if (k != len && !still) {
                for (int i = 0; i < 4; ++i) {
                    for (int band = 0; band < kPsMixBands; ++band) {
                        slotH[i][band] = prevH[i][band] + static_cast<int32_t>((int64_t{stepH[i][band]} * k) >> 16);
                    }
                }
                from = slotH;
            }
            const int32_t* h[4] = {from[0], from[1], from[2], from[3]};
            const int at = n * kPsMixBands;
            int done = 0;
#if defined(__x86_64__)
            if (HasAvx2()) {
                done = MixBandsAvx2(h, mRe + at, mIm + at, dRe + at, dIm + at, kPsMixBands, lRe + at, lIm + at,
                                    rRe + at, rIm + at);
            }
#endif
            // Finishes what the vector code left: of 71 bands it does 68, and this loop the last
            // three. Without AVX2 done is 0 and all bands are mixed here.
            MixBands(h, mRe + at, mIm + at, dRe + at, dIm + at, done, kPsMixBands, lRe + at, lIm + at, rRe + at,
                     rIm + at);
        }
        // Moved on only after the envelope's last slot, since prev is where the whole glide
        // starts. The next envelope, or the next call, sets out from this target.
        for (int b = 0; b < kPsBands; ++b) {
            for (int i = 0; i < 4; ++i) s->prev[b][i] = target[b][i];
        }
        start = end;
    }
}
