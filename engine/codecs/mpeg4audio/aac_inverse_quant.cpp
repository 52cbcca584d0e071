/*
 * Turns quantised integers into spectral values with six fraction bits, and sorts grouped
 * short-window values into window order. AacDec_InverseQuantise picks the codebook and scale
 * factor of a band and hands it to DequantiseBand, which shifts table values for small magnitudes.
 * What does not fit that fast path goes through AacDec_DequantiseValue one value at a time. Both
 * paths read the same tables and must agree, so a change to the arithmetic of one has to be made
 * in the other.
 */
#include "engine/codecs/mpeg4audio/aac_inverse_quant.h"

#include <cmath>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "engine/codecs/mpeg4audio/aac_band_walk.h"
#include "engine/codecs/mpeg4audio/aac_ics.h"

namespace {

constexpr int kEscapeCodebook = 11;
// Magnitude 8255 uses the last three entries: 8255 >> 6 = 128, so Interpolate reads indices 113 to
// 115.
constexpr int kEscapeEntries = 116;  // (15 + k)^(4/3), interpolation up to |q| = 8255
constexpr int kMaxMagnitude = 8255;
constexpr int32_t kPow2Quarter[4] = {32768, 38968, 46341, 55109};  // 2^(h/4), Q15

struct PowerTables {
    int32_t small[4][31];            // sign(q) |q|^(4/3) 2^(h/4) 2^25, q = -15 .. 15
    int32_t escape[kEscapeEntries];  // (15 + k)^(4/3) 2^21
};

const PowerTables& Tables() {
    // The language runs this initialiser once even when several threads arrive together. The
    // largest row value, 15^(4/3) * 2^(3/4) * 2^25, is about 2.09e9 and still fits 32 bits.
    static const PowerTables tables = [] {
        PowerTables t{};
        for (int h = 0; h < 4; ++h) {
            for (int q = -15; q <= 15; ++q) {
                const double v = std::pow(std::fabs(q), 4.0 / 3.0) * std::pow(2.0, h / 4.0) * 33554432.0;
                t.small[h][q + 15] = static_cast<int32_t>(std::lround(q < 0 ? -v : v));
            }
        }
        for (int k = 0; k < kEscapeEntries; ++k) {
            t.escape[k] = static_cast<int32_t>(std::lround(std::pow(15.0 + k, 4.0 / 3.0) * 2097152.0));
        }
        return t;
    }();
    return tables;
}

int32_t Saturate(int64_t v) {
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

// v shifted right by n (left for negative n), saturated.
int32_t ShiftSaturate(int64_t v, int n) {
    if (n >= 0) return Saturate(v >> (n > 63 ? 63 : n));
    const int left = -n;
    // Tested before multiplying, so that the product below stays within 32 bits.
    if (left >= 32 || v > (int64_t{INT32_MAX} >> left) || v < (int64_t{INT32_MIN} >> left)) {
        return v > 0 ? INT32_MAX : (v < 0 ? INT32_MIN : 0);
    }
    return static_cast<int32_t>(v * (int64_t{1} << left));
}

// (w / 64)^(4/3) 2^21 by quadratic interpolation through three entries,
// each product formed from the entry's upper 16 bits (scaled by 8) and its
// lower 16 bits (shifted right by 13).
int64_t Interpolate(const int32_t* e, int w) {
    const int j = w >> 6;
    const int64_t r = w & 63;
    // The weights of the three entries sum to 8192: r = 32 gives 3072, 6144 (h is negative and
    // subtracted) and -1024, while r = 0 returns the first entry unchanged.
    const int64_t f = r * r - 192 * r + 8192, h = 2 * (r * r - 128 * r), z = r * r - 64 * r;
    const int64_t a = e[j - 15], c = e[j - 14], d = e[j - 13];
    const int64_t high = ((a >> 16) * f - (c >> 16) * h + (d >> 16) * z) * 8;
    const int64_t low = ((a & 0xFFFF) * f - (c & 0xFFFF) * h + (d & 0xFFFF) * z) >> 13;
    return high + low;
}

}  // namespace

int32_t AacDec_DequantiseValue(int codebook, int scaleFactor, int q) {
    if (codebook >= 16 && codebook <= 31) codebook = kEscapeCodebook;
    if (codebook < 1 || codebook > kEscapeCodebook || scaleFactor < 0 || scaleFactor > 255) return 0;
    // Splits 2^((sf - 100) / 4) into a shift g, rounded down, and a table row h: scale factor 99
    // gives g = -1 and h = 3. At scale factor 100, q = 1 reads 2^25 and shifts it right by 19 to
    // 64, which is 1.0 with six fraction bits.
    const int g = (scaleFactor - 100) >> 2;
    const int h = (scaleFactor - 100) & 3;
    if (g < -12) return 0;
    // Escape bands become zero from scale factor 180 on, where the other codebooks shift left and
    // saturate.
    if (codebook == kEscapeCodebook && g > 19) return 0;
    const PowerTables& t = Tables();
    if (q >= -15 && q <= 15) return ShiftSaturate(t.small[h][q + 15], 19 - g);
    if (codebook != kEscapeCodebook) return 0;  // cannot occur: codebooks 1-10 give |q| <= 15
    int magnitude = q < 0 ? -q : q;
    if (magnitude > kMaxMagnitude) magnitude = kMaxMagnitude;
    int32_t value;
    if (magnitude <= 130) {
        value = ShiftSaturate((int64_t{t.escape[magnitude - 15]} * kPow2Quarter[h]) >> 15, 15 - g);
    } else {
        // The table ends at 130, so the lookup uses magnitude / 8 or magnitude / 64, and the shift
        // below restores the factor 2^4 or 2^8. Magnitude 200 gives w = 1600 and the entry for 25:
        // 25^(4/3) * 16 = 200^(4/3).
        const int w = magnitude < 1024 ? 8 * magnitude : magnitude;
        const int64_t scaled = (Interpolate(t.escape, w) * kPow2Quarter[h]) >> 15;
        value = ShiftSaturate(scaled, (15 - g) + (magnitude < 1024 ? 4 - 8 : -8));
    }
    return q < 0 ? -value : value;  // value > INT32_MIN, so the negation is safe
}

namespace {

// Whether every value lies in -15 .. 15.
bool AllSmall(const int16_t* q, int width) {
    int i = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(15), low = _mm_set1_epi16(-15);
    __m128i outside = _mm_setzero_si128();
    for (; i + 4 <= width; i += 4) {
        const __m128i v = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(q + i));
        outside = _mm_or_si128(outside, _mm_or_si128(_mm_cmpgt_epi16(v, high), _mm_cmplt_epi16(v, low)));
    }
    if (_mm_movemask_epi8(outside) != 0) return false;
#endif
    for (; i < width; ++i) {
        if (static_cast<unsigned>(q[i] + 15) > 30) return false;
    }
    return true;
}

// AacDec_DequantiseValue over a band: the checks and the power row taken
// once, |q| <= 15 from the row with the band's right shift.
void DequantiseBand(int codebook, int scaleFactor, const int16_t* q, int32_t* out, int width) {
    if (codebook == 0) {
        std::memset(out, 0, static_cast<size_t>(width) * sizeof(int32_t));
        return;
    }
    const int g = (scaleFactor - 100) >> 2;
    const int shift = 19 - g;
    // Past this test shift lies in 0 .. 31 and a plain right shift is enough. Scale factors from
    // 180 on need the saturating left shift of the single-value path.
    if (codebook < 1 || codebook > 31 || scaleFactor < 0 || scaleFactor > 255 || g < -12 || shift < 0) {
        for (int i = 0; i < width; ++i) out[i] = AacDec_DequantiseValue(codebook, scaleFactor, q[i]);
        return;
    }
    // Points at the entry for q = 0, so row takes indices -15 .. 15.
    const int32_t* row = Tables().small[(scaleFactor - 100) & 3] + 15;
    if (!AllSmall(q, width)) {
        for (int i = 0; i < width; ++i) {
            const int v = q[i];
            out[i] = static_cast<unsigned>(v + 15) <= 30 ? row[v] >> shift : AacDec_DequantiseValue(codebook, scaleFactor, v);
        }
        return;
    }
    // Every value from the row: look up, then shift the band at once.
    for (int i = 0; i < width; ++i) out[i] = row[q[i]];
    int i = 0;
#if defined(__SSE2__)
    // An arithmetic shift like the >> of the tail loop, so both round towards minus infinity: with
    // row 0 and shift 31, q = 1 gives 0 and q = -1 gives -1.
    const __m128i count = _mm_cvtsi32_si128(shift);
    for (; i + 4 <= width; i += 4) {
        __m128i* at = reinterpret_cast<__m128i*>(out + i);
        _mm_storeu_si128(at, _mm_sra_epi32(_mm_loadu_si128(at), count));
    }
#endif
    for (; i < width; ++i) out[i] >>= shift;
}

}  // namespace

void AacDec_InverseQuantise(uint8_t grouping, const uint8_t* widths, const uint8_t* codebooks,
                            const int16_t* scaleFactors, const int16_t* quantised, int32_t* spectrum) {
    if (!widths || !codebooks || !scaleFactors || !quantised || !spectrum) return;
    const int numSwb = aac_detail::CountBands(widths);
    aac_detail::WalkBands(grouping, widths, [&](int g, int b, int offset, int width) {
        // Entries are packed by the number of bands in the width list, not by kAacMaxBands.
        const int k = g * numSwb + b;
        int codebook = codebooks[k];
        if (codebook >= 12 && codebook <= 15) return;
        if (codebook > 31) codebook = 0;
        DequantiseBand(codebook, scaleFactors[k], quantised + offset, spectrum + offset, width);
    });
}

void AacDec_ReorderShortWindows(const uint8_t* groupLengths, const uint8_t* widths, const int16_t* grouped,
                                int16_t* windows) {
    if (!groupLengths || !widths || !grouped || !windows) return;
    std::memset(windows, 0, 8 * 128 * sizeof(int16_t));
    int numSwb = 0, windowLength = 0;
    // Stops before a band that would pass the 128 values of a window, so the copies below stay
    // inside their window.
    while (numSwb < kAacMaxBands && widths[numSwb] != 0 && windowLength + widths[numSwb] <= 128) {
        windowLength += widths[numSwb++];
    }
    int first = 0;
    for (int g = 0; g < kAacMaxGroups && groupLengths[g] != 0 && first < 8; ++g) {
        const int length = groupLengths[g] < 8 - first ? groupLengths[g] : 8 - first;
        int offset = 0;
        for (int b = 0; b < numSwb; ++b) {
            for (int w = 0; w < length; ++w) {
                // The source runs straight through while the target jumps by window: with two
                // windows in the first group and a first width of 4, values 0-3 go to index 0 and
                // values 4-7 to index 128.
                std::memcpy(windows + 128 * (first + w) + offset, grouped, widths[b] * sizeof(int16_t));
                grouped += widths[b];
            }
            offset += widths[b];
        }
        first += length;
    }
}
