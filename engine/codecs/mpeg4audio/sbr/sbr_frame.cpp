// One SBR channel's frame: QMF analysis of the core, the high band, QMF
// synthesis at the output rate; parametric stereo for a mono core.
#include <cstring>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"
#include "engine/codecs/mpeg4audio/sbr/sbr_envelope_adjust.h"
#include "engine/codecs/mpeg4audio/sbr/sbr_hf.h"

namespace {

// The slot's matrix (eight kept slots, then the frame's 32) in re/im: the
// analysis of the core and, with valid data, the high band.
void Matrix(Mpeg4SbrState* s, SbrChannel* c, const int16_t* core, int32_t* re, int32_t* im) {
    int32_t in[1024];
    // A full-scale sample of -32768 becomes -2^28, so the scaled core leaves three bits of
    // headroom in 32 bits for the filter bank.
    for (int i = 0; i < 1024; ++i) in[i] = static_cast<int32_t>(core[i]) * 8192;
    std::memset(re, 0, kSbrRows * 64 * sizeof(int32_t));
    std::memset(im, 0, kSbrRows * 64 * sizeof(int32_t));
    for (int t = 0; t < kSbrKeptSlots; ++t) {
        std::memcpy(re + 64 * t, c->keptRe[t], sizeof c->keptRe[t]);
        std::memcpy(im + 64 * t, c->keptIm[t], sizeof c->keptIm[t]);
    }
    Mpeg4Sbr_QmfAnalysis(s->window, c->analysisHistory, in, re + 64 * kSbrKeptSlots, im + 64 * kSbrKeptSlots);
    // The last eight analysis rows are saved before the high band is written, so the next frame's
    // predictor and patches start from plain core analysis and not from patched or adjusted bands.
    for (int t = 0; t < kSbrKeptSlots; ++t) {
        std::memcpy(c->keptRe[t], re + 64 * (kSbrSlots + t), sizeof c->keptRe[t]);
        std::memcpy(c->keptIm[t], im + 64 * (kSbrSlots + t), sizeof c->keptIm[t]);
    }
    // headerKey 0 means there are no tables, so both tests must hold before the grid and tables
    // are used. Otherwise the frame keeps its core bands alone, and adjust.key is zeroed because
    // the adjustment did not run.
    if (c->dataValid && c->headerKey) {
        Mpeg4Sbr_HighBand(s, c, re, im);
        Mpeg4Sbr_AdjustHighBand(s, c, re, im);
    } else {
        c->adjust.key = 0;
    }
}

// The output rows (from kSbrHfAdj) through the domain-1 hook, interleaved
// for it and taken back.
void Hook(Mpeg4SbrState* s, const Mpeg4AudioHook* hook, int32_t* re, int32_t* im, int bands, int channel) {
    if (!hook || !hook->callback) return;
    // hookMatrix is one buffer shared by all channels, so a channel must be copied back before the
    // next one is interleaved. Slot 1, band 3 lands at entries 134 and 135.
    int32_t* m = s->hookMatrix;
    for (int t = 0; t < kSbrSlots; ++t) {
        for (int k = 0; k < 64; ++k) {
            m[2 * (64 * t + k)] = re[64 * t + k];
            m[2 * (64 * t + k) + 1] = im[64 * t + k];
        }
    }
    hook->callback(m, 1, bands, kSbrSlots, 64, channel, hook->user);
    for (int t = 0; t < kSbrSlots; ++t) {
        for (int k = 0; k < 64; ++k) {
            re[64 * t + k] = m[2 * (64 * t + k)];
            im[64 * t + k] = m[2 * (64 * t + k) + 1];
        }
    }
}

// Output starts kSbrHfAdj rows into the matrix, which leaves the earlier rows as history for the
// high band and the later ones as look-ahead.
constexpr int kOut = 64 * kSbrHfAdj;

}  // namespace

void Mpeg4Sbr_SynthesizeChannel(Mpeg4SbrState* s, int slot, const int16_t* core, int16_t* out, bool downsampled,
                                const Mpeg4AudioHook* hook) {
    // Without a table set, or with a slot outside the six channels, the core's 1024 samples are
    // passed on and no filter history moves.
    if (!s->set || slot < 0 || slot > 5) {
        std::memcpy(out, core, 1024 * sizeof(int16_t));
        return;
    }
    SbrChannel* c = &s->ch[slot];
    // The work matrices are scratch shared by the channels and are cleared in Matrix; what lasts
    // between frames lives in the SbrChannel.
    int32_t* re = s->workRe[0];
    int32_t* im = s->workIm[0];
    Matrix(s, c, core, re, im);
    const int bands = downsampled ? 32 : 64;
    Hook(s, hook, re + kOut, im + kOut, bands, slot);
    Mpeg4Sbr_QmfSynthesis(s->window, c->synthesisHistory, re + kOut, im + kOut, bands, out);
}

void Mpeg4Sbr_SynthesizeStereo(Mpeg4SbrState* s, const int16_t* core, int16_t* left, int16_t* right, bool downsampled,
                               const Mpeg4AudioHook* hook) {
    if (!s->set) {
        std::memcpy(left, core, 1024 * sizeof(int16_t));
        std::memcpy(right, core, 1024 * sizeof(int16_t));
        return;
    }
    int32_t* re = s->workRe[0];
    int32_t* im = s->workIm[0];
    Matrix(s, &s->ch[0], core, re, im);
    int32_t* re2 = s->workRe[1] + kOut;
    int32_t* im2 = s->workIm[1] + kOut;
    // ExtendedData sets mode 2 at the first parametric stereo payload. Until then, or when this
    // frame's data was refused, both outputs get the same matrix.
    if (s->mode == 2 && s->psSynthesisReady && s->ch[0].dataValid) {
        Mpeg4Ps_Synthesize(&s->psSynthesis, &s->ps, re + kOut, im + kOut, re2, im2);
    } else {
        std::memcpy(re2, re + kOut, kSbrSlots * 64 * sizeof(int32_t));
        std::memcpy(im2, im + kOut, kSbrSlots * 64 * sizeof(int32_t));
    }
    const int bands = downsampled ? 32 : 64;
    Hook(s, hook, re + kOut, im + kOut, bands, 0);
    Hook(s, hook, re2, im2, bands, 1);
    Mpeg4Sbr_QmfSynthesis(s->window, s->ch[0].synthesisHistory, re + kOut, im + kOut, bands, left);
    // The right output has its own synthesis history in ch[1], which advances even while the
    // matrices are equal, so stereo can set in without a break in the filter state.
    Mpeg4Sbr_QmfSynthesis(s->window, s->ch[1].synthesisHistory, re2, im2, bands, right);
}
