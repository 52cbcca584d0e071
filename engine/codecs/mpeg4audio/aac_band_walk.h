#pragma once
// The walk over the windows and scale-factor bands of one channel that the
// spectral tools share: one window for long sequences, eight for short
// ones, told apart by the grouping byte (long 128; short
// scale_factor_grouping << 1 | 1). After window w, bit 7 of the byte
// shifted left w times says whether the next window stays in its group.

#include <cstdint>

#include "engine/codecs/mpeg4audio/aac_ics.h"

namespace aac_detail {

constexpr int kWalkSpectrumLength = 1024;

inline int CountBands(const uint8_t* widths) {
    int n = 0;
    while (n < kAacMaxBands && widths[n] != 0) ++n;
    return n;
}

// f(group, band, offset, width) for every band in window and band order;
// bands that would reach past 1024 coefficients end the walk.
template <typename F>
void WalkBands(uint8_t grouping, const uint8_t* widths, F&& f) {
    const int numSwb = CountBands(widths);
    int group = 0;
    int offset = 0;
    for (uint32_t m = grouping; m & 0xFFu; m <<= 1) {
        for (int b = 0; b < numSwb; ++b) {
            if (offset + widths[b] > kWalkSpectrumLength) return;
            f(group, b, offset, widths[b]);
            offset += widths[b];
        }
        if (!(m & 0x80u) && group < kAacMaxGroups - 1) ++group;
    }
}

}  // namespace aac_detail
