// One SBR channel's frame: QMF analysis of the core, the high band, QMF
// synthesis at the output rate.
#include <cstring>

#include "engine/codecs/mpeg4audio/sbr/mpeg4_sbr.h"
#include "engine/codecs/mpeg4audio/sbr/sbr_hf.h"

void Mpeg4Sbr_SynthesizeChannel(Mpeg4SbrState* s, int slot, const int16_t* core, int16_t* out, bool downsampled) {
    if (!s->set || slot < 0 || slot > 5) {
        std::memcpy(out, core, 1024 * sizeof(int16_t));
        return;
    }
    SbrChannel* c = &s->ch[slot];
    int32_t in[1024];
    for (int i = 0; i < 1024; ++i) in[i] = static_cast<int32_t>(core[i]) * 8192;
    // Six kept slots, then the frame's 32.
    constexpr int kRows = kSbrKeptSlots + kSbrSlots;
    int32_t re[kRows * 64], im[kRows * 64];
    std::memset(re, 0, sizeof re);
    std::memset(im, 0, sizeof im);
    for (int t = 0; t < kSbrKeptSlots; ++t) {
        std::memcpy(re + 64 * t, c->keptRe[t], sizeof c->keptRe[t]);
        std::memcpy(im + 64 * t, c->keptIm[t], sizeof c->keptIm[t]);
    }
    Mpeg4Sbr_QmfAnalysis(s->window, c->analysisHistory, in, re + 64 * kSbrKeptSlots, im + 64 * kSbrKeptSlots);
    for (int t = 0; t < kSbrKeptSlots; ++t) {
        std::memcpy(c->keptRe[t], re + 64 * (kSbrSlots + t), sizeof c->keptRe[t]);
        std::memcpy(c->keptIm[t], im + 64 * (kSbrSlots + t), sizeof c->keptIm[t]);
    }
    int32_t* fr = re + 64 * kSbrKeptSlots;
    int32_t* fi = im + 64 * kSbrKeptSlots;
    if (c->dataValid && c->headerKey) Mpeg4Sbr_HighBand(s, c, re, im);
    Mpeg4Sbr_QmfSynthesis(s->window, c->synthesisHistory, fr, fi, downsampled ? 32 : 64, out);
}
