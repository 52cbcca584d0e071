/*
 * Collects packets through a plain C callback whose context pointer is the PacketCapture itself,
 * and builds the coded input for such tests. Nal makes one unit of repeatable bytes and AnnexB
 * joins units into a stream, so a test can predict each packet's size and content.
 */
#pragma once

// Collects what a payloader hands to its packet callback.

#include <stdint.h>

#include <vector>

struct CapturedPacket {
  std::vector<uint8_t> data;
  uint32_t timestamp, sequence, marker;
};

struct PacketCapture {
  std::vector<CapturedPacket> packets;
  // ctx must point to a living PacketCapture. The bytes are copied, so the caller's buffer may be
  // reused afterwards.
  static void Callback(const uint8_t* d, uint32_t n, uint32_t ts, uint32_t seq, uint32_t marker, void* ctx) {
    static_cast<PacketCapture*>(ctx)->packets.push_back({std::vector<uint8_t>(d, d + n), ts, seq, marker});
  }
};

inline std::vector<uint8_t> AnnexB(const std::vector<std::vector<uint8_t>>& nals) {
  std::vector<uint8_t> out;
  for (const auto& n : nals) {
    out.insert(out.end(), {0, 0, 0, 1});
    out.insert(out.end(), n.begin(), n.end());
  }
  return out;
}

// length must be at least 1, as the header is written without a check. The same arguments give the
// same bytes, so a test can build the expected unit again.
inline std::vector<uint8_t> Nal(uint8_t header, size_t length, uint8_t seed = 7) {
  std::vector<uint8_t> n(length);
  n[0] = header;
  uint32_t x = seed * 2654435761u + uint32_t(length);
  for (size_t i = 1; i < length; ++i) {
    x = x * 1103515245u + 12345u;
    n[i] = uint8_t((x >> 16) | 0x10);  // never a zero byte: no start code inside
  }
  return n;
}
