#pragma once
// Row kernels of the Reed-Solomon block coders: GF(2^8) multiply-accumulate
// over whole rows with split nibble tables (one pshufb per nibble).

#include <cstdint>

#include "engine/media/rtp/fec/reed_solomon.h"

// Products of one constant c: lo[v] = c*v and hi[v] = c*(v<<4), v < 16.
struct tRSNibbleTable {
    uint8_t lo[16];
    uint8_t hi[16];
};

// The tables of all 256 constants (built once).
const tRSNibbleTable* RS_NibbleTables();

// The encoder's column shift register over columns [0, l) of all rows at
// once: k data rows at rows, registers b[0..m-1] at regs, rows `stride`
// bytes apart; taps[j] multiplies the feedback into b[j].
// Answers the first column not done (a multiple of the vector width).
using tRSEncodeKernel = uint32_t (*)(const uint8_t* rows, uint8_t* regs, uint32_t k, uint32_t m, uint32_t stride,
                                     uint32_t l, const uint8_t* taps, const tRSNibbleTable* tables);
// outs[e] = sum over r of coef[e * count + r] * ins[r], on columns [0, l);
// answers as the encoder kernel.
using tRSCombineKernel = uint32_t (*)(const uint8_t* const* ins, uint32_t count, uint8_t* const* outs,
                                      uint32_t outCount, uint32_t l, const uint8_t* coef,
                                      const tRSNibbleTable* tables);

struct tRSKernels {
    tRSEncodeKernel encode;
    tRSCombineKernel combine;
};

// Null kernels for a path this build lacks.
tRSKernels RS_KernelsFor(tRSPath path);
