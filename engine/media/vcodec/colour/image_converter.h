#pragma once

// A picture stream's converter from one format and size to another: an
// optional scaling in the source format, the format conversion, an optional
// scaling in the destination format and an optional vertical flip, each into
// a picture owned by the converter and made at set-up.

#include <stdint.h>

#include "engine/media/vcodec/colour/picture.h"
#include "engine/media/vcodec/colour/picture_conversions.h"
#include "engine/media/vcodec/colour/picture_scalers.h"

extern "C" tPicture* ColorFormats_FlipCopy(const tPicture* src, tPicture* dst);

class tImageConverter {
 public:
  tImageConverter() = default;
  ~tImageConverter();
  tImageConverter(const tImageConverter&) = delete;
  tImageConverter& operator=(const tImageConverter&) = delete;

  // 0, or 5 when the pair cannot be served or a picture cannot be made.
  int Setup(const tPictureFormat* src, const tPictureFormat* dst, bool flip, int32_t scalerKind, bool keepAspect);
  // The converter's own result (valid until the next call), the source
  // itself when no step is set, or null.
  tPicture* Convert(const tPicture* src);
  // The result in the caller's picture; false on failure or with no step.
  bool ConvertTo(const tPicture* src, tPicture* dst);

  bool IsReady() const { return ready_; }
  // Whether a frame of this format bound for this code needs a new set-up.
  bool NeedsSetup(const tPictureFormat* src, int32_t dstFormat) const;

  struct Format {
    int32_t format;
    uint32_t width, height;
  };
  const Format& SourceFormat() const { return src_; }
  const Format& DestinationFormat() const { return dst_; }
  const tPicture* PreScaled() const { return preScaled_; }
  const tPicture* Converted() const { return converted_; }
  const tPicture* PostScaled() const { return postScaled_; }
  const tPicture* Flipped() const { return flipped_; }

 private:
  void DestroyPictures();
  bool Accepts(const tPicture* src) const;

  bool ready_ = false;
  Format src_ = {kPictureNoFormat, 0, 0}, dst_ = {kPictureNoFormat, 0, 0};
  bool flip_ = false;
  bool keepAspect_ = false;
  ColorFormats_tScaler preScaler_ = nullptr;
  ColorFormats_tConversion conversion_ = nullptr;
  ColorFormats_tScaler postScaler_ = nullptr;
  tPicture* preScaled_ = nullptr;
  tPicture* converted_ = nullptr;
  tPicture* postScaled_ = nullptr;
  tPicture* flipped_ = nullptr;
};
