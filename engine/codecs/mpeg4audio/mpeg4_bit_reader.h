#pragma once
// Bit reader of the MPEG-4 audio decoder: most significant bit first, the
// input fetched as big-endian 16-bit words from even addresses, only the
// newest word kept. Reads past the end of the buffer give zero bits and
// never touch memory outside it; BitReader_BitsLeft keeps counting down
// below zero, so callers' guards see the overrun.
//
// The parametric decoders know the same reader as Mpeg4Bits:
//   Mpeg4Bits_Init      = BitReader_Init
//   Mpeg4Bits_Read      = BitReader_GetBits
//   Mpeg4Bits_ReadBit   = BitReader_GetBit
//   Mpeg4Bits_ReadLong  = BitReader_GetBitsLong
//   Mpeg4Bits_Remaining = BitReader_BitsLeft
//   Mpeg4Bits_InitTail  = BitReader_SetBitsLeft

#include <cstdint>

struct Mpeg4BitReader {
    uint32_t cache;        // newest fetched word (or the first byte of an odd buffer)
    int32_t valid;         // unread low bits of cache, 0-16
    const uint8_t* next;   // next word to fetch, always at an even address
    const uint8_t* end;    // one past the last byte
    int32_t alignRef;      // bit phase (valid mod 8) that byte alignment restores
    const uint8_t* begin;  // first byte; nothing before it is read
};

void BitReader_Init(Mpeg4BitReader* r, const uint8_t* data, uint32_t length);
uint32_t BitReader_GetBits(Mpeg4BitReader* r, int n);  // n 0-16
uint32_t BitReader_GetBit(Mpeg4BitReader* r);
uint32_t BitReader_GetBitsLong(Mpeg4BitReader* r, int n);  // n 0-32
void BitReader_SkipBits(Mpeg4BitReader* r, int32_t n);     // n <= 0 does nothing
void BitReader_ByteAlign(Mpeg4BitReader* r);
int32_t BitReader_BitsLeft(const Mpeg4BitReader* r);
// Places the reader n bits before the end (n is cut to the buffer's bits);
// the alignment reference becomes 0.
void BitReader_SetBitsLeft(Mpeg4BitReader* r, int32_t n);
// Sets the alignment reference to the current bit phase: later byte
// alignments count from here.
inline void BitReader_MarkAlignment(Mpeg4BitReader* r) { r->alignRef = r->valid & 7; }

// Leading zero bits of v; 32 for 0.
inline int CountLeadingZeros(uint32_t v) { return v ? __builtin_clz(v) : 32; }
