#pragma once

// Fixed-width codewords packed least significant bit first (RFC 3551 order),
// as G.722 at its lower rates and G.726 carry them.

#include <stdint.h>

// Packs count codewords of width bits; answers the bytes written (a partial
// last byte is written too).
uint32_t Bits_PackLsbFirst(uint8_t* out, const uint8_t* codes, uint32_t count, uint32_t width);
// Reads count codewords of width bits; the input must hold count * width bits.
void Bits_UnpackLsbFirst(uint8_t* codes, const uint8_t* in, uint32_t count, uint32_t width);
