#pragma once

// An off-screen bitmap of 32-bit pixels (bytes blue, green, red, pad: the
// little-endian "pad first" layout), drawn into with a bottom-left origin
// like a graphics context, stored top row first.

#include <stdint.h>

#include <vector>

#include "platform/coregraphics/window_server.h"

namespace cg {

class tBitmap {
 public:
  // Null when a side is 0 or too large; memory from the server when given.
  static std::unique_ptr<tBitmap> Create(uint32_t width, uint32_t height,
                                         tiWindowServer* server = nullptr);

  uint32_t Width() const { return width_; }
  uint32_t Height() const { return height_; }
  uint32_t BitsPerPixel() const { return 32; }
  uint32_t BytesPerRow() const { return width_ * 4; }
  uint8_t* Data() { return data_; }

  // Copies src (image pixels, bottom-left origin) of the image into dst of
  // the bitmap (same size); what lies outside the image becomes black.
  // ready, when given, is told every bitmap row (top row 0) once it is
  // final: the rows the read does not reach first, then each band as it lands.
  bool DrawImage(tiImage& image, const tRect& src, const tRect& dst,
                 const tRowsReady& ready = nullptr);
  // Draws the cursor source-over with its lower-left corner at (x, y),
  // scaled by scale, into the bitmap rows [rowBegin, rowEnd) (top row 0).
  void DrawCursor(const tCursor& cursor, double x, double y, double scale, uint32_t rowBegin = 0,
                  uint32_t rowEnd = UINT32_MAX);
  // The pixels the last DrawImage read from its image (out null: none).
  const tExpected& LastRead() const { return lastRead_; }

 private:
  tBitmap(uint32_t w, uint32_t h, std::unique_ptr<tiPixelMemory> memory)
      : width_(w), height_(h), memory_(std::move(memory)), data_(memory_->Data()) {}
  uint32_t width_, height_;
  std::unique_ptr<tiPixelMemory> memory_;
  uint8_t* data_;
  tExpected lastRead_;
};

// Blue, green, red bytes of pixels of the bitmap's layout.
void PackBgr(const uint8_t* from, uint8_t* to, uint32_t pixels);
// PackBgr of rows, with whole aligned stores where the processor has them.
void PackBgrRows(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride,
                 uint32_t pixels, uint32_t rows);

}  // namespace cg
