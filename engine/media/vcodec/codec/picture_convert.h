#pragma once

// Picture transformations owned by codec handles: the decoder's output
// converter (I420 to the chosen format, studio-range BT.601), the encoder's
// source converter (RGB to I420, full range) and the encoder scaler.

#include <stdint.h>

#include "engine/media/vcodec/codec/vc_types.h"

struct vcOutputConverter {
  uint32_t format, width, height;
  uint8_t* buffer;
  NORVAN_VC_SPicture layout;
};

uint32_t vcOutputConverterInit(vcOutputConverter* c, const NORVAN_VC_SImageFormat* format);
void vcOutputConverterConvert(vcOutputConverter* c, NORVAN_VC_SPicture* picture);
void vcOutputConverterFree(vcOutputConverter* c);
// The widest vectors (128, 256 or 512 bits) the converter may use where the
// processor has them; 512 by default. For tests comparing the paths.
void vcOutputConverterLimitVectors(int bits);

struct vcSourceConverter {
  uint32_t format, width, height;
  uint8_t* buffer;
  NORVAN_VC_SPicture layout;
};

int vcSourceConverterInit(vcSourceConverter* c, uint32_t format, uint32_t width, uint32_t height);
void vcSourceConverterConvert(vcSourceConverter* c, NORVAN_VC_SPicture* picture);
void vcSourceConverterFree(vcSourceConverter* c);

struct vcScaler {
  uint32_t srcW, srcH, dstW, dstH;
  uint32_t libFormat;  // 0 I420; NV12 and NV21 are not scaled here
  uint8_t* buffer;
  NORVAN_VC_SPicture layout;
};

int vcScalerInit(vcScaler* s, uint32_t srcW, uint32_t srcH, uint32_t dstW, uint32_t dstH, uint32_t srcFormat);
void vcScalerRun(vcScaler* s, NORVAN_VC_SPicture* picture);
void vcScalerFree(vcScaler* s);

// One pixel of the decoder's YUV to RGB rule.
void vcYuvToRgb(int y, int u, int v, uint8_t* r, uint8_t* g, uint8_t* b);
