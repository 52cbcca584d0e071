/*
 * Moves codewords between one-a-byte form and a continuous bit stream, with leftover bits held in
 * a small accumulator from one codeword to the next.
 */
#include "engine/media/voice/codecs/bit_packing.h"

uint32_t Bits_PackLsbFirst(uint8_t* out, const uint8_t* codes, uint32_t count, uint32_t width) {
  uint32_t pending = 0, bits = 0, written = 0, mask = (1u << width) - 1;
  for (uint32_t i = 0; i < count; ++i) {
    pending |= (codes[i] & mask) << bits;
    bits += width;
    while (bits >= 8) {
      out[written++] = uint8_t(pending);
      pending >>= 8;
      bits -= 8;
    }
  }
  // At width 5, 3 codewords make 15 bits: one full byte above, then 7 bits here under a zero top
  // bit.
  if (bits) out[written++] = uint8_t(pending);
  return written;
}

void Bits_UnpackLsbFirst(uint8_t* codes, const uint8_t* in, uint32_t count, uint32_t width) {
  uint32_t pending = 0, bits = 0, mask = (1u << width) - 1;
  for (uint32_t i = 0; i < count; ++i) {
    while (bits < width) {
      pending |= uint32_t(*in++) << bits;
      bits += 8;
    }
    codes[i] = uint8_t(pending & mask);
    pending >>= width;
    bits -= width;
  }
}
