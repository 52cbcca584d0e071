#pragma once

// The camera picture converter: each camera picture is cropped, centred, to
// the aspect ratio of the pool picture it fills, and one colour-library
// conversion scales, turns, mirrors and changes its format in one pass.
// MJPEG pictures are decoded to planar 4:2:0 first.

#include <stdint.h>

#include "engine/base/log/engine_log.h"
#include "engine/media/vcodec/colour/colour_registry.h"
#include "engine/media/vcodec/colour/picture.h"

struct tDuckFormat {
  int32_t code;  // engine picture format code
  uint32_t width, height;
};

class tDuckConverterImpl {
 public:
  explicit tDuckConverterImpl(tLog* log) : log_(log) {}
  ~tDuckConverterImpl();
  tDuckConverterImpl(const tDuckConverterImpl&) = delete;
  tDuckConverterImpl& operator=(const tDuckConverterImpl&) = delete;

  // Stores sizes and codes and marks the converter to be built by the next frame.
  void Setup(const tDuckFormat& source, const tDuckFormat& target, int rotation, int mirror);
  bool Convert(const tPicture* camera, tPicture* pool);

  // Registry code of an engine format code, -1 when there is none. MJPEG
  // gives the code of the pictures it decodes to.
  static int32_t RegistryFormat(int32_t code);
  static int RegistryRotation(int index);
  static int RegistryMirror(int kind);
  struct tCrop {
    int32_t width, height, left, top;
  };
  // The centred crop of a camera picture for a pool picture.
  static tCrop CropFor(int32_t cameraWidth, int32_t cameraHeight, int32_t poolWidth, int32_t poolHeight,
                       int rotation);

  const tCrop& Crop() const { return crop_; }

 private:
  bool Build(const ColorFormats_tImage& camera, const ColorFormats_tImage& pool);
  const tPicture* Decoded(const tPicture* camera);

  tLog* log_;
  uint16_t sourceWidth_ = 0, sourceHeight_ = 0;
  uint16_t targetWidth_ = 0, targetHeight_ = 0;
  int32_t sourceFormat_ = -1, targetFormat_ = -1;
  tCrop crop_ = {0, 0, 0, 0};
  int rotation_ = 1;
  int mirror_ = 1;
  bool build_ = false;
  ColorFormats_tConverter* converter_ = nullptr;
  // What the converter was built for: a picture of another shape rebuilds it.
  ColorFormats_tImage built_ = {}, builtPool_ = {};
  tPicture* decoded_ = nullptr;  // MJPEG pictures, decoded
};

class tDuckConverter {
 public:
  explicit tDuckConverter(tLog* log) : impl_(log), log_(log) {}
  tDuckConverter(const tDuckConverter&) = delete;
  tDuckConverter& operator=(const tDuckConverter&) = delete;

  bool Setup(const tDuckFormat& source, const tDuckFormat& target, int rotation, int mirror);
  // True when the pool picture was written; false while not set up.
  bool Convert(const tPicture* camera, tPicture* pool);

  const tDuckConverterImpl& Impl() const { return impl_; }

 private:
  tDuckConverterImpl impl_;
  tLog* log_;
  tDuckFormat source_ = {-1, 0, 0};
  int rotation_ = 0;
  int mirror_ = 0;
  tDuckFormat target_ = {-1, 0, 0};
  bool notSetUp_ = true;
};
