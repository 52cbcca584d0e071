// SSSE3 and AVX2 row kernels. Each function carries its own target, so the
// rest of the build keeps its baseline instruction set; the caller picks a
// kernel only on a processor that has it.
#include "engine/media/rtp/fec/reed_solomon_kernels.h"

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define LC_RS_X86 1
#endif

#ifdef LC_RS_X86
namespace {

// The intrinsics need the instruction set enabled in each function that uses them, so the inline
// helpers and templates carry the attribute too.
#define LC_SSSE3 __attribute__((target("ssse3")))
#define LC_AVX2 __attribute__((target("avx2")))

// ---- SSSE3: 16 columns a step ----

LC_SSSE3 inline __m128i Mul128(const tRSNibbleTable& t, __m128i lo, __m128i hi) {
    // Each pshufb does 16 table lookups. It yields zero for an index byte with its top bit set, so
    // lo and hi must hold values 0 to 15.
    return _mm_xor_si128(_mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.lo)), lo),
                         _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.hi)), hi));
}

// Holds the M shift registers for 16 columns, runs all k data rows through them and only then
// stores them. Columns do not affect each other, so the bytes equal those of the scalar loop. With
// l < 16 nothing is done and 0 is returned.
template <unsigned M>
LC_SSSE3 uint32_t EncodeSsse3(const uint8_t* rows, uint8_t* regs, uint32_t k, uint32_t stride, uint32_t l,
                             const uint8_t* taps, const tRSNibbleTable* t) {
    const __m128i mask = _mm_set1_epi8(0x0F);
    uint32_t x = 0;
    for (; x + 16 <= l; x += 16) {
        __m128i b[M];
        for (unsigned j = 0; j < M; ++j) b[j] = _mm_setzero_si128();
        for (uint32_t i = 0; i < k; ++i) {
            // Rows start at multiples of stride, which need not be aligned: with a stride of 1052,
            // row 1 lies 12 bytes past a multiple of 16 from row 0.
            __m128i f = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(rows + i * stride + x)), b[0]);
            // SSE has no byte-wise shift, so 64-bit lanes are shifted and the mask strips the bits
            // that slide in from the neighbouring byte. 0xA7 becomes lo = 7 and hi = 10.
            __m128i lo = _mm_and_si128(f, mask), hi = _mm_and_si128(_mm_srli_epi64(f, 4), mask);
            // Upward order, because b[j + 1] must still be the old register. The last register has
            // nothing above it and takes the feedback alone.
            for (unsigned j = 0; j + 1 < M; ++j) b[j] = _mm_xor_si128(b[j + 1], Mul128(t[taps[j]], lo, hi));
            b[M - 1] = Mul128(t[taps[M - 1]], lo, hi);
        }
        for (unsigned j = 0; j < M; ++j) _mm_storeu_si128(reinterpret_cast<__m128i*>(regs + j * stride + x), b[j]);
    }
    return x;
}

// Builds E outputs together, so each input vector is loaded and split once for all of them. The
// sums start at zero, so old bytes in outs are replaced, not added to.
template <unsigned E>
LC_SSSE3 uint32_t CombineSsse3(const uint8_t* const* ins, uint32_t count, uint8_t* const* outs, uint32_t l,
                               const uint8_t* coef, const tRSNibbleTable* t) {
    const __m128i mask = _mm_set1_epi8(0x0F);
    uint32_t x = 0;
    for (; x + 16 <= l; x += 16) {
        __m128i acc[E];
        for (unsigned e = 0; e < E; ++e) acc[e] = _mm_setzero_si128();
        for (uint32_t r = 0; r < count; ++r) {
            __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(ins[r] + x));
            __m128i lo = _mm_and_si128(v, mask), hi = _mm_and_si128(_mm_srli_epi64(v, 4), mask);
            // The coefficients of output e start at e * count; with count = 8, output 2 and input
            // 3 use coef[19].
            for (unsigned e = 0; e < E; ++e) acc[e] = _mm_xor_si128(acc[e], Mul128(t[coef[e * count + r]], lo, hi));
        }
        for (unsigned e = 0; e < E; ++e) _mm_storeu_si128(reinterpret_cast<__m128i*>(outs[e] + x), acc[e]);
    }
    return x;
}

// ---- AVX2: 32 columns a step ----

LC_AVX2 inline __m256i Mul256(const tRSNibbleTable& t, __m256i lo, __m256i hi) {
    // The 256-bit shuffle looks up within each 128-bit half separately, so the 16-byte table is
    // copied into both halves.
    return _mm256_xor_si256(
        _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.lo))), lo),
        _mm256_shuffle_epi8(_mm256_broadcastsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(t.hi))), hi));
}

// The scheme of EncodeSsse3 at twice the width. For l = 100 it returns 96 and leaves the last 4
// columns to the caller.
template <unsigned M>
LC_AVX2 uint32_t EncodeAvx2(const uint8_t* rows, uint8_t* regs, uint32_t k, uint32_t stride, uint32_t l,
                           const uint8_t* taps, const tRSNibbleTable* t) {
    const __m256i mask = _mm256_set1_epi8(0x0F);
    uint32_t x = 0;
    for (; x + 32 <= l; x += 32) {
        __m256i b[M];
        for (unsigned j = 0; j < M; ++j) b[j] = _mm256_setzero_si256();
        for (uint32_t i = 0; i < k; ++i) {
            __m256i f =
                _mm256_xor_si256(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(rows + i * stride + x)), b[0]);
            __m256i lo = _mm256_and_si256(f, mask), hi = _mm256_and_si256(_mm256_srli_epi64(f, 4), mask);
            for (unsigned j = 0; j + 1 < M; ++j) b[j] = _mm256_xor_si256(b[j + 1], Mul256(t[taps[j]], lo, hi));
            b[M - 1] = Mul256(t[taps[M - 1]], lo, hi);
        }
        for (unsigned j = 0; j < M; ++j) _mm256_storeu_si256(reinterpret_cast<__m256i*>(regs + j * stride + x), b[j]);
    }
    return x;
}

// Loads all inputs for 32 columns before storing any output for them, and stops at the last whole
// vector below l.
template <unsigned E>
LC_AVX2 uint32_t CombineAvx2(const uint8_t* const* ins, uint32_t count, uint8_t* const* outs, uint32_t l,
                             const uint8_t* coef, const tRSNibbleTable* t) {
    const __m256i mask = _mm256_set1_epi8(0x0F);
    uint32_t x = 0;
    for (; x + 32 <= l; x += 32) {
        __m256i acc[E];
        for (unsigned e = 0; e < E; ++e) acc[e] = _mm256_setzero_si256();
        for (uint32_t r = 0; r < count; ++r) {
            __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(ins[r] + x));
            __m256i lo = _mm256_and_si256(v, mask), hi = _mm256_and_si256(_mm256_srli_epi64(v, 4), mask);
            for (unsigned e = 0; e < E; ++e) acc[e] = _mm256_xor_si256(acc[e], Mul256(t[coef[e * count + r]], lo, hi));
        }
        for (unsigned e = 0; e < E; ++e) _mm256_storeu_si256(reinterpret_cast<__m256i*>(outs[e] + x), acc[e]);
    }
    return x;
}

// Register counts 1..RS_MAX_M as template arguments, so the registers stay
// in vector registers.
#define LC_RS_DISPATCH(FN, ...)                                                      \
    switch (count_) {                                                                      \
        case 1: return FN<1>(__VA_ARGS__);                                                 \
        case 2: return FN<2>(__VA_ARGS__);                                                 \
        case 3: return FN<3>(__VA_ARGS__);                                                 \
        case 4: return FN<4>(__VA_ARGS__);                                                 \
        case 5: return FN<5>(__VA_ARGS__);                                                 \
        case 6: return FN<6>(__VA_ARGS__);                                                 \
        case 7: return FN<7>(__VA_ARGS__);                                                 \
        case 8: return FN<8>(__VA_ARGS__);                                                 \
        default: return 0;                                                                 \
    }

// LC_RS_DISPATCH switches on a local called count_, so that name must exist here. A count outside
// 1..8 answers 0 columns done, which leaves all of them to the caller's scalar loop.
uint32_t EncodeSsse3Any(const uint8_t* rows, uint8_t* regs, uint32_t k, uint32_t m, uint32_t stride, uint32_t l,
                        const uint8_t* taps, const tRSNibbleTable* t) {
    const uint32_t count_ = m;
    LC_RS_DISPATCH(EncodeSsse3, rows, regs, k, stride, l, taps, t)
}

// The template argument is the number of rebuilt rows here; the number of inputs stays a run-time
// loop bound.
uint32_t CombineSsse3Any(const uint8_t* const* ins, uint32_t count, uint8_t* const* outs, uint32_t outCount,
                         uint32_t l, const uint8_t* coef, const tRSNibbleTable* t) {
    const uint32_t count_ = outCount;
    LC_RS_DISPATCH(CombineSsse3, ins, count, outs, l, coef, t)
}

uint32_t EncodeAvx2Any(const uint8_t* rows, uint8_t* regs, uint32_t k, uint32_t m, uint32_t stride, uint32_t l,
                       const uint8_t* taps, const tRSNibbleTable* t) {
    const uint32_t count_ = m;
    LC_RS_DISPATCH(EncodeAvx2, rows, regs, k, stride, l, taps, t)
}

uint32_t CombineAvx2Any(const uint8_t* const* ins, uint32_t count, uint8_t* const* outs, uint32_t outCount,
                        uint32_t l, const uint8_t* coef, const tRSNibbleTable* t) {
    const uint32_t count_ = outCount;
    LC_RS_DISPATCH(CombineAvx2, ins, count, outs, l, coef, t)
}

#undef LC_RS_DISPATCH

}  // namespace
#endif

// Tells what was compiled in, not what the processor can run; RS_PathAvailable combines the two
// and has to be asked before a kernel is called. Scalar has no kernels and gets null pointers.
tRSKernels RS_KernelsFor(tRSPath path) {
#ifdef LC_RS_X86
    if (path == tRSPath::Ssse3) return {EncodeSsse3Any, CombineSsse3Any};
    if (path == tRSPath::Avx2) return {EncodeAvx2Any, CombineAvx2Any};
#else
    (void)path;
#endif
    return {nullptr, nullptr};
}
