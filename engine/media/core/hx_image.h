#pragma once

// Mapping between engine pictures and the C interface's image record.

#include <stdint.h>

#include "engine/media/core/hx.h"
#include "engine/media/vcodec/colour/picture.h"

extern "C" {

// C image format index 0-7 to the engine format code; false above 7.
bool ColorFormats_FromHXImageFormat(const uint32_t* index, uint32_t* format);
// Engine format code to the C image format index; false for codes without one.
bool ColorFormats_ToHXImageFormat(int32_t format, uint32_t* index);
// Format, size and pitches; the plane pointers are the caller's to copy.
bool ColorFormats_PictureFormatFromHXImage(const _HX_tImage* image, tPictureFormat* format);
bool ColorFormats_PictureFormatToHXImage(const tPictureFormat* format, _HX_tImage* image);
// Also the planes and both time stamps.
bool ColorFormats_PictureToHXImage(const tPicture* picture, _HX_tImage* image);
}
