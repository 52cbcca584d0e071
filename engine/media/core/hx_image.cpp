// The C interface's image record and the engine's picture descriptors.
#include "engine/media/core/hx_image.h"

namespace {

// Translates pictures between the C image record and the engine's descriptors by way of one table,
// whose position is the C index and whose value is the engine code. Index 3 gives 5, and 5
// searched for gives 3 back, so entries must stay unique and in order.
constexpr int32_t kEngineFormats[8] = {0, 6, 7, 5, 8, 12, 13, 21};

}  // namespace

extern "C" {

bool ColorFormats_FromHXImageFormat(const uint32_t* index, uint32_t* format) {
  if (!index || !format || *index > 7) return false;
  *format = uint32_t(kEngineFormats[*index]);
  return true;
}

bool ColorFormats_ToHXImageFormat(int32_t format, uint32_t* index) {
  // A code outside the table, such as 1, returns false and leaves *index as it was.
  if (!index) return false;
  for (uint32_t i = 0; i < 8; ++i)
    if (kEngineFormats[i] == format) {
      *index = i;
      return true;
    }
  return false;
}

bool ColorFormats_PictureFormatFromHXImage(const _HX_tImage* image, tPictureFormat* format) {
  uint32_t code;
  if (!image || !format || !ColorFormats_FromHXImageFormat(&image->format, &code)) return false;
  format->format = int32_t(code);
  format->width = image->size.width;
  format->height = image->size.height;
  for (int p = 0; p < 3; ++p) format->pitch[p] = image->pitches[p];
  return true;
}

bool ColorFormats_PictureFormatToHXImage(const tPictureFormat* format, _HX_tImage* image) {
  // The format is translated first, so an unknown code fails before size or pitches are written.
  if (!format || !image || !ColorFormats_ToHXImageFormat(format->format, &image->format)) return false;
  image->size.width = format->width;
  image->size.height = format->height;
  for (int p = 0; p < 3; ++p) image->pitches[p] = format->pitch[p];
  return true;
}

bool ColorFormats_PictureToHXImage(const tPicture* picture, _HX_tImage* image) {
  // This call also refuses a null picture or image, which the copies below rely on.
  if (!ColorFormats_PictureFormatToHXImage(picture, image)) return false;
  for (int p = 0; p < 3; ++p) image->planes[p] = picture->plane[p];
  image->timeMs = picture->captureTime;
  image->timestamp = picture->timestamp;
  return true;
}
}
