// Parametric stereo decorrelator: fractional delay and all-pass links.
#include "engine/codecs/mpeg4audio/sbr/ps_decorrelator.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace {

// Turns the mono signal m into the decorrelated signal d, slot by slot and in fixed point.
// Mpeg4Ps_DecorrelatorInit must have filled the Q15 coefficients before Mpeg4Ps_Decorrelate runs.
// In each slot bands 0-29 go first through a delay, a phase rotation and three all-pass links, by
// scalar or AVX2 code with equal results; bands 30-70 then go through plain delay lines, 14 slots
// long up to band 41 and one slot beyond. The delay lines and ring positions live in
// PsDecorrelatorState, so successive calls continue one stream.
constexpr int kLinkDelay[3] = {3, 4, 5};
constexpr double kLinkFraction[3] = {0.43, 0.75, 0.347};
constexpr double kLinkCoef[3] = {0.65144, 0.56472, 0.48954};
constexpr double kPhiFraction = 0.39;

int32_t Q15(double v) { return static_cast<int32_t>(std::lround(v * 32768.0)); }
int32_t Sat32(int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); }

// The all-pass bands of one slot.
void AllPass(const PsDecorrelatorCoefs* c, PsDecorrelatorState* s, const int* pos, const int32_t* xr, const int32_t* xi,
             int32_t* yr, int32_t* yi) {
    for (int k = 0; k < kPsAllPassBands; ++k) {
        // Two slots back, turned by the fractional phase.
        const int64_t pr = s->preRe[1][k], pi = s->preIm[1][k];
        // Row 1 had to be read above before this shift: at slot n it held x(n - 2). It now takes
        // x(n - 1) from row 0, which then takes x(n).
        s->preRe[1][k] = s->preRe[0][k];
        s->preIm[1][k] = s->preIm[0][k];
        s->preRe[0][k] = xr[k];
        s->preIm[0][k] = xi[k];
        int64_t vr = (pr * c->phiRe[k] - pi * c->phiIm[k]) >> 15;
        int64_t vi = (pr * c->phiIm[k] + pi * c->phiRe[k]) >> 15;
        for (int m = 0; m < 3; ++m) {
            // w(n) = v(n) + a g Q w(n - d); y(n) = Q w(n - d) - a g w(n).
            const int at = pos[m];
            // Each ring is as long as its link's delay d, so the entry at pos[m] was written d
            // slots ago. It is read as w(n - d) before w(n) replaces it.
            const int64_t or_ = s->wRe[m][at][k], oi = s->wIm[m][at][k];
            const int64_t qr = (or_ * c->qRe[m][k] - oi * c->qIm[m][k]) >> 15;
            const int64_t qi = (or_ * c->qIm[m][k] + oi * c->qRe[m][k]) >> 15;
            const int64_t wr = vr + ((c->ag[m][k] * qr) >> 15);
            const int64_t wi = vi + ((c->ag[m][k] * qi) >> 15);
            // Only the stored copy is saturated. The link's output below is formed from the
            // unsaturated wr, and AllPassAvx2 keeps the same order so that both give the same
            // bits.
            s->wRe[m][at][k] = Sat32(wr);
            s->wIm[m][at][k] = Sat32(wi);
            vr = qr - ((c->ag[m][k] * wr) >> 15);
            vi = qi - ((c->ag[m][k] * wi) >> 15);
        }
        yr[k] = Sat32(vr);
        yi[k] = Sat32(vi);
    }
}

#if defined(__x86_64__)
bool HasAvx2() {
    static const bool has = __builtin_cpu_supports("avx2");
    return has;
}

// Values below 2^62 in magnitude, shifted right arithmetically: the
// logical shift of x + 2^62, less 2^(62 - shift).
__attribute__((target("avx2"))) inline __m256i Sra(__m256i x, int shift) {
    // AVX2 has no arithmetic right shift for 64-bit lanes. With x = -1 and shift = 15 the biased
    // value 2^62 - 1 shifts to 2^47 - 1, and taking off 2^47 gives -1, rounded down as >> does.
    const __m256i bias = _mm256_set1_epi64x(int64_t{1} << 62);
    return _mm256_sub_epi64(_mm256_srli_epi64(_mm256_add_epi64(x, bias), shift),
                            _mm256_set1_epi64x((int64_t{1} << 62) >> shift));
}

// x c for 64-bit lanes x below 2^47 and 0 <= c < 2^31: the signed high
// and unsigned low 32 bits of x apart.
__attribute__((target("avx2"))) inline __m256i MulWide(__m256i x, __m256i c) {
    // Values between the links can outgrow 32 bits, and a single _mm256_mul_epi32 would ignore
    // their upper half. With x = -1 and c = 3 the high part gives -3 2^32, the low part 3 (2^32 -
    // 1), and the sum is -3.
    const __m256i high = _mm256_slli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(x, 32), c), 32);
    return _mm256_add_epi64(high, _mm256_mul_epu32(x, c));
}

__attribute__((target("avx2"))) inline __m256i Sat(__m256i v) {
    const __m256i hi = _mm256_set1_epi64x(INT32_MAX), lo = _mm256_set1_epi64x(INT32_MIN);
    v = _mm256_blendv_epi8(v, hi, _mm256_cmpgt_epi64(v, hi));
    return _mm256_blendv_epi8(v, lo, _mm256_cmpgt_epi64(lo, v));
}

__attribute__((target("avx2"))) inline __m256i Load(const int32_t* p) {
    return _mm256_cvtepi32_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
}

// Saturated lanes, stored as 32-bit values.
__attribute__((target("avx2"))) inline void StoreSat(int32_t* p, __m256i v) {
    // After Sat the low half of each 64-bit lane holds the whole value, so the even 32-bit
    // elements are gathered into the lower 128 bits.
    const __m256i low = _mm256_setr_epi32(0, 2, 4, 6, 1, 3, 5, 7);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm256_castsi256_si128(_mm256_permutevar8x32_epi32(Sat(v), low)));
}

// AllPass four bands at a time over the padded lanes (whose outputs the
// long delays overwrite), the same products and shifts (a g is never negative).
__attribute__((target("avx2"))) void AllPassAvx2(const PsDecorrelatorCoefs* c, PsDecorrelatorState* s, const int* pos,
                                                 const int32_t* xr, const int32_t* xi, int32_t* yr, int32_t* yi) {
    // The last round also takes lanes 30 and 31. Their coefficients are zero, so their links store
    // and output zero whatever the input holds.
    for (int k = 0; k < kPsAllPassLanes; k += 4) {
        const __m256i pr = Load(s->preRe[1] + k), pi = Load(s->preIm[1] + k);
        std::memcpy(s->preRe[1] + k, s->preRe[0] + k, 4 * sizeof(int32_t));
        std::memcpy(s->preIm[1] + k, s->preIm[0] + k, 4 * sizeof(int32_t));
        std::memcpy(s->preRe[0] + k, xr + k, 4 * sizeof(int32_t));
        std::memcpy(s->preIm[0] + k, xi + k, 4 * sizeof(int32_t));
        const __m256i phr = Load(c->phiRe + k), phi = Load(c->phiIm + k);
        __m256i vr = Sra(_mm256_sub_epi64(_mm256_mul_epi32(pr, phr), _mm256_mul_epi32(pi, phi)), 15);
        __m256i vi = Sra(_mm256_add_epi64(_mm256_mul_epi32(pr, phi), _mm256_mul_epi32(pi, phr)), 15);
        for (int m = 0; m < 3; ++m) {
            int32_t* wr0 = s->wRe[m][pos[m]] + k;
            int32_t* wi0 = s->wIm[m][pos[m]] + k;
            const __m256i or_ = Load(wr0), oi = Load(wi0);
            const __m256i qc = Load(c->qRe[m] + k), qs = Load(c->qIm[m] + k), ag = Load(c->ag[m] + k);
            const __m256i qr = Sra(_mm256_sub_epi64(_mm256_mul_epi32(or_, qc), _mm256_mul_epi32(oi, qs)), 15);
            const __m256i qi = Sra(_mm256_add_epi64(_mm256_mul_epi32(or_, qs), _mm256_mul_epi32(oi, qc)), 15);
            const __m256i wr = _mm256_add_epi64(vr, Sra(MulWide(qr, ag), 15));
            const __m256i wi = _mm256_add_epi64(vi, Sra(MulWide(qi, ag), 15));
            StoreSat(wr0, wr);
            StoreSat(wi0, wi);
            vr = _mm256_sub_epi64(qr, Sra(MulWide(wr, ag), 15));
            vi = _mm256_sub_epi64(qi, Sra(MulWide(wi, ag), 15));
        }
        StoreSat(yr + k, vr);
        StoreSat(yi + k, vi);
    }
}
#endif

}  // namespace

double Mpeg4Ps_BandFrequency(int band) {
    // Eight-band outputs 6, 7, 0, 1, 2+5, 3+4 of QMF band 0; the halves of bands 1 and 2.
    static const double kHybrid[10] = {0.125, 0.375, 0.625, 0.875, 1.125, 1.375, 1.25, 1.75, 2.25, 2.75};
    // From band 10 on each band is a whole QMF band: band 10 is QMF band 3 and gives its middle,
    // 3.5.
    return band < 10 ? kHybrid[band] : band - 7 + 0.5;
}

void Mpeg4Ps_DecorrelatorInit(PsDecorrelatorCoefs* c) {
    *c = PsDecorrelatorCoefs{};  // the padding lanes stay zero
    const double pi = 3.14159265358979323846;
    for (int k = 0; k < kPsAllPassBands; ++k) {
        const double f = Mpeg4Ps_BandFrequency(k);
        const int qmf = k < 10 ? 0 : k - 7;
        // Full strength up to QMF band 3, then falling: QMF band 22, the last one here, gets 0.05,
        // so its first link coefficient is 0.65144 x 0.05 x 32768, rounded to 1067.
        const double g = qmf <= 3 ? 1.0 : std::max(0.0, 1.0 - 0.05 * (qmf - 3));
        c->phiRe[k] = Q15(std::cos(-pi * kPhiFraction * f));
        c->phiIm[k] = Q15(std::sin(-pi * kPhiFraction * f));
        for (int m = 0; m < 3; ++m) {
            c->qRe[m][k] = Q15(std::cos(-pi * kLinkFraction[m] * f));
            c->qIm[m][k] = Q15(std::sin(-pi * kLinkFraction[m] * f));
            c->ag[m][k] = Q15(kLinkCoef[m] * g);
        }
    }
}

void Mpeg4Ps_Decorrelate(const PsDecorrelatorCoefs* c, PsDecorrelatorState* s, const int32_t* mRe,
                         const int32_t* mIm, int slots, int32_t* dRe, int32_t* dIm) {
    for (int n = 0; n < slots; ++n) {
        const int32_t* __restrict xr = mRe + kPsMixBands * n;
        const int32_t* __restrict xi = mIm + kPsMixBands * n;
        int32_t* __restrict yr = dRe + kPsMixBands * n;
        int32_t* __restrict yi = dIm + kPsMixBands * n;
        // All bands of a slot share these positions; wPos moves on only after the whole all-pass
        // has run.
        const int pos[3] = {s->wPos[0], s->wPos[1], s->wPos[2]};
#if defined(__x86_64__)
        if (HasAvx2()) {
            AllPassAvx2(c, s, pos, xr, xi, yr, yi);
        } else
#endif
        {
            AllPass(c, s, pos, xr, xi, yr, yi);
        }
        // Each ring wraps at its own delay, so the first two links use only 3 and 4 of the five
        // rows.
        for (int m = 0; m < 3; ++m) s->wPos[m] = static_cast<uint8_t>((s->wPos[m] + 1) % kLinkDelay[m]);
        // This has to follow the all-pass, whose AVX2 form also writes yr[30] and yr[31]. Each
        // output is written before the input of the same band is read, so d must not share memory
        // with m.
        for (int j = 0; j < 12; ++j) {
            const int k = kPsAllPassBands + j;
            yr[k] = s->longRe[j][s->longPos];
            yi[k] = s->longIm[j][s->longPos];
            s->longRe[j][s->longPos] = xr[k];
            s->longIm[j][s->longPos] = xi[k];
        }
        s->longPos = static_cast<uint8_t>((s->longPos + 1) % kPsLongDelay);
        for (int j = 0; j < 29; ++j) {
            const int k = kPsAllPassBands + 12 + j;
            yr[k] = s->shortRe[j];
            yi[k] = s->shortIm[j];
            s->shortRe[j] = xr[k];
            s->shortIm[j] = xi[k];
        }
    }
}
