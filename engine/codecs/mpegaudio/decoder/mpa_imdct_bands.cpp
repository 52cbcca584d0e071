// The long-block inverse MDCT of many subbands at once, one subband in each
// lane: the same float operations per lane as MpaImdct_Long with the window,
// the overlap-add, the rounding and the frequency inversion of MpaDec_Imdct.
// Built without implicit contraction: the lanes fuse exactly the products
// the single-subband clones fuse, so both give the same bits.
#include <immintrin.h>

#include <cmath>
#include <cstdint>
#include <cstring>

#include "engine/codecs/mpegaudio/common/mpa_dct32.h"
#include "engine/codecs/mpegaudio/decoder/mpa_dct4.h"
#include "engine/codecs/mpegaudio/decoder/mpa_imdct.h"

#pragma GCC diagnostic ignored "-Wpsabi"  // the helpers are always inlined

namespace {

// The factors of the 18-point DCT-IV, the single-subband transform's.
const MpaDct4<18> kFactors;

// First rows of the 4-row blocks that cover 18.
constexpr int kBlocks[5] = {0, 4, 8, 12, 14};

namespace sse {
#include "engine/codecs/mpegaudio/decoder/mpa_imdct_bands.inc"
}  // namespace sse

using BandsFn = void (*)(const float*, const float*, int32_t (*)[18], int32_t (*)[36], int);

void BandsPlain(const float* lines, const float* window, int32_t (*overlap)[18], int32_t (*out)[36], int subbands) {
    sse::Bands<false, __m128>(lines, window, overlap, out, subbands);
}

#if defined(__GNUC__) && !defined(__clang__) && !defined(__SANITIZE_THREAD__) && !defined(__SANITIZE_ADDRESS__)
#pragma GCC push_options
#pragma GCC target("avx2,fma")
namespace avx {
#include "engine/codecs/mpegaudio/decoder/mpa_imdct_bands.inc"
}  // namespace avx

// Where MpaImdct_Long runs its x86-64-v3 clone.
void BandsFused(const float* lines, const float* window, int32_t (*overlap)[18], int32_t (*out)[36], int subbands) {
    avx::Bands<true, __m256>(lines, window, overlap, out, subbands);
}
#pragma GCC pop_options

BandsFn Choose() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("x86-64-v3") ? BandsFused : BandsPlain;
}
#else
BandsFn Choose() { return BandsPlain; }
#endif

}  // namespace

void MpaImdct_LongBands(const float* lines, const float* window, int32_t (*overlap)[18], int32_t (*out)[36],
                        int subbands) {
    static const BandsFn run = Choose();
    run(lines, window, overlap, out, subbands);
}
