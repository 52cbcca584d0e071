#pragma once

// YUV 4:2:0 planar to packed RGB and YUYV, with a plain variant for any
// size and vector variants for widths that are a multiple of 16 and even
// heights; all variants give the same colour bytes.

#include <stdint.h>

#include "engine/media/vcodec/colour/cpu_flags.h"

extern "C" {

#define VC_YUV420_KERNEL(name)                                                                                     \
  void name(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t dstPitch, uint32_t yPitch, \
            uint32_t uPitch, uint32_t vPitch, uint32_t width, uint32_t height)
#define VC_YUV420_DISPATCH(name)                                                                                   \
  void name(uint8_t* dst, const uint8_t* y, const uint8_t* u, const uint8_t* v, uint32_t dstPitch, uint32_t yPitch, \
            uint32_t uPitch, uint32_t vPitch, uint32_t width, uint32_t height, uint32_t features)

VC_YUV420_DISPATCH(ColorFormats_YUV420ToBGR24);
VC_YUV420_DISPATCH(ColorFormats_YUV420ToRGB24);
VC_YUV420_DISPATCH(ColorFormats_YUV420ToRGB32);
VC_YUV420_DISPATCH(ColorFormats_YUV420ToBGR32);
VC_YUV420_DISPATCH(ColorFormats_YUV420ToRGB32KeepX);
VC_YUV420_DISPATCH(ColorFormats_YUV420ToBGR32KeepX);

VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR24_Plain);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB24_Plain);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB32_Plain);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR32_Plain);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR24_SSE2);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB24_SSE2);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB32_SSE2);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR32_SSE2);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB32KeepX_SSE2);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR32KeepX_SSE2);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR24_SSSE3);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB24_SSSE3);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB32_SSSE3);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR32_SSSE3);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB32KeepX_SSSE3);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR32KeepX_SSSE3);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR24_MMX);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB24_MMX);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB32_MMX);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR32_MMX);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB32KeepX_MMX);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR32KeepX_MMX);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR24_AVX2);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB24_AVX2);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB32_AVX2);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR32_AVX2);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB32KeepX_AVX2);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR32KeepX_AVX2);
// The AVX2 members with groups of 64 pixels in 512-bit vectors first (AVX-512BW).
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR24_AVX512);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB24_AVX512);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB32_AVX512);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR32_AVX512);
VC_YUV420_KERNEL(ColorFormats_YUV420ToRGB32KeepX_AVX512);
VC_YUV420_KERNEL(ColorFormats_YUV420ToBGR32KeepX_AVX512);
VC_YUV420_KERNEL(ColorFormats_YUV420ToYUYV);
}

// Feature bits the dispatchers read (the engine's processor flag word).
constexpr uint32_t kYuvKernelMmx = 0x1, kYuvKernelSse2 = 0x40, kYuvKernelSsse3 = 0x1000;
// Which variant a dispatcher runs: 0 plain, 1 MMX, 2 SSE2, 3 SSSE3 (its
// AVX-512 form when ColorFormats_HasAvx512Bw(), else its AVX2 form when
// ColorFormats_HasAvx2(); the callers' flag word has no bit for either).
int ColorFormats_YUV420Variant(uint32_t width, uint32_t height, uint32_t features);
// The plain variant's clamp table, indexed by the shifted sum (-2048..2303).
const uint8_t* ColorFormats_YUV420Clamp();
