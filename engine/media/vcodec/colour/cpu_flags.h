#pragma once

// The colour library's record of the processor's SIMD features, probed once.

#include <stdint.h>

#include "engine/media/vcodec/codec/vc_base.h"

extern "C" uint32_t ColorFormats_GetCpuFlags();
uint32_t ColorFormats_CpuFlagsFrom(const vcCpuRegisters& r);
// SIMD level 0-4 that picks a registry entry's cost.
int ColorFormats_SimdLevel(uint32_t flags);
// Whether the 256-bit forms of the colour kernels may run (probed once).
bool ColorFormats_HasAvx2();
// Whether the 512-bit forms may run: AVX-512F and BW (probed once).
bool ColorFormats_HasAvx512Bw();
