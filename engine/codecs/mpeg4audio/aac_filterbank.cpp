/*
 * Turns fixed-point spectral coefficients into time samples with an unscaled DCT-IV followed by
 * windowed overlap-add. AacDec_Filterbank picks the transform size and the left slope; OverlapStep
 * then runs AacDec_TransformCore (fold, mixed-radix FFT, fold) and AacDec_WindowOverlap, which
 * blends the result with values kept from the previous step. The right half of a block is saved
 * without its window and gets it from the next step's slope, so frames must run in order on one
 * overlap buffer. Rotations come from tables built on first use, and the SSE4.1 paths repeat the
 * scalar integer steps bit for bit.
 */
#include "engine/codecs/mpeg4audio/aac_filterbank.h"

#include <cmath>
#include <cstring>
#include <initializer_list>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <smmintrin.h>
// Set for x86 builds. The scalar passes are compiled there too and take over when HasSse41 reports
// false at run time.
#define AAC_FFT_SSE41 1
#endif

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kLowDelayObjectType = 23;

// 32-bit wrap-around arithmetic without signed overflow.
inline int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t Neg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }
// c must be below 65536 so that the product, after the shift, fits 32 bits again. The shift rounds
// down, not towards zero: x = -1 with c = 32768 gives -1. The vector multiply reproduces this
// rounding.
inline int32_t MulQ16(int32_t x, uint32_t c) { return static_cast<int32_t>((static_cast<int64_t>(x) * c) >> 16); }

// a <- a cos + b sin, b <- b cos - a sin, as three lifting steps.
inline void Rotate(int32_t& a, int32_t& b, uint32_t t, uint32_t s) {
    // Here t is tan(theta / 2) and s is sin(theta), both in 1/65536 units. The order matters: the
    // second step needs the a just updated, and the third needs the b from the second.
    a = Add(a, MulQ16(b, t));
    b = Sub(b, MulQ16(a, s));
    a = Add(a, MulQ16(b, t));
}

// Multiplication of (re, im) by exp(-i theta): quarter turns done exactly,
// then a rotation by the remaining angle of at most pi/4 either way.
struct Twiddle {
    // Tangent of half the remaining angle and, in s, its sine. Because that angle is at most pi/4,
    // they stay near or below 0.414 and 0.707 and fit 16 fractional bits.
    uint16_t t;
    uint16_t s;
    uint8_t quarters;
    uint8_t negative;
};

// Rounds v to 1/65536 units and clamps it to 0 .. 65535, because 1.0 itself would become 65536 and
// wrap to 0 in 16 bits.
uint16_t Q16(double v) {
    const long r = std::lround(v * 65536.0);
    return static_cast<uint16_t>(r < 0 ? 0 : (r > 65535 ? 65535 : r));
}

// Splits theta into the nearest number of quarter turns and a signed rest. For 7 pi/8 the quotient
// 1.75 rounds to 2, leaving -pi/8: quarters = 2, negative = 1, t = 13036 and s = 25080. For 5 pi/8
// it rounds to 1 and the rest is +pi/8, with the same t and s.
Twiddle MakeTwiddle(double theta) {
    const long q = std::lround(theta / (kPi / 2));
    double rest = theta - static_cast<double>(q) * (kPi / 2);
    Twiddle tw{};
    // The % operator keeps the sign of q, so 4 is added before the second modulo to bring a
    // negative count into 0 .. 3.
    tw.quarters = static_cast<uint8_t>(((q % 4) + 4) % 4);
    tw.negative = rest < 0;
    rest = std::fabs(rest);
    tw.t = Q16(std::tan(rest / 2));
    tw.s = Q16(std::sin(rest));
    return tw;
}

// A twiddle laid out for a branch-free multiply: the quarter turns as a
// swap and negations (exact in wrap-around arithmetic), the remaining
// angle's sign as a negation of im around the rotation.
struct FastTwiddle {
    uint16_t t;
    uint16_t s;
    uint8_t swap;     // odd quarter count: (re, im) -> (im, -re)
    uint8_t negRe;    // two quarters or more: both negated
    uint8_t negIm;    // the same, combined with the negation before the rotation
    uint8_t negPost;  // negative remaining angle: im negated after the rotation
};

// Turns the quarter count into independent flags: bit 0 asks for the swap, and counts 2 and 3 ask
// for both parts to be negated. Three quarters therefore become a swap followed by a negation.
FastTwiddle Expand(const Twiddle& tw) {
    FastTwiddle f{};
    f.t = tw.t;
    f.s = tw.s;
    f.swap = tw.quarters & 1;
    f.negRe = tw.quarters >= 2;
    // A negative angle is handled by conjugating, rotating by its absolute value and conjugating
    // back. The first conjugation merges with the half-turn negation of im, and two negations
    // cancel, hence the exclusive or.
    f.negIm = static_cast<uint8_t>(f.negRe ^ tw.negative);
    f.negPost = tw.negative;
    return f;
}

// flag must be exactly 0 or 1. A flag of 1 gives an all-ones mask, and inverting the bits then
// subtracting -1 is two's complement negation; a flag of 0 leaves v unchanged.
inline uint32_t NegateIf(uint32_t v, uint32_t flag) {
    const uint32_t mask = 0u - flag;
    return (v ^ mask) - mask;
}

// Multiplies (re, im) in place by exp(-i theta). The quarter turns come first, then the small
// rotation, then the closing conjugation. ApplyTwiddle4 and ApplyLanes4 must keep the same
// sequence, or their rounding would differ from this one.
inline void ApplyTwiddle(int32_t& re, int32_t& im, const FastTwiddle& tw) {
    const uint32_t r = static_cast<uint32_t>(re), i = static_cast<uint32_t>(im);
    const uint32_t a0 = tw.swap ? i : r;
    const uint32_t b0 = tw.swap ? 0u - r : i;
    int32_t a = static_cast<int32_t>(NegateIf(a0, tw.negRe));
    int32_t b = static_cast<int32_t>(NegateIf(b0, tw.negIm));
    Rotate(a, b, tw.t, tw.s);
    re = a;
    im = static_cast<int32_t>(NegateIf(static_cast<uint32_t>(b), tw.negPost));
}

// Twiddles one array per field (masks 0 or -1), for lanes of different ones.
template <int N>
struct TwiddleLanes {
    // One array per field lets four consecutive twiddles load straight into a vector register. The
    // flags are widened to full 32-bit masks, so they can drive blends and exclusive ors without a
    // compare.
    int32_t t[N], s[N], swap[N], negRe[N], negIm[N], negPost[N];
    void Set(int k, const FastTwiddle& f) {
        t[k] = f.t;
        s[k] = f.s;
        swap[k] = -static_cast<int32_t>(f.swap);
        negRe[k] = -static_cast<int32_t>(f.negRe);
        negIm[k] = -static_cast<int32_t>(f.negIm);
        negPost[k] = -static_cast<int32_t>(f.negPost);
    }
};

// Tables of one transform size: N coefficients, an M = N/2 point complex FFT
// in radix-4, -2, -3 and -5 stages.
struct SizeTables {
    int n = 0;
    // Radices in the order they are applied; their product is M. N = 1024 gives 4, 4, 4, 4, 2 and
    // N = 480 gives 4, 4, 3, 5.
    int factors[8] = {};
    int numFactors = 0;
    // The 512 entries cover the largest M, that of N = 1024. Smaller sizes fill the first M
    // entries.
    FastTwiddle fft[512];   // exp(-2 pi i k / M)
    FastTwiddle fold[512];  // exp(-i pi (8m + 1) / (8N)), before and after the FFT
    TwiddleLanes<512> foldLanes;      // fold, four lanes at a time
    TwiddleLanes<128> firstLanes[3];  // exp(-2 pi i k p / M) of the first radix-4 pass, k = 1 .. 3
};

struct WindowTable {
    // Number of valid rotations, half the slope length. Zero marks a table that was not built,
    // which AacDec_WindowTable reports as null.
    int entries = 0;
    AacRotation rot[512];
};

// The arrays are indexed directly by the size codes, so a code must stay below 7. Slots without a
// build call keep their zero initialisation.
struct Tables {
    SizeTables sizes[7];
    WindowTable sine[7];
    WindowTable kbd[7];
    WindowTable lowOverlap480;  // sine slope of length 120
};

// Modified Bessel function of order zero from its power series: each term is the previous one
// times (x / 2k) squared. Summing stops once a term no longer matters at double precision, or
// after 199 terms.
double BesselI0(double x) {
    double sum = 1.0, term = 1.0;
    for (int k = 1; k < 200; ++k) {
        term *= (x / (2.0 * k)) * (x / (2.0 * k));
        sum += term;
        if (term < sum * 1e-17) break;
    }
    return sum;
}

// Running sums of the Kaiser kernel over p = 0 .. L of a window of length
// 2L: sums[n] holds p <= n, sums[L] the total, added in rising p.
std::vector<double> KaiserSums(int halfLength, double alpha) {
    std::vector<double> sums(static_cast<size_t>(halfLength) + 1);
    const double quarter = halfLength / 2.0;
    double partial = 0.0;
    for (int p = 0; p <= halfLength; ++p) {
        const double x = (p - quarter) / quarter;
        // x runs from -1 to 1 over the kernel. Rounding could push 1 - x * x slightly below zero
        // at the ends, and the square root would then give NaN, so it is clamped.
        partial += BesselI0(kPi * alpha * std::sqrt(std::fmax(0.0, 1.0 - x * x)));
        sums[static_cast<size_t>(p)] = partial;
    }
    return sums;
}

// Value n of the rising slope, for n in 0 .. halfLength - 1. Any shape other than KBD means sine,
// and sums is then not read and may be empty. For both shapes the squares of values n and
// halfLength - 1 - n add up to 1, which lets BuildWindow treat such a pair as one rotation.
double WindowFromSums(int shape, int halfLength, const std::vector<double>& sums, int n) {
    if (shape != kAacShapeKbd) return std::sin(kPi * (n + 0.5) / (2.0 * halfLength));
    return std::sqrt(sums[static_cast<size_t>(n)] / sums[static_cast<size_t>(halfLength)]);
}

// Stores a slope of halfLength values as halfLength / 2 rotations, one for each mirrored pair. A
// slope of length 1024 fills all 512 entries, the capacity of the table.
void BuildWindow(WindowTable* table, int shape, int halfLength, double alpha) {
    table->entries = halfLength / 2;
    const std::vector<double> sums = shape == kAacShapeKbd ? KaiserSums(halfLength, alpha) : std::vector<double>();
    for (int n = 0; n < table->entries; ++n) {
        const double rising = WindowFromSums(shape, halfLength, sums, n);
        const double falling = WindowFromSums(shape, halfLength, sums, halfLength - 1 - n);
        // rising and falling are the sine and cosine of one angle. In the first half of the slope
        // rising is the smaller, so theta stays below pi/4 and both coefficients fit Q16.
        const double theta = std::atan2(rising, falling);
        table->rot[n].t = Q16(std::tan(theta / 2));
        table->rot[n].s = Q16(std::sin(theta));
    }
}

// Expects a zeroed table, because factors are appended from numFactors onwards. n / 2 must have no
// prime factors besides 2, 3 and 5; otherwise the passes would not cover the whole FFT.
void BuildSize(SizeTables* st, int n) {
    st->n = n;
    const int m = n / 2;
    int rest = m;
    // Fours are taken first so that the strides of the later passes are multiples of 4, which the
    // vector passes need. For M = 512 the strides are 1, 4, 16, 64 and 256.
    while (rest % 4 == 0 && rest > 1) { st->factors[st->numFactors++] = 4; rest /= 4; }
    for (int p : {2, 3, 5}) {
        while (rest % p == 0) { st->factors[st->numFactors++] = p; rest /= p; }
    }
    for (int k = 0; k < m; ++k) {
        st->fft[k] = Expand(MakeTwiddle(2.0 * kPi * k / m));
        // The fold before and the one after the FFT each contribute 1/8 of a step of pi / N,
        // together the 1/4 offset a DCT-IV needs. One table therefore serves both.
        st->fold[k] = Expand(MakeTwiddle(kPi * (8.0 * k + 1.0) / (8.0 * n)));
        st->foldLanes.Set(k, st->fold[k]);
    }
    for (int p = 0; p < m / 4; ++p) {
        // The largest index is 3 * (m / 4 - 1), which stays below m, so the products need no wrap.
        for (int k = 1; k <= 3; ++k) st->firstLanes[k - 1].Set(p, st->fft[k * p]);
    }
}

const Tables& GetTables() {
    // Initialisation of a function-local static runs once even when several threads arrive
    // together. The tables are deliberately kept for the life of the process, so pointers into
    // them stay valid.
    static const Tables* tables = [] {
        auto* t = new Tables();
        for (int code : {kAacSize1024, kAacSize512, kAacSize480, kAacSize256, kAacSize128, kAacSize32}) {
            const int n = AacDec_TransformLength(code);
            BuildSize(&t->sizes[code], n);
            BuildWindow(&t->sine[code], kAacShapeSine, n, 0.0);
        }
        // KBD slopes use alpha 4 for the two longer sizes and 6 for the two shorter ones. Sizes
        // 512 and 480 get no KBD table here; AacDec_WindowTable gives them a shorter sine slope
        // instead.
        for (int code : {kAacSize1024, kAacSize256}) BuildWindow(&t->kbd[code], kAacShapeKbd, AacDec_TransformLength(code), 4.0);
        for (int code : {kAacSize128, kAacSize32}) BuildWindow(&t->kbd[code], kAacShapeKbd, AacDec_TransformLength(code), 6.0);
        BuildWindow(&t->lowOverlap480, kAacShapeSine, 120, 0.0);
        return t;
    }();
    return *tables;
}

#ifdef AAC_FFT_SSE41
// Four butterflies at once over q (s a multiple of 4), with the same integer
// steps as the scalar passes: MulQ16 as (x >> 16) c + ((x & 0xFFFF) c >> 16),
// exact because both products fit 32 bits.
#define AAC_SSE41 __attribute__((target("sse4.1")))

struct Vec4 {
    __m128i re, im;
};

// Reads four interleaved complex values, eight integers, and separates them into a vector of real
// and one of imaginary parts. Store4 is the inverse. Neither needs aligned memory.
AAC_SSE41 inline Vec4 Load4(const int32_t* p) {
    const __m128 a = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    const __m128 b = _mm_castsi128_ps(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
    return {_mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(2, 0, 2, 0))),
            _mm_castps_si128(_mm_shuffle_ps(a, b, _MM_SHUFFLE(3, 1, 3, 1)))};
}

AAC_SSE41 inline void Store4(int32_t* p, const Vec4& v) {
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi32(v.re, v.im));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 4), _mm_unpackhi_epi32(v.re, v.im));
}

AAC_SSE41 inline __m128i MulQ16x4(__m128i x, __m128i c) {
    const __m128i high = _mm_mullo_epi32(_mm_srai_epi32(x, 16), c);
    // The low product can exceed the signed range, up to 65535 * 65535, so it is shifted as
    // unsigned. With x = -1 and c = 32768 the halves are -32768 and 32767, and their sum -1
    // matches MulQ16.
    const __m128i low = _mm_srli_epi32(_mm_mullo_epi32(_mm_and_si128(x, _mm_set1_epi32(0xFFFF)), c), 16);
    return _mm_add_epi32(high, low);
}

AAC_SSE41 inline __m128i NegateIf4(__m128i v, uint32_t flag) {
    return flag ? _mm_sub_epi32(_mm_setzero_si128(), v) : v;
}

// Applies one twiddle to all four lanes. Its flags are common to the lanes, so plain selection is
// enough here, unlike in ApplyLanes4.
AAC_SSE41 inline void ApplyTwiddle4(Vec4& v, const FastTwiddle& tw) {
    const __m128i a0 = tw.swap ? v.im : v.re;
    const __m128i b0 = tw.swap ? _mm_sub_epi32(_mm_setzero_si128(), v.re) : v.im;
    __m128i a = NegateIf4(a0, tw.negRe);
    __m128i b = NegateIf4(b0, tw.negIm);
    const __m128i t = _mm_set1_epi32(tw.t), s = _mm_set1_epi32(tw.s);
    a = _mm_add_epi32(a, MulQ16x4(b, t));
    b = _mm_sub_epi32(b, MulQ16x4(a, s));
    a = _mm_add_epi32(a, MulQ16x4(b, t));
    v.re = a;
    v.im = NegateIf4(b, tw.negPost);
}

// The radix-4 butterfly without twiddles.
AAC_SSE41 inline void Butterfly4(const Vec4& a0, const Vec4& a1, const Vec4& a2, const Vec4& a3, Vec4* b0, Vec4* b1,
                                 Vec4* b2, Vec4* b3) {
    // s and d are the sum and difference of inputs 0 and 2, t and u those of inputs 1 and 3. The
    // multiplication by i costs just a swap of parts and a sign, so this step is exact in
    // wrap-around arithmetic.
    const __m128i sr = _mm_add_epi32(a0.re, a2.re), si = _mm_add_epi32(a0.im, a2.im);
    const __m128i dr = _mm_sub_epi32(a0.re, a2.re), di = _mm_sub_epi32(a0.im, a2.im);
    const __m128i tr = _mm_add_epi32(a1.re, a3.re), ti = _mm_add_epi32(a1.im, a3.im);
    const __m128i ur = _mm_sub_epi32(a1.re, a3.re), ui = _mm_sub_epi32(a1.im, a3.im);
    *b0 = Vec4{_mm_add_epi32(sr, tr), _mm_add_epi32(si, ti)};
    *b2 = Vec4{_mm_sub_epi32(sr, tr), _mm_sub_epi32(si, ti)};
    *b1 = Vec4{_mm_add_epi32(dr, ui), _mm_sub_epi32(di, ur)};  // d - i u
    *b3 = Vec4{_mm_sub_epi32(dr, ui), _mm_add_epi32(di, ur)};  // d + i u
}

// Vector form of FftPass4, with the same parameters. s must be a multiple of 4, as the inner loop
// handles four q at a time and would otherwise run into the next group.
AAC_SSE41 void FftPass4Sse41(const int32_t* x, int32_t* y, int n, int s, const FastTwiddle* tw, int points) {
    const int m = n / 4;
    const int step = points / n;
    for (int p = 0; p < m; ++p) {
        const FastTwiddle& w1 = tw[p * step];
        const FastTwiddle& w2 = tw[2 * p * step];
        const FastTwiddle& w3 = tw[3 * p * step];
        const int32_t* in0 = x + 2 * s * p;
        const int32_t* in1 = x + 2 * s * (p + m);
        const int32_t* in2 = x + 2 * s * (p + 2 * m);
        const int32_t* in3 = x + 2 * s * (p + 3 * m);
        int32_t* out = y + 2 * s * 4 * p;
        for (int q = 0; q < s; q += 4) {
            const Vec4 a0 = Load4(in0 + 2 * q), a1 = Load4(in1 + 2 * q);
            const Vec4 a2 = Load4(in2 + 2 * q), a3 = Load4(in3 + 2 * q);
            Vec4 b0, b1, b2, b3;
            Butterfly4(a0, a1, a2, a3, &b0, &b1, &b2, &b3);
            // At p = 0 all three twiddles are the identity, so the multiplications can be skipped
            // without changing a bit.
            if (p != 0) {
                ApplyTwiddle4(b1, w1);
                ApplyTwiddle4(b2, w2);
                ApplyTwiddle4(b3, w3);
            }
            Store4(out + 2 * q, b0);
            Store4(out + 2 * (q + s), b1);
            Store4(out + 2 * (q + 2 * s), b2);
            Store4(out + 2 * (q + 3 * s), b3);
        }
    }
}

// Vector form of FftPass2, again for s a multiple of 4. It serves M = 512 and M = 128, where one
// factor 2 is left after the fours.
AAC_SSE41 void FftPass2Sse41(const int32_t* x, int32_t* y, int n, int s, const FastTwiddle* tw, int points) {
    const int m = n / 2;
    const int step = points / n;
    for (int p = 0; p < m; ++p) {
        const FastTwiddle& w1 = tw[p * step];
        const int32_t* in0 = x + 2 * s * p;
        const int32_t* in1 = x + 2 * s * (p + m);
        int32_t* out = y + 2 * s * 2 * p;
        for (int q = 0; q < s; q += 4) {
            const Vec4 a0 = Load4(in0 + 2 * q), a1 = Load4(in1 + 2 * q);
            const Vec4 b0{_mm_add_epi32(a0.re, a1.re), _mm_add_epi32(a0.im, a1.im)};
            Vec4 b1{_mm_sub_epi32(a0.re, a1.re), _mm_sub_epi32(a0.im, a1.im)};
            if (p != 0) ApplyTwiddle4(b1, w1);
            Store4(out + 2 * q, b0);
            Store4(out + 2 * (q + s), b1);
        }
    }
}

AAC_SSE41 inline __m128i Lanes(const int32_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }

AAC_SSE41 inline __m128i NegateMask4(__m128i v, __m128i mask) { return _mm_sub_epi32(_mm_xor_si128(v, mask), mask); }

AAC_SSE41 inline __m128i Reverse4(__m128i v) { return _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3)); }

// The twiddles k .. k+3 of a lane table, one per lane.
template <int N>
AAC_SSE41 inline void ApplyLanes4(Vec4& v, const TwiddleLanes<N>& tw, int k) {
    const __m128i swap = Lanes(tw.swap + k);
    // The byte blend looks at the top bit of each byte. Masks of 0 or -1 make it move whole lanes,
    // so each lane gets its own choice of swap.
    const __m128i a0 = _mm_blendv_epi8(v.re, v.im, swap);
    const __m128i b0 = _mm_blendv_epi8(v.im, _mm_sub_epi32(_mm_setzero_si128(), v.re), swap);
    __m128i a = NegateMask4(a0, Lanes(tw.negRe + k));
    __m128i b = NegateMask4(b0, Lanes(tw.negIm + k));
    const __m128i t = Lanes(tw.t + k), s = Lanes(tw.s + k);
    a = _mm_add_epi32(a, MulQ16x4(b, t));
    b = _mm_sub_epi32(b, MulQ16x4(a, s));
    a = _mm_add_epi32(a, MulQ16x4(b, t));
    v.re = a;
    v.im = NegateMask4(b, Lanes(tw.negPost + k));
}

AAC_SSE41 inline void ApplyFold4(Vec4& v, const SizeTables& st, int k) { ApplyLanes4(v, st.foldLanes, k); }

// The first radix-4 pass (stride 1), four p at a time: each lane its own
// twiddles, the four outputs of a p made adjacent by a transpose.
AAC_SSE41 void FirstPass4Sse41(const int32_t* x, int32_t* y, const SizeTables& st) {
    const int m = st.n / 8;  // butterflies: M / 4
    for (int p = 0; p < m; p += 4) {
        const Vec4 a0 = Load4(x + 2 * p), a1 = Load4(x + 2 * (p + m));
        const Vec4 a2 = Load4(x + 2 * (p + 2 * m)), a3 = Load4(x + 2 * (p + 3 * m));
        Vec4 b0, b1, b2, b3;
        Butterfly4(a0, a1, a2, a3, &b0, &b1, &b2, &b3);
        ApplyLanes4(b1, st.firstLanes[0], p);  // lane p = 0 has the identity twiddle
        ApplyLanes4(b2, st.firstLanes[1], p);
        ApplyLanes4(b3, st.firstLanes[2], p);
        // Each b vector holds one output for four different p, while stride 1 wants the four
        // outputs of one p side by side. Transposing real and imaginary parts separately gives
        // y[4p + k] in complex positions.
        __m128 r0 = _mm_castsi128_ps(b0.re), r1 = _mm_castsi128_ps(b1.re);
        __m128 r2 = _mm_castsi128_ps(b2.re), r3 = _mm_castsi128_ps(b3.re);
        __m128 i0 = _mm_castsi128_ps(b0.im), i1 = _mm_castsi128_ps(b1.im);
        __m128 i2 = _mm_castsi128_ps(b2.im), i3 = _mm_castsi128_ps(b3.im);
        _MM_TRANSPOSE4_PS(r0, r1, r2, r3);
        _MM_TRANSPOSE4_PS(i0, i1, i2, i3);
        Store4(y + 8 * p, Vec4{_mm_castps_si128(r0), _mm_castps_si128(i0)});
        Store4(y + 8 * (p + 1), Vec4{_mm_castps_si128(r1), _mm_castps_si128(i1)});
        Store4(y + 8 * (p + 2), Vec4{_mm_castps_si128(r2), _mm_castps_si128(i2)});
        Store4(y + 8 * (p + 3), Vec4{_mm_castps_si128(r3), _mm_castps_si128(i3)});
    }
}

// The fold before the FFT: work[2k], work[2k+1] from data[2k], data[n-1-2k].
AAC_SSE41 void FoldInSse41(const int32_t* data, int32_t* work, const SizeTables& st) {
    const int n = st.n, m = n / 2;
    for (int k = 0; k < m; k += 4) {
        // The imaginary inputs run downwards from the end, so the odd elements of the mirrored
        // block are reversed. With n = 32 and k = 0 the block is data[24] .. data[31], and the
        // lanes become 31, 29, 27, 25.
        Vec4 v{Load4(data + 2 * k).re, Reverse4(Load4(data + n - 8 - 2 * k).im)};
        ApplyFold4(v, st, k);
        Store4(work + 2 * k, v);
    }
}

// The fold after the FFT, four p from each end at a time; x may be data.
AAC_SSE41 void FoldOutSse41(const int32_t* x, int32_t* data, const SizeTables& st) {
    const int m = st.n / 2;
    const __m128i zero = _mm_setzero_si128();
    for (int p = 0; p < m / 2; p += 4) {
        const int q0 = m - 4 - p;
        // Both blocks are loaded before either is stored. Each store also holds values from the
        // other block, so when x is data, storing early would destroy input still needed.
        Vec4 a = Load4(x + 2 * p), b = Load4(x + 2 * q0);
        ApplyFold4(a, st, p);
        ApplyFold4(b, st, q0);
        Store4(data + 2 * p, Vec4{a.re, _mm_sub_epi32(zero, Reverse4(b.im))});
        Store4(data + 2 * q0, Vec4{b.re, _mm_sub_epi32(zero, Reverse4(a.im))});
    }
}

// One side of the overlap step over four positions j (all on one side of
// flat): lo and hi from the saved values c and the new ones d.
AAC_SSE41 inline void OverlapLanes(__m128i c, __m128i d, bool onSlope, const AacRotation* rot, bool reversed,
                                   __m128i* lo, __m128i* hi) {
    const __m128i zero = _mm_setzero_si128();
    // Before the slope the window is 0 for the new values and 1 for the saved ones, so c passes
    // through and d is just negated into its mirrored place. rot is not read in this branch.
    if (!onSlope) {
        *lo = c;
        *hi = _mm_sub_epi32(zero, d);
        return;
    }
    __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rot));
    if (reversed) pairs = Reverse4(pairs);
    // An AacRotation loads as one 32-bit lane with t in the low half and s in the high half.
    // Changing the order or width of its fields would break this split.
    const __m128i t = _mm_and_si128(pairs, _mm_set1_epi32(0xFFFF)), sn = _mm_srli_epi32(pairs, 16);
    const __m128i cf = _mm_add_epi32(c, MulQ16x4(d, t));
    const __m128i h = _mm_sub_epi32(d, MulQ16x4(cf, sn));
    *lo = _mm_add_epi32(cf, MulQ16x4(h, t));
    *hi = _mm_sub_epi32(zero, h);
}

// The window-overlap loop of OverlapStep, four i at a time (flat and n / 4
// multiples of 4).
AAC_SSE41 void OverlapSse41(int32_t* data, int32_t* saved, int n, int flat, const AacRotation* slope) {
    static_assert(sizeof(AacRotation) == 4, "rotation pairs load as 32-bit lanes");
    const int half = n / 2;
    const __m128i zero = _mm_setzero_si128();
    for (int i = 0; i < half / 2; i += 4) {
        const int j1 = half - 4 - i;  // the block of half-1-i, lanes in rising order
        // All four blocks of data and both blocks of saved are read before the stores below, which
        // overwrite the same positions. Reversing the mirrored blocks puts the partners of one
        // pair into the same lane.
        const __m128i d0 = Lanes(data + half + i), e0 = Reverse4(Lanes(data + j1));
        const __m128i d1 = Reverse4(Lanes(data + n - 4 - i)), e1 = Lanes(data + i);
        __m128i lo0, hi0, lo1, hi1;
        OverlapLanes(Lanes(saved + i), d0, i >= flat, slope + (i - flat), false, &lo0, &hi0);
        OverlapLanes(Reverse4(Lanes(saved + j1)), d1, j1 >= flat, slope + (j1 - flat), true, &lo1, &hi1);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(saved + i), _mm_sub_epi32(zero, e0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(saved + j1), Reverse4(_mm_sub_epi32(zero, e1)));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + i), lo0);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + n - 4 - i), Reverse4(hi0));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + j1), Reverse4(lo1));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(data + half + i), hi1);
    }
}

bool HasSse41() {
    // The processor is queried once and the answer kept. This test must come before any function
    // marked for SSE4.1, since those may hold instructions an older processor cannot run.
    static const bool has = __builtin_cpu_supports("sse4.1");
    return has;
}
#endif

// Radix-4 Stockham pass: the three twiddles of a p serve every q.
void FftPass4(const int32_t* x, int32_t* y, int n, int s, const FastTwiddle* tw, int points) {
    // n is the length still to be split, s the product of the radices already done, and n * s
    // equals points. x and y must be separate buffers: outputs go to their sorted places directly,
    // so no bit reversal follows.
    const int m = n / 4;
    // The table holds roots for the full FFT, so an angle of p / n is found at p * (points / n).
    // With points = 512 and n = 128 the step is 4.
    const int step = points / n;
    for (int p = 0; p < m; ++p) {
        const FastTwiddle& w1 = tw[p * step];
        const FastTwiddle& w2 = tw[2 * p * step];
        const FastTwiddle& w3 = tw[3 * p * step];
        const int32_t* in0 = x + 2 * s * p;
        const int32_t* in1 = x + 2 * s * (p + m);
        const int32_t* in2 = x + 2 * s * (p + 2 * m);
        const int32_t* in3 = x + 2 * s * (p + 3 * m);
        int32_t* out = y + 2 * s * 4 * p;
        for (int q = 0; q < s; ++q) {
            const int32_t sr = Add(in0[2 * q], in2[2 * q]), si = Add(in0[2 * q + 1], in2[2 * q + 1]);
            const int32_t dr = Sub(in0[2 * q], in2[2 * q]), di = Sub(in0[2 * q + 1], in2[2 * q + 1]);
            const int32_t tr = Add(in1[2 * q], in3[2 * q]), ti = Add(in1[2 * q + 1], in3[2 * q + 1]);
            const int32_t ur = Sub(in1[2 * q], in3[2 * q]), ui = Sub(in1[2 * q + 1], in3[2 * q + 1]);
            int32_t b0r = Add(sr, tr), b0i = Add(si, ti);
            int32_t b2r = Sub(sr, tr), b2i = Sub(si, ti);
            int32_t b1r = Add(dr, ui), b1i = Sub(di, ur);  // d - i u
            int32_t b3r = Sub(dr, ui), b3i = Add(di, ur);  // d + i u
            if (p != 0) {
                ApplyTwiddle(b1r, b1i, w1);
                ApplyTwiddle(b2r, b2i, w2);
                ApplyTwiddle(b3r, b3i, w3);
            }
            out[2 * q] = b0r;
            out[2 * q + 1] = b0i;
            out[2 * (q + s)] = b1r;
            out[2 * (q + s) + 1] = b1i;
            out[2 * (q + 2 * s)] = b2r;
            out[2 * (q + 2 * s) + 1] = b2i;
            out[2 * (q + 3 * s)] = b3r;
            out[2 * (q + 3 * s) + 1] = b3i;
        }
    }
}

void FftPass2(const int32_t* x, int32_t* y, int n, int s, const FastTwiddle* tw, int points) {
    const int m = n / 2;
    const int step = points / n;
    for (int p = 0; p < m; ++p) {
        const FastTwiddle& w1 = tw[p * step];
        const int32_t* in0 = x + 2 * s * p;
        const int32_t* in1 = x + 2 * s * (p + m);
        int32_t* out = y + 2 * s * 2 * p;
        for (int q = 0; q < s; ++q) {
            const int32_t b0r = Add(in0[2 * q], in1[2 * q]), b0i = Add(in0[2 * q + 1], in1[2 * q + 1]);
            int32_t b1r = Sub(in0[2 * q], in1[2 * q]), b1i = Sub(in0[2 * q + 1], in1[2 * q + 1]);
            if (p != 0) ApplyTwiddle(b1r, b1i, w1);
            out[2 * q] = b0r;
            out[2 * q + 1] = b0i;
            out[2 * (q + s)] = b1r;
            out[2 * (q + s) + 1] = b1i;
        }
    }
}

// One Stockham pass of radix 3 or 5.
void FftPassOdd(const int32_t* x, int32_t* y, int n, int s, int r, const FastTwiddle* tw, int points) {
    // Computes each r-point DFT directly from its definition, with r * r terms; that stays cheap
    // for radices 3 and 5. The local arrays hold five values, so r must not exceed 5.
    const int m = n / r;
    const int step = points / n;
    const int radixStep = points / r;
    int32_t are[5], aim[5], bre[5], bim[5];
    for (int p = 0; p < m; ++p) {
        for (int q = 0; q < s; ++q) {
            for (int j = 0; j < r; ++j) {
                const int idx = q + s * (p + j * m);
                are[j] = x[2 * idx];
                aim[j] = x[2 * idx + 1];
            }
            for (int k = 0; k < r; ++k) {
                bre[k] = are[0];
                bim[k] = aim[0];
                for (int j = 1; j < r; ++j) {
                    int32_t vr = are[j], vi = aim[j];
                    // The roots repeat after r, so the exponent is reduced before the lookup. For
                    // r = 5 and points = 240, j = 3 with k = 4 gives 12 % 5 = 2, hence entry 2 *
                    // 48 = 96.
                    const int e = (j * k) % r;
                    if (e != 0) ApplyTwiddle(vr, vi, tw[e * radixStep]);
                    bre[k] = Add(bre[k], vr);
                    bim[k] = Add(bim[k], vi);
                }
            }
            for (int k = 0; k < r; ++k) {
                if (p != 0 && k != 0) ApplyTwiddle(bre[k], bim[k], tw[p * k * step]);
                const int idx = q + s * (r * p + k);
                y[2 * idx] = bre[k];
                y[2 * idx + 1] = bim[k];
            }
        }
    }
}

// One window-overlap step over n coefficients (transformed here) with the
// given saved state (n/2 values) and left slope; the samples before the
// slope come from the saved state alone.
void OverlapStep(int32_t* data, int32_t* saved, int32_t* work, int n, int sizeCode, const AacRotation* slope,
                 int slopeEntries) {
    // The transform has to come first: the overlap works on its output, and work is free again
    // once it returns.
    AacDec_TransformCore(data, work, sizeCode);
    AacDec_WindowOverlap(data, saved, n, slope, slopeEntries);
}

}  // namespace

// For a position j in the first half, the saved value c = saved[j] and the new value d = data[half
// + j] are rotated by the slope angle into output j and output n - 1 - j. Then saved[j] becomes
// -data[half - 1 - j] for the next step. slopeEntries must lie in 0 .. n / 2; with 0 the slope is
// not read and may be null.
void AacDec_WindowOverlap(int32_t* data, int32_t* saved, int n, const AacRotation* slope, int slopeEntries) {
    const int half = n / 2;
    // Positions before flat lie outside the slope. A 1024 transform with the 64 rotations of a 128
    // slope has flat = 448; with its own 512 rotations flat is 0.
    const int flat = half - slopeEntries;
#ifdef AAC_FFT_SSE41
    // Blocks of four must lie wholly before or wholly on the slope, and the pairs must divide into
    // full blocks. Otherwise the scalar loop does the work.
    if (flat % 4 == 0 && (half / 2) % 4 == 0 && HasSse41()) {
        OverlapSse41(data, saved, n, flat, slope);
        return;
    }
#endif
    // Positions i, half-1-i, half+i and n-1-i are read and written together.
    for (int i = 0; i < half / 2; ++i) {
        const int pair[2] = {i, half - 1 - i};
        int32_t d[2], e[2];
        d[0] = data[half + i];
        e[0] = data[half - 1 - i];
        d[1] = data[n - 1 - i];
        e[1] = data[i];
        int32_t lo[2], hi[2];
        for (int k = 0; k < 2; ++k) {
            const int j = pair[k];
            const int32_t c = saved[j];
            if (j < flat) {
                lo[k] = c;
                hi[k] = Neg(d[k]);
            } else {
                const AacRotation rot = slope[j - flat];
                const int32_t f = MulQ16(d[k], rot.t);
                const int32_t cf = Add(c, f);
                const int32_t h = Sub(d[k], MulQ16(cf, rot.s));
                lo[k] = Add(cf, MulQ16(h, rot.t));
                hi[k] = Neg(h);
            }
            // Stored without a window. The shape of this falling half is decided by the slope of
            // the next call, so a later change of shape or slope length needs no extra state here.
            saved[j] = Neg(e[k]);
        }
        data[i] = lo[0];
        data[n - 1 - i] = hi[0];
        data[half - 1 - i] = lo[1];
        data[half + i] = hi[1];
    }
}

int AacDec_TransformLength(int sizeCode) {
    switch (sizeCode) {
        case kAacSize1024: return 1024;
        case kAacSize512: return 512;
        case kAacSize480: return 480;
        case kAacSize256: return 256;
        case kAacSize128: return 128;
        case kAacSize32: return 32;
        default: return 0;
    }
}

// Computes a single slope value in floating point, or 0 for an index outside the slope. A KBD
// value recomputes the whole kernel sum on each call, so loops over n are better served by
// AacDec_WindowTable.
double AacDec_WindowValue(int shape, int halfLength, double alpha, int n) {
    if (halfLength <= 0 || n < 0 || n >= halfLength) return 0.0;
    // Kaiser-Bessel-derived: cumulative Kaiser kernel, normalised, square root.
    if (shape != kAacShapeKbd) return WindowFromSums(shape, halfLength, {}, n);
    return WindowFromSums(shape, halfLength, KaiserSums(halfLength, alpha), n);
}

const AacRotation* AacDec_WindowTable(int shape, int sizeCode, int* entries) {
    const Tables& t = GetTables();
    const WindowTable* table = nullptr;
    if (sizeCode >= 0 && sizeCode < 7) {
        if (shape == kAacShapeSine) {
            table = &t.sine[sizeCode];
        } else if (shape == kAacShapeKbd) {
            // With the KBD shape the low-delay sizes get a short sine slope: 64 rotations for 512,
            // 60 for 480. Their flat parts are then 192 and 180 positions long.
            if (sizeCode == kAacSize512) table = &t.sine[kAacSize128];
            else if (sizeCode == kAacSize480) table = &t.lowOverlap480;
            else table = &t.kbd[sizeCode];
        }
    }
    // Unbuilt slots, unknown codes and unknown shapes end up the same way: a null result and, if
    // requested, zero entries. The returned table is shared and must not be freed.
    if (table && table->entries == 0) table = nullptr;
    if (entries) *entries = table ? table->entries : 0;
    return table ? table->rot : nullptr;
}

// Replaces the n coefficients in data by their DCT-IV and returns n, or returns 0 and leaves data
// alone for a null buffer or unknown code. work needs room for n values and must not overlap data.
// No step scales down, so sums that exceed 32 bits wrap around.
int AacDec_TransformCore(int32_t* data, int32_t* work, int sizeCode) {
    if (!data || !work || AacDec_TransformLength(sizeCode) == 0) return 0;
    const SizeTables& st = GetTables().sizes[sizeCode];
    const int n = st.n;
    const int m = n / 2;
#ifdef AAC_FFT_SSE41
    const bool vector = m % 8 == 0 && HasSse41();
    if (vector) FoldInSse41(data, work, st);
    else
#endif
    for (int k = 0; k < m; ++k) {
        int32_t re = data[2 * k], im = data[n - 1 - 2 * k];
        ApplyTwiddle(re, im, st.fold[k]);
        work[2 * k] = re;
        work[2 * k + 1] = im;
    }
    int32_t* x = work;
    int32_t* y = data;
    int len = m, stride = 1;
    for (int f = 0; f < st.numFactors; ++f) {
        const int r = st.factors[f];
#ifdef AAC_FFT_SSE41
        // The first pass has stride 1 and needs the special routine with a twiddle per lane. Later
        // passes are vectorised across q, and radices 3 and 5 use the scalar code at any stride.
        if (f == 0 && r == 4 && (m / 4) % 4 == 0 && vector) {
            FirstPass4Sse41(x, y, st);
        } else if (stride % 4 == 0 && (r == 4 || r == 2) && vector) {
            if (r == 4) FftPass4Sse41(x, y, len, stride, st.fft, m);
            else FftPass2Sse41(x, y, len, stride, st.fft, m);
        } else
#endif
        if (r == 4) FftPass4(x, y, len, stride, st.fft, m);
        else if (r == 2) FftPass2(x, y, len, stride, st.fft, m);
        else FftPassOdd(x, y, len, stride, r, st.fft, m);
        // The buffers trade roles after each pass. An odd number of passes, as for N = 1024 with
        // five, leaves the result in data; an even number, as for N = 512 with four, leaves it in
        // work.
        int32_t* swap = x;
        x = y;
        y = swap;
        len /= st.factors[f];
        stride *= st.factors[f];
    }
    // Positions 2p, 2p+1, n-2-2p and n-1-2p are read and written together,
    // so x may be data itself.
#ifdef AAC_FFT_SSE41
    if (vector) FoldOutSse41(x, data, st);
    else
#endif
    for (int p = 0; p < m / 2; ++p) {
        const int p2 = m - 1 - p;
        int32_t r1 = x[2 * p], i1 = x[2 * p + 1];
        int32_t r2 = x[2 * p2], i2 = x[2 * p2 + 1];
        ApplyTwiddle(r1, i1, st.fold[p]);
        ApplyTwiddle(r2, i2, st.fold[p2]);
        data[2 * p] = r1;
        data[n - 1 - 2 * p] = Neg(i1);
        data[2 * p2] = r2;
        data[n - 1 - 2 * p2] = Neg(i2);
    }
    if (sizeCode == kAacSize480) {
        // Multiplies by 1 + 4370 / 65536, about 1.0667, close to the ratio 512 / 480. A value of
        // 65536 becomes 69906.
        for (int k = 0; k < n; ++k) data[k] = Add(data[k], MulQ16(data[k], 4370));
    }
    return n;
}

bool AacDec_IsLowDelay(const Mpeg4AudioConfig* config) {
    return config && config->objectType == kLowDelayObjectType;
}

// A null configuration counts as not low-delay and gives 1024. frameLengthFlag matters for the
// low-delay type alone.
int AacDec_FrameLength(const Mpeg4AudioConfig* config) {
    if (!AacDec_IsLowDelay(config)) return 1024;
    return config->frameLengthFlag ? 480 : 512;
}

// Converts one frame in place. data holds the frame's coefficients on entry and its samples on
// return, overlap carries half a frame between calls, and work is scratch space for a full frame.
// A null among data, overlap, work or window makes the call do nothing.
void AacDec_Filterbank(const Mpeg4AudioConfig* config, int32_t* data, int32_t* overlap, int32_t* work,
                       AacWindowRecord* window, const Mpeg4AudioHook* hook, int slot) {
    if (!data || !overlap || !work || !window) return;
    const bool lowDelay = AacDec_IsLowDelay(config);
    const int n = AacDec_FrameLength(config);
    const int prevShape = window->prevShape & 1;
    const int shape = window->shape & 1;
    const bool eightShort = !lowDelay && window->sequence == kAacEightShort;

    // The callback runs before the transform, so it receives the coefficients, and changes it
    // makes to data reach the output. Eight short windows are announced as 8 blocks of 128.
    if (hook && hook->callback) {
        const int32_t length = eightShort ? 128 : n;
        hook->callback(data, 0, length, eightShort ? 8 : 1, length, slot, hook->user);
    }

    int entries = 0;
    if (lowDelay) {
        const int code = n == 480 ? kAacSize480 : kAacSize512;
        const AacRotation* slope = AacDec_WindowTable(prevShape, code, &entries);
        OverlapStep(data, overlap, work, n, code, slope, entries);
    } else if (!eightShort) {
        // The left slope must match the falling side of the previous frame, hence prevShape and,
        // for a long-stop frame, the short 128 slope. The other long sequences start with the full
        // slope.
        const int slopeCode = window->sequence == kAacLongStop ? kAacSize128 : kAacSize1024;
        const AacRotation* slope = AacDec_WindowTable(prevShape, slopeCode, &entries);
        OverlapStep(data, overlap, work, 1024, kAacSize1024, slope, entries);
    } else {
        for (int w = 0; w < 8; ++w) {
            // Each window's left slope overlaps the window before it, so the first uses the
            // previous frame's shape and the other seven use the current one.
            const AacRotation* slope = AacDec_WindowTable(w == 0 ? prevShape : shape, kAacSize128, &entries);
            // The short overlap state is the last 64 of the 512 saved values, at 448 .. 511. That
            // is where a following long-stop frame has its slope, since its flat part is 448 long.
            OverlapStep(data + 128 * w, overlap + 448, work, 128, kAacSize128, slope, entries);
        }
        // Samples 0-447 are the saved ones; windows 0-3 and half of window 4
        // follow; the rest waits for the next frame as complete samples.
        std::memcpy(work, data + 576, 448 * sizeof(int32_t));
        std::memmove(data + 448, data, 576 * sizeof(int32_t));
        std::memcpy(data, overlap, 448 * sizeof(int32_t));
        std::memcpy(overlap, work, 448 * sizeof(int32_t));
    }
    // Recorded after the output is made, because the slopes above still needed the old shape.
    // Skipping this for a frame would give the next one a slope that does not match the saved
    // half.
    window->prevShape = window->shape;
    window->prevSequence = window->sequence;
}

// history must hold 2048 values. The upper 1024 move down by frameLength and the new samples fill
// the end: with 480 they move to 544 .. 1567, and the new ones land at 1568 .. 2047. An invalid
// length leaves history unchanged.
void AacDec_UpdateLtpHistory(int16_t* history, const int32_t* samples, int frameLength) {
    if (!history || !samples || frameLength <= 0 || frameLength > 1024) return;
    const int n = frameLength;
    // For frames shorter than 1024 the source and target ranges overlap, which memcpy does not
    // allow.
    std::memmove(history + 1024 - n, history + 1024, 1024 * sizeof(int16_t));
    for (int i = 0; i < n; ++i) {
        // Drops 13 fractional bits with rounding, so 12288, which is 1.5, becomes 2. The sum is
        // formed in 64 bits because adding 4096 could overflow 32, and the result is then clamped,
        // as it can still exceed 16 bits.
        const int64_t v = (static_cast<int64_t>(samples[i]) + 4096) >> 13;
        history[2048 - n + i] = static_cast<int16_t>(v > 32767 ? 32767 : (v < -32768 ? -32768 : v));
    }
}
