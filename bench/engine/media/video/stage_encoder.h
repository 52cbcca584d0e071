#pragma once

// What the encode benchmarks share: camera-pattern pictures copied into our
// picture pool's pictures, and our encoder object opened at a size, bit
// rate and frame rate.

#include <stdint.h>
#include <string.h>

#include "engine/base/system/elapsed_timer.h"
#include "engine/media/vcodec/colour/picture_queue.h"
#include "engine/media/video/encoder/venc.h"
#include "platform/avfoundation/camera_pattern.h"

// The pattern's I420 planes into a picture of its size.
inline void CopyPattern(const tCameraPatternPicture& p, tPicture* d) {
  const uint32_t w = p.width, h = p.height;
  for (uint32_t r = 0; r < h; ++r) memcpy(d->plane[0] + size_t(r) * d->pitch[0], &p.y[size_t(r) * w], w);
  for (uint32_t r = 0; r < h / 2; ++r) {
    memcpy(d->plane[1] + size_t(r) * d->pitch[1], &p.u[size_t(r) * w / 2], w / 2);
    memcpy(d->plane[2] + size_t(r) * d->pitch[2], &p.v[size_t(r) * w / 2], w / 2);
  }
}

// The encoder object with its output, codec and settings; one reference,
// the caller's. Its codec opens on the first picture.
inline tVEnc* OpenStageEncoder(tElapsedTimer* clock, tPictureQueue* pool, tiVideoPacketOutput* output, uint32_t type,
                               uint32_t width, uint32_t height, uint32_t bitRate, uint32_t framesPerSecond) {
  tVEnc* venc = CreateVideoEncoder(clock, nullptr, nullptr, nullptr, nullptr, pool);
  venc->AddRef();
  tVEncParams p = {};
  p.mask = kVEnc_InputPin;
  p.output = output;
  venc->SetParams(&p);
  p = {};
  p.mask = kVEnc_CodecType | kVEnc_EncoderParams;
  p.codecType = type;
  p.encoder.mask = kVEP_Size | kVEP_BitRate | kVEP_FrameRate;
  p.encoder.width = width, p.encoder.height = height;
  p.encoder.bitRate = bitRate;
  p.encoder.frameRateNum = framesPerSecond * 1000, p.encoder.frameRateDen = 1000;
  venc->SetParams(&p);
  return venc;
}
