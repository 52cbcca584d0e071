#pragma once

// Big-endian fields from a fuzz input; zeros past its end.

#include <cstddef>
#include <cstdint>

struct tFuzzReader {
  const uint8_t* data;
  size_t size, at = 0;
  uint32_t Take(unsigned bytes) {
    uint32_t v = 0;
    for (unsigned i = 0; i < bytes; ++i) v = (v << 8) | (at < size ? data[at++] : 0);
    return v;
  }
  bool More() const { return at < size; }
};
