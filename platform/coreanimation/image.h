#pragma once

// Images that layers show: pixels of a caller's memory, top row first, kept
// alive by a keeper that is released when the last image over them goes.

#include <stdint.h>

#include <memory>
#include <vector>

namespace ca {

enum class tPixelFormat {
  kRGBX,               // bytes R, G, B, skipped
  kRGBA,               // bytes R, G, B, A, colours not premultiplied
  kRGBAPremultiplied,  // bytes R, G, B, A
  kBGRAPremultiplied,  // bytes B, G, R, A (a little-endian ARGB word)
};

class tImage;
using tImageRef = std::shared_ptr<const tImage>;

class tImage {
 public:
  // An image over data without copying; keeper lives as long as the image
  // and every crop of it. Null when a side is 0 or stride is too short.
  static tImageRef Wrap(uint32_t width, uint32_t height, uint32_t stride, tPixelFormat format,
                        const uint8_t* data, std::shared_ptr<const void> keeper);
  // An image that owns a copy of the pixels.
  static tImageRef Copy(uint32_t width, uint32_t height, uint32_t stride, tPixelFormat format,
                        const uint8_t* data);
  // The rectangle (pixels, top-left origin) of the image, sharing its pixels;
  // null when it is empty or does not lie inside.
  static tImageRef Crop(const tImageRef& image, uint32_t x, uint32_t y, uint32_t width,
                        uint32_t height);

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t Stride() const { return stride_; }
  tPixelFormat Format() const { return format_; }
  const uint8_t* Row(uint32_t y) const { return data_ + size_t(y) * stride_; }
  // Pixel (x, y) as premultiplied bytes R, G, B, A.
  void ReadPremultiplied(uint32_t x, uint32_t y, uint8_t out[4]) const;
  // Row y whole, width x 4 bytes, as premultiplied bytes R, G, B, A.
  void ReadRowPremultiplied(uint32_t y, uint8_t* out) const;

  tImage(uint32_t w, uint32_t h, uint32_t stride, tPixelFormat f, const uint8_t* data,
         std::shared_ptr<const void> keeper)
      : width_(w),
        height_(h),
        stride_(stride),
        format_(f),
        data_(data),
        keeper_(std::move(keeper)) {}

 private:
  uint32_t width_, height_, stride_;
  tPixelFormat format_;
  const uint8_t* data_;
  std::shared_ptr<const void> keeper_;
};

// What the compositor makes: premultiplied bytes R, G, B, A, top row first,
// rows width x 4 bytes apart.
struct tRGBAImage {
  uint32_t width = 0, height = 0;
  std::vector<uint8_t> pixels;
  // 0xRRGGBBAA of pixel (x, y), top-left origin.
  uint32_t At(uint32_t x, uint32_t y) const {
    const uint8_t* p = pixels.data() + (size_t(y) * width + x) * 4;
    return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
  }
};

}  // namespace ca
