// The off-screen bitmap: image copies and cursor drawing.

#include "platform/coregraphics/bitmap.h"

#include <cmath>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

namespace cg {

namespace {
// Whole-pixel span [begin, end) of a rectangle side.
void Span(double origin, double size, int64_t* begin, int64_t* end) {
  *begin = static_cast<int64_t>(std::lround(origin));
  *end = *begin + static_cast<int64_t>(size + 0.5);
}
}  // namespace

namespace {
// Pixel memory from the ordinary heap. The vector fills itself with zeros, so a bitmap on it
// starts out black. It is never resized, so the address from Data() holds for the object's life;
// tBitmap needs that, as it asks once and keeps the pointer.
class tHeapPixels : public tiPixelMemory {
 public:
  explicit tHeapPixels(size_t bytes) : bytes_(bytes) {}
  uint8_t* Data() override { return bytes_.data(); }

 private:
  std::vector<uint8_t> bytes_;
};
}  // namespace

std::unique_ptr<tiPixelMemory> tiWindowServer::AllocatePixels(size_t bytes) {
  return std::make_unique<tHeapPixels>(bytes);
}

std::unique_ptr<tBitmap> tBitmap::Create(uint32_t width, uint32_t height, tiWindowServer* server) {
  if (!width || !height || width > 32768 || height > 32768) return nullptr;
  // Widened before the product: with a 64-bit size_t the largest bitmap takes 32768 * 32768 * 4 =
  // 4294967296 bytes, which 32-bit arithmetic would wrap to 0.
  const size_t bytes = size_t(width) * height * 4;
  std::unique_ptr<tiPixelMemory> memory = server ? server->AllocatePixels(bytes) : nullptr;
  // A server that returns null is replaced by heap memory, but a block whose Data() is null makes
  // Create fail.
  if (!memory) memory = std::make_unique<tHeapPixels>(bytes);
  if (!memory->Data()) return nullptr;
  return std::unique_ptr<tBitmap>(new tBitmap(width, height, std::move(memory)));
}

bool tBitmap::DrawImage(tiImage& image, const tRect& src, const tRect& dst,
                        const tRowsReady& ready) {
  // Cleared first so that the early returns below, which read nothing, do not leave the previous
  // call's read in LastRead().
  lastRead_ = tExpected();
  // Rows [from, to) other than those read are final as they are.
  auto tellUnread = [&](int64_t from, int64_t to) {
    from = std::max<int64_t>(from, 0);
    to = std::min<int64_t>(to, height_);
    if (ready && to > from) ready(uint32_t(from), uint32_t(to - from));
  };
  const int64_t iw = image.Width(), ih = image.Height();
  int64_t sx0, sx1, sy0, sy1, dx0, dx1, dy0, dy1;
  Span(src.x, src.width, &sx0, &sx1);
  Span(src.y, src.height, &sy0, &sy1);
  Span(dst.x, dst.width, &dx0, &dx1);
  Span(dst.y, dst.height, &dy0, &dy1);
  // Pixels are copied one to one, never stretched: when the two spans differ, the smaller size
  // counts for both and the bottom-left corners stay matched.
  const int64_t w = std::min(sx1 - sx0, dx1 - dx0), h = std::min(sy1 - sy0, dy1 - dy0);
  if (w <= 0 || h <= 0) {
    tellUnread(0, height_);
    return true;
  }
  // Top-left origins: the image's source rows and the bitmap's target rows.
  const int64_t srcTop = ih - sy0 - h;
  // With a bitmap 100 rows high, dy0 = 10 and h = 20, the target starts at row 100 - 10 - 20 = 70
  // and ends before row 90.
  const int64_t dstTop = int64_t(height_) - dy0 - h;
  // The part of the source inside the image, and where it lands.
  int64_t cx0 = std::max<int64_t>(sx0, 0), cx1 = std::min<int64_t>(sx0 + w, iw);
  int64_t cy0 = std::max<int64_t>(srcTop, 0), cy1 = std::min<int64_t>(srcTop + h, ih);
  int64_t tx = dx0 + (cx0 - sx0), ty = dstTop + (cy0 - srcTop);
  // Columns left of the bitmap are dropped from source and target alike: tx = -5 adds 5 to cx0 and
  // becomes 0. Rows above the top edge go the same way.
  if (tx < 0) {
    cx0 -= tx;
    tx = 0;
  }
  if (ty < 0) {
    cy0 -= ty;
    ty = 0;
  }
  cx1 = std::min<int64_t>(cx1, cx0 + (int64_t(width_) - tx));
  cy1 = std::min<int64_t>(cy1, cy0 + (int64_t(height_) - ty));
  // True when the copied part fills all of the target that lies inside the bitmap; every pixel
  // there is then overwritten by the read and needs no clearing.
  const bool covered = cx1 > cx0 && cy1 > cy0 && tx == std::max<int64_t>(dx0, 0) &&
                       ty == std::max<int64_t>(dstTop, 0) &&
                       tx + (cx1 - cx0) == std::min<int64_t>(dx0 + w, width_) &&
                       ty + (cy1 - cy0) == std::min<int64_t>(dstTop + h, height_);
  // Clearing has to come before the first call of ready, because tellUnread hands out the rows
  // above and below the read as final, and before the read, whose pixels it would wipe.
  if (!covered) {
    for (int64_t row = 0; row < h; ++row) {
      const int64_t by = dstTop + row;
      if (by < 0 || by >= int64_t(height_)) continue;
      int64_t from = std::max<int64_t>(dx0, 0), to = std::min<int64_t>(dx0 + w, width_);
      if (to > from) std::memset(data_ + by * BytesPerRow() + from * 4, 0, (to - from) * 4);
    }
  }
  if (cx1 <= cx0 || cy1 <= cy0) {
    tellUnread(0, height_);
    return true;
  }
  tellUnread(0, ty);
  tellUnread(ty + (cy1 - cy0), height_);
  // Filled in before the read starts, so LastRead() is already valid while ready runs for the
  // first band. It stays set when the read fails.
  lastRead_.x = uint32_t(cx0);
  lastRead_.y = uint32_t(cy0);
  lastRead_.width = uint32_t(cx1 - cx0);
  lastRead_.height = uint32_t(cy1 - cy0);
  lastRead_.stride = BytesPerRow();
  lastRead_.out = data_ + ty * BytesPerRow() + tx * 4;
  if (!ready)
    return image.ReadPixels(lastRead_.x, lastRead_.y, lastRead_.width, lastRead_.height,
                            lastRead_.out, lastRead_.stride);
  // Bands are counted from the first row of the read, while ready expects bitmap rows: with ty =
  // 40, a band at first = 16 is reported as row 56.
  const uint32_t top = uint32_t(ty);
  return image.ReadPixelsInBands(lastRead_.x, lastRead_.y, lastRead_.width, lastRead_.height,
                                 lastRead_.out, lastRead_.stride,
                                 [&](uint32_t first, uint32_t count) { ready(top + first, count); });
}

// Scales by picking one source pixel for each target pixel, without smoothing. The source row
// depends on the position within the whole cursor and not on rowBegin, so drawing band after band
// gives the same picture as one call, provided the bands do not overlap: a row drawn twice is
// blended twice.
void tBitmap::DrawCursor(const tCursor& cursor, double x, double y, double scale,
                         uint32_t rowBegin, uint32_t rowEnd) {
  if (!cursor.width || !cursor.height || cursor.argb.size() < size_t(cursor.width) * cursor.height)
    return;
  const int64_t dw = static_cast<int64_t>(cursor.pointWidth * scale + 0.5);
  const int64_t dh = static_cast<int64_t>(cursor.pointHeight * scale + 0.5);
  if (dw <= 0 || dh <= 0) return;
  const int64_t left = static_cast<int64_t>(std::floor(x));
  const int64_t top = int64_t(height_) - static_cast<int64_t>(std::floor(y)) - dh;
  for (int64_t j = 0; j < dh; ++j) {
    const int64_t by = top + j;
    if (by < 0 || by >= int64_t(height_) || by < int64_t(rowBegin) || by >= int64_t(rowEnd))
      continue;
    // A 32-row cursor drawn 64 rows high takes source row 33 * 32 / 64 = 16 for j = 33. As j < dh,
    // the result stays below cursor.height.
    const uint32_t* srcRow = cursor.argb.data() + size_t(j * cursor.height / dh) * cursor.width;
    uint8_t* out = data_ + by * BytesPerRow();
    for (int64_t i = 0; i < dw; ++i) {
      const int64_t bx = left + i;
      if (bx < 0 || bx >= int64_t(width_)) continue;
      const uint32_t p = srcRow[i * cursor.width / dw];
      const uint32_t a = p >> 24;
      if (!a) continue;
      uint8_t* d = out + bx * 4;
      // The cursor's colours must already be multiplied by their alpha, since they are added
      // unscaled. With a = 128, a colour byte of 128 over 200 gives 128 + (200 * 127 + 127) / 255
      // = 228. A colour byte no larger than a keeps the sum within 255.
      const uint32_t keep = 255 - a;
      d[0] = uint8_t((p & 0xff) + (d[0] * keep + 127) / 255);
      d[1] = uint8_t(((p >> 8) & 0xff) + (d[1] * keep + 127) / 255);
      d[2] = uint8_t(((p >> 16) & 0xff) + (d[2] * keep + 127) / 255);
    }
  }
}

namespace {
void PackBgrPlain(const uint8_t* from, uint8_t* to, uint32_t pixels) {
  for (uint32_t i = 0; i < pixels; ++i, from += 4, to += 3) {
    to[0] = from[0];
    to[1] = from[1];
    to[2] = from[2];
  }
}

#if defined(__x86_64__) || defined(__i386__)
// Four pixels per shuffle; each store writes 16 bytes of which 12 count, so
// the last pixels (at least six are left before each store) go one by one.
__attribute__((target("ssse3"))) void PackBgrShuffled(const uint8_t* from, uint8_t* to,
                                                      uint32_t pixels) {
  const __m128i order = _mm_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  uint32_t i = 0;
  for (; i + 6 <= pixels; i += 4, from += 16, to += 12)
    _mm_storeu_si128(
        reinterpret_cast<__m128i*>(to),
        _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(from)), order));
  PackBgrPlain(from, to, pixels - i);
}
// Eight pixels per step: the shuffle packs each half to 12 bytes, the
// permute closes the gap; each store writes 32 bytes of which 24 count.
__attribute__((target("avx2"))) void PackBgrWide(const uint8_t* from, uint8_t* to,
                                                 uint32_t pixels) {
  const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  const __m256i close = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7);
  uint32_t i = 0;
  // A 32-byte store spans more than 10 packed pixels, so 11 must be left for it to stay inside the
  // row. With 20 pixels, the steps at i = 0 and i = 8 run and the last 4 pixels go to
  // PackBgrShuffled.
  for (; i + 11 <= pixels; i += 8, from += 32, to += 24) {
    const __m256i v = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(from));
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(to),
                        _mm256_permutevar8x32_epi32(_mm256_shuffle_epi8(v, order), close));
  }
  PackBgrShuffled(from, to, pixels - i);
}
// Thirty-two pixels to three whole aligned 32-byte stores, none partial or
// overlapping (stores that bypass the cache measured slower: the frame's
// consumer reads it from the cache). After the shuffle each lane holds three
// pixel words (0-2, 4-6); the permutes and blends close them up.
__attribute__((target("avx2"))) void PackBgrAligned(const uint8_t* from, uint8_t* to,
                                                    uint32_t pixels) {
  // Pixels to pack before the target reaches a 32-byte boundary, which _mm256_store_si256
  // requires. As 3 and 32 share no factor, at most 31 are needed: an address 8 past a boundary
  // takes 8 pixels, since 8 + 24 = 32.
  uint32_t head = 0;
  while (head < pixels && (reinterpret_cast<uintptr_t>(to + head * 3) & 31)) ++head;
  if (pixels - head < 32) return PackBgrWide(from, to, pixels);
  PackBgrShuffled(from, to, head);
  from += head * 4;
  to += head * 3;
  pixels -= head;
  const __m256i order = _mm256_setr_epi8(0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1,
                                         0, 1, 2, 4, 5, 6, 8, 9, 10, 12, 13, 14, -1, -1, -1, -1);
  // Store 0 takes the six words of a and the first two of b; store 1 the other four of b and the
  // first four of c; store 2 the last two of c and all six of d. The blend masks have one bit per
  // word, set where the later block's word is wanted; the index slots a mask discards are 0.
  const __m256i a0 = _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 0, 0);
  const __m256i b0 = _mm256_setr_epi32(0, 0, 0, 0, 0, 0, 0, 1);
  const __m256i b1 = _mm256_setr_epi32(2, 4, 5, 6, 0, 0, 0, 0);
  const __m256i c1 = _mm256_setr_epi32(0, 0, 0, 0, 0, 1, 2, 4);
  const __m256i c2 = _mm256_setr_epi32(5, 6, 0, 0, 0, 0, 0, 0);
  const __m256i d2 = _mm256_setr_epi32(0, 0, 0, 1, 2, 4, 5, 6);
  uint32_t i = 0;
  for (; i + 32 <= pixels; i += 32, from += 128, to += 96) {
    const __m256i* in = reinterpret_cast<const __m256i*>(from);
    const __m256i a = _mm256_shuffle_epi8(_mm256_loadu_si256(in), order);
    const __m256i b = _mm256_shuffle_epi8(_mm256_loadu_si256(in + 1), order);
    const __m256i c = _mm256_shuffle_epi8(_mm256_loadu_si256(in + 2), order);
    const __m256i d = _mm256_shuffle_epi8(_mm256_loadu_si256(in + 3), order);
    __m256i* out = reinterpret_cast<__m256i*>(to);
    _mm256_store_si256(out, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(a, a0),
                                               _mm256_permutevar8x32_epi32(b, b0), 0xC0));
    _mm256_store_si256(out + 1, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(b, b1),
                                                   _mm256_permutevar8x32_epi32(c, c1), 0xF0));
    _mm256_store_si256(out + 2, _mm256_blend_epi32(_mm256_permutevar8x32_epi32(c, c2),
                                                   _mm256_permutevar8x32_epi32(d, d2), 0xFC));
  }
  PackBgrWide(from, to, pixels - i);
}
// The target attributes compile the vector functions for instructions the processor may lack, so
// they may be entered only when the matching flag is true.
const bool g_shuffle = __builtin_cpu_supports("ssse3");
const bool g_wide = __builtin_cpu_supports("avx2");
#endif
}  // namespace

void PackBgr(const uint8_t* from, uint8_t* to, uint32_t pixels) {
#if defined(__x86_64__) || defined(__i386__)
  if (g_wide) return PackBgrWide(from, to, pixels);
  if (g_shuffle) return PackBgrShuffled(from, to, pixels);
#endif
  PackBgrPlain(from, to, pixels);
}

void PackBgrRows(const uint8_t* from, size_t fromStride, uint8_t* to, size_t toStride,
                 uint32_t pixels, uint32_t rows) {
#if defined(__x86_64__) || defined(__i386__)
  if (g_wide) {
    // The alignment is worked out anew for each row, since toStride need not be a multiple of 32.
    for (uint32_t y = 0; y < rows; ++y)
      PackBgrAligned(from + y * fromStride, to + y * toStride, pixels);
    return;
  }
#endif
  for (uint32_t y = 0; y < rows; ++y) PackBgr(from + y * fromStride, to + y * toStride, pixels);
}

}  // namespace cg
