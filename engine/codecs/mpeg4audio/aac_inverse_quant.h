#pragma once
// AAC inverse quantisation into the fixed-point spectrum format:
// sign(q) |q|^(4/3) 2^((sf - 100) / 4) 2^6 from tables of the 4/3 power
// (computed from their definitions at first use), with quadratic
// interpolation for escape magnitudes above 130.

#include <cstdint>

// Fills the bands of one channel in window and band order. widths is the
// band table's zero-terminated width list; codebooks and scale factors hold
// one entry per band and group. Codebook 0 bands become zero, codebooks 12
// to 15 are left as they are, 16 to 31 count as 11. A scale factor outside
// 0 .. 255 zeroes its band; results beyond 32 bits saturate.
void AacDec_InverseQuantise(uint8_t grouping, const uint8_t* widths, const uint8_t* codebooks,
                            const int16_t* scaleFactors, const int16_t* quantised, int32_t* spectrum);

// One value of a band with codebook c (1 to 11) and scale factor sf, as
// the band loop computes it; 0 where the band would be zeroed.
int32_t AacDec_DequantiseValue(int codebook, int scaleFactor, int q);

// Moves short-window values from the grouped and interleaved order of
// spectral_data (per group, band by band, each band's slice for every
// window of the group) into window order (window w at 128 w). Group
// lengths and band widths are zero-terminated; at most eight windows are
// written, and values no band covers are zero.
void AacDec_ReorderShortWindows(const uint8_t* groupLengths, const uint8_t* widths, const int16_t* grouped,
                                int16_t* windows);
