/*
 * Works in place on the spectra of one channel or a pair: generates noise bands, derives intensity
 * bands from the first channel and turns mid/side bands into sums and differences.
 * AacDec_JointStereo walks the bands once and chooses by the codebooks of both channels, finishing
 * left noise before the right band that may depend on it. Noise passes through GenerateNoise,
 * InverseSqrt and ScaleNoise. The caller's random state advances with each generated value, so the
 * order in which bands are filled determines the output.
 */
#include "engine/codecs/mpeg4audio/aac_joint_stereo.h"

#include "engine/codecs/mpeg4audio/aac_band_walk.h"

namespace {

using aac_detail::CountBands;
using aac_detail::WalkBands;

constexpr int32_t kIntensityScale[4] = {32767, 27554, 23170, 19484};  // 2^(-k/4), Q15
constexpr uint32_t kNoiseLevel[4] = {32768, 38968, 46341, 55109};     // 2^(k/4), Q15

inline int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }

// Fills a band with the next random numbers; returns its energy.
uint32_t GenerateNoise(int32_t* band, int width, uint32_t* random) {
    uint32_t state = *random;
    uint32_t energy = 0;
    for (int i = 0; i < width; ++i) {
        state = state * 1664525u + 1013904223u;
        const int32_t r = static_cast<int32_t>(state);
        band[i] = r;
        // The top 14 bits give squares of at most 2^26, and squaring a negative value as unsigned
        // yields the same result.
        const uint32_t q = static_cast<uint32_t>(r >> 18);
        energy += q * q;
    }
    *random = state;
    return energy;
}

// 1/sqrt(energy) as a 16-bit mantissa m and a shift e, by two Newton steps.
void InverseSqrt(uint32_t energy, uint32_t* mantissa, int* exponent) {
    // Moves the top set bit to bit 31, so that h holds the 16 leading bits. The outputs mean
    // 1/sqrt(energy) = mantissa * 2^(exponent - 31): energy 2^30 has c = 1 and gives about 32768
    // with exponent 1, which is 2^-15.
    int c = 0;
    while (c < 32 && !(energy & (0x80000000u >> c))) ++c;
    const uint32_t h = c < 32 ? (energy << c) >> 16 : 0;
    // A straight line gives the first guess, which the two steps refine without a division. An odd
    // c leaves half a power of two, taken out below by 46341 / 65536, about 1/sqrt(2).
    const uint32_t d0 = 58580u - ((h * 26542u) >> 16);
    const uint32_t d1 = (d0 + (d0 >> 1) - ((h * ((((d0 * d0) >> 16) * d0) >> 16)) >> 15)) & 0xFFFFu;
    const uint32_t d2 = (d1 + (d1 >> 1) - ((h * ((d1 * ((d1 * d1) >> 16)) >> 16)) >> 15)) & 0xFFFFu;
    *mantissa = (c & 1) ? (d2 * 46341u) >> 16 : d2;
    *exponent = (c + 1) / 2;
}

void ScaleNoise(int32_t* band, int width, uint32_t mantissa, int exponent, int16_t energy) {
    const int shift = 26 - (energy >> 2) - exponent;
    // Shifting 32 bits by an amount outside 0 .. 31 is undefined, so such a band becomes silent,
    // whether its energy is too high or too low.
    if (shift < 0 || shift > 31) {
        for (int i = 0; i < width; ++i) band[i] = 0;
        return;
    }
    const int32_t gain = static_cast<int32_t>((kNoiseLevel[energy & 3] * mantissa) >> 16);
    // Dropping the low 16 bits of the noise keeps the product within 32 bits: gain is below 55109
    // and the other factor at most 32768 in magnitude.
    for (int i = 0; i < width; ++i) band[i] = (gain * (band[i] >> 16)) >> shift;
}

void FillNoise(int32_t* band, int width, int16_t energy, uint32_t* random) {
    uint32_t m;
    int e;
    InverseSqrt(GenerateNoise(band, width, random), &m, &e);
    ScaleNoise(band, width, m, e, energy);
}

int32_t IntensityValue(int32_t l, int32_t scale, int position) {
    if (position < -124) return 0;
    int64_t v = (static_cast<int64_t>(scale) * l) >> 15;
    // The fractional part of 2^(-position / 4) is already in scale; the whole powers of two follow
    // here. Position 5 takes 2^(-1/4) and one right shift, position -1 takes 2^(-3/4) and a
    // doubling.
    if (position >= 0) {
        const int shift = (position >> 2) < 31 ? (position >> 2) : 31;
        return static_cast<int32_t>(v >> shift);
    }
    v *= int64_t{1} << (-(position >> 2));  // at most 31 bits: no 64-bit overflow
    if (v > INT32_MAX) return INT32_MAX;
    if (v < INT32_MIN) return INT32_MIN;
    return static_cast<int32_t>(v);
}

}  // namespace

void AacDec_IntensityBand(const int32_t* first, int32_t* second, int width, int codebook, int position,
                          bool invert) {
    int32_t scale = kIntensityScale[position & 3];
    if (codebook == kAacIntensityOutOfPhase) scale = -scale;
    if (invert) scale = -scale;
    for (int i = 0; i < width; ++i) second[i] = IntensityValue(first[i], scale, position);
}

void AacDec_NoiseSubstitution(uint8_t grouping, const uint8_t* widths, const uint8_t* codebooks,
                              const int16_t* scaleFactors, int32_t* spectrum, uint32_t* random) {
    if (!widths || !codebooks || !scaleFactors || !spectrum || !random) return;
    const int numSwb = CountBands(widths);
    WalkBands(grouping, widths, [&](int g, int b, int offset, int width) {
        const int k = g * numSwb + b;
        if (codebooks[k] == kAacNoiseCodebook) FillNoise(spectrum + offset, width, scaleFactors[k], random);
    });
}

void AacDec_JointStereo(const AacIcsRecord* ics, const AacMsMask* mask, int32_t* first, int32_t* second,
                        uint32_t* random) {
    if (!ics || !ics[0].bands || !first || !random) return;
    const AacIcsRecord& left = ics[0];
    const uint8_t* widths = left.bands->widths;
    const int numSwb = CountBands(widths);
    // With maxSfb 20 a group has two words, so band 17 of group 1 is found in word 1 * 2 + 1 = 3,
    // bit 14.
    const int wordsPerGroup = (left.maxSfb + 15) / 16;
    // Decides only whether a mask bit flips the sign of an intensity band; the sums and
    // differences below follow the mask bits alone.
    const bool msPresent = mask && mask->present == 1;

    struct Pending {
        int32_t* band;
        int width;
        int16_t energy;
    };
    Pending pending[kAacMaxGroups * kAacMaxBands];
    int numPending = 0;

    WalkBands(left.grouping, widths, [&](int g, int b, int offset, int width) {
        const int k = g * numSwb + b;
        const uint8_t cl = left.codebooks[k];
        const uint8_t cr = second ? ics[1].codebooks[k] : uint8_t{kAacZeroCodebook};
        bool ms = false;
        if (mask && b < left.maxSfb) {
            const int word = g * wordsPerGroup + b / 16;
            ms = word < 8 && (mask->words[word] >> (15 - b % 16)) & 1;
        }
        int32_t* l = first + offset;
        int32_t* r = second ? second + offset : nullptr;
        if (cl == kAacNoiseCodebook) {
            uint32_t m;
            int e;
            InverseSqrt(GenerateNoise(l, width, random), &m, &e);
            const bool correlated = r && cr == kAacNoiseCodebook && ms;
            if (correlated) {
                // Copied before the left band is scaled, since ScaleNoise works in place. Both
                // channels then share the noise but keep their own energy.
                for (int i = 0; i < width; ++i) r[i] = l[i];
                ScaleNoise(r, width, m, e, ics[1].scaleFactors[k]);
            }
            ScaleNoise(l, width, m, e, left.scaleFactors[k]);
            if (!r || correlated) return;
        }
        if (!r) return;
        if (cr == kAacNoiseCodebook) {
            // Put off until the walk ends, so that left-channel noise takes its random numbers
            // first; filling the band here would change the noise of later bands.
            pending[numPending++] = Pending{r, width, ics[1].scaleFactors[k]};
        } else if (cr == kAacIntensityOutOfPhase || cr == kAacIntensityInPhase) {
            AacDec_IntensityBand(l, r, width, cr, ics[1].scaleFactors[k], msPresent && ms);
        } else if (ms) {
            for (int i = 0; i < width; ++i) {
                const int32_t a = l[i], c = r[i];
                l[i] = Add(a, c);
                r[i] = Sub(a, c);
            }
        }
    });
    for (int i = 0; i < numPending; ++i) FillNoise(pending[i].band, pending[i].width, pending[i].energy, random);
}
