/*
 * Parses noise-shaping filter data into a compact byte record and later replays that record over a
 * spectrum. AacDec_TnsApply must walk the record exactly as AacDec_TnsData laid it out: window by
 * window, and within a window from the top band downward. For each region it turns the stored
 * values into direct-form coefficients and calls the filter the caller passed in, so synthesis and
 * analysis share one traversal.
 */
#include "engine/codecs/mpeg4audio/aac_tns.h"

#include <cmath>

namespace {

constexpr int kSsrObjectType = 3;
constexpr int kLowDelayObjectType = 23;

constexpr uint8_t kMaxBandsSsrLong[12] = {28, 28, 27, 26, 26, 26, 29, 29, 23, 23, 23, 19};
constexpr uint8_t kMaxBandsSsrShort[12] = {7, 7, 7, 6, 6, 6, 7, 7, 8, 8, 8, 7};
constexpr uint8_t kMaxBandsLong[12] = {31, 31, 34, 40, 42, 51, 46, 46, 42, 42, 42, 39};
constexpr uint8_t kMaxBandsShort[12] = {9, 9, 10, 14, 14, 14, 14, 14, 14, 14, 14, 14};

inline int32_t Wrap(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Dequantised reflection coefficients in Q24, [coef_res][value + 8].
struct CoefTables {
    int32_t q24[2][16];
};

const CoefTables& Coefs() {
    static const CoefTables tables = [] {
        CoefTables t{};
        const double halfPi = 1.57079632679489661923;
        for (int res = 0; res < 2; ++res) {
            const int half = 1 << (res + 2);  // 2^(b-1), b = res + 3
            for (int v = -half; v < half; ++v) {
                // The two signs use different divisors because the value range is lopsided. With
                // res 0 the values run from -4 to 3 and give about -0.985 and 0.975, so a
                // reflection coefficient stays short of magnitude 1. They land in entries 4 to 11
                // of the row; the rest stay 0.
                const double iqfac = (v >= 0 ? half - 0.5 : half + 0.5) / halfPi;
                t.q24[res][v + 8] = static_cast<int32_t>(std::lround(std::sin(v / iqfac) * 16777216.0));
            }
        }
        return t;
    }();
    return tables;
}

// The offsets here are band ends, so band b starts where band b - 1 ends and band 0 needs no
// entry.
inline int BandStart(const AacBandTable* bands, int b) { return b <= 0 ? 0 : bands->offsets[b - 1]; }

// Position in the array of the n-th coefficient in filtering order.
inline int At(int n, int count, int direction) { return direction ? count - 1 - n : n; }

// sum a_i x[n - i] over the previous coefficients in filtering order, with
// 64-bit wrap-around.
int64_t Sum(const int32_t* coefs, int n, int count, int direction, const int32_t* lpc, int order) {
    uint64_t s = 0;
    // Near the start of a region fewer terms exist: at n = 2 an order of 12 still sums only two
    // products, so nothing outside the region is read.
    for (int i = 1; i <= order && i <= n; ++i) {
        s += static_cast<uint64_t>(int64_t{lpc[i - 1]} * coefs[At(n - i, count, direction)]);
    }
    return static_cast<int64_t>(s);
}

}  // namespace

void AacDec_TnsData(const AacBandTable* bands, uint8_t* record, Mpeg4BitReader* reader) {
    if (!bands || !record || !reader) return;
    const bool longWindow = bands->longWindow != 0;
    const int windows = longWindow ? 1 : 8;
    const int maxOrder = longWindow ? kAacTnsMaxOrderLong : kAacTnsMaxOrderShort;
    int pos = 0;
    record[pos++] = 1;
    for (int w = 0; w < windows; ++w) {
        const int numFilters = static_cast<int>(BitReader_GetBits(reader, longWindow ? 2 : 1));
        if (numFilters == 0) {
            record[pos++] = 0;
            continue;
        }
        const int coefRes = static_cast<int>(BitReader_GetBit(reader));
        for (int f = 0; f < numFilters; ++f) {
            const int length = static_cast<int>(BitReader_GetBits(reader, longWindow ? 6 : 4));
            const int order = static_cast<int>(BitReader_GetBits(reader, longWindow ? 5 : 3));
            // The order field can exceed the limit (5 bits reach 31, the long limit is 12). The
            // surplus values are still read below to keep the reader in step, but not stored.
            const int stored = order < maxOrder ? order : maxOrder;
            int direction = 0;
            record[pos + 1] = static_cast<uint8_t>(length);
            record[pos + 2] = static_cast<uint8_t>(stored);
            if (order > 0) {
                direction = static_cast<int>(BitReader_GetBit(reader));
                const int compress = static_cast<int>(BitReader_GetBit(reader));
                const int width = coefRes + 3 - compress;
                for (int i = 0; i < order; ++i) {
                    int v = static_cast<int>(BitReader_GetBits(reader, width));
                    // Sign extension from width bits: with width 3, a raw 6 has bit 2 set and
                    // becomes 6 - 8 = -2.
                    if (v & (1 << (width - 1))) v -= 1 << width;
                    if (i < stored) record[pos + 3 + i] = static_cast<uint8_t>(static_cast<int8_t>(v));
                }
            }
            // The flags byte goes in last because the direction is known only now. Bit 2 keeps it
            // nonzero, which tells a filter with all-zero flags from an empty window's single 0
            // byte.
            record[pos] = static_cast<uint8_t>(4 | coefRes | direction << 1);
            pos += 3 + stored;
        }
    }
    // AacDec_TnsApply looks for three filters in a long window. With one filter present, these two
    // zeros answer its other two lookups.
    record[pos++] = 0;
    record[pos++] = 0;
}

int AacDec_TnsMaxBands(int objectType, int samplingIndex, bool longWindow, int numSwb) {
    const int index = samplingIndex < 0 ? 0 : (samplingIndex > 11 ? 11 : samplingIndex);
    // Low delay has its own limit only for long windows up to index 4, for example 31 bands at
    // index 3; otherwise the limit is the band count itself.
    if (objectType == kLowDelayObjectType) return longWindow && index <= 4 ? index + 28 : numSwb;
    if (objectType == kSsrObjectType) return longWindow ? kMaxBandsSsrLong[index] : kMaxBandsSsrShort[index];
    return longWindow ? kMaxBandsLong[index] : kMaxBandsShort[index];
}

int32_t AacDec_TnsMul24(int32_t x, int32_t k) {
    const int64_t xh = x >> 16, xl = x & 0xFFFF;
    const int64_t kh = k >> 16, kl = k & 0xFFFF;
    // The product of the high halves weighs 2^32, so after the shift by 24 a factor of 256
    // remains; the cross products weigh 2^16 and need 8 more bits of shift. With x = 2^24 and k =
    // 2^23 this gives 256 * 128 * 256 = 2^23, half of x.
    return Wrap(xh * kh * 256 + ((kh * xl + kl * xh + ((kl * xl) >> 16)) >> 8));
}

void AacDec_TnsPredictor(const int8_t* values, int order, int coefRes, int32_t* lpc) {
    const CoefTables& t = Coefs();
    for (int m = 0; m < order; ++m) {
        const int32_t k = t.q24[coefRes & 1][(values[m] & 15) ^ 8];  // value + 8 for -8 .. 7
        // Step-up recursion from reflection to direct-form coefficients. The copy is needed
        // because each new coefficient combines two old ones from opposite ends. For order 2 the
        // result is k0 + k0 * k1, then k1.
        int32_t old[kAacTnsMaxOrderLong];
        for (int i = 0; i < m; ++i) old[i] = lpc[i];
        for (int i = 0; i < m; ++i) lpc[i] = Wrap(int64_t{old[i]} + AacDec_TnsMul24(old[m - 1 - i], k));
        lpc[m] = k;
    }
}

void AacDec_TnsSynthesisFilter(int32_t* coefs, int count, int direction, const int32_t* lpc, int order) {
    for (int n = 0; n < count; ++n) {
        // Going forward makes the filter recursive: Sum reads coefficients this loop has already
        // replaced. The shift pair below rounds the Q24 sum to nearest, so 1.5 becomes 2.
        const int64_t s = Sum(coefs, n, count, direction, lpc, order);
        int32_t& x = coefs[At(n, count, direction)];
        x = Wrap(int64_t{x} - (((s >> 23) + 1) >> 1));
    }
}

void AacDec_TnsAnalysisFilter(int32_t* coefs, int count, int direction, const int32_t* lpc, int order) {
    // Going backward keeps the earlier coefficients unfiltered until they have been used, which
    // makes this the non-recursive filter. With the same coefficients and direction it undoes the
    // synthesis filter.
    for (int n = count - 1; n >= 0; --n) {
        const uint64_t s = static_cast<uint64_t>(Sum(coefs, n, count, direction, lpc, order));
        int32_t& x = coefs[At(n, count, direction)];
        const int64_t v = static_cast<int64_t>(static_cast<uint64_t>(int64_t{x} * 16777216) + s);
        x = Wrap(((v >> 23) + 1) >> 1);
    }
}

void AacDec_TnsApply(int objectType, int samplingIndex, const AacBandTable* bands, int32_t* spectrum,
                     const uint8_t* record, int maxSfb, AacTnsFilter filter) {
    if (!bands || !spectrum || !record || !filter) return;
    const bool longWindow = bands->longWindow != 0;
    const int numSwb = bands->numSwb < kAacMaxBands ? bands->numSwb : int{kAacMaxBands};
    int lim = AacDec_TnsMaxBands(objectType, samplingIndex, longWindow, numSwb);
    if (maxSfb < lim) lim = maxSfb;
    if (numSwb < lim) lim = numSwb;
    if (lim <= 0) return;
    const int windows = longWindow ? 1 : 8;
    const int filtersPerWindow = longWindow ? 3 : 1;
    int pos = 1;
    for (int w = 0; w < windows; ++w) {
        int32_t* base = spectrum + (longWindow ? 0 : 128 * w);
        // Filter lengths count down from the topmost band, while filtering itself stops at lim.
        // With 49 bands, lim 40 and a first length of 20, bottom is 29 and the region covers bands
        // 29 to 39.
        int top = numSwb;
        int upper = BandStart(bands, lim);
        for (int f = 0; f < filtersPerWindow; ++f) {
            if (pos >= kAacTnsRecordSize) return;
            const uint8_t flags = record[pos++];
            if (flags == 0) continue;
            if (pos + 2 > kAacTnsRecordSize) return;
            const int length = record[pos];
            const int order = record[pos + 1] <= kAacTnsMaxOrderLong ? record[pos + 1] : int{kAacTnsMaxOrderLong};
            const int8_t* values = reinterpret_cast<const int8_t*>(record + pos + 2);
            // The position advances by the stored order, not the clamped one, so the next flags
            // byte is found where it was written.
            pos += 2 + record[pos + 1];
            if (pos > kAacTnsRecordSize) return;
            int bottom = top - length;
            if (bottom < 0) bottom = 0;
            // A filter lying wholly above lim changes no coefficient and leaves upper alone. One
            // of order 0 below lim still moves upper down, so the next filter begins under it.
            if (bottom < lim) {
                const int start = BandStart(bands, bottom);
                if (order > 0 && upper > start) {
                    int32_t lpc[kAacTnsMaxOrderLong];
                    AacDec_TnsPredictor(values, order, flags & 1, lpc);
                    filter(base + start, upper - start, (flags >> 1) & 1, lpc, order);
                }
                upper = start;
            }
            top = bottom;
        }
    }
}
