// Images over a caller's pixels, crops sharing them, and pixel reads.

#include "platform/coreanimation/image.h"

#include <cstring>

namespace ca {

namespace {

// ReadPremultiplied and Convert step by 4 bytes on their own, so a format of another size needs
// changes there as well.
uint32_t BytesPerPixel(tPixelFormat) { return 4; }

// Writes pixels * 4 bytes to out, which must not overlap p because one case uses memcpy.
void Convert(tPixelFormat format, const uint8_t* p, uint8_t* out, uint32_t pixels) {
  switch (format) {
    case tPixelFormat::kRGBX:
      for (uint32_t i = 0; i < pixels; ++i, p += 4, out += 4)
        out[0] = p[0], out[1] = p[1], out[2] = p[2], out[3] = 255;
      break;
    case tPixelFormat::kRGBA:
      for (uint32_t i = 0; i < pixels; ++i, p += 4, out += 4) {
        // Adding 127 rounds to nearest: 200 at alpha 128 is 25727 / 255 = 100. Alpha 255 leaves
        // colours unchanged.
        const uint32_t a = p[3];
        out[0] = uint8_t((p[0] * a + 127) / 255);
        out[1] = uint8_t((p[1] * a + 127) / 255);
        out[2] = uint8_t((p[2] * a + 127) / 255);
        out[3] = uint8_t(a);
      }
      break;
    case tPixelFormat::kRGBAPremultiplied:
      std::memcpy(out, p, size_t(pixels) * 4);
      break;
    case tPixelFormat::kBGRAPremultiplied:
      for (uint32_t i = 0; i < pixels; ++i, p += 4, out += 4)
        out[0] = p[2], out[1] = p[1], out[2] = p[0], out[3] = p[3];
      break;
  }
}

}  // namespace

tImageRef tImage::Wrap(uint32_t width, uint32_t height, uint32_t stride, tPixelFormat format,
                       const uint8_t* data, std::shared_ptr<const void> keeper) {
  if (width == 0 || height == 0 || !data || stride < width * BytesPerPixel(format)) return nullptr;
  return std::make_shared<tImage>(width, height, stride, format, data, std::move(keeper));
}

tImageRef tImage::Copy(uint32_t width, uint32_t height, uint32_t stride, tPixelFormat format,
                       const uint8_t* data) {
  if (width == 0 || height == 0 || !data || stride < width * BytesPerPixel(format)) return nullptr;
  // The copy is packed, so row padding in the source is neither read nor kept.
  const uint32_t row = width * BytesPerPixel(format);
  auto copy = std::make_shared<std::vector<uint8_t>>(size_t(row) * height);
  for (uint32_t y = 0; y < height; ++y)
    std::memcpy(copy->data() + size_t(y) * row, data + size_t(y) * stride, row);
  // The vector is both the pixel store and the keeper, so it lives as long as any image or crop
  // over it.
  return Wrap(width, height, row, format, copy->data(), copy);
}

tImageRef tImage::Crop(const tImageRef& image, uint32_t x, uint32_t y, uint32_t width,
                       uint32_t height) {
  // x and y are checked first, so the subtractions can't wrap as a sum x + width could. In a
  // 100-wide image, x = 90 with width 20 fails because 20 > 10.
  if (!image || width == 0 || height == 0 || x >= image->width_ || y >= image->height_ ||
      width > image->width_ - x || height > image->height_ - y)
    return nullptr;
  // The crop keeps the whole image, and with it the image's keeper.
  return std::make_shared<tImage>(width, height, image->stride_, image->format_,
                                  image->Row(y) + size_t(x) * BytesPerPixel(image->format_), image);
}

void tImage::ReadPremultiplied(uint32_t x, uint32_t y, uint8_t out[4]) const {
  const uint8_t* p = Row(y) + size_t(x) * 4;
  Convert(format_, p, out, 1);
}

void tImage::ReadRowPremultiplied(uint32_t y, uint8_t* out) const {
  // Converts width_ pixels, not stride_ bytes: for a crop, the rest of the stride belongs to the
  // parent image. y is not checked.
  Convert(format_, Row(y), out, width_);
}

}  // namespace ca
