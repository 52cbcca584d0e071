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
// The speed control (VP8E_SET_CPUUSED) an open encoder runs libvpx with;
// libvpx has no getter for it.
constexpr int kVp8EncoderCpuUsed = -8;
extern const NORVAN_VC_SVideoDecoderOps kVp8DecoderOps;

struct NORVAN_VC_SVideoEncoder;
// The libvpx configuration an open VP8 encoder handle runs with (a
// vpx_codec_enc_cfg_t passed as void*); false when the handle is not an open
// VP8 encoder.
bool vcVp8EncoderConfig(NORVAN_VC_SVideoEncoder* handle, void* out);
// The same for the encoder instance of such a handle.
bool vcVp8InstanceConfig(void* instance, void* out);
