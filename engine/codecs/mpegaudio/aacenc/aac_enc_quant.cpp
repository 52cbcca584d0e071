// Band levels and step offsets, the three-quarter power, the quantiser, the
// per-channel rate loop and the staircase codebook choice.

#include <cmath>
#include <cstring>

#include "engine/codecs/mpegaudio/aacenc/aac_enc_state.h"

namespace {

int TopBit(uint32_t v) { return 31 - __builtin_clz(v); }

struct PowTables {
    uint32_t t32[32];
    uint16_t t16[128];
    int16_t stepMantissa[256];  // k = -155 .. 100
    int8_t stepShift[256];
};

const PowTables& Pow() {
    static const PowTables* t = [] {
        auto* p = new PowTables;
        p->t32[0] = 0;
        for (int j = 1; j < 32; ++j) p->t32[j] = uint32_t(std::llround(std::exp2(0.75 * (31 - j) + 7.75)));
        for (int m = 0; m < 128; ++m) p->t16[m] = uint16_t(std::lround(32768.0 * std::pow((1 + m / 128.0) / 2, 0.75)));
        for (int k = -155; k <= 100; ++k) {
            const int e = int(std::floor(3.0 * k / 16)) + 1;
            p->stepShift[k + 155] = int8_t(e);
            p->stepMantissa[k + 155] = int16_t(std::floor(32768.0 * std::exp2(3.0 * k / 16 - e)));
        }
        return p;
    }();
    return *t;
}

// (a >> 16) M 2 + ((a & 0xFFFF) M >> 15), unsigned.
inline uint64_t MulMantissa(uint32_t a, uint32_t m) { return uint64_t(a >> 16) * m * 2 + ((uint64_t(a & 0xFFFF) * m) >> 15); }

// Codeword length of a symbol of spectrum codebook cb (1..11).
inline int32_t Len(const AacEncState* s, int cb, int symbol) { return s->spectrumBook[cb - 1][symbol].length; }

// Bits of lines [a, b) in codebook cb, as the writer codes them.
int32_t CostOf(const AacEncState* s, const int16_t* q, int a, int b, int cb) {
    int32_t bits = 0;
    if (cb <= 4) {
        for (int k = a; k < b; k += 4) {
            if (cb <= 2) {
                bits += Len(s, cb, 27 * q[k] + 9 * q[k + 1] + 3 * q[k + 2] + q[k + 3] + 40);
            } else {
                int sym = 0, signs = 0;
                for (int j = 0; j < 4; ++j) {
                    const int m = q[k + j] < 0 ? -q[k + j] : q[k + j];
                    sym = sym * 3 + m;
                    signs += m != 0;
                }
                bits += Len(s, cb, sym) + signs;
            }
        }
        return bits;
    }
    const int mod = cb <= 6 ? 9 : cb <= 8 ? 8 : cb <= 10 ? 13 : 17;
    for (int k = a; k < b; k += 2) {
        if (cb <= 6) {
            bits += Len(s, cb, 9 * q[k] + q[k + 1] + 40);
            continue;
        }
        int m0 = q[k] < 0 ? -q[k] : q[k], m1 = q[k + 1] < 0 ? -q[k + 1] : q[k + 1];
        int esc = 0;
        if (cb == 11) {
            if (m0 >= 16) esc += 2 * TopBit(uint32_t(m0)) - 3, m0 = 16;
            if (m1 >= 16) esc += 2 * TopBit(uint32_t(m1)) - 3, m1 = 16;
        }
        bits += Len(s, cb, mod * m0 + m1) + (m0 != 0) + (m1 != 0) + esc;
    }
    return bits;
}

void AacEnc_QuantizeBands(const int32_t* y, int16_t* out, const int16_t* bandStep, const uint16_t* bandOffset, int count,
                   int t) {
    for (int b = 0; b < count; ++b) {
        const int from = bandOffset[b], to = bandOffset[b + 1];
        if (to - from < 4) continue;
        int k = t + bandStep[b];
        if (k < -155) k = -155;
        if (k > 100) k = 100;
        for (int i = from; i < to; ++i) {
            uint32_t q = AacEnc_QuantizeValue(y[i], k);
            if (q > 8191) q = 8191;  // the escape's largest magnitude
            out[i] = int16_t(y[i] < 0 ? -int32_t(q) : int32_t(q));
        }
    }
}

}  // namespace

int32_t AacEnc_BandLevel(uint32_t peak) {
    if (peak == 0) return 0;
    const int e = TopBit(peak);
    const uint32_t m = (peak << (31 - e)) >> 16;
    uint32_t sq = m * m;
    const uint32_t c1 = sq >> 31;
    sq <<= (1 - c1);
    const uint32_t top = sq >> 16;
    const uint32_t sq2 = top * top;
    const uint32_t c2 = sq2 >> 31;
    return int32_t(2 * (2 * e + int(c1)) + int(c2));
}

void AacEnc_BandSteps(int16_t* v, const int32_t* level, int count, int32_t a) {
    if (count < 1) return;
    bool afterPeak = false;
    for (int i = 0; i < count; ++i) {
        const int32_t prev = i > 0 ? v[i - 1] : 0;
        const int32_t d = level[i];
        if (((d + 2) >> 2) <= 6) {
            v[i] = int16_t(prev);
            continue;
        }
        int32_t e = afterPeak ? (2 * (a - d) + 2) >> 2 : a - d + 1;
        if (i > 0) e += prev >> 3;
        e -= 5;
        if (e < 0) e = 0;
        v[i] = int16_t(e);
        if (!afterPeak && d == a) afterPeak = true;
    }
    if (count < 2) return;
    int16_t smooth[kAacEncMaxBands];
    smooth[0] = int16_t((v[0] + v[1]) >> 1);
    for (int i = 1; i + 1 < count; ++i) smooth[i] = int16_t((v[i - 1] + 2 * v[i] + v[i + 1]) >> 2);
    smooth[count - 1] = int16_t((v[count - 1] + v[count - 2]) >> 1);
    std::memcpy(v, smooth, size_t(count) * 2);
    for (int i = 1; i < count; ++i) {
        int32_t d = v[i] - v[i - 1];
        d = d < -6 ? -6 : d > 3 ? 3 : d;
        int32_t x = v[i - 1] + d;
        int32_t f = x - v[0];
        f = f < -29 ? -29 : f > 29 ? 29 : f;
        v[i] = int16_t(v[0] + f);
    }
}

void AacEnc_PowThreeQuarters(int32_t* lines, int count) {
    const PowTables& p = Pow();
    for (int i = 0; i < count; ++i) {
        const int32_t x = lines[i];
        if (x == 0) continue;
        const uint32_t b = x < 0 ? 0u - uint32_t(x) : uint32_t(x);
        const int l = TopBit(b), j = 31 - l;
        const uint32_t idx = l >= 7 ? b >> (l - 7) : b << (7 - l);
        const uint32_t m = idx - 128;
        const int64_t r = int64_t(MulMantissa(p.t32[j], p.t16[m])) >> 7;
        lines[i] = x < 0 ? -int32_t(r) : int32_t(r);
    }
}

uint32_t AacEnc_Log2Q26(uint32_t v) {
    const int e = TopBit(v);
    uint32_t m = (v << (31 - e)) >> 16;
    uint32_t r = uint32_t(e);
    for (int i = 0; i < 26; ++i) {
        const uint32_t sq = m * m;
        const uint32_t c = sq >> 31;
        r = 2 * r + c;
        m = (sq << (1 - c)) >> 16;
    }
    return r;
}

void AacEnc_StepBounds(int32_t y, int32_t o, int32_t* upper, int32_t* lower) {
    uint32_t c = y < 0 ? 0u - uint32_t(y) : uint32_t(y);
    if (c == 0) c = 1;
    const int32_t diff = int32_t(AacEnc_Log2Q26(8063) - AacEnc_Log2Q26(c));
    int32_t d = (diff / 3) >> 22;
    if (c < 32) d -= 10;
    *upper = d - o;
    *lower = *upper - 75;
}

uint32_t AacEnc_QuantizeValue(int32_t y, int k) {
    const PowTables& t = Pow();
    const uint32_t a = y < 0 ? 0u - uint32_t(y) : uint32_t(y);
    const int32_t m = t.stepMantissa[k + 155], e = t.stepShift[k + 155];
    const uint64_t p = MulMantissa(a, uint32_t(m));
    uint64_t q;
    if (e < 0)
        q = (p + (0x19F212D7u >> (30 + e))) >> -e;
    else
        q = p << e;
    return q > 0xFFFFFFFFu ? 0xFFFFFFFFu : uint32_t(q);
}

int32_t AacEnc_SelectCodebooks(const AacEncState* s, const int16_t* q, uint8_t* codebooks, const uint16_t* peakPos,
                               const uint16_t* bandOffset, int count) {
    int last[6] = {0, 0, 0, 0, 0, 0};
    for (int b = 0; b < count; ++b) {
        int m = q[peakPos[b]];
        m = m < 0 ? -m : m;
        if (m > 13) m = 13;
        const int c = m >= 13 ? 0 : m >= 8 ? 1 : m >= 5 ? 2 : m >= 3 ? 3 : m == 2 ? 4 : m == 1 ? 5 : -1;
        if (c >= 0) last[c] = b + 1;
    }
    static const int kCandidates[6][3] = {{11, 0, 0}, {9, 10, 0}, {7, 8, 9}, {5, 6, 7}, {3, 4, 5}, {1, 2, 3}};
    int32_t total = 0;
    int end = 0;
    for (int c = 0; c < 6; ++c) {
        if (last[c] <= end) continue;
        const int a = bandOffset[end], z = bandOffset[last[c]];
        int best = 0;
        int32_t bestCost = 0;
        for (int i = 0; i < 3 && kCandidates[c][i]; ++i) {
            const int32_t cost = CostOf(s, q, a, z, kCandidates[c][i]);
            if (best == 0 || cost < bestCost) {
                best = kCandidates[c][i];
                bestCost = cost;
            }
        }
        for (int b = end; b < last[c]; ++b) codebooks[b] = uint8_t(best);
        total += bestCost;
        end = last[c];
    }
    for (int b = end; b < count; ++b) codebooks[b] = 0;
    return total;
}

void AacEnc_RateLoop(AacEncState* s, int16_t* work) {
    const int channels = int(s->config.channels);
    const int n = s->frameLength;
    int16_t* trial = work;
    int16_t* saved = work + n;
    for (int c = 0; c < channels; ++c) {
        AacEncChannel* ch = &s->channel[c];
        AacEncCodingBlock* cb = ch->coding;
        const int bands = ch->codedBands;
        const int32_t* y = ch->spectrum;
        int ref = 0;
        uint32_t most = 0;
        for (int i = 0; i < bands; ++i) {
            int k = cb->bandStep[i];
            k = k < -155 ? -155 : k > 100 ? 100 : k;
            const uint32_t q = AacEnc_QuantizeValue(y[cb->peakPos[i]], k);
            if (q > most) {
                most = q;
                ref = i;
            }
        }
        int32_t upper, lower;
        AacEnc_StepBounds(bands > 0 ? y[cb->peakPos[ref]] : 0, bands > 0 ? cb->bandStep[ref] : 0, &upper, &lower);
        int32_t t = ch->globalStep;
        t = t > upper ? upper : t;
        t = t < lower ? lower : t;
        ch->globalStep = t;
        int32_t best = lower - 1, bestBands = 0, bestBits = 0;
        int32_t lastOver = -1, lastFit = -1;
        bool fitted = false;
        uint8_t savedBooks[56];
        // Step values of the bands as the count sees them: t plus the offset,
        // noise bands their own values.
        int16_t offsets[kAacEncMaxBands];
        std::memcpy(offsets, cb->bandStep, sizeof offsets);
        for (;;) {
            AacEnc_QuantizeBands(y, trial, offsets, cb->bandOffset, bands, t);
            const int32_t spectral = AacEnc_SelectCodebooks(s, trial, cb->codebook, cb->peakPos, cb->bandOffset, bands);
            for (int i = 0; i < bands; ++i) cb->bandStep[i] = int16_t(offsets[i] + t);
            const int32_t bits = spectral + AacEnc_CountSectionScalefactorBits(s, ch, 0x30);
            std::memcpy(cb->bandStep, offsets, sizeof offsets);
            ch->writtenBits = bits;
            const int32_t diff = ch->bitBudget - bits;
            int32_t delta;
            if (bits > ch->bitBudget) {
                const int32_t slope = lastOver < 0 ? s->rateConstants[0] : (upper - t) != 0 ? (lastOver - bits) / (upper - t) : 0;
                delta = slope <= 0 ? -10 : diff / slope;
                if (slope > 0 && delta > -1) delta = -1;
                upper = t;
                lastOver = bits;
            } else {
                const int32_t slope = lastFit < 0 ? s->rateConstants[0] : (t - lower) != 0 ? (bits - lastFit) / (t - lower) : 0;
                delta = slope <= 0 ? 10 : diff / slope;
                if (slope > 0 && delta < 1) delta = 1;
                lower = t;
                fitted = true;
                if (t > best) {
                    best = t;
                    bestBands = ch->numBands;
                    bestBits = bits;
                    std::memcpy(savedBooks, cb->codebook, size_t(ch->numBands));
                    std::memcpy(saved, trial, size_t(cb->bandOffset[ch->numBands]) * 2);
                }
                lastFit = bits;
            }
            if (ch->perceptualWeight < s->rateConstants[1] && bits <= ch->bitBudget) break;
            int32_t next = t + delta;
            if (next >= upper || next <= lower) next = (upper + lower) / 2;
            t = ch->globalStep = next;
            if (upper - lower <= 1) break;
        }
        if (fitted) {
            ch->globalStep = best;
            ch->numBands = bestBands;
            ch->writtenBits = bestBits;
            std::memcpy(cb->codebook, savedBooks, size_t(bestBands));
            std::memcpy(ch->spectrumHalf, saved, size_t(cb->bandOffset[bestBands]) * 2);
            for (int i = 0; i < bands; ++i) cb->bandStep[i] = int16_t(cb->bandStep[i] + best);
        } else {
            ch->globalStep = lower;
            ch->numBands = 0;
            ch->writtenBits = AacEnc_CountSectionScalefactorBits(s, ch, 0x30);
        }
        while (ch->numBands > 0 && cb->codebook[ch->numBands - 1] == 0) --ch->numBands;
    }
    if (s->commonWindow) {
        const int32_t most = s->channel[0].numBands > s->channel[1].numBands ? s->channel[0].numBands
                                                                              : s->channel[1].numBands;
        for (int c = 0; c < 2; ++c) {
            AacEncChannel* ch = &s->channel[c];
            for (int b = ch->numBands; b < most; ++b) {
                if (b >= ch->codedBands) break;
                ch->coding->codebook[b] = 0;
            }
            ch->numBands = most;
        }
    }
}
