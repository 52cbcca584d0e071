#pragma once

// Whole-picture colour conversion between engine picture formats of the
// same size, picked from a fixed table by (source, destination) code, and
// the MJPEG input that decodes one camera frame into a wanted format.

#include <stdint.h>

#include "engine/media/vcodec/colour/picture.h"

extern "C" {

// Returns the destination, or null (nothing written) when the sizes differ.
typedef tPicture* (*ColorFormats_tConversion)(const tPicture* src, tPicture* dst);

ColorFormats_tConversion ColorFormats_GetConversionFunction(int32_t srcFormat, int32_t dstFormat);

tPicture* ColorFormats_RgbToI420(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_BgrToI420(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_RgbToYuyv(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_BgrToYuyv(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_RgbToGray(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_BgrToGray(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_Rgb24ToRgb32(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_Rgb32ToRgb24(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_SwapRedBlue(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_GrayToRgb(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_I420ToGray(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_I420ToYuyv(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_I420ToRgb24(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_I420ToBgr24(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_I420ToRgb32(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_I420ToBgr32(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_SwapChromaPlanes(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_I422ToI420(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_I422ToRgb(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_I422ToBgr(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_YuyvToI420(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_UyvyToI420(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_YuyvToRgb(const tPicture* src, tPicture* dst);
tPicture* ColorFormats_YuyvToBgr(const tPicture* src, tPicture* dst);
// The compressed frame is the bytes from plane 0 up to plane 1.
tPicture* ColorFormats_MjpegToPicture(const tPicture* src, tPicture* dst);
}
