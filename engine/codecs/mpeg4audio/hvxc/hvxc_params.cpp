// Frame parameters: class-order rearrangement, parsing, LSP history, the
// harmonic envelope and the unvoiced excitation; class reassembly.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "engine/codecs/mpeg4audio/hiln/hiln_decoder.h"
#include "engine/codecs/mpeg4audio/hvxc/hvxc_decoder.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"

namespace {

// Turns the bits of one HVXC frame, at most 80, into the parameters that synthesis works from.
// ParamDec_GatherClasses packs separately coded classes into a frame buffer;
// HvxcDec_DecodeParameters then undoes the class order if extensionFlag is set, parses the indices
// and derives LSPs, lag and harmonic amplitudes. HvxcDec_UnvoicedExcitation later turns the index
// records kept in uvHist into samples. The state is shared through HvxcDecState, so HvxcDec_Init
// comes first and HvxcDec_DecodeParameters runs once per frame in stream order, because its
// previous and current pairs and its rings advance on each call.
const int16_t kVxcGain[16] = {65, 164, 325, 764, 1505, 2069, 2428, 3257, 4132, 4687, 5729, 6294, 7137, 8037, 11402, 18768};
const int16_t kVxcEnhGain[8] = {29, 351, 1523, 820, 16956, 2571, 7670, 4303};
const int16_t kEnvGain[32] = {57,    98,    206,   152,   625,   480,   278,  364,  4544,  3787, 2460,
                              3077,  826,   1110,  1940,  1482,  26628, 22212, 17853, 20138, 12642, 13691,
                              16103, 14774, 5362,  6172,  8005,  7125,  11519, 10688, 8954,  9856};

// Entry k is the position, in class order, of the bit that the parser wants at position k. Entries
// 18 and 19 hold 0 and 1, so the two voicing bits that lead the class order move behind the 18 LSP
// bits, where ParseFixed reads idxVuv.
const uint8_t kP1[40] = {8,  9,  10, 11, 12, 19, 21, 30, 31, 32, 33, 34, 20, 35, 36, 37, 38, 2, 0, 1,
                         13, 14, 15, 16, 17, 18, 39, 22, 23, 24, 25, 26, 27, 28, 29, 3,  4,  5, 6, 7};
const uint8_t kP2Tail[40] = {45, 71, 72, 73, 74, 75, 76, 77, 40, 41, 42, 43, 44, 78, 79, 46, 49, 50, 51, 52,
                             53, 54, 55, 56, 57, 47, 58, 59, 60, 61, 62, 63, 64, 65, 48, 66, 67, 68, 69, 70};
const uint8_t kP3[80] = {8,  9,  10, 11, 12, 19, 20, 21, 22, 63, 64, 65, 28, 66, 67, 68, 69, 2,  0,  1,
                         13, 14, 15, 16, 17, 18, 77, 55, 56, 57, 58, 59, 60, 61, 62, 3,  4,  5,  6,  7,
                         29, 70, 71, 72, 73, 74, 75, 76, 23, 24, 25, 26, 27, 78, 79, 30, 33, 34, 35, 36,
                         37, 38, 39, 40, 41, 31, 42, 43, 44, 45, 46, 47, 48, 49, 32, 50, 51, 52, 53, 54};
// The last six entries map to themselves. In a voiced frame they are the bits of idxH, which rate
// 2 does not use, so its classes can stop after 74 bits. kP8 does the same with its last eight
// entries for an unvoiced frame, which stops after 72.
const uint8_t kP4[80] = {8,  9,  10, 11, 12, 19, 20, 21, 22, 57, 58, 59, 28, 60, 61, 62, 63, 2,  0,  1,
                         13, 14, 15, 16, 17, 18, 71, 49, 50, 51, 52, 53, 54, 55, 56, 3,  4,  5,  6,  7,
                         29, 64, 65, 66, 67, 68, 69, 70, 23, 24, 25, 26, 27, 72, 73, 30, 32, 33, 34, 35,
                         36, 37, 38, 39, 40, 31, 41, 42, 43, 44, 45, 46, 47, 48, 74, 75, 76, 77, 78, 79};
const uint8_t kP5[40] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 22, 23, 24, 20, 21, 25, 26, 27, 2,  0,  1,
                         28, 29, 30, 31, 32, 33, 3,  4,  5,  6,  34, 35, 36, 37, 38, 39, 7,  8,  9,  10};
const uint8_t kP6Tail[40] = {40, 53, 54, 55, 56, 57, 58, 59, 60, 61, 62, 63, 64, 41, 42, 43, 65, 66, 67, 68,
                             69, 44, 45, 46, 70, 71, 72, 73, 74, 47, 48, 49, 75, 76, 77, 78, 79, 50, 51, 52};
const uint8_t kP7[80] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 34, 35, 36, 20, 37, 38, 39, 40, 2,  0,  1,
                         48, 49, 50, 51, 52, 53, 3,  4,  5,  6,  54, 55, 56, 57, 58, 59, 7,  8,  9,  10,
                         21, 41, 42, 43, 44, 45, 46, 47, 60, 61, 62, 63, 64, 22, 23, 24, 65, 66, 67, 68,
                         69, 25, 26, 27, 70, 71, 72, 73, 74, 28, 29, 30, 75, 76, 77, 78, 79, 31, 32, 33};
const uint8_t kP8[80] = {11, 12, 13, 14, 15, 16, 17, 18, 19, 31, 32, 33, 20, 34, 35, 36, 37, 2,  0,  1,
                         45, 46, 47, 48, 49, 50, 3,  4,  5,  6,  51, 52, 53, 54, 55, 56, 7,  8,  9,  10,
                         21, 38, 39, 40, 41, 42, 43, 44, 57, 58, 59, 60, 61, 22, 23, 24, 62, 63, 64, 65,
                         66, 25, 26, 27, 67, 68, 69, 70, 71, 28, 29, 30, 72, 73, 74, 75, 76, 77, 78, 79};
// From here on the tables serve ParseVariable, which reads the voicing bits first, so they begin
// with 0, 1. Apart from that move, kP10, kP11 and kP14Head keep the order of kP1, kP5 and the
// first half of kP3.
const uint8_t kP9[28] = {0,  1,  11, 12, 13, 14, 15, 16, 17, 18, 19, 22, 23, 24,
                         20, 21, 25, 26, 27, 2,  3,  4,  5,  6,  7,  8,  9,  10};
const uint8_t kP10[40] = {0,  1,  8,  9,  10, 11, 12, 19, 21, 30, 31, 32, 33, 34, 20, 35, 36, 37, 38, 2,
                          13, 14, 15, 16, 17, 18, 39, 22, 23, 24, 25, 26, 27, 28, 29, 3,  4,  5,  6,  7};
const uint8_t kP11[40] = {0,  1,  11, 12, 13, 14, 15, 16, 17, 18, 19, 22, 23, 24, 20, 21, 25, 26, 27, 2,
                          28, 29, 30, 31, 32, 33, 3,  4,  5,  6,  34, 35, 36, 37, 38, 39, 7,  8,  9,  10};
const uint8_t kP12[25] = {0, 1, 2, 8, 9, 10, 11, 12, 13, 14, 15, 16, 19, 20, 21, 17, 18, 22, 23, 24, 3, 4, 5, 6, 7};
const uint8_t kP14Head[40] = {0,  1,  8,  9,  10, 11, 12, 19, 20, 21, 22, 63, 64, 65, 28, 66, 67, 68, 69, 2,
                              13, 14, 15, 16, 17, 18, 77, 55, 56, 57, 58, 59, 60, 61, 62, 3,  4,  5,  6,  7};

// Table k (1..14) as 80 entries (only the first n are used).
void Permutation(int k, uint8_t* P) {
    // Joins two 40-entry halves. Cases that copy fewer than 80 entries leave the rest of P unset,
    // so the caller must stop at the length that belongs to k.
    auto two = [&](const uint8_t* head, const uint8_t* tail) {
        std::memcpy(P, head, 40);
        std::memcpy(P + 40, tail, 40);
    };
    switch (k) {
    case 1: std::memcpy(P, kP1, 40); break;
    case 2: two(kP1, kP2Tail); break;
    case 3: std::memcpy(P, kP3, 80); break;
    case 4: std::memcpy(P, kP4, 80); break;
    case 5: std::memcpy(P, kP5, 40); break;
    case 6: two(kP5, kP6Tail); break;
    case 7: std::memcpy(P, kP7, 80); break;
    case 8: std::memcpy(P, kP8, 80); break;
    case 9: std::memcpy(P, kP9, 28); break;
    case 10: std::memcpy(P, kP10, 40); break;
    case 11: std::memcpy(P, kP11, 40); break;
    case 12: std::memcpy(P, kP12, 25); break;
    case 13: two(kP10, kP2Tail); break;
    // Tables 3 and 14 differ just in where the voicing bits go, which concerns the first half, so
    // the second half of kP3 is shared.
    default: two(kP14Head, kP3 + 40); break;
    }
}

// Bits are numbered from the top of byte 0, the order in which ParamBits_Put writes them.
int Bit(const uint8_t* f, int k) { return (f[k >> 3] >> (7 - (k & 7))) & 1; }

void Rearrange(const HvxcDecState* s, uint8_t* frame, int32_t rate) {
    // The voicing bits lead the class order, so they can be read before the table is known, and
    // they are needed to choose it.
    const int v = frame[0] >> 6;
    int table, n;
    if (s->varMode == 0) {
        int base, voicedTable;
        if (s->fourKbps) base = 6, voicedTable = 2, n = 80;
        else if (rate == 0) base = 5, voicedTable = 1, n = 40;
        else if (rate == 1) base = 7, voicedTable = 3, n = 80;
        else base = 8, voicedTable = 4, n = 80;
        table = v == 0 ? base : voicedTable;
    } else if (rate == 0 && !s->fourKbps) {
        table = v == 3 || v == 2 ? 10 : 9;
        // The lengths match what ParseVariable reads: 2 + 18 + 4 + 4 = 28 bits unvoiced, the 2
        // mode bits alone for v == 1, and 2 + 18 + 20 = 40 voiced.
        n = v == 0 ? 28 : (v == 1 ? 2 : 40);
    } else {
        table = v == 0 ? 11 : (v == 1 ? 12 : (s->fourKbps ? 13 : 14));
        // With the larger layout these are 2 + 18 + 6 + 4 + 6 + 4 = 40 bits unvoiced, 2 + 1 + 18 +
        // 4 = 25 for an updated noise frame, and 80 voiced.
        n = v == 0 ? 40 : (v == 1 ? 25 : 80);
    }
    uint8_t P[80];
    Permutation(table, P);
    uint8_t src[80];
    // The frame is rewritten in place, so all bits are copied out first; otherwise a later entry
    // could fetch a bit that was already replaced.
    for (int k = 0; k < n; ++k) src[k] = static_cast<uint8_t>(Bit(frame, k));
    for (int k = 0; k < n; ++k) {
        if ((k & 7) == 0) frame[k >> 3] = 0;
        // A short table leaves the rest of a started byte cleared.
        frame[k >> 3] |= static_cast<uint8_t>(src[P[k]] << (7 - (k & 7)));
    }
}

int32_t Get(Mpeg4BitReader* r, int n) { return static_cast<int32_t>(BitReader_GetBits(r, n)); }

// The four 4 kbit/s shape and noise gain indices by number.
int32_t* ShapeIndex(HvxcIndices& x, int i) {
    int32_t* const f[4] = {&x.idxE, &x.idxF, &x.idxG, &x.idxH};
    return f[i];
}
int32_t* GainIndex(HvxcIndices& x, int i) {
    int32_t* const f[4] = {&x.idxI, &x.idxJ, &x.idxK, &x.idxL};
    return f[i];
}

// Reads 40 bits, or 80 at rates 1 and 2. At other rates idxLsp5 and idxE to idxL keep the values
// of an earlier frame, so code that uses them must test the rate first.
void ParseFixed(HvxcDecState* s, Mpeg4BitReader* r, int32_t rate) {
    HvxcIndices& x = s->idx;
    x.idxLsp1 = Get(r, 5);
    x.idxLsp2 = Get(r, 7);
    x.idxLsp3 = Get(r, 5);
    x.idxLsp4 = Get(r, 1);
    x.idxVuv = Get(r, 2);
    const bool voiced = x.idxVuv != 0;
    if (voiced) {
        x.idxA = Get(r, 7);
        x.idxB = Get(r, 4);
        x.idxC = Get(r, 4);
        x.idxD = Get(r, 5);
    } else {
        // Unvoiced frames send shape then gain for each half frame, hence the order A, C, B, D.
        // DecodeParameters later stores them as A, B, C, D, with both shapes before both gains.
        x.idxA = Get(r, 6);
        x.idxC = Get(r, 4);
        x.idxB = Get(r, 6);
        x.idxD = Get(r, 4);
    }
    if (rate == 1 || rate == 2) {
        x.idxLsp5 = Get(r, 8);
        if (voiced) {
            // These add up to 32 bits, the same as four unvoiced pairs of 5 + 3, so both kinds of
            // frame fill 80 bits.
            const int bits[4] = {7, 10, 9, 6};
            for (int i = 0; i < 4; ++i) *ShapeIndex(x, i) = Get(r, bits[i]);
        } else {
            for (int i = 0; i < 4; ++i) {
                *ShapeIndex(x, i) = Get(r, 5);
                *GainIndex(x, i) = Get(r, 3);
            }
        }
    }
    x.bgnFlag = 0;
}

// Voicing value 1 is not a voicing here but marks a noise frame that carries few bits or none. The
// result in bgnFlag is 0 for a normal frame, 1 for a noise frame without new data and 2 for one
// with new LSPs and gain.
void ParseVariable(HvxcDecState* s, Mpeg4BitReader* r) {
    HvxcIndices& x = s->idx;
    const bool k4 = s->cfgRateMode == 1 || s->cfgRateMode == 2 || s->fourKbps;
    x.idxVuv = Get(r, 2);
    if (x.idxVuv == 1) {
        const int32_t update = k4 ? Get(r, 1) : 0;
        if (update) {
            x.idxLsp1 = Get(r, 5);
            x.idxLsp2 = Get(r, 7);
            x.idxLsp3 = Get(r, 5);
            x.idxLsp4 = Get(r, 1);
            // One 4-bit gain serves both halves of the frame.
            x.idxC = x.idxD = Get(r, 4);
        }
        if (k4) {
            // No shape is sent, so two are drawn from the 64 that a 6-bit index can name. The
            // draws advance the shared generator, so their number and order affect all later
            // random values.
            x.idxA = HvxcDec_Rand(s->seed) % 64;
            x.idxB = HvxcDec_Rand(s->seed) % 64;
        }
        x.bgnFlag = update + 1;
        // The frame takes on the voicing of the last normal frame. As lastVuv is not written on
        // this path, a run of noise frames keeps repeating it.
        x.idxVuv = s->lastVuv;
        return;
    }
    x.idxLsp1 = Get(r, 5);
    x.idxLsp2 = Get(r, 7);
    x.idxLsp3 = Get(r, 5);
    x.idxLsp4 = Get(r, 1);
    if (x.idxVuv == 0) {
        if (k4) x.idxA = Get(r, 6);
        x.idxC = Get(r, 4);
        if (k4) x.idxB = Get(r, 6);
        x.idxD = Get(r, 4);
    } else {
        x.idxA = Get(r, 7);
        x.idxB = Get(r, 4);
        x.idxC = Get(r, 4);
        x.idxD = Get(r, 5);
        if (k4) {
            x.idxLsp5 = Get(r, 8);
            const int bits[4] = {7, 10, 9, 6};
            for (int i = 0; i < 4; ++i) *ShapeIndex(x, i) = Get(r, bits[i]);
        }
    }
    s->lastVuv = x.idxVuv;
    x.bgnFlag = 0;
}

// The interpolation kernel of the envelope conversion.
struct Kernel {
    // A sinc under a raised cosine, with eight steps per envelope point and four points to each
    // side of the centre at index 32.
    float k[65];
    Kernel() {
        const double pi = 3.141592653589793;
        for (int n = 0; n <= 64; ++n) {
            const double t = (n - 32) / 8.0;
            const double sinc = n == 32 ? 1.0 : std::sin(pi * t) / (pi * t);
            k[n] = static_cast<float>(sinc * (0.5 + 0.5 * std::cos(pi * (n - 32) / 32.0)));
        }
        // The sine leaves tiny residues where the sinc should vanish. Exact zeros make a position
        // that falls on an envelope point return that point alone.
        for (int n = 0; n <= 64; n += 8)
            if (n != 32) k[n] = 0.0f;
    }
};

}  // namespace

// Clears the whole state before storing the configuration, so any earlier stream is forgotten. The
// seed pointer is kept, not its value, so the generator state must outlive s.
void HvxcDec_Init(HvxcDecState* s, const HvxcTables& tables, int64_t* seed, int32_t varMode, int32_t cfgRateMode,
                  int32_t extensionFlag, int32_t fourKbps, int32_t normalDelay, int32_t synthFlags) {
    std::memset(s, 0, sizeof *s);
    s->tables = tables;
    s->seed = seed;
    s->varMode = varMode;
    s->cfgRateMode = cfgRateMode;
    s->extensionFlag = extensionFlag;
    s->fourKbps = fourKbps;
    s->normalDelay = normalDelay ? 1 : 0;
    s->synthFlags = synthFlags;
    s->lspContinuity = 1;
    for (int k = 0; k < 10; ++k) {
        // The ring holds LSPs at half scale, so its evenly spaced start values are half of those
        // in lspPrev and lspOlder.
        for (auto& ring : s->lspRing) ring[k] = static_cast<float>(k + 1) / 22.0f;
        s->lspPrev[k] = s->lspOlder[k] = static_cast<float>(k + 1) / 11.0f;
    }
}

// Decodes one frame and shifts the previous and current parameters. The buffer is reordered in
// place when extensionFlag is set, so the same buffer must not be passed twice. The pitch factor
// divides the lag and must not be zero.
void HvxcDec_DecodeParameters(HvxcDecState* s, uint8_t frame[10], int32_t rate, float pitch) {
    s->pitch = pitch;
    s->rateMode = rate;
    if (s->extensionFlag) Rearrange(s, frame, rate);
    Mpeg4BitReader r;
    BitReader_Init(&r, frame, 10);
    const float lagScale = 1.0f / pitch;
    HvxcIndices& x = s->idx;
    if (s->varMode == 0) ParseFixed(s, &r, rate);
    else ParseVariable(s, &r);
    const int32_t vuv = x.idxVuv;
    const bool k4params = rate == 1 || rate == 2 || (s->varMode && s->fourKbps);
    if (vuv == 0) {
        // Two records alternate, so the previous frame's indices survive until
        // HvxcDec_UnvoicedExcitation has used them. A voiced frame leaves its slot untouched.
        int32_t* rec = s->uvHist[s->frameCount & 1];
        rec[0] = x.idxA, rec[1] = x.idxB, rec[2] = x.idxC, rec[3] = x.idxD;
        if (k4params)
            for (int i = 0; i < 4; ++i) rec[4 + i] = *ShapeIndex(x, i), rec[8 + i] = *GainIndex(x, i);
    }
    // Coded lags run from 20 to 147, so 148 lies just outside them as the value for unvoiced
    // frames.
    const float lag = vuv ? static_cast<float>(x.idxA + 20) : 148.0f;

    float lsp[10];
    HvxcDec_DecodeLsp(s->tables, s->lspPrev, lsp, x, s->lspContinuity);
    // Set after the LSP call on purpose: the flag tells the next frame whether this one had a rate
    // other than 3.
    s->lspContinuity = rate != 3;
    if (s->varMode == 0) {
        // Saved before the refinement, so the next frame's HvxcDec_DecodeLsp call receives the
        // base vector and not the refined one.
        std::memcpy(s->lspPrev, lsp, sizeof lsp);
        if (rate == 1 || rate == 2) HvxcDec_RefineLsp4k(s->tables, x, lsp);
    } else {
        const int32_t bgn = x.bgnFlag;
        // A noise frame without an update keeps both stored vectors, between which the code below
        // interpolates.
        if (bgn != 1) {
            std::memcpy(s->lspOlder, s->lspPrev, sizeof lsp);
            std::memcpy(s->lspPrev, lsp, sizeof lsp);
        }
        const int32_t* rec = s->uvHist[s->frameCount & 1];
        if (!k4params) {
            if (bgn == 0) {
                // lspOlder now holds the previous frame's vector. After exactly eight noise
                // frames, if the gain index has risen by no more than 2, that vector is used once
                // more in place of the new one.
                if (s->bgnCount == 8 && rec[2] <= s->bgnGainRef + 2) std::memcpy(lsp, s->lspOlder, sizeof lsp);
                s->bgnCount = 0;
            } else {
                const int c = s->bgnCount;
                // Moves from the older vector to the newer one in sixteenths: count 0 weighs them
                // 15/16 and 1/16, count 7 weighs them 1/16 and 15/16.
                for (int i = 0; i < 10; ++i)
                    lsp[i] = static_cast<float>((static_cast<double>(s->lspPrev[i]) * (2 * c + 1) +
                                                 static_cast<double>(s->lspOlder[i]) * (15 - 2 * c)) *
                                                0.0625);
                s->bgnCount = c + 1;
            }
            s->bgnGainRef = rec[3];
        } else if (bgn == 0) {
            if (vuv != 0 && (rate == 1 || rate == 2)) HvxcDec_RefineLsp4k(s->tables, x, lsp);
            s->bgnCount = 0;
        } else {
            int b;
            if (bgn == 2) {
                b = -3;
                s->bgnCount = 0;
            } else {
                b = s->bgnCount - 3;
            }
            // Jitters the interpolation step by up to three around bgnCount, so that repeated
            // noise frames do not move in a regular pattern. With count 5 the step lies between 2
            // and 8, and step 5 weighs the vectors 11/24 and 13/24.
            int r7 = b + HvxcDec_Rand(s->seed) % 7;
            if (r7 < 0 || r7 > 11) r7 = s->bgnCount;
            for (int i = 0; i < 10; ++i)
                lsp[i] = static_cast<float>((static_cast<double>(s->lspPrev[i]) * (2 * r7 + 1) +
                                             static_cast<double>(s->lspOlder[i]) * (23 - 2 * r7)) /
                                            24.0);
            if (s->bgnCount < 12) ++s->bgnCount;
        }
    }
    std::memcpy(s->lastLsp, lsp, sizeof lsp);
    // HvxcDec_DecodeFrame reads this slot as its current vector and the slot before it as the
    // previous one, so both frame counters must advance together.
    for (int i = 0; i < 10; ++i) s->lspRing[(s->frameCount + 2) & 3][i] = lsp[i] * 0.5f;
    s->vuvPrev = s->vuvCur;
    s->vuvCur = vuv;
    s->lagPrev = s->lagCur;
    s->lagCur = lag;

    HvxcHarmonic harm[kHvxcHarmonics];
    const int32_t env[2] = {x.idxB, x.idxC};
    const int32_t enh[4] = {x.idxE, x.idxF, x.idxG, x.idxH};
    // The lag is passed by address because the call scales and limits it. It therefore has to
    // follow the shift into lagPrev, and it runs for unvoiced frames too.
    HvxcDec_DecodeEnvelope(s, harm, &s->lagCur, vuv, env, x.idxD, enh, lagScale);
    std::memcpy(s->harmPrev, s->harmCur, sizeof harm);
    std::memcpy(s->harmCur, harm, sizeof harm);
    ++s->frameCount;
}

void HvxcDec_DecodeEnvelope(HvxcDecState* s, HvxcHarmonic* harm, float* lag, int32_t voiced, const int32_t envIdx[2],
                            int32_t gainIdx, const int32_t enhIdx[4], float lagScale) {
    static const Kernel kernel;
    const HvxcTables& t = s->tables;
    float e[44] = {};
    if (voiced) {
        const int32_t g = kEnvGain[gainIdx & 31];
        for (int i = 0; i < 44; ++i) {
            const int32_t v = g * (t.env1->Int(envIdx[0] & 15, i) + t.env2->Int(envIdx[1] & 15, i));
            e[i] = std::max(0.0f, static_cast<float>(v * (1.0 / 524288.0)));
        }
    }
    double sum = 0;
    for (float v : e) sum += static_cast<double>(v) * v;
    const float level = static_cast<float>(std::sqrt(sum / 44));
    // A frame is dropped if it is quiet itself or if it and the one before are quiet together:
    // levels 1.5 and then 1.2 add up to 2.7 and give silence.
    const bool silent = level < 1.0f || s->prevLevel + level < 2.8f;
    // The measured level is kept even if the envelope is cleared next, so the following frame
    // compares with the real value.
    s->prevLevel = level;
    if (silent) std::fill(e, e + 44, 0.0f);

    float L = lagScale * *lag;
    L = std::min(147.0f, std::max(8.0f, L));
    *lag = L;
    // The harmonics cover 95 percent of the band below half the sampling rate. A lag of 100 gives
    // 47 of them.
    const int n = static_cast<int>(std::floor(0.95f * L / 2));
    float xb[53] = {};
    // Four zero points and the repeated last value pad the ends, so the eight-tap sums below stay
    // inside xb.
    for (int i = 0; i < 44; ++i) xb[5 + i] = e[i];
    for (int i = 49; i < 53; ++i) xb[i] = e[43];
    float amp[kHvxcHarmonics] = {};
    const float unit = 2.7636364f;
    int j = 0;
    for (int p = 0; p < 44 && j <= n; ++p) {
        for (int k = 0; k < 8 && j <= n; ++k) {
            const float P = static_cast<float>(8 * p + k + 1) * unit;
            const float D = static_cast<float>(j) * 2048.0f / L;
            // Harmonic j lies between this fine grid point and the one before. Harmonics are at
            // least 2048/147, about 13.9, apart and the grid step is about 2.76, so one step never
            // passes two. With L = 128 harmonic 1 sits at 16; the sixth point, at 16.58, is the
            // first above it, and f is 0.21.
            if (P - D > 0) {
                const float f = (P - D) / unit;
                float A = 0, B = 0;
                for (int q = 0; q < 8; ++q) {
                    A += xb[p + 1 + q] * kernel.k[8 * q + 7 - k];
                    B += xb[p + 1 + q] * kernel.k[8 * q + 8 - k];
                }
                // A is the envelope at the upper grid point and B at the lower one, so a larger
                // distance f favours B.
                amp[j] = (1 - f) * A + f * B;
                ++j;
            }
        }
    }
    if (!silent && (s->rateMode == 1 || s->rateMode == 2)) {
        float d[15] = {};
        const int starts[4] = {1, 3, 7, 11}, dims[4] = {2, 4, 4, 4};
        for (int b = 0; b < 4; ++b) {
            const CodecTableArray* book = t.envEnh[b];
            // The mask keeps the row inside the book as long as the row count is a power of two.
            const int row = enhIdx[b] & static_cast<int>(book->shape[0] - 1);
            for (int c = 0; c < dims[b]; ++c) d[starts[b] + c] = static_cast<float>(book->Int(row, c)) * (1.0f / 64);
        }
        // Rate 2 lacks the fourth correction vector, which covers harmonics 11 to 14.
        const int used = s->rateMode == 2 ? 10 : 14;
        for (int h = 0; h <= used && h <= n; ++h) amp[h] += d[h];
    }
    for (int h = 0; h < kHvxcHarmonics; ++h) harm[h].amplitude = h >= 1 && h <= n ? amp[h] : 0.0f;
}

// Expands one uvHist record into 160 samples: p[0..1] are shapes, p[2..3] gains, p[4..7] and
// p[8..11] the correction shapes and gains. Voiced frames give silence.
void HvxcDec_UnvoicedExcitation(int32_t vuv, const int32_t* p, float* exc, HvxcDecState* s, int32_t varMode) {
    std::fill(exc, exc + kHvxcFrame, 0.0f);
    const HvxcTables& t = s->tables;
    auto base = [&] {
        for (int h = 0; h < 2; ++h) {
            const int32_t g = kVxcGain[p[2 + h] & 15];
            for (int k = 0; k < 80; ++k)
                exc[80 * h + k] = static_cast<float>((g * t.vxc->Int(p[h] & 63, k)) * (1.0 / 131072.0));
        }
    };
    if (varMode == 0) {
        if (vuv) return;
        base();
        if (s->rateMode == 1 || s->rateMode == 2) {
            // With three quarters the last 40 samples keep the base excitation alone.
            const int quarters = s->rateMode == 1 ? 4 : 3;
            for (int q = 0; q < quarters; ++q) {
                const int32_t g = kVxcEnhGain[p[8 + q] & 7];
                for (int k = 0; k < 40; ++k)
                    exc[40 * q + k] += static_cast<float>((g * t.vxcEnh->Int(p[4 + q] & 31, k)) * (1.0 / 65536.0));
            }
        }
        return;
    }
    if (vuv || (s->synthFlags & 8)) return;
    if (s->cfgRateMode == 1 || s->cfgRateMode == 2 || s->fourKbps) {
        base();
        return;
    }
    // Without transmitted shapes each half is random noise, and the record supplies just the gain.
    for (int h = 0; h < 2; ++h) {
        float v[80];
        double energy = 0;
        for (int k = 0; k < 80; ++k) {
            float u1, sq;
            do {
                u1 = 2.0f * static_cast<float>(HvxcDec_Rand(s->seed) % 2147483647) * (1.0f / 2147483648.0f) - 1.0f;
                const float u2 =
                    2.0f * static_cast<float>(HvxcDec_Rand(s->seed) % 2147483647) * (1.0f / 2147483648.0f) - 1.0f;
                sq = u1 * u1 + u2 * u2;
            } while (sq > 1.0f || sq == 0.0f);
            float g = static_cast<float>(u1 * std::sqrt(-2.0 * std::log(sq) / sq));
            // Values below 0.3 become zero and the others shrink by 0.3, so 1.0 gives 0.7 and 0.2
            // gives 0, which makes the noise sparser.
            g = std::fabs(g) < 0.3f ? 0.0f : (g > 0 ? g - 0.3f : g + 0.3f);
            v[k] = g;
            energy += static_cast<double>(g) * g;
        }
        // This is the root of the summed energy, not of the mean. Dividing by it gives each half
        // unit energy, so the gain sets the level whatever was drawn.
        const float rms = static_cast<float>(std::sqrt(energy));
        for (int k = 0; k < 80; ++k) {
            if (rms > 0.00001f) v[k] /= rms;
            exc[80 * h + k] = v[k] * 0.25f * kVxcGain[p[2 + h] & 15];
        }
    }
}

void ParamBits_Init(ParamBits* w, uint8_t* buffer) {
    w->position = 0;
    w->buffer = buffer;
}

// Writes the low n bits of value, highest first, and changes no other bit. It does not check the
// buffer size, so the caller must.
void ParamBits_Put(ParamBits* w, uint32_t value, int n) {
    for (int i = n - 1; i >= 0; --i) {
        const int64_t p = w->position++;
        uint8_t& byte = w->buffer[p >> 3];
        const int shift = 7 - static_cast<int>(p & 7);
        byte = static_cast<uint8_t>((byte & ~(1u << shift)) | (((value >> i) & 1u) << shift));
    }
}

// Takes one class from each reader, up to two passes, and writes them in the order that Rearrange
// expects. If the readers run out it returns with what it has gathered so far.
void ParamDec_GatherClasses(Mpeg4BitReader* readers, int32_t readerCount, uint8_t frame[10], int32_t rate,
                            int32_t lastPass, int32_t varMode, int32_t extensionFlag, int32_t varScalable) {
    static const uint8_t classBits[8][4][5] = {
        {{22, 4, 4, 10, 0}, {22, 4, 4, 10, 0}, {22, 4, 4, 10, 0}, {22, 4, 4, 10, 0}},
        {{33, 22, 4, 4, 17}, {33, 22, 4, 4, 17}, {33, 22, 4, 4, 17}, {33, 22, 4, 4, 17}},
        {{12, 19, 9, 0, 0}, {12, 19, 9, 0, 0}, {12, 19, 9, 0, 0}, {12, 19, 9, 0, 0}},
        {{22, 4, 2, 0, 0}, {2, 0, 0, 0, 0}, {22, 4, 4, 10, 0}, {22, 4, 4, 10, 0}},
        {{22, 18, 0, 0, 0}, {3, 0, 0, 0, 0}, {33, 22, 4, 4, 17}, {19, 6, 0, 0, 0}},
        {{22, 4, 4, 10, 0}, {3, 0, 0, 0, 0}, {22, 4, 4, 10, 0}, {19, 6, 0, 0, 0}},
        {{0, 0, 0, 0, 0}, {0, 0, 0, 0, 0}, {12, 19, 9, 0, 0}, {12, 19, 9, 0, 0}},
        {{31, 21, 4, 4, 12}, {32, 17, 4, 4, 17}, {32, 17, 4, 4, 17}, {32, 17, 4, 4, 17}},
    };
    std::memset(frame, 0, 8);
    int counts[2];
    if (!extensionFlag) counts[0] = counts[1] = 1;
    else if ((varMode == 0 && (rate == 1 || rate == 2)) || (varMode == 1 && rate == 1)) counts[0] = counts[1] = 5;
    else counts[0] = 4, counts[1] = 3;
    ParamBits w;
    ParamBits_Init(&w, frame);
    int reader = 0;
    uint32_t v = 0, u = 0;
    for (int q = 0; q <= lastPass && q < 2; ++q) {
        int f;
        if (varMode == 0) f = rate == 1 ? 1 : (rate == 2 ? 7 : (q == 0 ? 0 : 2));
        else if (rate == 1) f = 4;
        else if (rate == 0 && varScalable) f = q == 0 ? 5 : 6;
        else f = q == 0 ? 3 : 6;
        for (int h = 0; h < counts[q]; ++h) {
            if (reader >= readerCount) return;
            Mpeg4BitReader* r = &readers[reader];
            int offset = 0;
            if (q == 0 && h == 0) {
                v = BitReader_GetBits(r, 2);
                ParamBits_Put(&w, v, 2);
                // The widths in classBits include the voicing and update bits already read here,
                // so they are subtracted: a first class of 22 bits has 20 left.
                offset = -2;
                if ((f == 4 || f == 5) && v == 1) {
                    u = BitReader_GetBits(r, 1);
                    ParamBits_Put(&w, u, 1);
                    offset = -3;
                }
            }
            int row;
            // v and u stem from the first class but stay valid, so the second pass picks its row
            // by the same voicing.
            if (f == 4 || f == 5) row = v >= 2 ? 2 : (v == 1 && u == 1 ? 3 : static_cast<int>(v));
            else row = static_cast<int>(v);
            for (int k = classBits[f][row][h] + offset; k > 0; k -= 32) {
                const int width = k < 32 ? k : 32;
                // The frame holds 80 bits; anything beyond is read and dropped.
                const uint32_t bits = BitReader_GetBitsLong(r, width);
                const int room = static_cast<int>(80 - w.position);
                // The loop goes on so that the reader still moves past the surplus bits.
                if (room <= 0) continue;
                if (width <= room) ParamBits_Put(&w, bits, width);
                else ParamBits_Put(&w, bits >> (width - room), room);
            }
            ++reader;
        }
    }
}
