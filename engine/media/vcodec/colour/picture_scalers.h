#pragma once

// Size-changing steps of the table-driven picture conversion: scalers per
// format, centre crop, integer decimation, the packed bilinear scaler and
// in-place row reversal.

#include <stdint.h>

#include "engine/media/vcodec/colour/picture.h"

extern "C" {

typedef tPicture* (*ColorFormats_tScaler)(const tPicture* src, tPicture* dst, const uint8_t* keepAspect);

struct ColorFormats_tPackedView {
  uint32_t width, height, bytesPerPixel, pitch;
  uint8_t* pixels;
};

struct ColorFormats_tBilinearEntry {
  int32_t fraction;
  int32_t position;  // source column, or byte offset of the source row
};

ColorFormats_tScaler ColorFormats_GetScaler(int32_t kind, int32_t format, uint32_t srcW, uint32_t srcH, uint32_t dstW,
                                            uint32_t dstH);
tPicture* ColorFormats_ScaleI420(const tPicture* src, tPicture* dst, const uint8_t* keepAspect);
tPicture* ColorFormats_ScaleRgb24(const tPicture* src, tPicture* dst, const uint8_t* keepAspect);
tPicture* ColorFormats_ScaleRgb32(const tPicture* src, tPicture* dst, const uint8_t* keepAspect);
tPicture* ColorFormats_ScaleGray(const tPicture* src, tPicture* dst, const uint8_t* keepAspect);
tPicture* ColorFormats_ScalePacked422(const tPicture* src, tPicture* dst, const uint8_t* keepAspect);
tPicture* ColorFormats_CropCopy(const tPicture* src, tPicture* dst, const uint8_t* unused);
tPicture* ColorFormats_Decimate(const tPicture* src, tPicture* dst, const uint8_t* unused);
void ColorFormats_ScalePacked(const ColorFormats_tPackedView* dst, const ColorFormats_tPackedView* src);
bool ColorFormats_BuildBilinearTables(uint32_t srcW, uint32_t srcH, uint32_t srcPitch, uint32_t dstW, uint32_t dstH,
                                      ColorFormats_tBilinearEntry* columns, ColorFormats_tBilinearEntry* rows);
void ColorFormats_BilinearPlane(const uint8_t* src, uint32_t srcW, uint32_t srcH, uint32_t srcPitch, uint8_t* dst,
                                uint32_t dstW, uint32_t dstH, uint32_t dstPitch);
// Two planes of one source pitch into two of one destination pitch, with
// one pair of position tables.
void ColorFormats_BilinearTwoPlanes(const uint8_t* srcA, const uint8_t* srcB, uint32_t srcW, uint32_t srcH,
                                    uint32_t srcPitch, uint8_t* dstA, uint8_t* dstB, uint32_t dstW, uint32_t dstH,
                                    uint32_t dstPitch);
void ColorFormats_FlipRowsInplace(uint8_t* buffer, uint32_t rowBytes, uint32_t rows);
}
