// Layer III analysis: transient detector and block types, the polyphase
// filterbank (the analysis window Init took, in 16-bit form), the long and
// short MDCTs, alias reduction and short-block reordering.
#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "engine/codecs/mpegaudio/common/mpa_common.h"
#include "engine/codecs/mpegaudio/layer3enc/mp3_enc_state.h"

namespace {

// 2^24, the scale of the Q24 tables; sums of products with them are shifted right by 24 to return
// to sample scale.
constexpr double kQ24 = 16777216.0;

// Built once and read through T(). Window shapes and transform scaling are folded into the MDCT
// tables, so each transform is a plain sum of products.
struct Tables {
    int32_t matrix[32][64];    // cos((2k + 1)(i - 16) pi / 64), Q30
    int32_t mdctLong[4][18][36];  // window * cos / 9 by block type, Q24
    int32_t mdctShort[6][12];     // short window * cos / 3, Q24
    int32_t cs[8], ca[8];         // alias butterflies, Q24
    Tables() {
        for (int k = 0; k < 32; ++k)
            for (int i = 0; i < 64; ++i)
                matrix[k][i] = static_cast<int32_t>(std::lround(std::cos((2 * k + 1) * (i - 16) * M_PI / 64) * 1073741824.0));
        for (int type = 0; type < 4; ++type)
            for (int n = 0; n < 36; ++n) {
                double v = std::sin(M_PI / 36 * (n + 0.5));
                // Type 1 leads from long to short blocks: sine rise below 18, 1.0 for 18 to 23, a
                // short sine fall for 24 to 29, then 0. Type 3 is its mirror image.
                if (type == 1 && n >= 18) v = n < 24 ? 1.0 : n < 30 ? std::sin(M_PI / 12 * (n - 18 + 0.5)) : 0.0;
                if (type == 3 && n < 18) v = n < 6 ? 0.0 : n < 12 ? std::sin(M_PI / 12 * (n - 6 + 0.5)) : 1.0;
                for (int i = 0; i < 18; ++i)
                    mdctLong[type][i][n] = static_cast<int32_t>(std::lround(v * std::cos(M_PI / 72 * (2 * n + 19) * (2 * i + 1)) / 9 * kQ24));
            }
        for (int m = 0; m < 6; ++m)
            for (int n = 0; n < 12; ++n)
                mdctShort[m][n] = static_cast<int32_t>(std::lround(std::sin(M_PI / 12 * (n + 0.5)) *
                                                                   std::cos(M_PI / 24 * (2 * n + 7) * (2 * m + 1)) / 3 * kQ24));
        const double c[8] = {-0.6, -0.535, -0.33, -0.185, -0.095, -0.041, -0.0142, -0.0037};
        for (int i = 0; i < 8; ++i) {
            // cs and ca are the cosine and sine of one rotation (cs^2 + ca^2 = 1), so a butterfly
            // keeps the energy of its pair. ca is negative because c is.
            const double s = 1.0 / std::sqrt(1.0 + c[i] * c[i]);
            cs[i] = static_cast<int32_t>(std::lround(s * kQ24));
            ca[i] = static_cast<int32_t>(std::lround(c[i] * s * kQ24));
        }
    }
};

const Tables& T() {
    static const Tables tables;
    return tables;
}

// The range is symmetric, leaving out INT32_MIN, so a clamped value can be negated without
// overflow, as Mp3Enc_MatrixSubbands does.
int32_t Clamp(int64_t v) { return static_cast<int32_t>(std::min<int64_t>(INT32_MAX, std::max<int64_t>(-INT32_MAX, v))); }

// Largest neighbour difference inside each third, then the request.
void Mp3Enc_DetectTransient(Mp3EncChannelInput* c, const int16_t* x, int stride) {
    int d[3];
    for (int third = 0; third < 3; ++third) {
        int m = 0;
        // The last difference ends on the third's last sample, so x[575 * stride] is the furthest
        // read. Steps from one third into the next are not measured.
        for (int n = 192 * third; n < 192 * third + 191; ++n) m = std::max(m, std::abs(x[(n + 1) * stride] - x[n * stride]));
        d[third] = m;
    }
    const int big = std::max(d[0], std::max(d[1], d[2])), small = std::min(d[0], std::min(d[1], d[2]));
    int attack, request;
    // Thirds of 100, 100 and 400 give 300 < 400, an attack inside this granule. Silence gives 0 <
    // 0 and falls through.
    if (3 * small < big) {
        attack = request = 1;
    } else {
        // An even granule is still an attack if it is over three times as busy as the previous
        // granule's last third. The request outlives an attack by one granule, so c->attack and
        // c->lastPeak must be read before they are updated below.
        attack = big > 3 * c->lastPeak;
        request = attack || c->attack;
    }
    c->lastPeak = d[2];
    c->attack = attack;
    c->request = request;
}

// Indexed by previous type and request. A long block passes through type 1 before type 2, and type
// 3 leads back. One attack from type 0 gives 1, 2 (request still held), 3, 0.
constexpr int kNextType[4][2] = {{0, 1}, {3, 2}, {3, 2}, {0, 1}};

// The 64 windowed sums of the channel's 512 newest samples.
void Mp3Enc_WindowSubbands(const int16_t* window, const int16_t* history, int32_t y[64]) {
    for (int i = 0; i < 64; ++i) {
        int64_t sum = 0;
        // Eight products of up to 2^30 overflow 32 bits, hence the 64-bit sum. The window is
        // scaled by 2^19, so >> 10 leaves samples with 9 fractional bits.
        for (int j = 0; j < 8; ++j) sum += int32_t(window[i + 64 * j]) * history[i + 64 * j];
        y[i] = static_cast<int32_t>(sum >> 10);
    }
}

// One slot's 32 subband samples from its sums into out[18 k + slot]; odd
// subbands of odd slots turned (the frequency inversion).
void Mp3Enc_MatrixSubbands(const int32_t y[64], int slot, int32_t* out) {
    const Tables& t = T();
    for (int k = 0; k < 32; ++k) {
        int64_t sum = 0;
        for (int i = 0; i < 64; ++i) sum += int64_t(t.matrix[k][i]) * y[i];
        int32_t v = Clamp(sum >> 30);
        if ((slot & 1) && (k & 1)) v = -v;
        out[18 * k + slot] = v;
    }
}

// 18 slots of one channel into out[18 k + t].
void Mp3Enc_AnalyzeSubbands(const int16_t* window, Mp3EncChannelInput* c, const int16_t* input, int stride,
                            int32_t* out) {
    // The first 4 slots take the 128 samples kept from the previous call and the other 14 take 448
    // new ones. Analysis thus runs 128 samples behind the detector, which sees the whole input.
    for (int slot = 0; slot < 18; ++slot) {
        std::memmove(c->history + 32, c->history, sizeof(int16_t) * 480);
        for (int i = 0; i < 32; ++i) {
            const int16_t v = slot < 4 ? c->heldBack[32 * slot + i] : input[(32 * (slot - 4) + i) * stride];
            c->history[31 - i] = v;  // newest first
        }
        int32_t y[64];
        Mp3Enc_WindowSubbands(window, c->history, y);
        Mp3Enc_MatrixSubbands(y, slot, out);
    }
    for (int k = 0; k < 128; ++k) c->heldBack[k] = input[(448 + k) * stride];
}

// The three short transforms of subband k over its last and this granule's
// samples, interleaved by window into out[18 k + 3 m + w].
void Mp3Enc_MdctShortSubband(const int32_t z[36], int k, int32_t* out) {
    const Tables& t = T();
    for (int w = 0; w < 3; ++w)
        for (int m = 0; m < 6; ++m) {
            int64_t sum = 0;
            // Window w covers z[6 + 6w] to z[17 + 6w], so the three windows overlap by half and
            // span only 6 to 29 of the 36 samples.
            for (int n = 0; n < 12; ++n) sum += int64_t(z[6 + 6 * w + n]) * t.mdctShort[m][n];
            out[18 * k + 3 * m + w] = Clamp(sum >> 24);
        }
}

void Mp3Enc_MdctShort(const Mp3EncState* e, const Mp3EncChannelInput& ch, const int32_t* sub, int32_t* interleaved) {
    for (int k = 0; k < e->subbands; ++k) {
        int32_t z[36];
        for (int i = 0; i < 18; ++i) z[i] = ch.previous[k][i], z[18 + i] = sub[18 * k + i];
        Mp3Enc_MdctShortSubband(z, k, interleaved);
    }
    for (int i = e->codedLines; i < 576; ++i) interleaved[i] = 0;
}

// Band order: window 0's lines of a band, then window 1's, window 2's.
// Returns the lines up to the last band taken.
int Mp3Enc_ReorderShort(const Mp3EncState* e, const int32_t* interleaved, int32_t* x) {
    int n = 0, position = 0;
    for (int b = 0; b < 13 && position < e->codedLines; ++b) {
        // Table entries step by window, three to a band, so a third of the band's start is its
        // line within one window. With entries 0, 4, 8, 12, x[0..3] takes interleaved 0, 3, 6, 9
        // and x[4..7] takes 1, 4, 7, 10.
        const int start = e->shortTable[3 * b] / 3, width = e->shortTable[3 * b + 1] - e->shortTable[3 * b];
        for (int w = 0; w < 3; ++w)
            for (int f = start; f < start + width; ++f) x[n++] = interleaved[3 * f + w];
        position = e->shortTable[3 * b + 3];
    }
    for (int i = n; i < 576; ++i) x[i] = 0;
    return position;
}

void Mp3Enc_MdctLong(const Mp3EncState* e, const Mp3EncChannelInput& ch, const int32_t* sub, int blockType, int32_t* x) {
    const Tables& t = T();
    Mp3Enc_Zero(x, 576);
    for (int k = 0; k < e->subbands; ++k) {
        int32_t z[36];
        for (int i = 0; i < 18; ++i) z[i] = ch.previous[k][i], z[18 + i] = sub[18 * k + i];
        for (int i = 0; i < 18; ++i) {
            int64_t sum = 0;
            for (int n = 0; n < 36; ++n) sum += int64_t(z[n]) * t.mdctLong[blockType][i][n];
            x[18 * k + i] = Clamp(sum >> 24);
        }
    }
}

// The butterflies between neighbouring subbands of a long block.
void Mp3Enc_AliasReduce(const Mp3EncState* e, int32_t* x) {
    const Tables& t = T();
    for (int k = 0; k + 1 < e->subbands; ++k)
        for (int i = 0; i < 8; ++i) {
            // Pairs mirror around the subband edge: 17 with 18, then 16 with 19, down to 10 with
            // 25. Both values are read before either is written.
            const int64_t lower = x[18 * k + 17 - i], upper = x[18 * k + 18 + i];
            x[18 * k + 17 - i] = Clamp((lower * t.cs[i] + upper * t.ca[i]) >> 24);
            x[18 * k + 18 + i] = Clamp((upper * t.cs[i] - lower * t.ca[i]) >> 24);
        }
}

// This granule's subband samples are the next one's overlap.
void Mp3Enc_SaveTail(Mp3EncChannelInput* ch, const int32_t* sub) {
    for (int k = 0; k < 32; ++k)
        for (int i = 0; i < 18; ++i) ch->previous[k][i] = sub[18 * k + i];
}

}  // namespace

void Mp3Enc_TakeWindow(Mp3EncState* e, const MpaWindows* windows) {
    // Scaled by 2^19, so coefficients must stay below 1/16 in magnitude to fit 16 bits.
    for (int i = 0; i < 512; ++i) e->window[i] = static_cast<int16_t>(std::lround(windows->analysisReal[i] * 524288.0));
}

// For each frame, granule 0 must go through Mp3Enc_CodeGranule before granule 1 is analysed: the
// scratch spectrum holds one granule, and midSide is decided there. A null pcm0 yields a silent
// granule but still advances the block types.
void Mp3Enc_Analyze(Mp3EncState* e, Mp3EncScratch* s, const int16_t* pcm0, const int16_t* pcm1, int stride, int granule) {
    const int16_t* pcm[2] = {pcm0, pcm1};
    if (pcm0)
        for (int c = 0; c < e->channels; ++c) Mp3Enc_DetectTransient(&e->ch[c], pcm[c], stride);
    for (int c = 0; c < e->channels; ++c) {
        int request = e->ch[c].request;
        // Mid/side coding needs equal block types. Granule 0 had them when midSide was set, so a
        // shared request keeps them equal here.
        if (granule == 1 && e->channels == 2 && e->midSide) request = e->ch[0].request | e->ch[1].request;
        const int type = kNextType[e->ch[c].previousType][request ? 1 : 0];
        e->ch[c].previousType = type;
        Mp3EncGranuleInfo& g = e->info[granule][c];
        g = Mp3EncGranuleInfo{};
        g.block_type = static_cast<uint8_t>(type);
        g.bandTable = type == 2 ? e->shortTable : e->longTable;
        g.bandCount = type == 2 ? 39 : 22;
    }
    for (int c = 0; c < e->channels; ++c) {
        Mp3EncGranuleInfo& g = e->info[granule][c];
        int32_t* x = s->spectrum[c];
        if (!pcm0) {
            g.lines = static_cast<uint16_t>(e->codedLines);
            Mp3Enc_Zero(x, 576);
            continue;
        }
        Mp3EncChannelInput& ch = e->ch[c];
        int32_t sub[576];
        Mp3Enc_AnalyzeSubbands(e->window, &ch, pcm[c], stride, sub);
        if (g.block_type == 2) {
            // Only e->subbands subbands are transformed, so the remainder has to start at zero.
            int32_t interleaved[576] = {};
            Mp3Enc_MdctShort(e, ch, sub, interleaved);
            g.lines = static_cast<uint16_t>(Mp3Enc_ReorderShort(e, interleaved, x));
        } else {
            Mp3Enc_MdctLong(e, ch, sub, g.block_type, x);
            Mp3Enc_AliasReduce(e, x);
            // Comes after the butterflies, which also write lines near the coding limit.
            for (int i = e->codedLines; i < 576; ++i) x[i] = 0;
            g.lines = static_cast<uint16_t>(e->codedLines);
        }
        // Must follow the transform, which still reads the previous granule's samples from
        // ch.previous.
        Mp3Enc_SaveTail(&ch, sub);
    }
}
