// Grey noise as a picture, pixel by pixel (0x00RRGGBB): nothing for an
// encoder to squeeze, nothing for JPEG's colour sampling to lose.
#pragma once

#include <cstdint>

namespace test_support {

inline uint32_t GreyNoise(uint32_t x, uint32_t y) {
  uint32_t v = x * 0x9e3779b1u ^ (y + 0x7f4a7c15u) * 0x85ebca6bu;
  v ^= v >> 15;
  v *= 0x2c1b3c6du;
  v ^= v >> 12;
  v &= 0xff;
  return v << 16 | v << 8 | v;
}

}  // namespace test_support
