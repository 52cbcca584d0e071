// HILN frame fields and their reconstruction into lines, harmonic tone,
// noise and envelopes.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/codecs/mpeg4audio/hiln/hiln_decoder.h"

namespace {

// Reads one frame of parametric audio and rebuilds line frequencies, amplitudes and phases, a
// harmonic tone, a noise shape and envelopes. HilnDec_Init must run first; it derives field
// widths, band limits and envelope rates from the configuration. HilnDec_DecodeParameters then
// reads the category readers in a fixed order, followed by the enhancement and extension readers,
// and converts indices to values only after parsing. Continued lines and tones are coded as
// differences, so the state left by one frame is an input to the next and frames cannot be skipped
// or reordered.
constexpr double hilnSampleRate[13] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050, 16000, 12000, 11025, 8000, 7350};
// Exclusive upper limits of the frequency index, one per rate. Index 890 at 96 kHz corresponds to
// about 47.9 kHz, just below half the rate.
constexpr int32_t hilnMaxFreqIndex[13] = {890, 876, 825, 779, 765, 714, 668, 654, 603, 557, 544, 492, 479};
// Neighbouring limits are mostly 111 indices apart, which on the logarithmic part of the scale
// doubles the frequency.
constexpr int32_t hilnBandThreshold[7] = {159, 269, 380, 491, 602, 713, 890};
constexpr int32_t numNoiseParaTable[16] = {1, 2, 3, 4, 5, 6, 7, 9, 11, 13, 15, 17, 19, 21, 23, 25};
constexpr int32_t numHarmParaTable[16] = {2, 3, 4, 5, 6, 7, 8, 9, 11, 13, 15, 17, 19, 21, 23, 25};
constexpr int32_t numHarmLineTable[32] = {3,  4,  5,  6,  7,  8,  9,  10, 12,  14,  16,  19,  22,  25,  29,  33,
                                      38, 43, 49, 56, 64, 73, 83, 94, 107, 121, 137, 155, 175, 197, 222, 250};
constexpr int32_t harmEnhaBitsBase[10] = {0, 1, 2, 2, 3, 3, 3, 3, 4, 4};

struct LarEntry {
    float mean, predCoef, stepSize, offset;
    int32_t shiftBits;
};
// Coefficients below numFirst have no separate zero code; later ones do. The last entry serves
// every coefficient beyond the table.
struct HilnLarQuantiser {
    int32_t numFirst;
    int32_t numEntries;
    LarEntry entries[8];
};
constexpr HilnLarQuantiser kNoiseQuant{2, 3, {{2.0f, 0.75f, 0.3f, 0.5f, 0}, {-0.75f, 0.75f, 0.3f, 0.5f, 0}, {0.0f, 0.75f, 0.4f, 0.375f, 0}}};
// numFirst lies above kHilnMaxLar, so harmonic coefficients all use the form without a zero code.
constexpr HilnLarQuantiser kHarmQuant{1000,
                                  8,
                                  {{5.0f, 0.75f, 0.4f, 0.5f, 2},
                                   {-1.5f, 0.75f, 0.4f, 0.5f, 2},
                                   {0.0f, 0.5f, 0.3f, 0.5f, 1},
                                   {0.0f, 0.5f, 0.3f, 0.5f, 1},
                                   {0.0f, 0.5f, 0.3f, 0.5f, 1},
                                   {0.0f, 0.5f, 0.3f, 0.5f, 1},
                                   {0.0f, 0.5f, 0.3f, 0.5f, 1},
                                   {0.0f, 0.5f, 0.15f, 0.5f, 0}}};
const LarEntry& EntryOf(const HilnLarQuantiser& q, int i) { return q.entries[i < q.numEntries - 1 ? i : q.numEntries - 1]; }

// Split points in 1/1024 of the range, indexed by position in the search tree of HilnDec_ReadSdc.
constexpr int32_t sdcAmplTable[32] = {0,   13,  27,  41,  54,  68,  82,  96,  110, 124, 138, 152, 166, 180, 195, 210,
                                  225, 240, 255, 271, 288, 305, 323, 342, 361, 383, 406, 431, 460, 494, 538, 602};
// One row per number of new lines still to come, with the last row for seven or more. The more
// lines follow, the lower the splits lie, as the next line is then likely to be close.
constexpr int32_t sdcFreqTable[8][32] = {
    {0, 53, 87, 118, 150, 181, 212, 243, 275, 306, 337, 368, 399, 431, 462, 493, 524, 555, 587, 618, 649, 680, 711, 743, 774, 805, 836, 867, 899, 930, 961, 992},
    {0, 34, 53, 71, 89, 106, 123, 141, 159, 177, 195, 214, 234, 254, 274, 296, 317, 340, 363, 387, 412, 438, 465, 494, 524, 556, 591, 629, 670, 718, 774, 847},
    {0, 26, 41, 54, 66, 78, 91, 103, 116, 128, 142, 155, 169, 184, 199, 214, 231, 247, 265, 284, 303, 324, 346, 369, 394, 422, 452, 485, 524, 570, 627, 709},
    {0, 23, 35, 45, 55, 65, 75, 85, 96, 106, 117, 128, 139, 151, 164, 177, 190, 204, 219, 235, 252, 270, 290, 311, 334, 360, 389, 422, 461, 508, 571, 665},
    {0, 20, 30, 39, 48, 56, 64, 73, 81, 90, 99, 108, 118, 127, 138, 149, 160, 172, 185, 198, 213, 228, 245, 263, 284, 306, 332, 362, 398, 444, 507, 608},
    {0, 18, 27, 35, 43, 50, 57, 65, 72, 79, 87, 95, 104, 112, 121, 131, 141, 151, 162, 174, 187, 201, 216, 233, 251, 272, 296, 324, 357, 401, 460, 558},
    {0, 16, 24, 31, 38, 45, 51, 57, 64, 70, 77, 84, 91, 99, 107, 115, 123, 132, 142, 152, 163, 175, 188, 203, 219, 237, 257, 282, 311, 349, 403, 493},
    {0, 12, 19, 25, 30, 35, 41, 46, 51, 56, 62, 67, 73, 79, 85, 92, 99, 106, 114, 122, 132, 142, 153, 165, 179, 195, 213, 236, 264, 301, 355, 452},
};

constexpr double kPi = 3.14159265358979323846;

// A width of zero or less consumes nothing and yields 0, which optional fields rely on.
int32_t Bits(Mpeg4BitReader* r, int n) { return n > 0 ? static_cast<int32_t>(BitReader_GetBits(r, n)) : 0; }
int32_t Bit(Mpeg4BitReader* r) { return static_cast<int32_t>(BitReader_GetBit(r)); }
int32_t Signed(Mpeg4BitReader* r, int32_t magnitude) { return Bit(r) ? -magnitude : magnitude; }

// A three-bit prefix selects the magnitude class, up to 25. The sign is read before the extra
// magnitude bits, so the separate statements fix the read order. Bits 110, 1, 10 give -(6 + 2) =
// -8.
int32_t HilnDec_ReadAmplDelta(Mpeg4BitReader* r) {
    switch (Bits(r, 3)) {
        case 0: return 0;
        case 1: return 1;
        case 2: return -1;
        case 3: return Signed(r, 2);
        case 4: return Signed(r, 3);
        case 5: { const int32_t s = Bit(r); const int32_t v = 4 + Bit(r); return s ? -v : v; }
        case 6: { const int32_t s = Bit(r); const int32_t v = 6 + Bits(r, 2); return s ? -v : v; }
        default: { const int32_t s = Bit(r); const int32_t v = 10 + Bits(r, 4); return s ? -v : v; }
    }
}

// Same scheme with a two-bit prefix. The last class has a second two-bit selector, read before the
// sign, and reaches 11 + 31 = 42.
int32_t HilnDec_ReadFreqDelta(Mpeg4BitReader* r) {
    switch (Bits(r, 2)) {
        case 0: return 0;
        case 1: return Signed(r, 1);
        case 2: { const int32_t s = Bit(r); const int32_t v = 2 + Bit(r); return s ? -v : v; }
        default: {
            const int32_t c = Bits(r, 2);
            const int32_t s = Bit(r);
            int32_t v = 4;
            if (c == 1) v = 5 + Bit(r);
            else if (c == 2) v = 7 + Bits(r, 2);
            else if (c == 3) v = 11 + Bits(r, 5);
            return s ? -v : v;
        }
    }
}

// Wider classes than for single lines: 2 to 5 and 6 to 69 after the sign.
int32_t ReadHarmFreqDelta(Mpeg4BitReader* r) {
    switch (Bits(r, 2)) {
        case 0: return 0;
        case 1: return Signed(r, 1);
        case 2: { const int32_t s = Bit(r); const int32_t v = 2 + Bits(r, 2); return s ? -v : v; }
        default: { const int32_t s = Bit(r); const int32_t v = 6 + Bits(r, 6); return s ? -v : v; }
    }
}

// Gives 0, plus or minus 1, or plus or minus 2 to 17.
int32_t ReadStretch(Mpeg4BitReader* r) {
    if (!Bit(r)) return 0;
    const int32_t s = Bit(r);
    const int32_t v = Bit(r) ? Bits(r, 4) + 2 : 1;
    return s ? -v : v;
}

void HilnDec_ReadLarIndices(Mpeg4BitReader* r, int32_t* indices, int n, int first, int last, const HilnLarQuantiser& q) {
    // A last of 0 or beyond the end means up to coefficient n - 1. The frame parser reads 0 to 1
    // with one call and 2 to the end with a later one.
    const int e = (last != 0 && last < n) ? last : n - 1;
    for (int i = first; i <= e; ++i) {
        const LarEntry& entry = EntryOf(q, i);
        int32_t c = Bit(r);
        int32_t m = 0;
        // Here a 0 bit means index 0. The sign follows a 1 bit, and a positive magnitude starts at
        // 1 so that zero is not coded twice.
        if (i >= q.numFirst) {
            if (c == 0) {
                indices[i] = 0;
                continue;
            }
            c = Bit(r);
            m = 1 - c;
        }
        // Unary magnitude; a reader that has run dry ends it.
        while (Bit(r) == 0 && BitReader_BitsLeft(r) > 0 && m < 65536) ++m;
        // Negative codes start at -1, so sign 1 with no unary zeros gives -1.
        int32_t index = c == 0 ? m : -m - 1;
        // Appends the low bits. For a shift of 2, -1 followed by bits 11 gives -4 + 3 = -1.
        // Multiplying instead of shifting keeps this well defined for negative values.
        if (entry.shiftBits > 0) index = index * (1 << entry.shiftBits) + Bits(r, entry.shiftBits);
        indices[i] = index;
    }
}

// Subdivision code. A split at hi followed by a 1 bit (or below lo by a
// 0 bit) leaves lo above hi, which no encoder writes: the frame is marked
// corrupt and the search stops.
int32_t HilnDec_ReadSdc(Mpeg4BitReader* r, int32_t range, const int32_t* table, int32_t* corrupt) {
    // The first five splits come from the table, and once step reaches 0 the rest halve the
    // interval. With range 25 and the amplitude table, bits 0, 1, 0, 1 narrow 0-24 to 0-5, 3-5,
    // 3-4 and then 4.
    int32_t lo = 0, hi = range - 1, pos = 16, step = 16;
    // With one possible value left, no bits are consumed.
    if (range <= 1) return 0;
    while (lo != hi) {
        const int32_t mid = step ? (table[pos] * range) >> 10 : (lo + hi) >> 1;
        step >>= 1;
        if (Bit(r)) {
            lo = mid + 1;
            pos += step;
        } else {
            hi = mid;
            pos -= step;
        }
        if (lo > hi) {
            *corrupt = 1;
            return hi;
        }
    }
    return lo;
}

// Linear up to index 160, then exponential; both parts meet at 500 Hz.
double FreqOfIndex(double x) { return x < 160 ? x * 3.125 : 500.0 * std::exp((x - 160) * 0.00625); }
// Returns the centre of one of 32 equal cells starting at -pi, so code 16 is about 0.098.
double PhaseOfCode(int32_t p) { return 2 * kPi * ((p + 0.5) / 32 - 0.5); }
// Equals tanh(v / 2), which turns a log area ratio into a reflection coefficient: 2.0 gives about
// 0.76.
double Reflection(double v) { return (std::exp(v) - 1) / (std::exp(v) + 1); }

// Counts the limits strictly below f, giving 0 to 7. The result is also the number of extra
// frequency bits in the enhancement layer.
int BandOf(const HilnLineMemory& memory, int32_t f) {
    int band = 0;
    for (int i = 0; i < 7; ++i) band += f > memory.bandThreshold[i];
    return band;
}

// Enhancement bits of each base line: 5 plus the resolution of its band.
void HilnDec_EnhaBitsPerLine(const HilnLineMemory& mem, int32_t numLine, HilnLineCodes* codes) {
    for (int32_t k = 0; k < numLine && k < kHilnMaxIndiLines; ++k) {
        HilnLineCodes& l = codes[k];
        // For a continued line l.freq is only an increment, so the previous index is added. This
        // must run before prevFreqIndex is overwritten, and must yield the same index as the later
        // reconstruction or the bit widths would disagree.
        const int32_t f = l.link > 0 ? mem.prevFreqIndex[l.link - 1] + l.freq : l.freq;
        l.enhaBits = 5 + BandOf(mem, f);
    }
}

// Updates lar in place: a prediction from the previous frame's values, then the dequantised
// correction added on top.
void PredictLar(double* lar, const int32_t* idx, int n, int nPrev, int cont, const HilnLarQuantiser& q, int clearTo) {
    const int m = cont ? (n < nPrev ? n : nPrev) : 0;
    for (int i = 0; i < m; ++i) {
        const LarEntry& e = EntryOf(q, i);
        // Pulls the old value towards its mean. With mean 5 and factor 0.75, an old value of 7
        // predicts 6.5.
        lar[i] = e.mean + e.predCoef * (lar[i] - e.mean);
    }
    // Coefficients without a predecessor start at their mean; from the third one on that mean is 0
    // in both tables.
    for (int i = m; i < (n < 2 ? n : 2); ++i) lar[i] = EntryOf(q, i).mean;
    for (int i = m > 2 ? m : 2; i < clearTo; ++i) lar[i] = 0;
    for (int i = 0; i < n; ++i) {
        const LarEntry& e = EntryOf(q, i);
        const int32_t qi = idx[i];
        double v;
        if (i < q.numFirst) {
            // Reconstructs at cell centres on both sides of zero. With offset 0.5, shift 2 and
            // step 0.4, index 0 gives +0.05 and index -1 gives -0.05.
            v = qi >= 0 ? qi + static_cast<double>(e.offset) : qi + 1 - static_cast<double>(e.offset);
            if (e.shiftBits > 0) v = v / (1 << e.shiftBits);
        } else {
            // Index 0 is exactly zero here. Index 1 with offset 0.375 and step 0.4 gives 0.875 *
            // 0.4 = 0.35.
            v = qi > 0 ? qi - (0.5 - e.offset) : (qi < 0 ? qi + (0.5 - e.offset) : 0.0);
        }
        lar[i] += v * e.stepSize;
    }
}

// Splits a 12-bit word into peak position and the two rate indices. Column 4 of the rate table is
// the plain value and columns 0 to 3 are the refined ones.
void EnvelopeOf(const HilnDecState* st, int32_t word, int ca, int cd, double* env) {
    const int32_t envTmax = (word >> 8) & 15, envRatk = (word >> 4) & 15, envRdec = word & 15;
    env[0] = (envTmax + 0.5) / 16;
    env[1] = st->hilnEnvRate[envRatk][ca];
    env[2] = st->hilnEnvRate[envRdec][cd];
}

// One layer's lines and their codes: continued lines first, then new ones.
struct LayerLines {
    // Counts may exceed the storage; lines past it are parsed but not kept.
    int32_t begin;  // global index of the first line
    int32_t count;
    int32_t continued;
};

}  // namespace

double Hiln_Round14(double v) {
    char text[40];
    // One digit before the point and 13 after it make 14 significant digits.
    std::snprintf(text, sizeof text, "%.13e", v);
    return std::strtod(text, nullptr);
}

// Builds the predictor order by order for A(z) = 1 - sum of a[j] z^-(j+1). Coefficients 0.5 and
// 0.25 give 0.375 and 0.25.
void Hiln_StepUp(const double* k, int n, double* a) {
    for (int i = 0; i < n; ++i) a[i] = k[i];
    for (int i = 1; i < n; ++i) {
        // Updates mirrored pairs together from saved values, so no second array is needed.
        for (int j = 0; j < i - 1 - j; ++j) {
            const double lo = a[j], hi = a[i - 1 - j];
            a[j] = lo - k[i] * hi;
            a[i - 1 - j] = hi - k[i] * lo;
        }
        // For odd i the middle element is its own mirror image and was not reached by the pair
        // loop.
        if ((i - 1) % 2 == 0) a[(i - 1) / 2] -= k[i] * a[(i - 1) / 2];
        a[i] = k[i];
    }
}

double Hiln_SampleRate(int code) { return code >= 0 && code < 13 ? hilnSampleRate[code] : 0.0; }

// Larger indices are quieter, by 1.5 dB per step; index 0 is about 30057.
double HilnDec_AmplitudeFromIndex(int32_t index) { return 32768.0 * std::exp(-(index + 0.5) * 0.17269388197455346); }

bool HilnDec_Init(HilnDecState* st, const Mpeg4ParaConfig& config) {
    std::memset(st, 0, sizeof *st);
    // Rejects the code before it indexes the rate tables; the state is then left zeroed.
    if (config.HILNsampleRateCode > 12) return false;
    st->quantMode = config.HILNquantMode;
    st->maxNumLine = config.HILNmaxNumLine;
    st->contMode = config.HILNcontMode;
    // First entry used from the band limits. A higher enhaQuantMode lowers c, so refinement bits
    // begin at lower frequencies and more are spent per line.
    int c = 3;
    if (config.HILNenhaLayer) {
        st->enhaLayer = 1;
        st->enhaQuantMode = config.HILNenhaQuantMode;
        c = 3 - st->enhaQuantMode;
    }
    st->maxFreqIndex = hilnMaxFreqIndex[config.HILNsampleRateCode];
    st->hilnRate = hilnSampleRate[config.HILNsampleRateCode];
    // Finds the width that can hold maxNumLine itself: 7 needs three bits, 8 needs four.
    int b = 0;
    while ((1 << b) <= st->maxNumLine) ++b;
    st->numLineBits = b;
    // Past the end the top limit repeats. With c = 3 the limits are 491, 602, 713 and then 890
    // four times.
    for (int i = 0; i < 7; ++i) st->memory.bandThreshold[i] = hilnBandThreshold[c + i < 6 ? c + i : 6];
    st->maxTotalLine = st->maxNumLine + kHilnMaxHarmLines;
    // Row 0 stays zero from the memset and means no slope. In the other rows column 4 is the
    // middle of a 6 degree cell and columns 0 to 3 are the middles of its quarters: 3 degrees
    // against 0.75, 2.25, 3.75 and 5.25 in row 1.
    for (int i = 1; i < 16; ++i) {
        st->hilnEnvRate[i][4] = Hiln_Round14(5 * std::tan((6.0 * i - 3) * kPi / 180));
        for (int col = 0; col < 4; ++col) st->hilnEnvRate[i][col] = Hiln_Round14(5 * std::tan((6.0 * (i - 1) + 1.5 * col + 0.75) * kPi / 180));
    }
    st->noiseLar[0] = 2.0;
    st->noiseLar[1] = -0.75;
    st->harmLar[0] = 5.0;
    st->harmLar[1] = -1.5;
    return true;
}

// The five readers may be one and the same object, so the order of reads below is the bitstream
// order; moving a read, even between categories, desynchronises everything after it.
void HilnDec_DecodeParameters(HilnDecState* st, Mpeg4BitReader* const escReaders[5], Mpeg4BitReader* enhaReader,
                              int32_t numExtLayers, Mpeg4BitReader* const* extReaders, HilnFrameParams* out) {
    std::memset(out, 0, sizeof *out);
    HilnLineMemory& mem = st->memory;
    HilnLineCodes dropped;
    // Lines beyond the array share one scratch record, cleared at every access, so their bits are
    // consumed without being stored.
    auto line = [&](int32_t g) -> HilnLineCodes& {
        if (g >= 0 && g < kHilnMaxIndiLines) return st->codes[g];
        std::memset(&dropped, 0, sizeof dropped);
        return dropped;
    };
    int32_t corrupt = 0;
    const int32_t nb = st->numLineBits;
    const int32_t prevStored = st->prevNumLine < kHilnMaxIndiLines ? st->prevNumLine : kHilnMaxIndiLines;
    // Marks previous lines already continued, so a higher layer does not expect a continuation
    // flag for them.
    int32_t prevTaken[kHilnMaxIndiLines] = {};

    // ESC0.
    Mpeg4BitReader* r = escReaders[0];
    const int32_t numLine = Bits(r, nb);
    const int32_t harmFlag = Bit(r);
    const int32_t noiseFlag = Bit(r);
    const int32_t envFlag = Bit(r);
    const int32_t phaseFlag = Bit(r);
    const int32_t maxAmplIndexCoded = Bits(r, 4);
    // Base added to absolute amplitude indices only. Continued values are differences and already
    // contain it.
    const int32_t A = 4 * maxAmplIndexCoded;
    int32_t noiseEnvFlag = 0;
    if (harmFlag) {
        st->contHarmFlag = Bit(r);
        st->harmEnvFlag = Bit(r);
        // A new tone sends its amplitude and frequency here; a continued one sends differences in
        // the next category.
        if (!st->contHarmFlag) {
            st->harmAmplIndex = Bits(r, 6) + A;
            st->harmFreqIndex = Bits(r, 11);
        }
    } else {
        st->contHarmFlag = 0;
    }
    if (noiseFlag) {
        st->contNoiseFlag = Bit(r);
        noiseEnvFlag = Bit(r);
        if (noiseEnvFlag) out->outNoiseEnvIdx = 2;
        if (!st->contNoiseFlag) st->noiseAmplIndex = Bits(r, 6) + A;
    } else {
        st->contNoiseFlag = 0;
    }

    // ESC1.
    r = escReaders[1];
    int32_t numHarmPara = 0, numNoisePara = 0;
    if (harmFlag) {
        numHarmPara = numHarmParaTable[Bits(r, 4)];
        st->numHarmLine = numHarmLineTable[Bits(r, 5)];
        if (st->contHarmFlag) {
            st->harmAmplIndex += HilnDec_ReadAmplDelta(r);
            st->harmFreqIndex += ReadHarmFreqDelta(r);
        }
        HilnDec_ReadLarIndices(r, st->harmLarIndex, numHarmPara, 0, 1, kHarmQuant);
    }
    if (noiseFlag) {
        if (st->contNoiseFlag) st->noiseAmplIndex += HilnDec_ReadAmplDelta(r);
        numNoisePara = numNoiseParaTable[Bits(r, 4)];
        HilnDec_ReadLarIndices(r, st->noiseLarIndex, numNoisePara, 0, 1, kNoiseQuant);
    }
    LayerLines layers[kHilnMaxExtLayers + 1];
    LayerLines& base = layers[0];
    base = {0, numLine, 0};
    // The flag count depends on what the previous frame stored, so a wrong count would shift all
    // later fields.
    const int32_t prevBase = st->prevLayerLineCount[0] < prevStored ? st->prevLayerLineCount[0] : prevStored;
    for (int32_t i = 0; i < prevBase; ++i) {
        const int32_t prevLineContFlag = Bit(r);
        if (!prevLineContFlag) continue;
        if (base.continued < numLine) {
            line(base.continued).link = i + 1;
            prevTaken[i] = 1;
        }
        ++base.continued;
    }
    if (base.continued > numLine) base.continued = numLine;
    for (int32_t k = base.continued; k < numLine; ++k) line(k).link = 0;

    // ESC2.
    r = escReaders[2];
    for (int32_t k = 0; k < numLine; ++k) line(k).lineEnvFlag = envFlag ? Bit(r) : 0;
    // New frequencies are coded in ascending order, each within what remains above the last one.
    // With a limit of 890 and a last index of 300, the next code spans 590 values.
    int32_t last = 0;
    for (int32_t k = base.continued; k < numLine; ++k) {
        const int32_t remaining = numLine - 1 - k;
        const int32_t f = HilnDec_ReadSdc(r, st->maxFreqIndex - last, sdcFreqTable[remaining < 7 ? remaining : 7], &corrupt) + last;
        // Without quantMode there are 25 levels of 3 dB, doubled to fit the 1.5 dB index scale.
        const int32_t a = st->quantMode ? HilnDec_ReadSdc(r, 50, sdcAmplTable, &corrupt) : 2 * HilnDec_ReadSdc(r, 25, sdcAmplTable, &corrupt);
        HilnLineCodes& l = line(k);
        l.freq = f;
        l.ampl = a + A;
        last = f;
    }

    // ESC3.
    r = escReaders[3];
    int32_t envWord = 0, noiseEnvWord = 0;
    if (envFlag) envWord = Bits(r, 12);
    if (harmFlag) HilnDec_ReadLarIndices(r, st->harmLarIndex, numHarmPara, 2, 0, kHarmQuant);
    if (noiseFlag) HilnDec_ReadLarIndices(r, st->noiseLarIndex, numNoisePara, 2, 0, kNoiseQuant);
    // Now the differences for continued lines; the new lines already got absolute values above.
    for (int32_t k = 0; k < base.continued; ++k) {
        HilnLineCodes& l = line(k);
        l.freq = HilnDec_ReadFreqDelta(r);
        l.ampl = HilnDec_ReadAmplDelta(r);
    }
    if (harmFlag) st->harmStretchIndex = ReadStretch(r);

    // ESC4.
    r = escReaders[4];
    st->numHarmPhase = 0;
    // Only a newly started tone carries phases. The six-bit count is at most 63, which fits
    // harmPhase.
    if (phaseFlag && harmFlag && !st->contHarmFlag) {
        st->numHarmPhase = Bits(r, 6);
        for (int32_t i = 0; i < st->numHarmPhase; ++i) st->harmPhase[i] = Bits(r, 5);
    }
    out->outNumEnv = 1;
    if (noiseFlag && noiseEnvFlag) {
        noiseEnvWord = Bits(r, 12);
        out->outNumEnv = 2;
    }
    {
        const int32_t numLinePhase = phaseFlag ? Bits(r, nb) : 0;
        // 32 lies outside the five-bit range and marks a missing phase. Sent phases go to new
        // lines, in order, until the count runs out.
        for (int32_t k = 0; k < numLine; ++k) line(k).phase = 32;
        for (int32_t k = base.continued, n = 0; k < numLine && n < numLinePhase; ++k, ++n) line(k).phase = Bits(r, 5);
    }

    // Enhancement layer.
    int32_t enhaWord = 0;
    for (int32_t k = 0; k < numLine; ++k) line(k).enhaBits = 0;
    if (enhaReader) {
        // The widths depend on links and frequency codes, so this needs the base layer fully
        // parsed.
        HilnDec_EnhaBitsPerLine(mem, numLine, st->codes);
        if (envFlag) enhaWord = Bits(enhaReader, 7);
        if (harmFlag) {
            const int32_t hf = st->harmFreqIndex;
            // The index limits are 268 apart, about a doubling of the fundamental, and each one
            // adds a bit.
            const int32_t hb = hf < 1244 ? 0 : hf < 1512 ? 1 : hf < 1780 ? 2 : hf < 2048 ? 3 : 4;
            const int32_t count = st->numHarmLine < 10 ? st->numHarmLine : 10;
            for (int32_t i = 0; i < count; ++i) {
                // Frequency bits, floored at zero, plus five phase bits. Harmonic 5 with base 3,
                // mode 1 and hb 1 gives 3 + 1 - 3 + 1 = 2, so 7 bits.
                int32_t w = harmEnhaBitsBase[i] + st->enhaQuantMode - 3 + hb;
                w = (w > 0 ? w : 0) + 5;
                st->harmEnhaWidth[i] = w;
                st->harmEnhaCode[i] = Bits(enhaReader, w);
            }
        }
        for (int32_t k = 0; k < numLine; ++k) {
            HilnLineCodes& l = line(k);
            l.enhaCode = Bits(enhaReader, l.enhaBits);
        }
    }

    // Extension layers.
    int32_t total = numLine;
    int32_t layerCount = 1;
    static const uint8_t kSilent[2] = {0, 0};
    for (int32_t L = 1; L <= numExtLayers && L <= kHilnMaxExtLayers; ++L) {
        Mpeg4BitReader silent;
        BitReader_Init(&silent, kSilent, 0);
        // A missing reader is replaced by one over zero bytes, so the layer still runs through the
        // same code.
        r = extReaders && extReaders[L - 1] ? extReaders[L - 1] : &silent;
        LayerLines& layer = layers[L];
        const int32_t numLineExt = Bits(r, nb);
        layer = {total, numLineExt, 0};
        const int32_t numLinePhase = phaseFlag ? Bits(r, nb) : 0;
        auto prevCount = [&](int layerIndex) {
            const int32_t v = st->prevLayerLineCount[layerIndex];
            return v < prevStored ? v : prevStored;
        };
        const int32_t below = prevCount(L - 1);
        const int32_t upTo = prevCount(L);
        auto continueLine = [&](int32_t i) {
            if (!Bit(r)) return;
            if (layer.continued < layer.count) {
                line(layer.begin + layer.continued).link = i + 1;
                prevTaken[i] = 1;
            }
            ++layer.continued;
        };
        for (int32_t i = 0; i < below; ++i)
            if (!prevTaken[i]) continueLine(i);
        for (int32_t i = below; i < upTo; ++i) continueLine(i);
        if (layer.continued > layer.count) layer.continued = layer.count;
        // Ascending order restarts in each layer, so the first new line codes its full index.
        int32_t lastFreq = 0;
        for (int32_t k = 0; k < layer.count; ++k) {
            HilnLineCodes& l = line(layer.begin + k);
            if (k >= layer.continued) l.link = 0;
            l.lineEnvFlag = envFlag ? Bit(r) : 0;
            l.enhaBits = 0;
            l.phase = 32;
            // Unlike in the base layer, all fields of a line are read together here, apart from
            // the phases.
            if (k < layer.continued) {
                l.freq = HilnDec_ReadFreqDelta(r);
                l.ampl = HilnDec_ReadAmplDelta(r);
            } else {
                const int32_t remaining = layer.count - 1 - k;
                l.freq = HilnDec_ReadSdc(r, st->maxFreqIndex - lastFreq, sdcFreqTable[remaining < 7 ? remaining : 7], &corrupt) + lastFreq;
                lastFreq = l.freq;
                l.ampl = (st->quantMode ? HilnDec_ReadSdc(r, 50, sdcAmplTable, &corrupt) : 2 * HilnDec_ReadSdc(r, 25, sdcAmplTable, &corrupt)) + A;
            }
        }
        for (int32_t k = layer.continued, n = 0; k < layer.count && n < numLinePhase; ++k, ++n)
            line(layer.begin + k).phase = Bits(r, 5);
        total += layer.count;
        ++layerCount;
    }

    // Reconstruction of the individual lines.
    const int32_t stored = total < kHilnMaxIndiLines ? total : kHilnMaxIndiLines;
    for (int32_t j = 0; j < stored; ++j) {
        const HilnLineCodes& l = st->codes[j];
        int32_t fi = l.freq, ai = l.ampl;
        if (l.link > 0) {
            fi += mem.prevFreqIndex[l.link - 1];
            ai += mem.prevAmplIndex[l.link - 1];
        }
        // Written to a separate array because a later line may still refer to any previous index;
        // the copy loop below replaces the old values afterwards.
        mem.freqIndex[j] = fi;
        mem.amplIndex[j] = ai;
        // The half step puts the frequency at the centre of its index cell.
        st->lineFreq[j] = FreqOfIndex(fi + 0.5);
        st->lineAmpl[j] = HilnDec_AmplitudeFromIndex(ai);
        const int band = BandOf(mem, fi);
        const bool baseLine = j < numLine;
        if (enhaReader && baseLine) {
            // The low five bits of an enhancement code are the phase; the bits above refine the
            // frequency.
            st->linePhase[j] = PhaseOfCode(static_cast<int32_t>(l.enhaCode & 31));
            st->linePhaseValid[j] = 1;
            if (band > 0) {
                const int64_t frac = (l.enhaCode >> 5) & ((int64_t{1} << band) - 1);
                // Splits the index cell into 2^band parts and takes the centre of one: band 2 with
                // code 3 adds 3.5 / 4 = 0.875 to the index.
                st->lineFreq[j] = FreqOfIndex(fi + (frac + 0.5) / (1 << band));
            }
        } else {
            st->linePhase[j] = 0;
            st->linePhaseValid[j] = 0;
        }
        // A phase sent with the line replaces the one from the enhancement code.
        if (l.phase != 32) {
            st->linePhase[j] = PhaseOfCode(l.phase);
            st->linePhaseValid[j] = 1;
        }
        st->lineEnvIdx[j] = l.lineEnvFlag;
        st->lineLink[j] = l.link;
    }
    for (int32_t j = 0; j < stored; ++j) {
        mem.prevFreqIndex[j] = mem.freqIndex[j];
        mem.prevAmplIndex[j] = mem.amplIndex[j];
    }

    // Harmonic tone.
    st->harmLineOffset = stored;
    if (harmFlag) {
        PredictLar(st->harmLar, st->harmLarIndex, numHarmPara, st->prevNumHarmPara, st->contHarmFlag, kHarmQuant, kHilnMaxLar);
        st->harmAmplLin = HilnDec_AmplitudeFromIndex(st->harmAmplIndex);
        // The constant is the logarithm of 200, so indices 0 to 2047 cover about 20 Hz to 4 kHz.
        st->harmF0 = 20 * std::exp((st->harmFreqIndex + 0.5) / 2048 * 5.298317366548036);
        st->harmStretch = st->harmStretchIndex * 0.0000625;
        const int32_t H = st->numHarmLine;
        double a[kHilnMaxLar];
        double k[kHilnMaxLar];
        for (int i = 0; i < numHarmPara; ++i) k[i] = Reflection(st->harmLar[i]);
        Hiln_StepUp(k, numHarmPara, a);
        double S = 0;
        for (int32_t h = 0; h < H; ++h) {
            // Samples the all-pole envelope at H evenly spaced points strictly between 0 and pi,
            // regardless of the actual pitch.
            const double w = kPi * (h + 1) / (H + 1);
            double re = 1, im = 0;
            for (int j = 0; j < numHarmPara; ++j) {
                re -= a[j] * std::cos(w * (j + 1));
                im += a[j] * std::sin(w * (j + 1));
            }
            const double mag2 = re * re + im * im;
            const double g2 = mag2 > 1e-8 ? 1 / mag2 : 1e-8;
            st->lineAmpl[stored + h] = std::sqrt(g2);
            S += g2;
        }
        // Normalises so that half the sum of squared amplitudes, the power of the sinusoids,
        // equals harmAmplLin squared. A single harmonic therefore gets harmAmplLin times the
        // square root of 2.
        const double scale = S > 0 ? std::sqrt(st->harmAmplLin * st->harmAmplLin / (0.5 * S)) : 0;
        for (int32_t h = 0; h < H; ++h) {
            const int32_t d = stored + h;
            st->lineAmpl[d] *= scale;
            // A ratio to the ideal harmonic, not a frequency in Hz; HilnDec_LinkLines multiplies
            // in the fundamental and the stretch.
            st->lineFreq[d] = 1.0;
            st->linePhase[d] = 0;
            st->linePhaseValid[d] = 0;
            st->lineEnvIdx[d] = 0;
            st->lineLink[d] = 0;
        }
        if (enhaReader) {
            for (int32_t h = 0; h < H && h < 10; ++h) {
                const int32_t w = st->harmEnhaWidth[h], v = st->harmEnhaCode[h];
                if (w > 5) {
                    const int32_t fb = w - 5;
                    // Moves the ratio by at most about 0.13 percent either way. One frequency bit
                    // set to 1 gives an offset of 0.25 of the span, or 1.00065.
                    st->lineFreq[stored + h] = 1 + 0.002590418377420134 * ((((v >> 5) & ((1 << fb) - 1)) + 0.5) / (1 << fb) - 0.5);
                }
                st->linePhase[stored + h] = PhaseOfCode(v & 31);
                st->linePhaseValid[stored + h] = 1;
            }
        }
        // Applied last, so explicitly sent phases win over enhancement phases.
        if (phaseFlag && !st->contHarmFlag) {
            for (int32_t h = 0; h < H && h < st->numHarmPhase; ++h) {
                st->linePhase[stored + h] = PhaseOfCode(st->harmPhase[h]);
                st->linePhaseValid[stored + h] = 1;
            }
        }
        out->outHarmPresent = 1;
    } else {
        st->numHarmLine = 0;
    }
    st->prevNumHarmPara = harmFlag ? numHarmPara : 0;

    // Noise.
    if (noiseFlag && numNoisePara) {
        // Only the coefficients in use are cleared or updated, whereas the harmonic call clears up
        // to the full capacity.
        PredictLar(st->noiseLar, st->noiseLarIndex, numNoisePara, st->prevNumNoisePara, st->contNoiseFlag, kNoiseQuant,
                   numNoisePara);
        st->noiseAmpl = HilnDec_AmplitudeFromIndex(st->noiseAmplIndex);
        for (int i = 0; i < numNoisePara; ++i) st->noiseRefl[i] = Reflection(st->noiseLar[i]);
        if (noiseEnvFlag) EnvelopeOf(st, noiseEnvWord, 4, 4, st->env[1]);
        else st->env[1][0] = st->env[1][1] = st->env[1][2] = 0;
    }
    if (envFlag) {
        int ca = 4, cd = 4;
        if (enhaReader) {
            ca = (enhaWord >> 2) & 3;
            cd = enhaWord & 3;
        }
        EnvelopeOf(st, envWord, ca, cd, st->env[0]);
        // Shifts the peak position by a fraction of its 1/16 cell; code 7 adds (7.5 / 8 - 0.5) /
        // 16, about 0.027.
        if (enhaReader) st->env[0][0] += ((((enhaWord >> 4) & 7) + 0.5) / 8 - 0.5) / 16;
    } else {
        st->env[0][0] = st->env[0][1] = st->env[0][2] = 0;
    }

    // End of the frame.
    if (corrupt) {
        // A code outside its range: this frame gives no lines.
        st->numHarmLine = 0;
        out->outHarmPresent = 0;
        st->harmLineOffset = 0;
        out->corrupt = 1;
        out->outNumLine = 0;
        st->prevNumLine = 0;
        // With these counts at zero the next frame reads no continuation flags and links to
        // nothing.
        for (int32_t& c : st->prevLayerLineCount) c = 0;
    } else {
        out->outNumLine = stored;
        st->prevNumLine = stored;
        // Stores running totals clipped to the array size. Layers absent from this frame repeat
        // the last total, so they add no lines of their own next time.
        int32_t cumulative = 0;
        for (int i = 0; i <= kHilnMaxExtLayers; ++i) {
            if (i < layerCount) cumulative += layers[i].count;
            st->prevLayerLineCount[i] = cumulative < kHilnMaxIndiLines ? cumulative : kHilnMaxIndiLines;
        }
    }
    const int32_t n = noiseFlag ? numNoisePara : 0;
    st->prevNumNoisePara = n;
    out->outNumNoisePara = n ? n + 1 : 0;
    // Without noise the envelope index returns to 0 and cannot point at a second envelope.
    if (!n) out->outNoiseEnvIdx = 0;
}
