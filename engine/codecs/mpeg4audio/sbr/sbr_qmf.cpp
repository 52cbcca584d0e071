// QMF banks: 32-band complex analysis of the core signal, 64-band (or
// 32-band) synthesis. Integer arithmetic with Q15 windows; the modulations
// go through DCT-IV cores (a half-length complex FFT between Q16 pre- and
// post-rotations), computed on 64-bit values.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define SBR_QMF_AVX2 1
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;

int32_t Q16(double v) { return static_cast<int32_t>(std::lround(v * 65536.0)); }

struct Rot {
    int32_t c, s;  // cos, sin in Q16
};

Rot Angle(double a) { return {Q16(std::cos(a)), Q16(std::sin(a))}; }

// (re + i im) * (r.c + i r.s), rounded.
inline void Turn(int64_t re, int64_t im, Rot r, int64_t* outRe, int64_t* outIm) {
    *outRe = (re * r.c - im * r.s + 32768) >> 16;
    *outIm = (re * r.s + im * r.c + 32768) >> 16;
}

#ifdef SBR_QMF_AVX2
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Arithmetic shift of 64-bit lanes holding values below 2^62 in magnitude:
// the logical shift of x + 2^62, less 2^(62 - shift).
constexpr int64_t kBias = int64_t{1} << 62;
__attribute__((target("avx2"))) inline __m256i Sra64(__m256i x, int shift) {
    const __m256i biased = _mm256_srl_epi64(_mm256_add_epi64(x, _mm256_set1_epi64x(kBias)), _mm_cvtsi32_si128(shift));
    return _mm256_sub_epi64(biased, _mm256_set1_epi64x(kBias >> shift));
}

// (re + i im)(c + i s), rounded from Q16, on values within 32 bits held in 64-bit lanes.
__attribute__((target("avx2"))) inline void Turn4(__m256i re, __m256i im, __m256i c, __m256i s, __m256i* outRe,
                                                  __m256i* outIm) {
    const __m256i half = _mm256_set1_epi64x(32768);
    *outRe = Sra64(_mm256_add_epi64(_mm256_sub_epi64(_mm256_mul_epi32(re, c), _mm256_mul_epi32(im, s)), half), 16);
    *outIm = Sra64(_mm256_add_epi64(_mm256_add_epi64(_mm256_mul_epi32(re, s), _mm256_mul_epi32(im, c)), half), 16);
}

__attribute__((target("avx2"))) inline __m256i Load(const int64_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline void Store(int64_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

__attribute__((target("avx2"))) void TurnAllAvx2(const int64_t* re, const int64_t* im, const int64_t* c,
                                                 const int64_t* s, int count, int64_t* outRe, int64_t* outIm) {
    for (int i = 0; i < count; i += 4) {
        __m256i r, q;
        Turn4(Load(re + i), Load(im + i), Load(c + i), Load(s + i), &r, &q);
        Store(outRe + i, r);
        Store(outIm + i, q);
    }
}

// One radix-2 stage of butterfly length len (half a multiple of 4).
__attribute__((target("avx2"))) void StageAvx2(int64_t* zr, int64_t* zi, int points, int len, const int64_t* c,
                                               const int64_t* s) {
    const int half = len / 2;
    for (int base = 0; base < points; base += len) {
        for (int j = 0; j < half; j += 4) {
            const int a = base + j, b = a + half;
            __m256i tr, ti;
            Turn4(Load(zr + b), Load(zi + b), Load(c + j), Load(s + j), &tr, &ti);
            const __m256i ar = Load(zr + a), ai = Load(zi + a);
            Store(zr + b, _mm256_sub_epi64(ar, tr));
            Store(zi + b, _mm256_sub_epi64(ai, ti));
            Store(zr + a, _mm256_add_epi64(ar, tr));
            Store(zi + a, _mm256_add_epi64(ai, ti));
        }
    }
}
#endif

void TurnAll(const int64_t* re, const int64_t* im, const int64_t* c, const int64_t* s, int count, int64_t* outRe,
             int64_t* outIm) {
#ifdef SBR_QMF_AVX2
    if (HasAvx2()) return TurnAllAvx2(re, im, c, s, count, outRe, outIm);
#endif
    for (int i = 0; i < count; ++i) Turn(re[i], im[i], Rot{int32_t(c[i]), int32_t(s[i])}, &outRe[i], &outIm[i]);
}

void Stage(int64_t* zr, int64_t* zi, int points, int len, const int64_t* c, const int64_t* s) {
#ifdef SBR_QMF_AVX2
    if (HasAvx2()) return StageAvx2(zr, zi, points, len, c, s);
#endif
    const int half = len / 2;
    for (int base = 0; base < points; base += len) {
        for (int j = 0; j < half; ++j) {
            const int a = base + j, b = a + half;
            int64_t tr, ti;
            Turn(zr[b], zi[b], Rot{int32_t(c[j]), int32_t(s[j])}, &tr, &ti);
            zr[b] = zr[a] - tr;
            zi[b] = zi[a] - ti;
            zr[a] += tr;
            zi[a] += ti;
        }
    }
}

// The OR of the values' magnitudes: its highest bit is the largest's.
template <typename T>
uint64_t PeakOf(const T* in, int count) {
    uint64_t peak = 0;
    for (int n = 0; n < count; ++n) {
        const int64_t x = in[n];
        peak |= static_cast<uint64_t>(x < 0 ? -x : x);
    }
    return peak;
}

#ifdef SBR_QMF_AVX2
// |INT32_MIN| stays 2^31 read as unsigned.
__attribute__((target("avx2"))) uint64_t PeakAvx2(const int32_t* in, int count) {
    __m256i acc = _mm256_setzero_si256();
    for (int n = 0; n < count; n += 8)
        acc = _mm256_or_si256(acc, _mm256_abs_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + n))));
    const __m128i h = _mm_or_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    const __m128i q = _mm_or_si128(h, _mm_shuffle_epi32(h, 0x4E));
    return static_cast<uint32_t>(_mm_cvtsi128_si32(_mm_or_si128(q, _mm_shuffle_epi32(q, 0xB1))));
}
#endif

#ifdef SBR_QMF_AVX2
// |x| as (x ^ sign) - sign, |INT64_MIN| staying 2^63 read as unsigned.
__attribute__((target("avx2"))) uint64_t PeakAvx2(const int64_t* in, int count) {
    __m256i acc = _mm256_setzero_si256();
    for (int n = 0; n < count; n += 4) {
        const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + n));
        const __m256i sign = _mm256_cmpgt_epi64(_mm256_setzero_si256(), x);
        acc = _mm256_or_si256(acc, _mm256_sub_epi64(_mm256_xor_si256(x, sign), sign));
    }
    const __m128i h = _mm_or_si128(_mm256_castsi256_si128(acc), _mm256_extracti128_si256(acc, 1));
    return static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_or_si128(h, _mm_unpackhi_epi64(h, h))));
}
#endif

// The block's peak for the 32- and 64-bit inputs alike.
template <typename T>
inline uint64_t Peak(const T* in, int count) {
#ifdef SBR_QMF_AVX2
    if (HasAvx2()) return PeakAvx2(in, count);
#endif
    return PeakOf(in, count);
}

#ifdef SBR_QMF_AVX2
// Four values of in at at[0..3] (element loads: the gather instructions are slower here).
template <typename T>
__attribute__((target("avx2"))) inline __m256i Gather4(const T* in, const int32_t* at) {
    return _mm256_setr_epi64x(in[at[0]], in[at[1]], in[at[2]], in[at[3]]);
}

// The gathers with the block shift, the pre-rotation and the first two
// butterfly passes, four points at a time: the scalar steps' values.
template <typename T>
__attribute__((target("avx2"))) void FrontAvx2(const T* in, const int32_t* atRe, const int32_t* atIm, int64_t round,
                                               int shift, const int64_t* c, const int64_t* s, int m, int64_t* zr,
                                               int64_t* zi) {
    const __m256i r = _mm256_set1_epi64x(round);
    for (int j = 0; j < m; j += 4) {
        const __m256i xr = Sra64(_mm256_add_epi64(Gather4(in, atRe + j), r), shift);
        const __m256i xi = Sra64(_mm256_add_epi64(Gather4(in, atIm + j), r), shift);
        __m256i tr, ti;
        Turn4(xr, xi, Load(c + j), Load(s + j), &tr, &ti);
        // Pairs: lanes 0 and 2 the sums, 1 and 3 the differences.
        const __m256i sr = _mm256_permute4x64_epi64(tr, 0xB1), si = _mm256_permute4x64_epi64(ti, 0xB1);
        const __m256i yr = _mm256_blend_epi32(_mm256_add_epi64(tr, sr), _mm256_sub_epi64(sr, tr), 0xCC);
        const __m256i yi = _mm256_blend_epi32(_mm256_add_epi64(ti, si), _mm256_sub_epi64(si, ti), 0xCC);
        // Fours: y0 +- y2, y1 -+ i y3.
        const __m256i hr = _mm256_permute4x64_epi64(yr, 0x4E), hi = _mm256_permute4x64_epi64(yi, 0x4E);
        const __m256i ar = _mm256_add_epi64(yr, _mm256_blend_epi32(hr, hi, 0x0C));
        const __m256i br = _mm256_sub_epi64(hr, _mm256_blend_epi32(yr, yi, 0xC0));
        const __m256i ai = _mm256_add_epi64(_mm256_blend_epi32(yi, hi, 0xC0), _mm256_blend_epi32(hi, yr, 0xC0));
        const __m256i bi = _mm256_sub_epi64(_mm256_blend_epi32(yi, hi, 0x30), _mm256_blend_epi32(hr, yi, 0x30));
        Store(zr + j, _mm256_blend_epi32(ar, br, 0xF0));
        Store(zi + j, _mm256_blend_epi32(ai, bi, 0x3C));
    }
}
#endif

// DCT-IV of N values: X[k] = sum x[n] cos(pi (n + 1/2)(k + 1/2) / N). The
// input is brought under 2^(28 - log2 M) by a block shift, so every value
// of the transform stays within 32 bits.
template <int N>
struct DctIv {
    static constexpr int M = N / 2;
    static constexpr int kLog = N == 64 ? 5 : 4;
    static constexpr int kInputBits = 28 - kLog;
    int64_t preC[M], preS[M], postC[M], postS[M];  // pre-rotations in the FFT's bit-reversed input order
    int64_t twC[M], twS[M];  // the twiddles of the stage with half-length h at h.. 2h - 1
    // The FFT's input in bit-reversed order: the even values (2 r) and the odd ones read backwards (N - 1 - 2 r).
    int32_t forward[M], backward[M];
    DctIv() {
        for (int n = 0; n < M; ++n) {
            int r = 0;
            for (int b = 0; b < kLog; ++b) r |= ((n >> b) & 1) << (kLog - 1 - b);
            forward[n] = 2 * r;
            backward[n] = N - 1 - 2 * r;
            const Rot p = Angle(-kPi * (r + 0.25) / N), q = Angle(-kPi * n / N);
            preC[n] = p.c, preS[n] = p.s, postC[n] = q.c, postS[n] = q.s;
        }
        for (int half = 1; half < M; half *= 2) {
            for (int j = 0; j < half; ++j) {
                const Rot t = Angle(-kPi * j / half);
                twC[half + j] = t.c, twS[half + j] = t.s;
            }
        }
    }
    // z[j] = (in[at[j]] + round) >> shift.
    template <typename T>
    static void Gather(const T* in, const int32_t* at, int64_t round, int shift, int64_t* z) {
        for (int j = 0; j < M; ++j) z[j] = (int64_t{in[at[j]]} + round) >> shift;
    }
    // in and out may not overlap; sine: the DST-IV (RunSine) instead.
    // Returns the block shift.
    template <bool sine = false, typename T>
    int Run(const T* in, int64_t* out) const {
        const uint64_t peak = Peak(in, N);
        const int bits = peak ? 64 - __builtin_clzll(peak) : 0;
        const int shift = std::max(0, bits - kInputBits);
        const int64_t round = shift ? int64_t{1} << (shift - 1) : 0;
        // Gathered straight into the FFT's bit-reversed order.
        int64_t zr[M], zi[M];
        const int32_t* atRe = sine ? backward : forward;
        const int32_t* atIm = sine ? forward : backward;
#ifdef SBR_QMF_AVX2
        if (HasAvx2()) {
            FrontAvx2(in, atRe, atIm, round, shift, preC, preS, M, zr, zi);
            return Back<sine>(zr, zi, shift, out);
        }
#endif
        Gather(in, atRe, round, shift, zr);
        Gather(in, atIm, round, shift, zi);
        TurnAll(zr, zi, preC, preS, M, zr, zi);
        for (int a = 0; a < M; a += 2) {
            const int64_t br = zr[a + 1], bi = zi[a + 1];
            zr[a + 1] = zr[a] - br, zi[a + 1] = zi[a] - bi;
            zr[a] += br, zi[a] += bi;
        }
        for (int base = 0; base < M; base += 4) {
            const int64_t t0r = zr[base + 2], t0i = zi[base + 2];
            const int64_t t1r = zi[base + 3], t1i = -zr[base + 3];  // times -i
            zr[base + 2] = zr[base] - t0r, zi[base + 2] = zi[base] - t0i;
            zr[base] += t0r, zi[base] += t0i;
            zr[base + 3] = zr[base + 1] - t1r, zi[base + 3] = zi[base + 1] - t1i;
            zr[base + 1] += t1r, zi[base + 1] += t1i;
        }
        return Back<sine>(zr, zi, shift, out);
    }
    // The stages from length 8, the post-rotation and the spread.
    template <bool sine>
    int Back(int64_t* zr, int64_t* zi, int shift, int64_t* out) const {
        for (int len = 8; len <= M; len *= 2) Stage(zr, zi, M, len, twC + len / 2, twS + len / 2);
        TurnAll(zr, zi, postC, postS, M, zr, zi);
        Spread<sine>(zr, zi, shift, out);
        return shift;
    }
    // DST-IV: sum x[n] sin(pi (n + 1/2)(k + 1/2) / N), the DCT-IV of x reversed with odd outputs negated.
    template <typename T>
    int RunSine(const T* in, int64_t* out) const {
        return Run<true>(in, out);
    }
    // out[2k] = zr[k] 2^shift, out[N - 1 - 2k] = -zi[k] 2^shift; the sine's odd outputs negated.
    template <bool sine>
    static void Spread(const int64_t* zr, const int64_t* zi, int shift, int64_t* out) {
#ifdef SBR_QMF_AVX2
        if (HasAvx2()) return SpreadAvx2<sine>(zr, zi, shift, out);
#endif
        const int64_t scale = int64_t{1} << shift;
        for (int k = 0; k < M; ++k) {
            out[2 * k] = zr[k] * scale;
            out[N - 1 - 2 * k] = sine ? zi[k] * scale : -zi[k] * scale;
        }
    }
#ifdef SBR_QMF_AVX2
    // Even outputs j = 0, 2, .. from zr[j / 2], odd ones N - 1 - 2k from zi[k] read backwards.
    template <bool sine>
    __attribute__((target("avx2"))) static void SpreadAvx2(const int64_t* zr, const int64_t* zi, int shift,
                                                           int64_t* out) {
        const __m128i sh = _mm_cvtsi32_si128(shift);
        for (int j = 0; j < M; j += 4) {
            const __m256i e = _mm256_sll_epi64(Load(zr + j), sh);
            __m256i o = _mm256_permute4x64_epi64(_mm256_sll_epi64(Load(zi + M - 4 - j), sh), 0x1B);
            if (!sine) o = _mm256_sub_epi64(_mm256_setzero_si256(), o);
            const __m256i lo = _mm256_unpacklo_epi64(e, o), hi = _mm256_unpackhi_epi64(e, o);
            Store(out + 2 * j, _mm256_permute2x128_si256(lo, hi, 0x20));
            Store(out + 2 * j + 4, _mm256_permute2x128_si256(lo, hi, 0x31));
        }
    }
#endif
};

struct Tables {
    DctIv<32> dct32;
    DctIv<64> dct64;
    Rot analysisPost[32];  // exp(-i 3 pi (k + 1/2) / 128)
    Rot halfPre[32];       // exp(-i pi (k + 1/2) / 128), the downsampled bank
    Tables() {
        for (int k = 0; k < 32; ++k) {
            analysisPost[k] = Angle(-3 * kPi * (k + 0.5) / 128);
            halfPre[k] = Angle(-kPi * (k + 0.5) / 128);
        }
    }
};

const Tables& Tab() {
    static const Tables t;
    return t;
}

// out[n] = sum over t < taps of (v[t][n] w[t][n]) >> shift, n < count (a
// multiple of 4), each product shifted on its own.
void WindowSums(const int32_t* const* v, const int16_t* const* w, int taps, int shift, int count, int64_t* out) {
    for (int n = 0; n < count; ++n) {
        int64_t acc = 0;
        for (int t = 0; t < taps; ++t) acc += (static_cast<int64_t>(v[t][n]) * w[t][n]) >> shift;
        out[n] = acc;
    }
}

#ifdef SBR_QMF_AVX2
// The same four at a time. A product p (below 2^47) shifted logically is
// p >> shift plus 2^(64 - shift) when negative, so the sum's low 64 - shift
// bits are right; the sum (below 2^40) is their sign extension.
__attribute__((target("avx2"))) void WindowSumsAvx2(const int32_t* const* v, const int16_t* const* w, int taps,
                                                    int shift, int count, int64_t* out) {
    const __m128i sh = _mm_cvtsi32_si128(shift);
    for (int n = 0; n < count; n += 4) {
        __m256i acc = _mm256_setzero_si256();
        for (int t = 0; t < taps; ++t) {
            const __m256i a = _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v[t] + n)));
            const __m256i b = _mm256_cvtepi16_epi64(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(w[t] + n)));
            acc = _mm256_add_epi64(acc, _mm256_srl_epi64(_mm256_mul_epi32(a, b), sh));
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + n), Sra64(_mm256_sll_epi64(acc, sh), shift));
    }
}

#endif

// PCM16 of window sums: (acc + 4096) >> 13, saturated.
void Finish(const int64_t* acc, int count, int16_t* out) {
    for (int n = 0; n < count; ++n) {
        out[n] = static_cast<int16_t>(std::clamp<int64_t>((acc[n] + 4096) >> 13, -32768, 32767));
    }
}

#ifdef SBR_QMF_AVX2
__attribute__((target("avx2"))) void FinishAvx2(const int64_t* acc, int count, int16_t* out) {
    const __m256i hi = _mm256_set1_epi64x(32767), lo = _mm256_set1_epi64x(-32768);
    const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    for (int n = 0; n < count; n += 4) {
        __m256i v = Sra64(_mm256_add_epi64(Load(acc + n), _mm256_set1_epi64x(4096)), 13);
        v = _mm256_blendv_epi8(v, hi, _mm256_cmpgt_epi64(v, hi));
        v = _mm256_blendv_epi8(v, lo, _mm256_cmpgt_epi64(lo, v));
        const __m128i v32 = _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(v, low));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + n), _mm_packs_epi32(v32, v32));
    }
}
#endif

#ifdef SBR_QMF_AVX2
__attribute__((target("avx2"))) void FoldAvx2(const int64_t* c, const int64_t* s, int m, int32_t* v) {
    const __m256i four = _mm256_set1_epi64x(4);
    const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    const __m256i backwards = _mm256_setr_epi32(6, 4, 2, 0, 7, 5, 3, 1);
    for (int n = 0; n < m; n += 4) {
        const __m256i cn = Load(c + n), sn = Load(s + n);
        const __m256i d = Sra64(_mm256_add_epi64(_mm256_sub_epi64(sn, cn), four), 3);
        const __m256i e = Sra64(_mm256_add_epi64(_mm256_add_epi64(cn, sn), four), 3);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + n),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(d, low)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(v + 2 * m - 4 - n),
                         _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(e, backwards)));
    }
}
#endif

void Window(const int32_t* const* v, const int16_t* const* w, int taps, int shift, int count, int64_t* out) {
#ifdef SBR_QMF_AVX2
    if (HasAvx2()) return WindowSumsAvx2(v, w, taps, shift, count, out);
#endif
    WindowSums(v, w, taps, shift, count, out);
}

// v[n] = (s[n] - c[n] + 4) >> 3 and v[2m - 1 - n] = (c[n] + s[n] + 4) >> 3,
// n < m, for sums that fit 32 bits.
void Fold(const int64_t* c, const int64_t* s, int m, int32_t* v) {
#ifdef SBR_QMF_AVX2
    if (HasAvx2()) return FoldAvx2(c, s, m, v);
#endif
    for (int n = 0; n < m; ++n) {
        v[n] = static_cast<int32_t>((s[n] - c[n] + 4) >> 3);
        v[2 * m - 1 - n] = static_cast<int32_t>((c[n] + s[n] + 4) >> 3);
    }
}

int32_t Sat32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

}  // namespace

void Mpeg4Sbr_QmfAnalysis(const int16_t* c, int32_t* x, const int32_t* in, int32_t* outRe, int32_t* outIm) {
    const Tables& t = Tab();
    // As in the synthesis, the frame's samples go in front of the history,
    // newest first: slot s's history starts at 32 (31 - s).
    int32_t line[320 + kSbrSlots * 32];
    std::memcpy(line + kSbrSlots * 32, x, 320 * sizeof(int32_t));
    for (int i = 0; i < kSbrSlots * 32; ++i) line[kSbrSlots * 32 - 1 - i] = in[i];
    int16_t w[320];
    for (int i = 0; i < 320; ++i) w[i] = c[2 * i];
    for (int slot = 0; slot < kSbrSlots; ++slot) {
        const int32_t* xs = line + (kSbrSlots - 1 - slot) * 32;
        const int32_t* xj[5];
        const int16_t* wj[5];
        for (int j = 0; j < 5; ++j) xj[j] = xs + 64 * j, wj[j] = w + 64 * j;
        int64_t u[64];
        Window(xj, wj, 5, 16, 64, u);
        // sum over n < 64 of u[n] e^(i pi (k + 1/2)(n + 1/2) / 32) folds onto 32 points:
        // the real part is the DCT-IV of u[m] - u[63 - m], the imaginary the DST-IV of u[m] + u[63 - m].
        int64_t d[32], s[32], cr[32], si[32];
        for (int m = 0; m < 32; ++m) {
            d[m] = u[m] - u[63 - m];
            s[m] = u[m] + u[63 - m];
        }
        t.dct32.Run(d, cr);
        t.dct32.RunSine(s, si);
        int32_t* re = outRe + 64 * slot;
        int32_t* im = outIm + 64 * slot;
        for (int k = 0; k < 32; ++k) {
            const Rot r = t.analysisPost[k];
            re[k] = Sat32((cr[k] * r.c - si[k] * r.s + 65536) >> 17);
            im[k] = Sat32((cr[k] * r.s + si[k] * r.c + 65536) >> 17);
        }
        for (int k = 32; k < 64; ++k) re[k] = im[k] = 0;
    }
    std::memcpy(x, line, 320 * sizeof(int32_t));
}

void Mpeg4Sbr_QmfSynthesis(const int16_t* c, int32_t* v, const int32_t* re, const int32_t* im, int bands,
                           int16_t* out) {
    const Tables& t = Tab();
    const bool full = bands == 64;
    const int m = full ? 64 : 32;
    const int len = 20 * m;  // 1280 or 640
    // The frame's slots go downwards in front of the history: slot s's
    // history starts at 2m (31 - s), so nothing moves until the frame ends.
    int32_t line[1280 + kSbrSlots * 128];
    std::memcpy(line + kSbrSlots * 2 * m, v, len * sizeof(int32_t));
    // Window w[n + m i] = c[step (n + m i)], taken from every second tap when downsampled.
    int16_t half[320];
    if (!full)
        for (int i = 0; i < 10 * m; ++i) half[i] = c[2 * i];
    const int16_t* w = full ? c : half;
    for (int slot = 0; slot < kSbrSlots; ++slot) {
        const int32_t* xr = re + 64 * slot;
        const int32_t* xi = im + 64 * slot;
        int32_t* vs = line + (kSbrSlots - 1 - slot) * 2 * m;
        // v[n] = sum over k of Re(X[k] e^(i a(k, n))): the DCT-IV C of the real
        // parts and the DST-IV S of the imaginary ones give v[n] = S[n] - C[n]
        // for n < m and v[2m - 1 - n] = C[n] + S[n].
        int64_t ar[64], ai[64], cs[64], sn[64];
        int shift;
        if (full) {
            const int a = t.dct64.Run(xr, cs);
            shift = std::max(a, t.dct64.RunSine(xi, sn));
        } else {
            for (int k = 0; k < 32; ++k) Turn(xr[k], xi[k], t.halfPre[k], &ar[k], &ai[k]);
            const int a = t.dct32.Run(ar, cs);
            shift = std::max(a, t.dct32.RunSine(ai, sn));
        }
        // The transforms stay below 2^(29 + shift), their sums over 8 below 2^(27 + shift).
        if (shift > 4) {
            for (int n = 0; n < m; ++n) {
                vs[n] = Sat32((sn[n] - cs[n] + 4) >> 3);
                vs[2 * m - 1 - n] = Sat32((cs[n] + sn[n] + 4) >> 3);
            }
        } else {
            // Nothing to saturate.
            Fold(cs, sn, m, vs);
        }
        // out[n] = sum over i of v[n + 4m (i / 2) + (i odd ? 3m : 0)] w[n + m i].
        const int32_t* vi[10];
        const int16_t* wi[10];
        for (int i = 0; i < 10; ++i) vi[i] = vs + 4 * m * (i / 2) + ((i & 1) ? 3 * m : 0), wi[i] = w + m * i;
        int64_t acc[64];
        Window(vi, wi, 10, 15, m, acc);
#ifdef SBR_QMF_AVX2
        if (HasAvx2()) {
            FinishAvx2(acc, m, out + m * slot);
            continue;
        }
#endif
        Finish(acc, m, out + m * slot);
    }
    std::memcpy(v, line, len * sizeof(int32_t));
}
