// High-band generation and envelope adjustment.
#include <cstring>

#include "engine/codecs/mpeg4audio/sbr/sbr_hf.h"

void Mpeg4Sbr_HighBand(Mpeg4SbrState* s, SbrChannel* c, int32_t* re, int32_t* im) {
    (void)s;
    const int kx = c->tables.kx;
    for (int t = kSbrKeptSlots; t < kSbrKeptSlots + kSbrSlots; ++t) {
        std::memset(re + 64 * t + kx, 0, (64 - kx) * sizeof(int32_t));
        std::memset(im + 64 * t + kx, 0, (64 - kx) * sizeof(int32_t));
    }
}
