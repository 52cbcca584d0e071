#pragma once

// VP8 encoding and decoding over libvpx for real-time calls.

#include <stdint.h>

#include "engine/media/vcodec/codec/vc_types.h"

extern "C" {
struct NORVAN_VC_SVP8EncoderParams {
  uint32_t ErrorResilient;
  uint32_t ResizeAllowed;
  uint32_t ResizeUpThreshold;
  uint32_t ResizeDownThreshold;
  uint32_t Reserved;
  uint32_t UndershootPct;
  uint32_t OvershootPct;
};
}

extern const NORVAN_VC_SVideoEncoderOps kVp8EncoderOps;
extern const NORVAN_VC_SVideoDecoderOps kVp8DecoderOps;
