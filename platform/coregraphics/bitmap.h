#pragma once

// An off-screen bitmap of 32-bit pixels (red, green, blue, pad), drawn into
// with a bottom-left origin like a graphics context, stored top row first.

#include <stdint.h>

#include <vector>

#include "platform/coregraphics/window_server.h"

namespace cg {

class tBitmap {
 public:
  // Null when a side is 0 or too large.
  static std::unique_ptr<tBitmap> Create(uint32_t width, uint32_t height);

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t BitsPerPixel() const { return 32; }
  uint32_t BytesPerRow() const { return width_ * 4; }
  uint8_t* Data() { return data_.data(); }

  // Copies src (image pixels, bottom-left origin) of the image into dst of
  // the bitmap (same size); what lies outside the image becomes black.
  bool DrawImage(tiImage& image, const tRect& src, const tRect& dst);
  // Draws the cursor source-over with its lower-left corner at (x, y),
  // scaled by scale.
  void DrawCursor(const tCursor& cursor, double x, double y, double scale);

 private:
  tBitmap(uint32_t w, uint32_t h) : width_(w), height_(h), data_(size_t(w) * h * 4) {}
  uint32_t width_, height_;
  std::vector<uint8_t> data_;
};

}  // namespace cg
