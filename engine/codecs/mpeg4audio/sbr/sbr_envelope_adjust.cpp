// High-band adjustment: energies, gains, limiter, boost, smoothing, noise
// floor and sinusoids, on mantissa/exponent pairs.
#include "engine/codecs/mpeg4audio/sbr/sbr_envelope_adjust.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codecs/mpeg4audio/sbr/sbr_hf.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Scales the generated high band of one channel in place to follow the transmitted envelope, and
// adds noise and sinusoids. Mpeg4Sbr_AdjustHighBand takes the envelopes in order: it measures
// energy, derives squared levels, limits and boosts them, takes square roots and writes the rows.
// Levels are SbrMx values, m * 2^e with m normalised to [2^30, 2^31) and zero as m = 0; comparison
// and division rely on this. SbrAdjustMemory carries levels, phases, sinusoids and rows past the
// frame end into the next call. With AVX2, groups of four bands take vector paths with the same
// arithmetic.
constexpr uint32_t kOne = 1u << 30;
constexpr uint32_t kSqrt2 = 1518500250u;  // sqrt(2), Q30
// sqrt(b + 0.5) * 2^29 for the top four bits b of a [2^62, 2^64) radicand's
// leading mantissa: the Newton seed.
constexpr uint32_t kSqrtSeed[16] = {379617280u,  657522688u,  848855040u,  1004404736u, 1138884608u, 1259077632u,
                                    1368752128u, 1470267392u, 1565229056u, 1654751232u, 1739653120u, 1820622848u,
                                    1898119168u, 1972600832u, 2044329984u, 2113667072u};
// Squared limiter gains for bs_limiter_gains 0-2 (0.70795, 1.0, 1.41254), Q30.
constexpr uint32_t kLimiterGain2[3] = {538152103u, kOne, 2142404046u};
constexpr uint32_t kBoostCap2 = 2697116864u;  // 1.584893^2, Q30
// Weight of the new value over the first four rows of an envelope, Q15.
constexpr int32_t kSmooth[4] = {10922, 20801, 27951, 31726};

const SbrMx kZero{0, 0};

SbrMx Pow2Half(int h, int e) {  // 2^(h/2 + e)
    // Rounds h / 2 down for negative h too: -3 gives -2 with remainder 1, so the result is sqrt(2)
    // * 2^-2 = 2^-1.5.
    const int fl = h >= 0 ? h / 2 : -((1 - h) / 2);
    return SbrMx{(h - 2 * fl) ? kSqrt2 : kOne, fl + e - 30};
}

SbrMx Min(SbrMx a, SbrMx b) { return SbrMx_Less(b, a) ? b : a; }

// w * a + (1 - w) * b, w in Q15.
SbrMx Blend(SbrMx a, SbrMx b, int32_t w) {
    return SbrMx_Add(SbrMx_Mul(a, SbrMx_Make(static_cast<uint64_t>(w), -15)),
                     SbrMx_Mul(b, SbrMx_Make(static_cast<uint64_t>(32768 - w), -15)));
}

// Band of table (count n, borders b) holding QMF band k.
int BandOf(const uint8_t* b, int n, int k) {
    // A k below the first border gives band 0 and a k past the last gives band n - 1, so the
    // result always indexes a table of one or more bands.
    int i = 0;
    while (i + 1 < n && k >= b[i + 1]) ++i;
    return i;
}

// Amplitudes, not energies, for one QMF band: gain scales the generated samples, noise and sine
// are added to them.
struct Levels {
    SbrMx gain, noise, sine;
};

}  // namespace

SbrMx SbrMx_Make(uint64_t v, int32_t e) {
    if (v == 0) return kZero;
    const int lz = __builtin_clzll(v);
    // Bring the top bit to bit 30.
    const int shift = 33 - lz;
    // For v = 5, lz is 61 and shift is -28, giving m = 5 * 2^28 and exponent e - 28. A right shift
    // drops the low bits without rounding.
    if (shift > 0) return SbrMx{static_cast<uint32_t>(v >> shift), e + shift};
    return SbrMx{static_cast<uint32_t>(v << -shift), e + shift};
}

SbrMx SbrMx_Mul(SbrMx a, SbrMx b) {
    if (!a.m || !b.m) return kZero;
    return SbrMx_Make(static_cast<uint64_t>(a.m) * b.m, a.e + b.e);
}

SbrMx SbrMx_Div(SbrMx a, SbrMx b) {
    if (!a.m) return kZero;
    // A nonzero value over zero becomes 2^100, large enough for the caps in the limiter to take
    // over.
    if (!b.m) return SbrMx{kOne, 70};
    uint64_t r = a.m, d = b.m;
    int adj = 0;
    // For normalised mantissas this puts r in [d, 2d), so the quotient has 16 bits with the top
    // one set. For 1 / 3, r is doubled, q is 43690 and the exponent -17: 43690 / 131072 = 0.33333.
    if (r < d) {
        r <<= 1;
        adj = 1;
    }
    uint32_t q = 0;
    if (r < 2 * d) {
        // The 16 quotient bits of restoring division from d <= r < 2d: floor(r 2^15 / d).
        q = static_cast<uint32_t>((r << 15) / d);
    } else {
        for (int i = 0; i < 16; ++i) {
            q <<= 1;
            if (r >= d) {
                r -= d;
                q |= 1;
            }
            r <<= 1;
        }
    }
    return SbrMx_Make(q, a.e - b.e - 15 - adj);
}

SbrMx SbrMx_Add(SbrMx a, SbrMx b) {
    if (!a.m) return b;
    if (!b.m) return a;
    if (a.e < b.e) std::swap(a, b);
    const int d = a.e - b.e;
    // Shifting a 32-bit value by 32 or more is undefined, and b contributes nothing by then.
    const uint64_t sum = static_cast<uint64_t>(a.m) + (d < 32 ? (b.m >> d) : 0);
    return SbrMx_Make(sum, a.e);
}

SbrMx SbrMx_Sqrt(SbrMx a) {
    if (!a.m) return kZero;
    // x = m * 2^e with e even and m in [2^30, 2^32); sqrt(m * 2^32) in [2^31, 2^32).
    uint64_t m = a.m;
    int e = a.e;
    // The exponent is halved below and must be even, so an odd one moves a factor of 2 into the
    // mantissa.
    if (e & 1) {
        m <<= 1;
        --e;
    }
    const uint64_t x = m << 32;
    uint64_t y = static_cast<uint64_t>(kSqrtSeed[(x >> 60) & 15]) << 1;
    // Newton's iteration for the root of x. For 4 (m = 2^30, e = -28), x is 2^62 and y settles at
    // 2^31; the exponent (-28 - 32) / 2 = -30 makes that 2.
    for (int i = 0; i < 5; ++i) y = (y + x / y) >> 1;
    return SbrMx_Make(y, (e - 32) / 2);
}

bool SbrMx_Less(SbrMx a, SbrMx b) {
    // Zero is below any nonzero value; otherwise the exponents decide, which holds only for
    // normalised mantissas.
    if (!a.m || !b.m) return !a.m && b.m;
    return a.e != b.e ? a.e < b.e : a.m < b.m;
}

double SbrMx_ToDouble(SbrMx a) { return std::ldexp(static_cast<double>(a.m), a.e); }

namespace {

// SbrMx_Apply, inlined into the adjustment's per-sample loop.
inline int32_t Apply(int32_t x, SbrMx g) {
    if (!g.m || !x) return 0;
    const int64_t p = static_cast<int64_t>(x) * g.m;
    int64_t v;
    if (g.e <= 0) {
        const int sh = -g.e;
        if (sh > 62) return 0;
        // Adding half a unit rounds to nearest with ties upward: a gain of 0.5 turns 3 into 2 and
        // -3 into -1.
        v = sh ? (p + (int64_t{1} << (sh - 1))) >> sh : p;
    } else {
        // p is nonzero here, so a factor of 2^32 or more is sure to leave the int32_t range.
        if (g.e > 31) return p > 0 ? INT32_MAX : INT32_MIN;
        const __int128 w = static_cast<__int128>(p) * (static_cast<__int128>(1) << g.e);
        v = static_cast<int64_t>(std::clamp<__int128>(w, INT32_MIN, INT32_MAX));
    }
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

int32_t SbrMx_Apply(int32_t x, SbrMx g) { return Apply(x, g); }

namespace {

// Apply as (x m + round) >> shift: a level whose mantissa fits 31 bits and
// whose shift is 0..60 (or whose mantissa is 0). False for any other.
struct Lane {
    int64_t m, round, shift;
};
bool FastLane(SbrMx g, Lane* l) {
    if (!g.m) {
        *l = {0, 0, 0};
        return true;
    }
    // The vector multiply reads m as signed 32 bits, hence the limit of 2^31; the shift limit
    // keeps 2^62 a multiple of 2^shift, so that Apply4 can remove its bias exactly.
    if (g.m >= (1u << 31) || g.e > 0 || g.e < -60) return false;
    const int sh = -g.e;
    *l = {g.m, sh ? int64_t{1} << (sh - 1) : 0, sh};
    return true;
}

// The levels of count bands in the fast form, or ok false when a band has
// a sinusoid or a level outside it.
struct RowLanes {
    bool ok;
    alignas(32) int64_t gm[kSbrMaxBands], gr[kSbrMaxBands], gs[kSbrMaxBands];
    alignas(32) int64_t nm[kSbrMaxBands], nr[kSbrMaxBands], ns[kSbrMaxBands];
};

void PrepareLanes(const Levels* v, int count, RowLanes* r) {
    r->ok = false;
    for (int k = 0; k < count; ++k) {
        Lane g, n;
        // One unfit band sends the entire row to the scalar loop, as ok is still false on return.
        // Noise table entries count as Q15, hence the -15.
        if (v[k].sine.m || !FastLane(v[k].gain, &g) || !FastLane(SbrMx{v[k].noise.m, v[k].noise.e - 15}, &n)) return;
        r->gm[k] = g.m, r->gr[k] = g.round, r->gs[k] = g.shift;
        r->nm[k] = n.m, r->nr[k] = n.round, r->ns[k] = n.shift;
    }
    r->ok = true;
}

#if defined(__x86_64__)
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

__attribute__((target("avx2"))) inline __m256i Clamp32(__m256i v) {
    const __m256i hi = _mm256_set1_epi64x(INT32_MAX), lo = _mm256_set1_epi64x(INT32_MIN);
    // Compare and blend, since AVX2 has no 64-bit minimum or maximum.
    v = _mm256_blendv_epi8(v, hi, _mm256_cmpgt_epi64(v, hi));
    return _mm256_blendv_epi8(v, lo, _mm256_cmpgt_epi64(lo, v));
}

// Apply on four lanes: the arithmetic shift as a logical one of x + 2^62.
__attribute__((target("avx2"))) inline __m256i Apply4(__m256i x, __m256i m, __m256i round, __m256i shift) {
    const __m256i bias = _mm256_set1_epi64x(int64_t{1} << 62);
    const __m256i p = _mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epi32(x, m), round), bias);
    return Clamp32(_mm256_sub_epi64(_mm256_srlv_epi64(p, shift), _mm256_srlv_epi64(bias, shift)));
}

__attribute__((target("avx2"))) inline __m256i Load4x64(const int64_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}

__attribute__((target("avx2"))) inline void Store4x32(int32_t* p, __m256i v) {
    const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, low)));
}

// A row of count bands (a multiple of 4) with prepared levels: gain, then
// the noise of table entries from+1, from+2, ...; the same arithmetic as
// the per-sample loop.
__attribute__((target("avx2"))) void GainNoiseRowAvx2(const RowLanes& l, int count, const int16_t (*noise)[2],
                                                       int from, int32_t* yr, int32_t* yi) {
    alignas(32) int64_t wr[kSbrMaxBands], wi[kSbrMaxBands];
    for (int k = 0; k < count; ++k) {
        // Matches writeRow's scalar loop, which advances the index before it reads: a from of 510
        // gives entries 511, 0, 1 and so on.
        const int at = (from + k + 1) & 511;
        wr[k] = noise[at][0], wi[k] = noise[at][1];
    }
    for (int k = 0; k < count; k += 4) {
        const __m256i m = Load4x64(l.gm + k), r = Load4x64(l.gr + k), sh = Load4x64(l.gs + k);
        const __m256i m2 = Load4x64(l.nm + k), r2 = Load4x64(l.nr + k), sh2 = Load4x64(l.ns + k);
        const __m256i xr = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yr + k)));
        const __m256i xi = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(yi + k)));
        // Both products are clamped before the sum, and the sum once more, as in the scalar loop,
        // so both paths give the same samples.
        const __m256i outR = _mm256_add_epi64(Apply4(xr, m, r, sh), Apply4(Load4x64(wr + k), m2, r2, sh2));
        const __m256i outI = _mm256_add_epi64(Apply4(xi, m, r, sh), Apply4(Load4x64(wi + k), m2, r2, sh2));
        Store4x32(yr + k, Clamp32(outR));
        Store4x32(yi + k, Clamp32(outI));
    }
}

__attribute__((target("avx2"))) inline __m256i Shifted4(const int32_t* p) {
    return _mm256_cvtepi32_epi64(_mm_srai_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), 5));
}

// Energies of four neighbouring bands from column q over rows r0..r1-1 of
// the matrix (stride 64), on samples shifted right by 5.
__attribute__((target("avx2"))) void ColumnEnergiesAvx2(const int32_t* re, const int32_t* im, int q, int r0, int r1,
                                                        uint64_t* sum) {
    __m256i acc = _mm256_setzero_si256();
    for (int row = r0; row < r1; ++row) {
        const int at = 64 * (kSbrHfAdj + row) + q;
        const __m256i a = Shifted4(re + at), b = Shifted4(im + at);
        acc = _mm256_add_epi64(acc, _mm256_add_epi64(_mm256_mul_epi32(a, a), _mm256_mul_epi32(b, b)));
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(sum), acc);
}
#endif

}  // namespace

void Mpeg4Sbr_AdjustHighBand(Mpeg4SbrState* s, SbrChannel* c, int32_t* re, int32_t* im) {
    const SbrFrequencyTables& t = c->tables;
    const SbrGrid& g = c->grid;
    SbrAdjustMemory& mem = c->adjust;
    const int kx = t.kx, M = t.m;
    // c must be an element of s->ch, since its index finds the partner of a coupled pair.
    const int slot = static_cast<int>(c - s->ch);
    // With another header key the stored levels and rows no longer fit the tables; the zeroed
    // memory also restarts the noise and sinusoid indices.
    const bool reset = mem.key != c->headerKey;
    if (reset) {
        std::memset(&mem, 0, sizeof mem);
        mem.key = c->headerKey;
    }
    // Level and balance of a coupled pair.
    const SbrChannel* level = c;
    const SbrChannel* balance = nullptr;
    bool left = true;
    // The first channel of a pair holds the levels and the second the balance, so the data of both
    // must be decoded before either is adjusted.
    if (c->coupled == 1 && slot + 1 < 6) {
        balance = &s->ch[slot + 1];
    } else if (c->coupled == 2 && slot > 0) {
        level = &s->ch[slot - 1];
        balance = c;
        left = false;
    }
    // Keeps the divisor of the gain above zero for silent bands.
    const SbrMx plusOne = SbrMx_Make(1, kSbrEnergyShift);
    const int transient = g.transientEnv;

    // Levels of the previous frame's last envelope, for smoothing.
    Levels lv[kSbrMaxBands];
    for (int k = 0; k < M; ++k) {
        lv[k] = {{mem.gainM[k], mem.gainE[k]}, {mem.noiseM[k], mem.noiseE[k]}, {mem.sineM[k], mem.sineE[k]}};
    }
#if defined(__x86_64__)
    // M rounded down to a multiple of 4: with M = 23, 20 bands can go through vectors and three
    // through the scalar loop.
    const int vector = HasAvx2() ? M & ~3 : 0;
    RowLanes rowLanes;
#endif
    // lanes: the prepared form of v, or nullptr.
    auto writeRow = [&](int row, const Levels* v, const RowLanes* lanes) {
        int k = 0;
#if defined(__x86_64__)
        const RowLanes* l = lanes;
        if (vector && !l) {
            PrepareLanes(v, vector, &rowLanes);
            l = &rowLanes;
        }
        if (vector && l->ok) {
            GainNoiseRowAvx2(*l, vector, s->noiseTable, mem.noiseIndex, re + 64 * row + kx, im + 64 * row + kx);
            k = vector;
            mem.noiseIndex = (mem.noiseIndex + vector) & 511;
        }
#else
        (void)lanes;
#endif
        for (; k < M; ++k) {
            const int q = kx + k;
            int32_t* yr = re + 64 * row + q;
            int32_t* yi = im + 64 * row + q;
            int64_t r = Apply(*yr, v[k].gain), i = Apply(*yi, v[k].gain);
            // Moves on for each band whether or not noise is added, so the sequence does not
            // depend on the levels.
            mem.noiseIndex = (mem.noiseIndex + 1) & 511;
            if (v[k].sine.m) {
                const int32_t one = 32768;
                const SbrMx sv{v[k].sine.m, v[k].sine.e - 15};
                // A sinusoid steps a quarter turn per row: +re, +im, -re, -im, with the imaginary
                // sign flipped in odd QMF bands. 32768 with the exponent lowered by 15 is 1.0, so
                // Apply returns the rounded level itself.
                const int idx = mem.sineIndex;
                if (idx == 0) r += Apply(one, sv);
                if (idx == 2) r -= Apply(one, sv);
                const int sign = (q & 1) ? -1 : 1;
                if (idx == 1) i += sign * Apply(one, sv);
                if (idx == 3) i -= sign * Apply(one, sv);
            } else if (v[k].noise.m) {
                const SbrMx nv{v[k].noise.m, v[k].noise.e - 15};
                r += Apply(s->noiseTable[mem.noiseIndex][0], nv);
                i += Apply(s->noiseTable[mem.noiseIndex][1], nv);
            }
            *yr = static_cast<int32_t>(std::clamp<int64_t>(r, INT32_MIN, INT32_MAX));
            *yi = static_cast<int32_t>(std::clamp<int64_t>(i, INT32_MIN, INT32_MAX));
        }
        for (int q = kx + M; q < 64; ++q) re[64 * row + q] = im[64 * row + q] = 0;
        mem.sineIndex = (mem.sineIndex + 1) & 3;
    };
    auto clearRow = [&](int row) {
        std::memset(re + 64 * row + kx, 0, (64 - kx) * sizeof(int32_t));
        std::memset(im + 64 * row + kx, 0, (64 - kx) * sizeof(int32_t));
    };
    // Rows before the first border play what the previous frame adjusted
    // past its end; other rows outside the envelopes are cleared.
    for (int row = 0; row < kSbrSlots; ++row) {
        if (row < g.borders[0] && row < mem.carryRows) {
            std::memcpy(re + 64 * (kSbrHfAdj + row) + kx, mem.carryRe[row] + kx, (64 - kx) * sizeof(int32_t));
            std::memcpy(im + 64 * (kSbrHfAdj + row) + kx, mem.carryIm[row] + kx, (64 - kx) * sizeof(int32_t));
        } else if (row < g.borders[0] || row >= g.borders[g.numEnv]) {
            clearRow(kSbrHfAdj + row);
        }
    }

    const int limMode = c->header.limiterBands;
    const uint8_t wholeRange[2] = {static_cast<uint8_t>(kx), static_cast<uint8_t>(kx + M)};
    const uint8_t* lim = limMode ? t.limiter[limMode - 1] : wholeRange;
    const int nLim = limMode ? t.nLimiter[limMode - 1] : 1;
    uint64_t sineMap = 0;
    for (int l = 0; l < g.numEnv; ++l) {
        const int res = g.freqRes[l];
        const uint8_t* table = res ? t.high : t.low;
        const int nBands = res ? t.nHigh : t.nLow;
        // The second noise floor applies to envelopes that start at or after its border.
        const int q = (g.numNoise == 2 && g.borders[l] >= g.noiseBorders[1]) ? 1 : 0;
        // A transient envelope, or the first one after a frame whose transient lay in its last
        // envelope, gets neither noise nor smoothing.
        const bool noTransient = !(l == transient || (l == 0 && mem.transientLast));
        const int r0 = g.borders[l], r1 = std::min<int>(g.borders[l + 1], kSbrSlots + kSbrCarrySlots);
        // Sinusoids at the centre of their high-resolution band.
        uint64_t map = 0;
        for (int i = 0; i < t.nHigh; ++i) {
            const int centre = (t.high[i] + t.high[i + 1]) >> 1;
            // A sinusoid starts at the transient envelope, unless the previous frame ended with
            // one in the same QMF band; then it runs from the first envelope.
            if ((c->sinusoids >> i & 1) && (l >= transient || (mem.sineMap >> centre & 1))) map |= 1ull << centre;
        }
        SbrMx eOrig[kSbrMaxBands], eCurr[kSbrMaxBands], qOrig[kSbrMaxBands];
        bool inBand[kSbrMaxBands];
        for (int k = 0; k < M; ++k) {
            const int qmf = kx + k;
            const int b = BandOf(table, nBands, qmf);
            const int nb = BandOf(t.noise, t.nNoise, qmf);
            if (!balance) {
                // Two envelope steps double the energy; one noise step halves the noise ratio,
                // which is 1 at a value of 6.
                eOrig[k] = Pow2Half(c->envelope[l][b], 26);
                qOrig[k] = Pow2Half(2 * (6 - c->noise[q][nb]), 0);
            } else {
                // Splits the pair's energy so that both shares add up to 2^(level / 2 + 27). A
                // balance of 48 gives h = 0 and equal halves; 40 gives h = 4, so the left divisor
                // is 1 + 4 and the right 1 + 1/4, for shares of 1/5 and 4/5.
                const int h = (48 - balance->envelope[l][b]) / 2;
                const SbrMx pan = SbrMx_Add(SbrMx{kOne, -30}, Pow2Half(left ? h : -h, 0));
                eOrig[k] = SbrMx_Div(Pow2Half(level->envelope[l][b], 27), pan);
                const int qb = 12 - balance->noise[q][nb];
                const SbrMx npan = SbrMx_Add(SbrMx{kOne, -30}, Pow2Half(2 * (left ? qb : -qb), 0));
                qOrig[k] = SbrMx_Div(Pow2Half(2 * (7 - level->noise[q][nb]), 0), npan);
            }
            inBand[k] = false;
            // Marks each QMF band of an envelope band that contains a sinusoid, not only the
            // centre.
            for (int x = table[b]; x < table[b + 1]; ++x) inBand[k] |= (map >> x & 1) != 0;
        }
        // Energies of the generated band, on samples shifted right by 5.
        const int rows = r1 - r0;
        int k0 = 0;
#if defined(__x86_64__)
        // One band each: four bands at a time.
        if (vector && c->header.interpolFreq) {
            for (; k0 < vector; k0 += 4) {
                uint64_t sum[4];
                ColumnEnergiesAvx2(re, im, kx + k0, r0, r1, sum);
                for (int j = 0; j < 4; ++j) {
                    // The exponent 10 undoes the shift by 5 on squared samples; an envelope
                    // without rows counts as silent.
                    eCurr[k0 + j] = rows > 0
                                        ? SbrMx_Div(SbrMx_Make(sum[j], 10), SbrMx_Make(static_cast<uint64_t>(rows), 0))
                                        : kZero;
                }
            }
        }
#endif
        for (int k = k0; k < M; ++k) {
            int lo = kx + k, hi = kx + k + 1;
            // Without interpolation each QMF band gets the mean energy of its whole envelope band.
            if (!c->header.interpolFreq) {
                const int b = BandOf(table, nBands, kx + k);
                lo = table[b];
                hi = table[b + 1];
            }
            uint64_t sum = 0;
            for (int row = r0; row < r1; ++row) {
                for (int x = lo; x < hi; ++x) {
                    const int64_t a = re[64 * (kSbrHfAdj + row) + x] >> 5;
                    const int64_t bb = im[64 * (kSbrHfAdj + row) + x] >> 5;
                    sum += static_cast<uint64_t>(a * a + bb * bb);
                }
            }
            eCurr[k] = rows > 0 ? SbrMx_Div(SbrMx_Make(sum, 10), SbrMx_Make(static_cast<uint64_t>(rows) * (hi - lo), 0))
                                : kZero;
        }
        // Squared gains, noise and sinusoid levels.
        SbrMx g2[kSbrMaxBands], qm2[kSbrMaxBands], sm2[kSbrMaxBands];
        for (int k = 0; k < M; ++k) {
            const SbrMx onePlusQ = SbrMx_Add(SbrMx{kOne, -30}, qOrig[k]);
            const SbrMx ratio = SbrMx_Div(eOrig[k], SbrMx_Add(eCurr[k], plusOne));
            // The target energy is shared out by the noise ratio Q: 1 / (1 + Q) to the signal and
            // Q / (1 + Q) to noise, so Q = 1/4 gives 4/5 and 1/5. In a band with a sinusoid, the
            // sinusoid takes the first share and the generated signal the second. In other bands
            // of a transient envelope the signal takes everything, as no noise is played.
            if (inBand[k]) {
                g2[k] = SbrMx_Mul(ratio, SbrMx_Div(qOrig[k], onePlusQ));
            } else {
                g2[k] = noTransient ? SbrMx_Div(ratio, onePlusQ) : ratio;
            }
            qm2[k] = SbrMx_Div(SbrMx_Mul(eOrig[k], qOrig[k]), onePlusQ);
            sm2[k] = (map >> (kx + k) & 1) ? SbrMx_Div(eOrig[k], onePlusQ) : kZero;
        }
        // Limiter and boost per limiter band.
        for (int j = 0; j < nLim; ++j) {
            // Limiter borders are absolute QMF bands, while the arrays start at kx.
            const int lo = lim[j] - kx, hi = lim[j + 1] - kx;
            SbrMx sumOrig = kZero, sumCurr = kZero;
            for (int k = lo; k < hi; ++k) {
                sumOrig = SbrMx_Add(sumOrig, eOrig[k]);
                sumCurr = SbrMx_Add(sumCurr, eCurr[k]);
            }
            SbrMx gMax2 = SbrMx_Make(10000000000ull, 0);
            // A setting of 3 leaves just the fixed cap of 10^10.
            if (c->header.limiterGains < 3) {
                const SbrMx lg{kLimiterGain2[c->header.limiterGains], -30};
                gMax2 = Min(gMax2, SbrMx_Mul(lg, SbrMx_Div(sumOrig, sumCurr)));
            }
            SbrMx denom = kZero;
            for (int k = lo; k < hi; ++k) {
                if (SbrMx_Less(gMax2, g2[k])) {
                    // Noise falls by the same ratio as the gain, so this must come before g2 is
                    // overwritten.
                    qm2[k] = SbrMx_Div(SbrMx_Mul(qm2[k], gMax2), g2[k]);
                    g2[k] = gMax2;
                }
                denom = SbrMx_Add(denom, SbrMx_Add(SbrMx_Mul(eCurr[k], g2[k]), sm2[k]));
                // Counts noise only where it will be played, under the same condition as
                // now[k].noise below.
                if (!sm2[k].m && noTransient) denom = SbrMx_Add(denom, qm2[k]);
            }
            // Makes up for energy lost to limiting, by a factor of at most about 2.51: a target of
            // 100 against 50 gives 2, against 20 it is held at the cap.
            const SbrMx boost2 = Min(SbrMx_Make(kBoostCap2, -30), SbrMx_Div(sumOrig, denom));
            for (int k = lo; k < hi; ++k) {
                g2[k] = SbrMx_Mul(g2[k], boost2);
                qm2[k] = SbrMx_Mul(qm2[k], boost2);
                sm2[k] = SbrMx_Mul(sm2[k], boost2);
            }
        }
        Levels now[kSbrMaxBands];
        for (int k = 0; k < M; ++k) {
            now[k].gain = SbrMx_Sqrt(g2[k]);
            now[k].sine = SbrMx_Sqrt(sm2[k]);
            now[k].noise = (sm2[k].m || !noTransient) ? kZero : SbrMx_Sqrt(qm2[k]);
        }
        RowLanes nowLanes;
        nowLanes.ok = false;
#if defined(__x86_64__)
        if (vector) PrepareLanes(now, vector, &nowLanes);
#endif
        // Smoothing over the envelope's first rows, against the last values.
        const bool smooth = !reset && c->header.smoothingMode == 0 && noTransient;
        for (int row = r0; row < r1; ++row) {
            const int j = row - r0;
            if (smooth && j < 4) {
                Levels mix[kSbrMaxBands];
                for (int k = 0; k < M; ++k) {
                    // The first row takes a third of the new level (10922 / 32768) and two thirds
                    // of the old; the fourth takes about 97 % of the new.
                    mix[k].gain = Blend(now[k].gain, lv[k].gain, kSmooth[j]);
                    mix[k].noise = now[k].noise.m ? Blend(now[k].noise, lv[k].noise, kSmooth[j]) : kZero;
                    mix[k].sine = now[k].sine;
                }
                // The mix changes with each row, so writeRow has to prepare its lanes on the spot.
                writeRow(kSbrHfAdj + row, mix, nullptr);
            } else {
                writeRow(kSbrHfAdj + row, now, &nowLanes);
            }
        }
        // The next envelope blends from these unsmoothed levels, even if this one was shorter than
        // four rows.
        std::copy(now, now + M, lv);
        sineMap = map;
    }
    // The last envelope may end past the frame: a border of kSbrSlots + 3 leaves three rows,
    // within the limit of kSbrCarrySlots, and the next call copies them in ahead of its first
    // border.
    mem.carryRows = static_cast<uint8_t>(std::clamp(g.borders[g.numEnv] - kSbrSlots, 0, kSbrCarrySlots));
    for (int row = 0; row < mem.carryRows; ++row) {
        std::memcpy(mem.carryRe[row], re + 64 * (kSbrHfAdj + kSbrSlots + row), sizeof mem.carryRe[row]);
        std::memcpy(mem.carryIm[row], im + 64 * (kSbrHfAdj + kSbrSlots + row), sizeof mem.carryIm[row]);
    }
    mem.transientLast = transient == g.numEnv - 1;
    // Replaced only now, because the envelopes above compare with the previous frame's map.
    mem.sineMap = sineMap;
    for (int k = 0; k < M; ++k) {
        mem.gainM[k] = lv[k].gain.m;
        // Stored exponents have 16 bits, so they are clamped rather than left to wrap.
        mem.gainE[k] = static_cast<int16_t>(std::clamp(lv[k].gain.e, -32768, 32767));
        mem.noiseM[k] = lv[k].noise.m;
        mem.noiseE[k] = static_cast<int16_t>(std::clamp(lv[k].noise.e, -32768, 32767));
        mem.sineM[k] = lv[k].sine.m;
        mem.sineE[k] = static_cast<int16_t>(std::clamp(lv[k].sine.e, -32768, 32767));
    }
}
