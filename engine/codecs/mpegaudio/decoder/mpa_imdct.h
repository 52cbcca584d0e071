#pragma once
#include <cstdint>

// Fast cosine transforms of the layer III hybrid filterbank, in float: the
// 18- and 6-point DCT-IV and the 36- and 12-point inverse MDCTs built on them.

// out[k] = sum over m of in[m] cos(pi / 72 (2k + 1)(2m + 1)), k < 18.
void MpaImdct_Dct4x18(const float in[18], float out[18]);

// out[k] = sum over m of in[m] cos(pi / 24 (2k + 1)(2m + 1)), k < 6.
void MpaImdct_Dct4x6(const float in[6], float out[6]);

// y[i] = sum over m < 18 of in[m] cos(pi / 72 (2i + 19)(2m + 1)), i < 36.
void MpaImdct_Long(const float in[18], float y[36]);

// y[i] = sum over m < 6 of in[m] cos(pi / 24 (2i + 7)(2m + 1)), i < 12.
void MpaImdct_Short(const float in[6], float y[12]);

// Long blocks of subbands [0, subbands) (a multiple of 8) of one channel:
// lines subband-major (18 each), window the block type's 36 taps, overlap the
// subbands' last halves (replaced), out rows of 36 from the granule's first
// slot. Each subband as MpaImdct_Long, windowed, overlap-added, rounded to
// nearest and saturated, odd samples of odd subbands negated; a subband
// whose lines are all zero gives its overlap unchanged (inverted likewise).
void MpaImdct_LongBands(const float* lines, const float* window, int32_t (*overlap)[18], int32_t (*out)[36],
                        int subbands);
