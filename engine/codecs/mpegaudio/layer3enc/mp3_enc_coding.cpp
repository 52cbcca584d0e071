// Layer III coding of a granule: middle/side decision, band levels and bit
// targets, scale factors, the x^(3/4) quantiser and its rate loop, Huffman
// table choice and coding.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/codecs/mpegaudio/layer3enc/mp3_enc_state.h"

namespace {

constexpr uint8_t kPretab[21] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 3, 3, 3, 2};
// Scale factor bit lengths by scalefac_compress: the first for groups 0 and 1, the second for
// groups 2 and 3.
constexpr uint8_t kSlen[16][2] = {{0, 0}, {0, 1}, {0, 2}, {0, 3}, {3, 0}, {1, 1}, {1, 2}, {1, 3},
                                  {2, 1}, {2, 2}, {2, 3}, {3, 1}, {3, 2}, {3, 3}, {4, 2}, {4, 3}};
// Maps the two lengths needed to a kSlen row at least as wide in both. Lengths 1 and 0 have no
// exact row, so they get 5, which is {1, 1}.
constexpr uint8_t kCompressFor[5][4] = {{0, 1, 2, 3}, {5, 5, 6, 7}, {8, 8, 9, 10}, {4, 11, 12, 13}, {14, 14, 14, 15}};

// 0 gives 0, 1 gives 1, 5 gives 3: the number of bits needed to hold v.
int BitLength(uint32_t v) {
    int n = 0;
    while (v) ++n, v >>= 1;
    return n;
}

// Quantiser rows and thresholds.
struct Quant {
    uint32_t m[16];
    int e[16];
    uint32_t n1[16], n2[16];
    uint32_t p[32];
    uint32_t mi[128];
    // The rounding offset as a fraction of 2^63, about 0.405. A quotient therefore rounds up once
    // its fraction reaches about 0.595, not 0.5.
    static constexpr uint64_t kRound = 0x33E425AEE631F8A0ull;
    Quant() {
        for (int k = 0; k < 16; ++k) {
            const double q = std::exp2(-3.0 * (k - 2) / 16.0);
            // t is the smallest shift that brings the multiplier to 2^29 or more, so every row
            // keeps about the same precision; e remembers it for the final shift.
            int t = 0;
            while (std::llround(q * std::exp2(29 + t)) < (1ll << 29)) ++t;
            m[k] = static_cast<uint32_t>(std::llround(q * std::exp2(29 + t)));
            e[k] = 40 - t;
            // The shift for g / 16 = 15, the coarsest case. n1 and n2 are the smallest y that
            // quantise to 1 and 2 there, the division rounding up; Threshold scales them down for
            // finer gains.
            const int s = 50 - e[k] + 45;
            const uint64_t r = kRound >> (63 - s);
            for (int level = 1; level <= 2; ++level) {
                const uint64_t need = (uint64_t(level) << s) - r;
                const uint64_t y = (need + m[k] - 1) / m[k];
                (level == 1 ? n1 : n2)[k] = static_cast<uint32_t>(y);
            }
        }
        p[0] = 0;
        // p holds the 3/4 power of the exponent part and mi that of the mantissa. Magnitudes up to
        // INT32_MAX need at least one normalising shift, so they start at p[1].
        for (int d = 1; d < 32; ++d) p[d] = static_cast<uint32_t>(std::llround(std::exp2(27 - 3.0 * d / 4)));
        for (int i = 0; i < 128; ++i) mi[i] = static_cast<uint32_t>(std::llround(32768.0 * std::pow((128 + i) / 256.0, 0.75)));
    }
    uint32_t Threshold(const uint32_t* n, int g) const {
        const int shift = 3 * (15 - g / 16);
        // Below gain 80 the shift is 33 or more and the threshold is 0, which every y meets. From
        // 80 up it is at least 1. The rate loop therefore treats 80 as its lowest gain.
        if (shift > 31) return 0;
        const uint32_t d = 1u << shift;
        return (n[g % 16] + d - 1) / d;
    }
    uint16_t Quantise(uint32_t y, int g) const {
        const int k = g % 16, j = g / 16;
        const int s = 50 - e[k] + 3 * j;
        const uint64_t r = kRound >> (63 - s);
        const uint64_t ix = (uint64_t(m[k]) * y + r) >> s;
        // The cap at 8191 keeps m - 15 below 2^13, so 13 linbits are enough for any quantised
        // value.
        return static_cast<uint16_t>(std::min<uint64_t>(ix, 8191));
    }
};

const Quant& Q() {
    static const Quant q;
    return q;
}

// Band levels: bit length of each band's largest magnitude and its first line.
int Mp3Enc_BandLevels(const int32_t* x, const uint16_t* table, int bands, int lines, int32_t* levels, uint16_t* peaks) {
    int sum = 0;
    for (int b = 0; b < bands; ++b) {
        const int start = table[b], end = table[b + 1];
        if (start >= lines) {
            // Bands past the coded lines still get a valid peak index, because the rate loop looks
            // up y at the peak of every band.
            levels[b] = 0;
            peaks[b] = static_cast<uint16_t>(start);
            continue;
        }
        uint32_t best = 0;
        int at = start;
        for (int i = start; i < end; ++i) {
            const uint32_t a = static_cast<uint32_t>(std::abs(static_cast<int64_t>(x[i])));
            if (a > best) best = a, at = i;
        }
        levels[b] = BitLength(best);
        peaks[b] = static_cast<uint16_t>(at);
        // The level weighted by band width is a rough measure of the bits wanted: level 10 over 4
        // lines adds 40.
        sum += levels[b] * (end - start);
    }
    return sum;
}

// Splits the reservoir and the mean rate into a minBits to maxBits range per channel. It also
// fills s->levels and s->peaks, which scale factor choice and the rate loop read afterwards, so it
// must run first.
void Mp3Enc_AllocateBits(Mp3EncState* e, Mp3EncScratch* s, int g) {
    int demand[2] = {1, 1}, total = 0;
    for (int c = 0; c < e->channels; ++c) {
        const Mp3EncGranuleInfo& info = e->info[g][c];
        const int sum = Mp3Enc_BandLevels(s->spectrum[c], info.bandTable, info.bandCount, info.lines, s->levels[c], s->peaks[c]);
        demand[c] = (sum >> 7) + 1;
        total += demand[c];
    }
    const int previous = e->previousDemand;
    e->previousDemand = total;
    int avail = 8 * e->reservoirFill;
    // The second MPEG-1 granule also inherits what the first left of its mean, or pays for what it
    // overspent. A negative result ends as 0 on the next line.
    if (g == 1 && e->mpeg1) avail += e->meanBits - e->frameBitsUsed;
    if (avail < 100) avail = 0;
    const int cap = e->granules * 14280 / 8;
    // Reservoir bits above the cap go into high in full; those below it are only offered in part.
    const int usable = std::min(avail, cap), extra = avail - usable;
    const int mean = e->meanBits;
    int low, high;
    // Demand compared with the previous granule picks the range. With mean 1000, usable 800 and
    // extra 0, a drop of over a quarter gives 500 to 1200, a clear rise 500 to 1600, and steady
    // demand 850 to 1200.
    if (total < previous - (previous >> 2)) {
        low = mean >> 1;
        high = mean + extra + (usable >> 2);
    } else if (total - (total >> 2) > previous) {
        low = mean >> 1;
        high = mean + extra + 3 * (usable >> 2);
    } else {
        low = mean - (mean >> 2) + (usable >> 3);
        high = mean + extra + (usable >> 2);
    }
    Mp3EncGranuleInfo* info = e->info[g];
    if (e->channels == 1) {
        info[0].maxBits = high;
        info[0].minBits = std::min(low, high - (high >> 2));
        return;
    }
    const int high0 = static_cast<int>(uint32_t(high) * uint32_t(demand[0]) / uint32_t(total));
    const int low0 = static_cast<int>(uint32_t(low) * uint32_t(demand[0]) / uint32_t(total));
    info[0].maxBits = high0;
    info[0].minBits = std::min(low0, high0 - (high0 >> 2));
    // The second channel takes the remainder, so the two maxima add up to exactly high whatever
    // the division rounded off.
    info[1].maxBits = high - high0;
    info[1].minBits = std::min(low - info[0].minBits, info[1].maxBits - (info[1].maxBits >> 2));
    // A zero minimum lets the rate loop drop the side channel altogether when its peak is weak
    // against the gain hint.
    if (e->midSide) info[1].minBits = 0;
}

// Group sizes of the scale factors: MPEG-1 fixed, the lower rates from the
// set's first partition row.
void Groups(const Mp3EncState* e, bool shortBlocks, int* groups) {
    static const int kMpeg1[2][4] = {{6, 5, 5, 5}, {9, 9, 6, 12}};
    for (int k = 0; k < 4; ++k) groups[k] = e->mpeg1 ? kMpeg1[shortBlocks][k] : e->partitions[shortBlocks][k];
}

// scfsi and preflag; values holds the effective scale factors on return.
int Mp3Enc_SelectScfsi(Mp3EncGranuleInfo& info, bool allowed, uint8_t* values, uint8_t* granule0, bool lsf, const Mp3EncState* e) {
    const bool shortBlocks = info.block_type == 2;
    int groups[4];
    Groups(e, shortBlocks, groups);
    info.flags &= static_cast<uint8_t>(~4);
    if (!lsf && !shortBlocks) {
        bool preflag = true;
        // preflag is usable only if every band from 11 to 20 has at least its kPretab value. That
        // part is then taken off here, making the transmitted values smaller, and added back
        // before returning.
        for (int b = 11; b <= 20; ++b) preflag = preflag && values[b] >= kPretab[b];
        if (preflag) {
            info.flags |= 4;
            for (int b = 11; b <= 20; ++b) values[b] = static_cast<uint8_t>(values[b] - kPretab[b]);
        }
    }
    int scfsi = 0, at = 0;
    for (int k = 0; k < 4; ++k) {
        const int size = groups[k];
        if (allowed) {
            int up = 0, down = 0;
            for (int i = at; i < at + size; ++i) {
                up += std::max(values[i] - granule0[i], 0);
                down += std::max(granule0[i] - values[i], 0);
            }
            // The group reuses granule 0's factors if granule 1 exceeds them by less than one per
            // band in total and falls short by less than 6. Its granule0 entries then become 0,
            // since nothing is sent for it.
            if (up < size && down < 6) {
                scfsi |= 8 >> k;
                for (int i = at; i < at + size; ++i) values[i] = granule0[i], granule0[i] = 0;
            } else {
                for (int i = at; i < at + size; ++i) granule0[i] = values[i];
            }
        } else {
            int sum = 0;
            for (int i = at; i < at + size; ++i) sum += values[i];
            for (int i = at; i < at + size; ++i) {
                // Groups with a small total are not worth their side bits: a group of 6 that sums
                // to 4 is cleared. granule0 records the result for granule 1 to compare with.
                if (sum < (size >> 1) || sum < 5) values[i] = 0;
                granule0[i] = values[i];
            }
        }
        at += size;
    }
    if (info.flags & 4)
        for (int b = 11; b <= 20; ++b) values[b] = static_cast<uint8_t>(values[b] + kPretab[b]);
    return scfsi;
}

// Picks factors from the band levels, writes them to the bitstream and amplifies the spectrum to
// match. Channel 0 has to come first, because with mid/side channel 1 starts from the factors
// channel 0 left in the scratch buffer.
void Mp3Enc_ChooseScalefactors(Mp3EncState* e, Mp3EncScratch* s, int g, int c) {
    Mp3EncGranuleInfo& info = e->info[g][c];
    const bool shortBlocks = info.block_type == 2;
    // The highest long band and the last three short entries carry no scale factor, so they are
    // never amplified.
    const int k = shortBlocks ? 36 : 21;
    uint8_t* values = s->scalefactors;
    if (!(c == 1 && e->midSide)) {
        std::memset(values, 0, 39);
        info.flags &= static_cast<uint8_t>(~2);
        const int32_t* level = s->levels[c];
        int v = 0, imax = 0;
        for (int i = 0; i < k; ++i)
            if (level[i] > v) v = level[i], imax = i;
        if (v >= 6) {
            int previous = 0;
            for (int i = 0; i < k; ++i) {
                const int l = level[i];
                if (l < 6) continue;
                // Bands below the loudest one get twice the level gap less 1, those above it just
                // the gap. With v = 20, l = 17 and a previous level of 18, a lower band gets 5 - 1
                // - 2 = 2 and a higher one 3 - 1 - 2 = 0.
                int t = i < imax ? 2 * (v - l) - 1 : v - l;
                if (!shortBlocks) {
                    t -= (previous >> 4);
                    previous = l;
                }
                t -= 2;
                values[i] = static_cast<uint8_t>(std::min(7, std::max(0, t)));
            }
        }
        if (shortBlocks) {
            info.flags |= 2;
            const int wp = imax % 3;
            // No window of a band may be amplified more than the window that holds the loudest
            // entry.
            for (int b = 0; b < 12; ++b)
                for (int w = 0; w < 3; ++w) values[3 * b + w] = std::min(values[3 * b + w], values[3 * b + wp]);
            // Flag 2 doubles the step of each factor, so halving the values keeps the
            // amplification about the same while sending fewer bits.
            for (int i = 0; i < k; ++i) values[i] = static_cast<uint8_t>(values[i] >> 1);
        }
    } else {
        info.flags = static_cast<uint8_t>((info.flags & ~2) | (e->info[g][0].flags & 2));
    }
    uint8_t* granule0 = e->ch[c].granule0;
    uint8_t sent[39];
    // Types 0 and 1 follow only types 0 and 3 in kNextType, so granule 0 was then a long block and
    // its factors line up by band. Type 3 may follow a short block and is left out.
    const bool allowed = e->mpeg1 && g == 1 && info.block_type < 2;
    int scfsi = Mp3Enc_SelectScfsi(info, allowed, values, granule0, !e->mpeg1, e);
    // The transmitted values: granule 0's copy holds them (0 where scfsi).
    for (int i = 0; i < 39; ++i) sent[i] = granule0[i];
    int groups[4];
    Groups(e, shortBlocks, groups);
    int slen[4];
    int part2 = 0;
    if (e->mpeg1) {
        uint32_t or1 = 0, or2 = 0;
        int at = 0;
        for (int q = 0; q < 4; ++q) {
            // Only the bit length matters, and the OR of the values has the same length as the
            // largest of them.
            for (int i = at; i < at + groups[q]; ++i) (q < 2 ? or1 : or2) |= sent[i];
            at += groups[q];
        }
        const int compress = kCompressFor[std::min(BitLength(or1), 4)][std::min(BitLength(or2), 3)];
        info.scalefac_compress = static_cast<uint16_t>(compress);
        slen[0] = slen[1] = kSlen[compress][0];
        slen[2] = slen[3] = kSlen[compress][1];
    } else {
        int at = 0;
        for (int q = 0; q < 4; ++q) {
            int largest = 0;
            for (int i = at; i < at + groups[q]; ++i) largest = std::max<int>(largest, sent[i]);
            slen[q] = BitLength(static_cast<uint32_t>(largest));
            at += groups[q];
        }
        // Lengths 3, 2, 1, 0 pack to ((3 * 5 + 2) * 4 + 1) * 4 + 0 = 276.
        info.scalefac_compress = static_cast<uint16_t>(((slen[0] * 5 + slen[1]) * 4 + slen[2]) * 4 + slen[3]);
    }
    for (int q = 0; q < 4; ++q)
        if (!((scfsi >> (3 - q)) & 1)) part2 += slen[q] * groups[q];
    // Scale factors may take at most an eighth of the granule's bits, 50 out of 400. Beyond that
    // all are dropped, granule0 included, so that granule 1 compares with what was really sent.
    if (part2 > (info.maxBits >> 3)) {
        std::memset(values, 0, 39);
        std::memset(granule0, 0, 39);
        info.flags &= static_cast<uint8_t>(~4);
        info.scalefac_compress = 0;
        scfsi = 0;
        part2 = 0;
        for (int q = 0; q < 4; ++q) slen[q] = 0;
    }
    // Amplify the bands.
    int32_t* x = s->spectrum[c];
    const int scale = (info.flags >> 1) & 1;
    for (int j = 0; j < k; ++j) {
        const int amount = values[j] << scale;
        if (!amount) continue;
        for (int i = info.bandTable[j]; i < info.bandTable[j + 1]; ++i) {
            // Each unit of amount is a factor of sqrt(2): whole doublings by multiplication, then
            // 46341 / 32768 for an odd one. A value of 3 gives about 2.83 unscaled and 8 with flag
            // 2. The whole band is scaled alike, so its peak line stays valid.
            int64_t v = amount / 2 >= 32 ? 0 : int64_t(x[i]) * (int64_t(1) << (amount / 2));
            if (amount & 1) v = (v * 46341 + 16384) >> 15;
            x[i] = static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(-INT32_MAX, v)));
        }
    }
    // Each call shifts in four bits, so after a stereo MPEG-1 frame the byte holds granule 1's two
    // channels; granule 0 contributes only zeros.
    e->scfsiByte = static_cast<uint8_t>(e->scfsiByte << 4 | scfsi);
    // The rate loop deducts these bits from its budget and adds its Huffman bits to them.
    info.part2_3_length = static_cast<uint16_t>(part2);
    if (part2) {
        int at = 0;
        for (int q = 0; q < 4; ++q) {
            const bool skip = (scfsi >> (3 - q)) & 1;
            for (int i = at; i < at + groups[q]; ++i)
                if (!skip && slen[q]) Mp3Enc_PutBits(e, sent[i], slen[q]);
            at += groups[q];
        }
    }
}

// Computes about 4 * |x|^(3/4): 16 gives 32. x and y may be the same memory, as in
// Mp3Enc_CodeGranule, because each value is read and its sign saved before y[n] is written. Lines
// are rounded up to a multiple of 32.
void Mp3Enc_PowerThreeQuarters(const int32_t* x, uint32_t* y, uint32_t* signs, int lines) {
    const Quant& q = Q();
    const int words = (lines + 31) / 32;
    for (int w = 0; w < words; ++w) signs[w] = 0;
    for (int n = 0; n < words * 32; ++n) {
        const int32_t v = x[n];
        // The first line of a word goes in its top bit, the order Mp3Enc_HuffmanEncode reads back.
        if (v < 0) signs[n / 32] |= 0x80000000u >> (n % 32);
        uint32_t a = static_cast<uint32_t>(v < 0 ? -int64_t(v) : v);
        if (!a) {
            y[n] = 0;
            continue;
        }
        int d = 0;
        while (!(a & 0x80000000u)) a <<= 1, ++d;
        const uint32_t i = (a >> 24) - 128, p = q.p[d];
        // The multiplication is done in two 16-bit halves so that each product fits 32 bits.
        y[n] = (p >> 16) * q.mi[i] + (((p & 0xFFFF) * q.mi[i]) >> 16);
    }
}

// Length of a pair in table t (signs and linbits included).
int PairLength(const Mp3EncState* e, int t, int x, int y) {
    const CodecHuffmanCodebook* cb = e->pairs[t];
    const int size = t < 16 ? (t == 1 ? 2 : t <= 3 ? 3 : t <= 6 ? 4 : t <= 9 ? 6 : t <= 12 ? 8 : 16) : 16;
    const int lin = e->linbits[t];
    const int cx = std::min(x, 15), cy = std::min(y, 15);
    // Values from 15 up share entry 15 and add the table's linbits. In a table with linbits, the
    // pair 20 and 0 costs entry 15 * size, one sign bit and one set of linbits.
    int bits = cb->entries[cx * size + cy].length + (x != 0) + (y != 0);
    if (lin) bits += (cx == 15 ? lin : 0) + (cy == 15 ? lin : 0);
    return bits;
}

int CountRegion(const Mp3EncState* e, const uint16_t* q, int from, int to, int t) {
    int bits = 0;
    // Works in pairs and reads q[i + 1], so from and to must be an even distance apart.
    for (int i = from; i < to; i += 2) bits += PairLength(e, t, q[i], q[i + 1]);
    return bits;
}

// Lowers the count1 end past zero pairs and the big-values end past pairs
// below 2; the count1 region then holds whole quadruples.
void Mp3Enc_TrimRegions(Mp3EncGranuleInfo& info, const uint16_t* q) {
    int c1 = info.count1End, big = info.bigEnd;
    while (c1 >= 2 && !q[c1 - 1] && !q[c1 - 2]) c1 -= 2;
    while (big >= 2 && q[big - 1] < 2 && q[big - 2] < 2) big -= 2;
    big = std::min(big, c1);
    c1 = big + ((c1 - big) & ~3);
    info.count1End = static_cast<uint16_t>(c1);
    info.bigEnd = static_cast<uint16_t>(big);
}

// Bits of the count1 region in the cheaper of its two tables, which is
// chosen.
int Mp3Enc_CountBitsCount1(const Mp3EncState* e, Mp3EncGranuleInfo& info, const uint16_t* q) {
    int cost[2] = {0, 0};
    for (int i = info.bigEnd; i < info.count1End; i += 4) {
        // The first value is the highest bit: 1, 0, 0, 1 is symbol 9 and adds two sign bits. On a
        // tie table 0 is kept.
        const int symbol = (q[i] != 0) * 8 + (q[i + 1] != 0) * 4 + (q[i + 2] != 0) * 2 + (q[i + 3] != 0);
        const int signs = (q[i] != 0) + (q[i + 1] != 0) + (q[i + 2] != 0) + (q[i + 3] != 0);
        for (int t = 0; t < 2; ++t) cost[t] += e->count1[t]->entries[symbol].length + signs;
    }
    info.flags = static_cast<uint8_t>((info.flags & ~1) | (cost[1] < cost[0] ? 1 : 0));
    return std::min(cost[0], cost[1]) == cost[1] && cost[1] < cost[0] ? cost[1] : cost[0];
}

// The cheapest of four tables without linbits for lines [from, to).
int Mp3Enc_CountBitsSmall(const Mp3EncState* e, const uint16_t* q, int from, int to, const int candidates[4],
                          int* table) {
    int best = -1;
    for (int k = 0; k < 4; ++k) {
        const int b = CountRegion(e, q, from, to, candidates[k]);
        if (best < 0 || b < best) best = b, *table = candidates[k];
    }
    return best;
}

// The cheaper of the smallest tables of the 16 and 24 families whose
// linbits reach the region's largest value m.
int Mp3Enc_CountBitsLinbits(const Mp3EncState* e, const uint16_t* q, int from, int to, int m, int* table) {
    // An escape holds m - 15. For m = 40 that is 25, so the search stops at the first table with 5
    // linbits or more (32 > 25).
    int t16 = 16, t24 = 24;
    while (t16 < 23 && (1 << e->linbits[t16]) <= m - 15) ++t16;
    while (t24 < 31 && (1 << e->linbits[t24]) <= m - 15) ++t24;
    const int b16 = CountRegion(e, q, from, to, t16), b24 = CountRegion(e, q, from, to, t24);
    *table = b24 < b16 ? t24 : t16;
    return std::min(b16, b24);
}

int Mp3Enc_CountBigValues(Mp3EncState* e, Mp3EncGranuleInfo& info, const uint16_t* q, const uint16_t* peaks, int bigBands) {
    Mp3Enc_TrimRegions(info, q);
    const int big = info.bigEnd;
    int bits = Mp3Enc_CountBitsCount1(e, info, q);
    // Regions.
    const int n = bigBands;
    // Amplification and quantising keep the order of magnitudes within a band, so the value at the
    // peak line is the band's largest and no region needs a full scan.
    auto value = [&](int j) { return static_cast<int>(q[peaks[j]]); };
    if (info.block_type != 0) {
        // Blocks other than type 0 do not transmit their region sizes, so the first region must be
        // the one decoders assume: 9 short entries or 8 long bands.
        info.region[0] = static_cast<int8_t>(std::min(n, info.block_type == 2 ? 9 : 8));
        info.region[1] = static_cast<int8_t>(n - info.region[0]);
        info.region[2] = 0;
    } else if (n == 0) {
        info.region[0] = info.region[1] = info.region[2] = 0;
    } else {
        // j1 ends the second region: going down, it is the first band whose peak exceeds the top
        // band's or is under half of it. j2 likewise ends the first region, at a peak over twice
        // that of j1. Peaks 20, 18, 15, 6, 2, 2 give j1 = 3 and j2 = 2, so regions of 3, 1 and 2
        // bands.
        int j1 = n - 1;
        if (n >= 4) {
            const int top = value(n - 1);
            j1 = 2;
            for (int j = n - 1; j >= 2; --j)
                if (value(j) > top || value(j) < top / 2) {
                    j1 = j;
                    break;
                }
        }
        int j2;
        if (j1 >= 3) {
            j2 = 1;
            for (int j = j1 - 1; j >= 2; --j)
                if (value(j) > 2 * value(j1)) {
                    j2 = j;
                    break;
                }
        } else {
            j2 = j1 == 2 ? 1 : j1;
        }
        const int r = std::min(j1 - j2, 8);
        // The side information has room for at most 16 bands in the first region and 8 in the
        // second.
        info.region[0] = static_cast<int8_t>(std::min(j1 + 1 - r, 16));
        info.region[1] = static_cast<int8_t>(j1 + 1 - info.region[0]);
        info.region[2] = static_cast<int8_t>(n - 1 - j1);
    }
    const uint16_t* table = info.bandTable;
    // The trimmed end can fall inside a band, so region ends are clipped to it.
    // Mp3Enc_HuffmanEncode computes the same ends; the two must agree or the counted length will
    // not match the bits written.
    const int ends[3] = {std::min<int>(table[info.region[0]], big), std::min<int>(table[info.region[0] + info.region[1]], big), big};
    static const int kCandidates[6][4] = {{1, 3, 1, 1}, {6, 3, 2, 8}, {8, 6, 5, 7}, {12, 9, 8, 7}, {12, 11, 10, 15}, {24, 15, 16, 13}};
    int from = 0, band = 0;
    for (int r = 0; r < 3; ++r) {
        const int to = ends[r];
        int m = 0;
        for (int j = band; j < band + info.region[r]; ++j) m = std::max(m, value(j));
        band += info.region[r];
        int chosen = 0;
        // An all-zero region keeps table 0, for which no bits are counted or written.
        if (from < to && m > 0) {
            if (m < 16) {
                const int group = m == 1 ? 0 : m == 2 ? 1 : m == 3 ? 2 : m <= 5 ? 3 : m <= 7 ? 4 : 5;
                bits += Mp3Enc_CountBitsSmall(e, q, from, to, kCandidates[group], &chosen);
            } else {
                bits += Mp3Enc_CountBitsLinbits(e, q, from, to, m, &chosen);
            }
        }
        info.table_select[r] = static_cast<uint8_t>(chosen);
        from = to;
    }
    return bits;
}

// Quotients of the rate loop's non-negative terms.
int Div(int a, int b) { return static_cast<int>(Mp3Enc_DivMod(static_cast<uint32_t>(a), static_cast<uint32_t>(b), nullptr)); }

// The rate loop: returns the quantised values, or null for an all-zero granule.
const uint16_t* Mp3Enc_RateLoop(Mp3EncState* e, Mp3EncScratch* s, Mp3EncGranuleInfo& info, const uint32_t* y, const uint16_t* peaks, int gainHint) {
    const Quant& qt = Q();
    // part2_3_length is a 12-bit field, hence the limit of 4095, from which the scale factor bits
    // already written are taken.
    const int budget = std::min(info.maxBits, 4095) - info.part2_3_length;
    int lo = info.maxBits > 4095 ? std::min(info.minBits, 3276) : info.minBits;
    lo = std::max(lo, 0);
    uint32_t v = 0;
    for (int b = 0; b < info.bandCount; ++b) v = std::max(v, y[peaks[b]]);
    int gmax = -1;
    // gmax is the coarsest gain at which the loudest line still becomes 1. A silent granule passes
    // only at 79, where the threshold is 0, and is caught by the gmax < 80 test below.
    for (int g = 255; g >= 0; --g)
        if (v >= qt.Threshold(qt.n1, g)) {
            gmax = g;
            break;
        }
    auto zero = [&]() -> const uint16_t* {
        // part2_3_length is left alone, as the scale factors are already in the bitstream.
        info.global_gain = 80;
        info.table_select[0] = info.table_select[1] = info.table_select[2] = 0;
        info.region[0] = info.region[1] = info.region[2] = 0;
        info.bigEnd = info.count1End = 0;
        info.flags = 0;
        return nullptr;
    };
    if (budget <= 0 || gmax < 80 || (lo <= 0 && gmax < gainHint)) return zero();
    // X counts gain steps down from V, where everything quantises to zero; a larger X is finer and
    // costs more bits. U limits the search to 72 steps and to gains above 80.
    const int V = gmax + 1, U = std::max(gmax - 71, 80);
    // Starts at the hinted gain if that allows at least 4 bits of budget per step, otherwise from
    // the budget: 1280 bits give 10 + 8 = 18.
    int X = (gainHint > 80 && V > gainHint && 4 * (V - gainHint) <= budget) ? V - gainHint : (budget >> 7) + 8;
    X = std::max(X, 8);
    X = std::min(X, V - U - 1);
    // C is the finest step known to fit, D the coarsest known not to fit or the search limit.
    // Every pass that goes on moves one of them to X, so the loop ends.
    int D = V - U, C = 0, best = 0, bestBuffer = -1, free = 0;
    Mp3EncGranuleInfo kept = info;
    int slope = 0, previousBits = 0, previousChange = 0, pass = 0;
    while (D - C > 1) {
        const int g = V - X;
        info.global_gain = static_cast<uint8_t>(g);
        const uint32_t t1 = qt.Threshold(qt.n1, g), t2 = qt.Threshold(qt.n2, g);
        int nz = 0, big = 0;
        // Comparing band peaks with the thresholds finds the last band with a nonzero value and
        // the last with a 2 or more before anything is quantised.
        for (int b = info.bandCount - 1; b >= 0; --b)
            if (y[peaks[b]] >= t1) {
                nz = b + 1;
                break;
            }
        for (int b = info.bandCount - 1; b >= 0; --b)
            if (y[peaks[b]] >= t2) {
                big = b + 1;
                break;
            }
        info.count1End = info.bandTable[nz];
        info.bigEnd = info.bandTable[big];
        uint16_t* q = s->quantised[free];
        for (int i = 0; i < info.count1End; ++i) q[i] = qt.Quantise(y[i], g);
        for (int i = info.count1End; i < 576; ++i) q[i] = 0;
        const int bits = Mp3Enc_CountBigValues(e, info, q, peaks, big);
        if (bits > budget) {
            D = X;
        } else {
            kept = info;
            C = X;
            bestBuffer = free;
            // Switching buffers protects the best result so far: the next attempt writes to the
            // other one.
            free ^= 1;
            best = bits;
            if (bits >= lo) break;
        }
        // Slope is the expected bits per gain step. 900 bits at X = 18, with V - U = 72 and 576
        // coded lines, give 50 + 48 = 98. Later passes average this with the change actually
        // measured.
        int estimate = Div(bits, X + 72 - (V - U)) + ((e->codedLines * 43) >> 9);
        if (bits - lo > 4096) estimate += Div(estimate, 2);
        slope = pass == 0 ? estimate
                          : Div(estimate + Div(std::abs(bits - previousBits), std::max(1, std::abs(previousChange))), 2);
        slope = std::max(slope, 1);
        ++pass;
        lo = std::min(lo, budget >> 1);
        int target;
        if (bits > budget)
            target = budget - (slope >> 1);
        else
            target = std::min((lo + budget) / 2, budget - slope) - (budget - lo > 2 * slope ? slope : 0);
        const int step = Div(std::abs(target - bits), slope) + 1;
        int next = target <= bits ? X - step : X + step;
        // Staying strictly between C and D ensures that no pass repeats a gain already tried.
        next = std::min(std::max(next, C + 1), D - 1);
        previousChange = next - X;
        previousBits = bits;
        X = next;
    }
    if (best > 0 && bestBuffer >= 0) {
        const uint16_t part2 = info.part2_3_length;
        // The last attempt may have been over budget and has overwritten gain, regions and tables,
        // so those of the best one are restored.
        info = kept;
        info.part2_3_length = static_cast<uint16_t>(part2 + best);
        return s->quantised[bestBuffer];
    }
    return zero();
}

void Mp3Enc_HuffmanEncode(Mp3EncState* e, const Mp3EncGranuleInfo& info, const uint16_t* q, const uint32_t* signs) {
    // A null q is the rate loop's all-zero granule, which has no Huffman bits.
    if (!q) return;
    auto negative = [&](int n) { return (signs[n / 32] >> (31 - n % 32)) & 1; };
    const uint16_t* table = info.bandTable;
    const int ends[3] = {std::min<int>(table[info.region[0]], info.bigEnd),
                         std::min<int>(table[info.region[0] + info.region[1]], info.bigEnd), info.bigEnd};
    int from = 0;
    for (int r = 0; r < 3; ++r) {
        const int t = info.table_select[r];
        if (t)
            for (int i = from; i < ends[r]; i += 2) {
                const CodecHuffmanCodebook* cb = e->pairs[t];
                // The codebooks are square, so the row length is the root of the entry count.
                const int size = static_cast<int>(std::lround(std::sqrt(cb->count)));
                const int x = q[i], y = q[i + 1];
                const int cx = std::min(x, 15), cy = std::min(y, 15);
                const CodecHuffmanEntry& code = cb->entries[cx * size + cy];
                Mp3Enc_PutBits(e, code.code, code.length);
                const int lin = e->linbits[t];
                // The order is fixed by the format: pair code, then linbits and sign of x, then
                // linbits and sign of y.
                if (lin && cx == 15) Mp3Enc_PutBits(e, static_cast<uint32_t>(x - 15), lin);
                if (x) Mp3Enc_PutBits(e, negative(i), 1);
                if (lin && cy == 15) Mp3Enc_PutBits(e, static_cast<uint32_t>(y - 15), lin);
                if (y) Mp3Enc_PutBits(e, negative(i + 1), 1);
            }
        from = ends[r];
    }
    const CodecHuffmanCodebook* quad = e->count1[info.flags & 1];
    for (int i = info.bigEnd; i < info.count1End; i += 4) {
        const int symbol = (q[i] != 0) * 8 + (q[i + 1] != 0) * 4 + (q[i + 2] != 0) * 2 + (q[i + 3] != 0);
        Mp3Enc_PutBits(e, quad->entries[symbol].code, quad->entries[symbol].length);
        for (int k = 0; k < 4; ++k)
            if (q[i + k]) Mp3Enc_PutBits(e, negative(i + k), 1);
    }
}

}  // namespace

int Mp3Enc_DecideMidSide(const int32_t* left, const int32_t* right, int lines) {
    int independent = 0, correlated = 0;
    for (int block = 0; block < (lines + 15) / 16; ++block) {
        int64_t p = 0, q = 0;
        for (int i = 16 * block; i < 16 * block + 16 && i < 576; ++i) {
            // p is the largest product of left and right in the block, q the largest of mid and
            // side. Equal channels of 100 give 10000 against 0, which favours mid/side; 100 and 0
            // give 0 against 5000, which does not.
            const int64_t l = left[i] >> 11, r = right[i] >> 11;
            p = std::max(p, std::abs(l * r));
            q = std::max(q, std::abs(((l + r) * (l - r)) >> 1));
        }
        if (p < q) ++independent;
        if (q < p) ++correlated;
    }
    // Mid/side needs independent blocks to number under 7/8 of the correlated ones: 13 against 16
    // passes, 14 does not. Silence counts as neither and stays left/right.
    return independent < ((7 * correlated) >> 3) ? 1 : 0;
}

// Sum and difference, unscaled: global_gain carries the missing 1/sqrt(2).
static void Mp3Enc_MidSide(int32_t* left, int32_t* right, int lines) {
    for (int n = 0; n < lines; ++n) {
        const int32_t l = left[n], r = right[n];
        // Unsigned arithmetic makes an overflowing sum wrap, where signed overflow would be
        // undefined.
        left[n] = static_cast<int32_t>(static_cast<uint32_t>(l) + static_cast<uint32_t>(r));
        right[n] = static_cast<int32_t>(static_cast<uint32_t>(l) - static_cast<uint32_t>(r));
    }
}

// The next granule's rate loop starts from this one's global gain, lower
// when the frame so far used clearly less than its mean.
static void Mp3Enc_UpdateGainHints(Mp3EncState* e, int c, const Mp3EncGranuleInfo& info) {
    e->frameBitsUsed += info.part2_3_length;
    e->ch[c].gainHint = info.global_gain;
    if (c == e->channels - 1) {
        const int mean = e->meanBits;
        // Evaluated once per granule, after the last channel. With a mean of 1600, under 1400 bits
        // lowers the hints by 3 and under 1200 by 6.
        if (e->frameBitsUsed < mean - (mean >> 3)) {
            const int down = e->frameBitsUsed < mean - (mean >> 2) ? 6 : 3;
            for (int k = 0; k < e->channels; ++k) e->ch[k].gainHint -= down;
        }
        // The side channel is thus judged against the mid channel's gain when the rate loop
        // decides whether to drop it.
        if (e->midSide) e->ch[1].gainHint = e->ch[0].gainHint;
    }
}

void Mp3Enc_CodeGranule(Mp3EncState* e, Mp3EncScratch* s, int g) {
    if (e->channels == 2) {
        // Decided on granule 0 and kept for granule 1, and only when both channels have the same
        // block type, since lines of different transforms cannot be combined.
        if (g == 0)
            e->midSide = e->info[0][0].block_type == e->info[0][1].block_type
                             ? Mp3Enc_DecideMidSide(s->spectrum[0], s->spectrum[1], e->info[0][0].lines)
                             : 0;
        // Has to precede bit allocation, so that levels and peaks describe the channels actually
        // coded.
        if (e->midSide) Mp3Enc_MidSide(s->spectrum[0], s->spectrum[1], e->info[g][0].lines);
    }
    Mp3Enc_AllocateBits(e, s, g);
    for (int c = 0; c < e->channels; ++c) {
        Mp3EncGranuleInfo& info = e->info[g][c];
        info.part2_3_length = 0;
        Mp3Enc_ChooseScalefactors(e, s, g, c);
        // The powers replace the spectrum in place; from here on only s->signs knows the signs.
        // Signs and quantised buffers are shared by the channels, so each channel is fully written
        // before the next one starts.
        uint32_t* y = reinterpret_cast<uint32_t*>(s->spectrum[c]);
        Mp3Enc_PowerThreeQuarters(s->spectrum[c], y, s->signs, info.lines);
        const uint16_t* q = Mp3Enc_RateLoop(e, s, info, y, s->peaks[c], e->ch[c].gainHint);
        Mp3Enc_UpdateGainHints(e, c, info);
        Mp3Enc_HuffmanEncode(e, info, q, s->signs);
    }
}
