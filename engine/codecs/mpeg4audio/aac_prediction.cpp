/*
 * Runs a backward-adaptive predictor for each spectral line, with floats handled as 32-bit
 * patterns so that the results do not depend on the host's floating-point unit. Each line owns six
 * 16-bit words that are widened to singles, used and stored again with the low bits cut off.
 * Prediction comes first, then the resets for the reset group and noise bands, which would
 * otherwise be overwritten by the state update. A pair also has its intensity bands cleared before
 * prediction and rebuilt after it.
 */
#include "engine/codecs/mpeg4audio/aac_prediction.h"

#include <cstring>
#include <utility>

#include "engine/codecs/mpeg4audio/aac_joint_stereo.h"
#include "engine/codecs/mpeg4audio/mpeg4_bit_reader.h"

namespace {

constexpr uint8_t kPredSfbMax[12] = {33, 33, 38, 40, 40, 40, 41, 41, 37, 37, 37, 34};
constexpr uint32_t kSign = 0x80000000u;
constexpr uint32_t kInfinity = 0x7F800000u;
constexpr uint32_t kA = 0x3F740000u;      // 0.953125
constexpr uint32_t kAlpha = 0x3F680000u;  // 0.90625
constexpr uint32_t kHalfExponent = 1u << 23;
constexpr uint16_t kOne = 0x3F80;

inline int Exponent(uint32_t f) { return static_cast<int>((f >> 23) & 0xFF); }
inline uint32_t Mantissa(uint32_t f) { return (f & 0x7FFFFF) | 0x800000; }

uint32_t Pack(uint32_t sign, int exponent, uint32_t mantissa) {
    // There are no denormals: a result too small for exponent 1 becomes a signed zero, matching
    // the routines that treat exponent 0 as zero.
    if (exponent <= 0) return sign;
    if (exponent >= 253) return sign | kInfinity;
    return sign | static_cast<uint32_t>(exponent) << 23 | (mantissa & 0x7FFFFF);
}

// 0.953125 / (1 + m / 128) to 8 significant bits, as singles.
struct Reciprocals {
    uint32_t v[128];
    Reciprocals() {
        for (int m = 0; m < 128; ++m) {
            // 0.953125 * 128 / (128 + m) in [0.476, 0.953]: exponent 126.
            // Mantissa to 8 significant bits, rounded to nearest.
            const double value = 0.953125 * 128.0 / (128.0 + m);
            // For m = 0 this is 244, stored as 0x3F740000, which is 0.953125 itself. For m = 127
            // it is about 122.5, doubled to 245 with exponent 125.
            double scaled = value * 256.0;  // [122, 244]
            int e = 126;
            if (scaled < 128.0) {
                scaled *= 2;
                e = 125;
            }
            long bits = static_cast<long>(scaled + 0.5);
            if (bits >= 256) {
                bits >>= 1;
                ++e;
            }
            v[m] = static_cast<uint32_t>(e) << 23 | static_cast<uint32_t>(bits & 0x7F) << 16;
        }
    }
};
const Reciprocals& Recip() {
    // Built on first use and only read afterwards.
    static const Reciprocals r;
    return r;
}

inline uint32_t Negate(uint32_t f) { return f ^ kSign; }
inline uint32_t Half(uint32_t f) {
    const int e = Exponent(f);
    // Halving lowers the exponent by one. Exponent 1 would drop to 0 with mantissa bits left over,
    // so it is flushed to a signed zero.
    return e < 2 ? (f & kSign) : f - kHalfExponent;
}
inline uint32_t Load(uint16_t w) { return static_cast<uint32_t>(w) << 16; }
inline uint16_t Store(uint32_t f) { return static_cast<uint16_t>(f >> 16); }
inline uint32_t RoundTo16(uint32_t f) {
    // Rounds the magnitude, halves upwards; a carry out of the mantissa moves into the exponent
    // correctly. 0x3F808000 becomes 0x3F810000.
    if (f & 0x8000) f += 0x10000;
    return f & 0xFFFF0000u;
}

// k = cor · a / var when var >= 2.0, else 0.
uint32_t Coefficient(uint32_t cor, uint32_t var) {
    if ((var & kSign) || Exponent(var) < 128) return 0;
    // A stored variance has just 7 mantissa bits, so this index takes in all of them and the table
    // replaces a division.
    const uint32_t r = Recip().v[(var >> 16) & 0x7F];
    // For var = 2.0 the entry's exponent 126 becomes 125, giving 0.4765625, or 0.953125 / 2.
    const int e = Exponent(r) + 127 - Exponent(var);
    return AacDec_FloatMul(cor, e <= 0 ? 0 : (r & ~(0xFFu << 23)) | static_cast<uint32_t>(e) << 23);
}

void ResetEntry(uint16_t* entry) {
    // Words 0 and 1 hold the lattice's delayed values, 2 and 3 the correlations, 4 and 5 the
    // variances. Variances start at 1.0, below the 2.0 threshold, so a reset line predicts 0 until
    // they have grown.
    entry[0] = entry[1] = entry[2] = entry[3] = 0;
    entry[4] = entry[5] = kOne;
}

// The offsets hold the end of each band, so a band starts where the one before it ends.
int BandStart(const AacBandTable* t, int b) { return b <= 0 ? 0 : t->offsets[b - 1]; }

int Limit(int samplingIndex) { return kPredSfbMax[samplingIndex < 0 || samplingIndex > 11 ? 11 : samplingIndex]; }

void ResetGroupAndNoise(uint16_t* state, const AacIcsRecord* ics, int resetGroup) {
    if (resetGroup > 0) {
        for (int line = resetGroup - 1; line < kAacPredictorLines; line += 30) ResetEntry(state + 6 * line);
    }
    const AacBandTable* t = ics->bands;
    // Goes through all bands of the table, including those above the prediction limit.
    for (int b = 0; b < t->numSwb; ++b) {
        if (ics->codebooks[b] != kAacNoiseCodebook) continue;
        for (int line = BandStart(t, b); line < t->offsets[b] && line < kAacPredictorLines; ++line) {
            ResetEntry(state + 6 * line);
        }
    }
}

}  // namespace

uint32_t AacDec_FloatMul(uint32_t a, uint32_t b) {
    const uint32_t sign = (a ^ b) & kSign;
    if (Exponent(a) == 0 || Exponent(b) == 0) return sign;
    // The mantissas are aligned so that the upper word lies in [2^29, 2^31). One conditional shift
    // then normalises it: 1.0 times 1.0 gives 2^29, which is doubled while the exponent falls back
    // to 127.
    uint64_t p = (static_cast<uint64_t>(Mantissa(a)) << 8) * (static_cast<uint64_t>(Mantissa(b)) << 7) >> 32;
    int e = Exponent(a) + Exponent(b) - 126;
    if (p < (uint64_t{1} << 30)) {
        p <<= 1;
        --e;
    }
    return Pack(sign, e, static_cast<uint32_t>(p >> 7));
}

uint32_t AacDec_FloatAdd(uint32_t a, uint32_t b) {
    if (Exponent(a) == 0) return Exponent(b) == 0 ? 0 : b;
    if (Exponent(b) == 0) return a;
    int ea = Exponent(a), eb = Exponent(b);
    // Six guard bits keep some precision during alignment and still leave room for the sum of two
    // mantissas in 32 bits.
    int32_t ma = static_cast<int32_t>(Mantissa(a) << 6), mb = static_cast<int32_t>(Mantissa(b) << 6);
    if (a & kSign) ma = -ma;
    if (b & kSign) mb = -mb;
    if (ea < eb) {
        std::swap(ea, eb);
        std::swap(ma, mb);
    }
    const int d = ea - eb;
    // The shift rounds negative values down, so a distant negative operand still counts as -1.
    // Larger distances are handled apart because shifting by 32 or more is undefined.
    mb = d > 31 ? (mb < 0 ? -1 : 0) : mb >> d;
    const int32_t sum = ma + mb;  // |sum| < 2^31
    if (sum == 0) return 0;
    const uint32_t sign = sum < 0 ? kSign : 0;
    const uint32_t magnitude = sum < 0 ? static_cast<uint32_t>(-static_cast<int64_t>(sum)) : static_cast<uint32_t>(sum);
    // The leading bit sets the new exponent: 1.0 + 1.0 has its top bit at 30, so 127 becomes 128.
    const int top = 31 - CountLeadingZeros(magnitude);
    const uint32_t mantissa = top >= 23 ? magnitude >> (top - 23) : magnitude << (23 - top);
    return Pack(sign, ea + top - 29, mantissa);
}

uint32_t AacDec_FloatFromInt(int32_t v) {
    if (v == 0) return 0;
    const uint32_t sign = v < 0 ? kSign : 0;
    // Unsigned negation also covers INT32_MIN, whose magnitude does not fit in an int32_t.
    const uint32_t magnitude = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
    const int top = 31 - CountLeadingZeros(magnitude);
    // Values above 24 bits lose their low bits without rounding. For 5, top is 2 and the result is
    // 0x40A00000.
    const uint32_t mantissa = top >= 23 ? magnitude >> (top - 23) : magnitude << (23 - top);
    return sign | static_cast<uint32_t>(127 + top) << 23 | (mantissa & 0x7FFFFF);
}

int32_t AacDec_FloatToInt(uint32_t f) {
    const int e = Exponent(f);
    if (e < 119 || e > 181 || e == 0) return 0;
    int64_t m = Mantissa(f);
    if (f & kSign) m = -m;
    // Fractions round towards minus infinity, so -2.5 becomes -3.
    const int64_t v = e >= 150 ? m * (int64_t{1} << (e - 150)) : m >> (150 - e);
    return static_cast<int32_t>(v > INT32_MAX ? INT32_MAX : (v < INT32_MIN ? INT32_MIN : v));
}

void AacDec_ResetPredictors(uint16_t* state) {
    for (int line = 0; line < kAacPredictorLines; ++line) ResetEntry(state + 6 * line);
}

int AacDec_PredictionBands(int samplingIndex) { return Limit(samplingIndex); }

void AacDec_PredictLines(uint16_t* state, int32_t* spectrum, const uint8_t* used, const AacBandTable* table,
                         int bands) {
    if (bands > table->numSwb) bands = table->numSwb;
    for (int b = 0; b < bands; ++b) {
        const bool bandUsed = used && (used[b >> 3] >> (7 - (b & 7))) & 1;
        for (int line = BandStart(table, b); line < table->offsets[b] && line < kAacPredictorLines; ++line) {
            uint16_t* entry = state + 6 * line;
            // All six words are read before any is written, since the updates below need the old
            // values.
            const uint32_t r0 = Load(entry[0]), r1 = Load(entry[1]);
            const uint32_t cor0 = Load(entry[2]), cor1 = Load(entry[3]);
            const uint32_t var0 = Load(entry[4]), var1 = Load(entry[5]);
            const uint32_t k1 = Coefficient(cor0, var0);
            // Without the band's flag the transmitted value alone drives the update, so the state
            // keeps adapting while prediction is off.
            uint32_t x = AacDec_FloatFromInt(spectrum[line]);
            if (bandUsed) {
                const uint32_t k2 = Coefficient(cor1, var1);
                const uint32_t p = RoundTo16(AacDec_FloatAdd(AacDec_FloatMul(k1, r0), AacDec_FloatMul(k2, r1)));
                x = AacDec_FloatAdd(x, p);
                spectrum[line] = AacDec_FloatToInt(x);
            }
            const uint32_t e0 = x;
            // The first stage's residual feeds the second stage; both stages use the coefficients
            // derived from the old state.
            const uint32_t e1 = AacDec_FloatAdd(e0, Negate(AacDec_FloatMul(k1, r0)));
            entry[0] = Store(AacDec_FloatMul(kA, e0));
            entry[1] = Store(AacDec_FloatMul(kA, AacDec_FloatAdd(r0, Negate(AacDec_FloatMul(k1, e0)))));
            entry[2] = Store(AacDec_FloatAdd(AacDec_FloatMul(kAlpha, cor0), AacDec_FloatMul(r0, e0)));
            entry[3] = Store(AacDec_FloatAdd(AacDec_FloatMul(kAlpha, cor1), AacDec_FloatMul(r1, e1)));
            entry[4] = Store(AacDec_FloatAdd(AacDec_FloatMul(kAlpha, var0),
                                             Half(AacDec_FloatAdd(AacDec_FloatMul(r0, r0), AacDec_FloatMul(e0, e0)))));
            entry[5] = Store(AacDec_FloatAdd(AacDec_FloatMul(kAlpha, var1),
                                             Half(AacDec_FloatAdd(AacDec_FloatMul(r1, r1), AacDec_FloatMul(e1, e1)))));
        }
    }
}

void AacDec_Prediction(uint16_t* state, int32_t* spectrum, int samplingIndex, const AacIcsRecord* ics,
                       const uint8_t* used, int resetGroup) {
    if (!ics->bands->longWindow) {
        AacDec_ResetPredictors(state);
        return;
    }
    AacDec_PredictLines(state, spectrum, used, ics->bands, Limit(samplingIndex));
    ResetGroupAndNoise(state, ics, resetGroup);
}

void AacDec_PairPrediction(uint16_t* state[2], int32_t* spectrum[2], int samplingIndex, const AacIcsRecord* ics,
                           const uint8_t* used, int resetGroup, const AacMsMask* mask) {
    if (!ics[0].bands->longWindow) {
        AacDec_ResetPredictors(state[0]);
        AacDec_ResetPredictors(state[1]);
        return;
    }
    const AacBandTable* t = ics[0].bands;
    int limit = Limit(samplingIndex) < t->numSwb ? Limit(samplingIndex) : t->numSwb;
    if (limit > kAacMaxBands) limit = kAacMaxBands;
    auto intensity = [&](int b) {
        const uint8_t cb = ics[1].codebooks[b];
        return cb == kAacIntensityOutOfPhase || cb == kAacIntensityInPhase;
    };
    for (int b = 0; b < limit; ++b) {
        // These bands hold values derived from the first channel, which must not enter the second
        // channel's predictors as a residual.
        if (intensity(b)) std::memset(spectrum[1] + BandStart(t, b), 0, (t->offsets[b] - BandStart(t, b)) * sizeof(int32_t));
    }
    AacDec_PredictLines(state[0], spectrum[0], used, t, limit);
    AacDec_PredictLines(state[1], spectrum[1], used, t, limit);
    for (int b = 0; b < limit; ++b) {
        if (!intensity(b)) continue;
        // Mask bits run from the top of each 16-bit word: band 18 is bit 13 of words[1].
        const bool ms = mask && mask->present == 1 && b < 64 && (mask->words[b / 16] >> (15 - b % 16)) & 1;
        AacDec_IntensityBand(spectrum[0] + BandStart(t, b), spectrum[1] + BandStart(t, b), t->offsets[b] - BandStart(t, b),
                             ics[1].codebooks[b], ics[1].scaleFactors[b], ms);
    }
    // The reset group is common to both channels, but each resets the noise bands of its own
    // record.
    ResetGroupAndNoise(state[0], &ics[0], resetGroup);
    ResetGroupAndNoise(state[1], &ics[1], resetGroup);
}
