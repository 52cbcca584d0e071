// Spectral tools between the filterbank and the rate loop: temporal noise
// shaping, short-window grouping, noise substitution and mid/side.

#include <cstdlib>
#include <cstring>

#include "engine/codecs/mpegaudio/aacenc/aac_enc_state.h"

namespace {

// Reflection coefficients in Q15 for indices -8 to 7, so index 0 sits at entry 8. The steps differ
// on the two sides of zero: index -1 gives -6021, index 1 gives 6813.
const int16_t kTnsValues4[16] = {-32628, -31517, -29333, -26149, -22076, -17250, -11837, -6021,
                                 0,      6813,   13328,  19261,  24351,  28378,  31164,  32588};
const int16_t kTnsValues3[8] = {-32270, -28378, -21063, -11207, 0, 14218, 25619, 31946};
// Lower limits for each index: the last threshold strictly below a coefficient selects it.
// Anything above -3023 and up to 3425 ends at entry 8, which is index 0.
const int32_t kTnsThresholds4[16] = {-32768, -32210, -30555, -27860, -24216, -19747, -14606, -8967,
                                     -3023,  3425,   10126,  16384,  21926,  26510,  29935,  32052};
const int32_t kTnsThresholds3[8] = {-32768, -30792, -25102, -16384, -5690, 7292, 20431, 29523};

// TNS_MAX_BANDS by rate index: long, short, LD 512, LD 480.
const uint8_t kTnsMaxBands[12][4] = {{31, 9, 0, 0},   {31, 9, 0, 0},   {34, 10, 0, 0},  {40, 14, 31, 31},
                                     {42, 14, 32, 32}, {51, 14, 37, 37}, {46, 14, 31, 30}, {46, 14, 31, 30},
                                     {42, 14, 0, 0},   {42, 14, 0, 0},   {42, 14, 0, 0},  {39, 14, 0, 0}};

// Q15 product of the lattice: (v >> 16) k 2 + ((v & 0xFFFF) k >> 15).
inline int32_t MulK(int32_t v, int32_t k) {
    return int32_t((int64_t(v >> 16) * k * 2) + ((int64_t(v & 0xFFFF) * k) >> 15));
}

void Dequantise(const AacEncTnsRecord* r, int16_t* k) {
    for (int i = 0; i < r->order; ++i)
        k[i] = r->resolution == 4 ? kTnsValues4[r->index[i] + 8] : kTnsValues3[r->index[i] + 4];
}

inline int32_t Abs(int32_t v) { return v < 0 ? -v : v; }

}  // namespace

void AacEnc_InitTnsParams(uint8_t* params, int objectType, int is480, int index, int bandCount, int isShort) {
    params[0] = uint8_t(isShort ? 3 : 4);
    // Keeps the filter length, counted down from bandCount, within 63 bands for long windows and
    // 15 for short ones, the most that AAC's 6-bit and 4-bit length fields can carry. With 49 long
    // bands, 49 - 63 is negative and the low band is 0.
    const int low = bandCount - (isShort ? 15 : 63);
    params[1] = uint8_t(low > 0 ? low : 0);
    // Object type 23 takes the LD columns whatever isShort says. A 0 there makes the upper band 0,
    // and EstimateWindow then finds no band to filter.
    const int column = objectType == 23 ? (is480 ? 3 : 2) : isShort ? 1 : 0;
    const int most = kTnsMaxBands[index][column];
    params[2] = uint8_t(bandCount < most ? bandCount : most);
}

void AacEnc_TnsLatticeFir(const int32_t* x, int count, const int16_t* k, int order, int32_t* y) {
    int32_t g[12] = {0};
    for (int n = 0; n < count; ++n) {
        int32_t f = x[n], b = x[n];
        for (int i = 0; i < order; ++i) {
            const int32_t t = g[i];
            g[i] = b;
            // Held in fn because the backward value on the next line still needs the old f.
            const int32_t fn = f + MulK(t, k[i]);
            b = t + MulK(f, k[i]);
            f = fn;
        }
        y[n] = f;
    }
}

void AacEnc_TnsLatticeIir(const int32_t* x, int count, const int16_t* k, int order, int32_t* y) {
    int32_t g[12] = {0};
    for (int n = 0; n < count; ++n) {
        if (order == 0) {
            y[n] = x[n];
            continue;
        }
        int32_t f = x[n] - MulK(g[order - 1], k[order - 1]);
        // Must run downwards: g[i] is built from g[i - 1] of the previous line, which the next
        // pass overwrites.
        for (int i = order - 1; i >= 1; --i) {
            f = f - MulK(g[i - 1], k[i - 1]);
            g[i] = g[i - 1] + MulK(f, k[i - 1]);
        }
        g[0] = f;
        y[n] = f;
    }
}

// Largest |x[j] + x[j - lag]| and |x[j] - x[j - lag]| contributions of line
// j: lines below the window's start read as 0.
bool AacEnc_TnsNeighbourMax(const int32_t* x, int windowStart, int j, int lag, int32_t* sum, int32_t* diff) {
    // A short window must not read the end of the window before it. At windowStart 128, j 128 and
    // lag 1 the neighbour counts as 0, so sum and diff both become the line's own magnitude.
    const int32_t below = j - lag >= windowStart ? x[j - lag] : 0;
    *sum = Abs(x[j] + below);
    *diff = Abs(x[j] - below);
    return j - lag >= windowStart;
}

namespace {

// Shared by analysis, undo and prediction, so all three cover the same lines. The spectrum pointer
// must already be at the window's start, and bandOffset must hold offsets within one window, not
// the interleaved ones.
void Filter(const uint8_t* params, const AacEncTnsRecord* r, int32_t* spectrum, const uint16_t* bandOffset, int count,
            bool inverse) {
    if (!r->nFilt) return;
    int16_t k[12];
    Dequantise(r, k);
    // length was stored as count minus the lowest band, so the subtraction gives that band back.
    const int from = bandOffset[count - r->length], to = bandOffset[params[2]];
    if (to <= from) return;
    if (inverse)
        AacEnc_TnsLatticeIir(spectrum + from, to - from, k, r->order, spectrum + from);
    else
        AacEnc_TnsLatticeFir(spectrum + from, to - from, k, r->order, spectrum + from);
}

// Estimates, quantises and records one window's filter (not applied yet).
void EstimateWindow(const uint8_t* params, const int32_t* x, int start, const uint16_t* bandOffset, int count,
                    AacEncTnsRecord* r) {
    std::memset(r, 0, sizeof *r);
    const int low = params[1], top = params[2], res = params[0];
    if (low >= top) return;
    int32_t coef[7];
    int order = 0, firstLength = 0;
    for (int p = 0; p < 7; ++p) {
        const int lag = p + 1;
        int32_t sum = 0;
        int lowest = low;  // the walk reached the lowest band
        // Walks from the top band down for one lag and goes on while the bands agree on the sign
        // of the correlation. The first band that disagrees, or shows no correlation, ends the
        // walk.
        for (int i = top; i > low; --i) {
            const int a = start + bandOffset[i - 1], b = start + bandOffset[i];
            int32_t w = 0, d = 0, u = 0;
            for (int j = a; j < b; ++j) {
                int32_t plus, minus;
                AacEnc_TnsNeighbourMax(x, start, j, lag, &plus, &minus);
                if (Abs(x[j]) > w) w = Abs(x[j]);
                if (minus > d) d = minus;
                if (plus > u) u = plus;
            }
            // A silent band adds nothing to the sum but still counts in the average below.
            if (w == 0) continue;
            // Compares the peaks of the sum and difference with quarters of the band's own peak. A
            // small sum means neighbours cancel, which calls for a positive coefficient. With w =
            // 1000 and u = 200, 4 * 200 = 800 is below 1000, so the band votes 29491, or 0.9 in
            // Q15.
            const int64_t uu = 4 * int64_t(u), dd = 4 * int64_t(d), ww = w;
            int32_t j = 0;
            if (uu < ww) j = 29491;
            else if (dd < ww) j = -29491;
            else if (uu < 2 * ww) j = 22937;
            else if (dd < 2 * ww) j = -22937;
            else if (uu < 3 * ww) j = 19660;
            else if (dd < 3 * ww) j = -19660;
            else if (uu < 4 * ww) j = 3276;
            else if (dd < 4 * ww) j = -3276;
            if (j == 0 || (sum != 0 && ((j > 0) != (sum > 0)))) {
                lowest = i;  // this band is left out
                break;
            }
            sum += j;
        }
        const int n = top - lowest;
        // Ends the search at the first lag without a usable average, so the order is the number of
        // lags in a row that succeeded.
        if (sum == 0 || n <= 0) break;
        coef[p] = sum / n;
        // Only lag 1 sets the filter's length; later lags may have stopped at other bands but add
        // just a coefficient. Under 4 bands the function leaves the record cleared.
        if (p == 0) {
            firstLength = count - lowest;
            if (firstLength < 4) return;
        }
        order = p + 1;
    }
    if (order == 0) return;
    const int levels = 1 << res, half = levels / 2;
    const int32_t* thresholds = res == 4 ? kTnsThresholds4 : kTnsThresholds3;
    bool compressible = true;
    for (int i = 0; i < order; ++i) {
        int j = -1;
        // Thresholds rise, so the last hit is the right one. At four bits, 29491 passes 26510 but
        // not 29935: entry 13, index 5, which dequantises to 28378. Index 5 is above 3, so the
        // filter is not compressible.
        for (int t = 0; t < levels; ++t)
            if (coef[i] > thresholds[t]) j = t;
        const int index = (j < 0 ? 0 : j) - half;
        r->index[i] = int8_t(index);
        if (index < -half / 2 || index > half / 2 - 1) compressible = false;
    }
    // A zero first coefficient drops the whole filter, even when later ones are not zero.
    if (r->index[0] == 0) {
        std::memset(r, 0, sizeof *r);
        return;
    }
    r->resolution = uint8_t(res);
    r->compress = compressible ? 1 : 0;
    r->nFilt = 1;
    r->order = uint8_t(order);
    r->length = uint8_t(firstLength);
}

}  // namespace

// Works in two passes. The first only records filters for all channels, so the bit check sees the
// full cost while the spectra are untouched; the second applies them. If they do not fit, every
// record is cleared and no line has changed.
void AacEnc_TnsAnalyse(AacEncState* s, int tnsOn) {
    const int channels = int(s->config.channels);
    for (int c = 0; c < channels; ++c) {
        AacEncChannel* ch = &s->channel[c];
        ch->tnsPresent = 0;
        std::memset(ch->tns, 0, sizeof ch->tns);
        if (!tnsOn) continue;
        const bool isShort = ch->windowSequence == kAacEncEightShort;
        const uint8_t* params = isShort ? s->tnsShortParams : s->tnsLongParams;
        const int bands = isShort ? s->numShortBands : s->numLongBands;
        for (int w = 0; w < (isShort ? 8 : 1); ++w) {
            EstimateWindow(params, ch->spectrum, 128 * w, ch->coding->bandOffset, bands, &ch->tns[w]);
            if (ch->tns[w].nFilt) ch->tnsPresent = 1;
        }
    }
    if (!tnsOn) return;
    if (!AacEnc_SideInfoFits(s, 1)) {
        for (int c = 0; c < channels; ++c) {
            s->channel[c].tnsPresent = 0;
            std::memset(s->channel[c].tns, 0, sizeof s->channel[c].tns);
        }
        return;
    }
    for (int c = 0; c < channels; ++c) {
        AacEncChannel* ch = &s->channel[c];
        const bool isShort = ch->windowSequence == kAacEncEightShort;
        const uint8_t* params = isShort ? s->tnsShortParams : s->tnsLongParams;
        const int bands = isShort ? s->numShortBands : s->numLongBands;
        for (int w = 0; w < (isShort ? 8 : 1); ++w)
            Filter(params, &ch->tns[w], ch->spectrum + 128 * w, ch->coding->bandOffset, bands, false);
    }
}

// Takes the filter off again with the recursive lattice, using the quantised coefficients from the
// record, the same values the forward filter used.
void AacEnc_TnsUndo(const uint8_t* params, const AacEncTnsRecord* record, int32_t* spectrum,
                    const uint16_t* bandOffset, int bandCount) {
    Filter(params, record, spectrum, bandOffset, bandCount, true);
}

// Applies an existing record's forward filter to another spectrum without a new estimate, so that
// spectrum is shaped just like the channel's own.
void AacEnc_TnsFilterPrediction(const uint8_t* params, const AacEncTnsRecord* record, int32_t* spectrum,
                                const uint16_t* bandOffset, int bandCount) {
    Filter(params, record, spectrum, bandOffset, bandCount, false);
}

void AacEnc_InterleaveShort(AacEncState* s, AacEncChannel* ch, int32_t* work) {
    const int n = ch->numBands;
    const uint16_t* off = ch->coding->bandOffset;
    int a = 0;
    for (int i = 0; i < n; ++i)
        for (int w = 0; w < 8; ++w)
            for (int k = 0; k < s->shortBandWidths[i]; ++k) work[a++] = ch->spectrum[128 * w + off[i] + k];
    // Lines above the last band are not gathered, so the rest of the frame is cleared before the
    // copy back.
    for (int i = a; i < s->frameLength; ++i) work[i] = 0;
    std::memcpy(ch->spectrum, work, size_t(s->frameLength) * 4);
    AacEnc_BandOffsets(ch->coding->bandOffset, s->shortBandWidths, n);
    for (int i = 0; i < n; ++i) ch->coding->bandOffset[i + 1] = uint16_t(ch->coding->bandOffset[i] + 8 * s->shortBandWidths[i]);
}

void AacEnc_DeinterleaveShort(AacEncChannel* ch, int32_t* spectrum, int32_t* work) {
    std::memcpy(work, spectrum, 1024 * 4);
    std::memset(spectrum, 0, 1024 * 4);
    const uint16_t* off = ch->coding->bandOffset;
    for (int i = 0; i < ch->numBands; ++i) {
        const int a = off[i], c = (off[i + 1] - a) / 8;
        for (int w = 0; w < 8; ++w)
            for (int k = 0; k < c; ++k) spectrum[128 * w + a / 8 + k] = work[a + w * c + k];
    }
}

uint32_t AacEnc_BandEnergy(const int32_t* x, int from, int to) {
    // Saturates instead of wrapping: a wide loud band keeps the top value.
    uint32_t e = 0;
    for (int k = from; k < to; ++k) {
        // A square is at most 2 to the 62nd, so the 64-bit sum cannot wrap before the limit is
        // tested.
        const uint64_t sum = uint64_t(e) + uint64_t(int64_t(x[k]) * x[k]);
        e = sum > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(sum);
    }
    return e;
}

// Turns quiet bands at the top of the spectrum into noise. It walks down from the highest band and
// stops at the first one that starts too low or has a line above 16384 in magnitude, so the noise
// bands form one unbroken run.
void AacEnc_DecideNoise(AacEncState* s) {
    for (uint32_t c = 0; c < s->config.channels; ++c) {
        AacEncChannel* ch = &s->channel[c];
        if (ch->numBands <= 0) {
            ch->codedBands = 0;
            continue;
        }
        AacEncCodingBlock* cb = ch->coding;
        int j = ch->numBands;
        while (j > 0) {
            const int a = cb->bandOffset[j - 1], b = cb->bandOffset[j];
            if (a < s->halfChannelBits) break;
            bool loud = false;
            for (int k = a; k < b && !loud; ++k) loud = Abs(ch->spectrum[k]) > 0x4000;
            if (loud) break;
            cb->codebook[j - 1] = 13;
            --j;
        }
        ch->codedBands = j;
        int32_t previous = 0;
        for (int k = j; k < ch->numBands; ++k) {
            const uint32_t e = AacEnc_BandEnergy(ch->spectrum, cb->bandOffset[k], cb->bandOffset[k + 1]);
            // Adding 1 keeps a silent band from passing 0 to __builtin_clz, which is undefined;
            // the saturated value stays as it is because it would wrap to 0.
            const uint32_t g = e == 0xFFFFFFFFu ? e : e + 1;
            const int l = 31 - __builtin_clz(g);
            const uint32_t m = (g << (31 - l)) >> 16;
            // h is the half step of the logarithm: m is the energy scaled to 32768..65535, and its
            // square reaches the limit once m is about 1.414 times 32768. For e = 99, g is 100, l
            // is 6, m is 51200 and h is 1, so v is 12 + 1 - 2 = 11 and the step is stored as -11.
            const int h = m * m >= 0x80000000u ? 1 : 0;
            int32_t v = 2 * l + h - 2;
            if (v < -30) v = -30;
            if (k > j) {
                int32_t d = v - previous;
                // Limits the change from band to band, measured from the already limited value so
                // that errors do not add up. A level of 40 after 5 is cut to 5 + 29 = 34.
                d = d < -30 ? -30 : d > 29 ? 29 : d;
                v = previous + d;
            }
            previous = v;
            cb->bandStep[k] = int16_t(-v);
        }
    }
}

// Picks mid/side band by band, then accepts or drops it for the frame. The spectra change only
// after every test has passed, so each early return leaves left and right as they were.
void AacEnc_DecideMidSide(AacEncState* s) {
    s->msMaskPresent = 0;
    if (s->config.channels != 2 || !s->commonWindow) return;
    AacEncChannel* l = &s->channel[0];
    AacEncChannel* r = &s->channel[1];
    const int n = l->numBands;
    const uint16_t* off = l->coding->bandOffset;
    int chosen = 0;
    for (int i = 0; i < n; ++i) {
        s->msUsed[i] = 0;
        if (off[i + 1] == off[i]) continue;
        uint32_t p = 0, q = 0;
        for (int k = off[i]; k < off[i + 1]; ++k) {
            const int32_t a = l->spectrum[k] >> 9, b = r->spectrum[k] >> 9;
            p += uint32_t(std::abs(int32_t(uint32_t(a) * uint32_t(b))));
            q += uint32_t(std::abs(int32_t(uint32_t(a + b) * uint32_t(a - b)) >> 1));
        }
        if (int32_t(q) < int32_t(p)) {
            s->msUsed[i] = 1;
            ++chosen;
        }
    }
    // More than a quarter of the bands must gain: with 49 bands, 12 are too few and 13 are enough.
    if (n >= 4 * chosen) return;
    // Above fifteen sixteenths, the remaining bands are switched too; with 49 bands this starts at
    // 46.
    if (16 * chosen > 15 * n)
        for (int i = 0; i < n; ++i) s->msUsed[i] = 1;
    if (!AacEnc_SideInfoFits(s, 8)) return;
    s->msMaskPresent = 1;
    for (int i = 0; i < n; ++i) {
        if (!s->msUsed[i]) continue;
        for (int k = off[i]; k < off[i + 1]; ++k) {
            const int32_t a = l->spectrum[k], b = r->spectrum[k];
            // The sum is taken in 64 bits so that two loud lines cannot overflow before the
            // halving.
            l->spectrum[k] = int32_t((int64_t(a) + b) >> 1);
            r->spectrum[k] = int32_t((int64_t(a) - b) >> 1);
        }
    }
}

// Rebuilds left and right in the arrays passed in, not in the channels' own spectra. The halving
// drops the lowest bit, so a line can come back one lower: 7 and 4 are stored as 5 and 1 and
// return as 6 and 4.
void AacEnc_UndoMidSide(AacEncState* s, int32_t* left, int32_t* right) {
    if (s->config.channels < 2 || s->msMaskPresent != 1) return;
    const AacEncChannel* l = &s->channel[0];
    const uint16_t* off = l->coding->bandOffset;
    for (int i = 0; i < l->numBands; ++i) {
        if (!s->msUsed[i]) continue;
        for (int k = off[i]; k < off[i + 1]; ++k) {
            const int32_t m = left[k], d = right[k];
            left[k] = m + d;
            right[k] = m - d;
        }
    }
}
