#pragma once

// Reading RFC 2190 payloads back in tests: the depacketizer driven the way
// the decoder drives it, and the fields of a mode B header.

#include <gtest/gtest.h>

#include <stdint.h>

#include <vector>

#include "engine/media/vcodec/h263/h263_rtp.h"

struct Depack {
  const NORVAN_VC_SDepacketizerOps& D;
  void* d;
  explicit Depack(const NORVAN_VC_SDepacketizerOps& ops) : D(ops), d(ops.Create()) {}
  ~Depack() { D.Destroy(d); }
  // Appends what the payload gives to *out; -1 when it is dropped.
  int Feed(const std::vector<uint8_t>& p, bool marker, std::vector<uint8_t>* out) {
    uint32_t n = D.GetOutputSize(d, p.data(), uint32_t(p.size()), marker);
    if (!n) return -1;
    std::vector<uint8_t> buf(n);
    uint32_t written = n;
    int r = D.Depacketize(d, buf.data(), p.data(), &written, uint32_t(p.size()), marker);
    EXPECT_LE(written, n);
    out->insert(out->end(), buf.begin(), buf.begin() + written);
    return r;
  }
};

struct ModeBFields {
  uint32_t sbit, ebit, src, quant, gobn, mba;
  bool inter, umv, ap;
  uint32_t mv[4];  // HMV1, VMV1, HMV2, VMV2 as sent (7 bits)
  static int8_t Signed(uint32_t seven) { return int8_t(seven & 64 ? int(seven) - 128 : int(seven)); }
};

inline ModeBFields ReadModeB(const uint8_t* h) {
  ModeBFields f;
  f.sbit = h[0] >> 3 & 7, f.ebit = h[0] & 7;
  f.src = h[1] >> 5, f.quant = h[1] & 31;
  f.gobn = h[2] >> 3, f.mba = uint32_t(h[2] & 7) << 6 | h[3] >> 2;
  uint32_t w = uint32_t(h[4]) << 24 | uint32_t(h[5]) << 16 | uint32_t(h[6]) << 8 | h[7];
  f.inter = w >> 31, f.umv = w >> 30 & 1, f.ap = w >> 28 & 1;
  for (int i = 0; i < 4; ++i) f.mv[i] = w >> (21 - 7 * i) & 127;
  return f;
}
