#pragma once

// The framed container of encoded audio: header items and length-prefixed
// frame records of QX-TR frames or 16-bit PCM.

#include <stdint.h>

enum : uint8_t {
  kBinHeaderMark = 0xFF,    // first byte of a header item
  kBinHeaderTag = 0xAC,     // second byte as written
  kBinKindQxtr = 0x10,
  kBinKindPcm = 0x00,
  kBinCodecQxtr = 0x78,     // first extra byte of a QX-TR header
};
enum : uint32_t {
  kBinVersion = 1,
  kBinHeaderBytes = 6,      // before the extra bytes
  kBinWriterHeaderBytes = 8,
  kBinMaxRecord = 0x7EFF,   // a longer length would begin with 0xFF
};

// Writes the length prefix of a record of n bytes (n <= kBinMaxRecord);
// answers its size, 1 or 2.
inline uint32_t BinAudio_PackLength(uint32_t n, uint8_t* out) {
  if (n < 0x80) {
    out[0] = uint8_t(n);
    return 1;
  }
  out[0] = uint8_t(0x80 | (n >> 8));
  out[1] = uint8_t(n);
  return 2;
}
