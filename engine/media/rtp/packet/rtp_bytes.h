/*
 * Converts between integers and packet bytes one byte at a time, so host byte order and pointer
 * alignment do not matter.
 */
#pragma once
// Big-endian reads and writes of packet fields.

#include <cstdint>

inline uint32_t RTP_Read32(const uint8_t* p) {
    // Without the cast, p[0] promotes to signed int, which 0x80 << 24 overflows.
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}
inline uint16_t RTP_Read16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline void RTP_Write32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}
inline void RTP_Write16(uint8_t* p, uint16_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
