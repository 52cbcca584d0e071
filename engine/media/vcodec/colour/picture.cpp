/*
 * Defines how each format code is laid out in memory and builds pictures from that. Bits per plane
 * give a pitch, pitches give a buffer size, and attaching a buffer sets the plane pointers by the
 * same rules, so these functions have to agree for every format. A picture uses one block:
 * plane[0] is its start and the other planes point into it, which is why freeing plane[0] frees
 * them all. The remaining functions copy pictures, compare formats and frame rates, and look up
 * standard sizes.
 */
#include "engine/media/vcodec/colour/picture.h"

#include <stdlib.h>
#include <string.h>

namespace {

struct FormatInfo {
  const char* name;
  // Bits per pixel averaged over the picture, 0 where none is stated. NV12 has 0 here despite its
  // plane bits, so buffer sizes are worked out from planeBits.
  uint32_t nominal;
  // Bits per pixel of picture width along one row of the plane. Both 4:2:0 and 4:2:2 chroma have
  // 4, one byte for two pixels; the halved rows of 4:2:0 are left to HalfHeightChroma. Thus 4:2:0
  // averages 8 + (4 + 4) / 2 = 12 bits.
  uint32_t planeBits[3];
};

// Never returns null: an unlisted code gets an entry with zero bits, which leads to zero pitches
// and sizes.
const FormatInfo* Info(int32_t f) {
  static const FormatInfo kYuv420 = {"YUV420 planar", 12, {8, 4, 4}}, kYuv422 = {"YUV422 planar", 16, {8, 4, 4}},
                          kYuv444 = {"YUV444 planar", 24, {8, 8, 8}}, kBgr24 = {"BGR24", 24, {24, 0, 0}},
                          kRgb24 = {"RGB24", 24, {24, 0, 0}}, kRgb32 = {"RGB32", 32, {32, 0, 0}},
                          kBgr32 = {"BGR32", 32, {32, 0, 0}}, kGray = {"GRAY8", 8, {8, 0, 0}},
                          kYuyv = {"YUYV", 16, {16, 0, 0}}, kUyvy = {"UYVY", 16, {16, 0, 0}},
                          kNv12 = {"Unknown", 0, {8, 8, 0}}, kYv12 = {"YV12", 12, {8, 4, 4}},
                          kMjpeg = {"MJPEG", 0, {0, 0, 0}}, kUnsupported = {"Unsupported", 0, {0, 0, 0}},
                          kUnknown = {"Unknown", 0, {0, 0, 0}};
  switch (f) {
    case 0: return &kYuv420;
    case 1: return &kYuv422;
    case 2: return &kYuv444;
    case 5: return &kBgr24;
    case 6: return &kRgb24;
    case 7: return &kRgb32;
    case 8: return &kBgr32;
    case 11: return &kGray;
    case 12: return &kYuyv;
    case 13: return &kUyvy;
    case 15: return &kNv12;
    case 19: return &kYv12;
    case 21: return &kMjpeg;
    case kPictureNoFormat: return &kUnsupported;
    default: return &kUnknown;
  }
}

bool HalfHeightChroma(int32_t f) { return f == 0 || f == 15 || f == 19; }

// The position in this table is the index that callers receive, so reordering changes its meaning.
// 17, the number of entries, stands for no match.
const uint32_t kStandard[17][2] = {{640, 480}, {320, 240}, {160, 120}, {80, 60},   {240, 180},  {352, 288},
                                   {176, 144}, {88, 72},   {720, 480}, {720, 576}, {800, 600},  {128, 96},
                                   {704, 576}, {1408, 1152}, {1024, 768}, {1280, 1024}, {1600, 1200}};

}  // namespace

extern "C" {

uint32_t ColorFormats_GetBitsPerPixel(int32_t format) {
  if (format < 0 || format > 19) return 0;
  return Info(format)->nominal;
}

uint32_t ColorFormats_GetPlaneBitsPerPixel(int32_t format, uint32_t plane) {
  const FormatInfo* i = Info(format);
  if (plane == 0) return i->planeBits[0];
  // Planes after the first are answered by code rather than from the table, so a new planar format
  // needs its bits in both places.
  if (format == 0 || format == 1 || format == 19) return 4;
  if (format == 2) return 8;
  if (format == 15) return plane == 1 ? 8 : 0;
  return 0;
}

uint32_t ColorFormats_BitsToAlignedBytes(uint32_t bits, uint32_t alignment) {
  if (alignment == 0) return 0;
  uint64_t unit = 8ull * alignment;
  // Rounds up to whole units of the alignment, which need not be a power of two. Five BGR24 pixels
  // are 120 bits; at alignment 4 the unit is 32 bits, giving 4 units or 16 bytes. The sum is made
  // in 64 bits so that rounding cannot overflow.
  return uint32_t(((uint64_t(bits) + unit - 1) / unit * unit) / 8);
}

uint32_t ColorFormats_GetPlanePitch(int32_t format, uint32_t width, uint32_t plane, uint32_t alignment) {
  return ColorFormats_BitsToAlignedBytes(width * ColorFormats_GetPlaneBitsPerPixel(format, plane), alignment);
}

uint32_t ColorFormats_GetPictureBufferSize(int32_t format, uint32_t width, uint32_t height, uint32_t alignment) {
  uint64_t p0 = ColorFormats_GetPlanePitch(format, width, 0, alignment);
  uint64_t p1 = ColorFormats_GetPlanePitch(format, width, 1, alignment);
  uint64_t p2 = ColorFormats_GetPlanePitch(format, width, 2, alignment);
  // Odd heights round the chroma rows up. A 5x5 picture of format 0 at alignment 4 has pitches 8,
  // 4 and 4, so it takes 8 * 5 + (4 + 4) * 3 = 64 bytes.
  uint64_t size = HalfHeightChroma(format) ? p0 * height + (p1 + p2) * ((uint64_t(height) + 1) / 2)
                                           : (p0 + p1 + p2) * height;
  // A size beyond 32 bits is reported as 0, the same value as for an empty picture or an unlisted
  // format.
  return size > 0xFFFFFFFFull ? 0 : uint32_t(size);
}

uint32_t ColorFormats_GetPlaneOffset(const tPicture* p, uint32_t plane, uint32_t x, uint32_t y) {
  if (!p || (x == 0 && y == 0)) return 0;
  switch (p->format) {
    case 0:
    case 19:
      // Halving drops the odd bit, so the four pixels of a 2x2 block share an offset. With a
      // chroma pitch of 320, pixel (10, 6) lies at 3 * 320 + 5 = 965.
      return plane == 0 ? y * p->pitch[0] + x : (y >> 1) * p->pitch[plane] + (x >> 1);
    case 1:
      return plane == 0 ? y * p->pitch[0] + x : y * p->pitch[plane] + (x >> 1);
    case 2:
      return y * p->pitch[plane < 3 ? plane : 0] + x;
    case 5:
    case 6:
      return plane == 0 ? y * p->pitch[0] + 3 * x : 0;
    case 7:
    case 8:
      return plane == 0 ? y * p->pitch[0] + 4 * x : 0;
    case 11:
      return plane == 0 ? y * p->pitch[0] + x : 0;
    default:
      return 0;
  }
}

// Lays the planes one after another in the caller's buffer, which must hold
// ColorFormats_GetPictureBufferSize bytes for the same arguments. A null buffer is allowed and
// sets just the format, size and pitches. The fields are written before the format is judged, so a
// null result leaves the picture changed.
tPicture* ColorFormats_AttachPictureBuffer(tPicture* p, uint8_t* buffer, int32_t format, uint32_t width,
                                           uint32_t height, uint32_t alignment) {
  if (!p) return nullptr;
  p->plane[0] = buffer;
  p->plane[1] = p->plane[2] = nullptr;
  p->format = format;
  p->width = width;
  p->height = height;
  p->pitch[0] = ColorFormats_GetPlanePitch(format, width, 0, alignment);
  p->pitch[1] = p->pitch[2] = 0;
  uint32_t p1 = ColorFormats_GetPlanePitch(format, width, 1, alignment);
  switch (format) {
    case 0:
    case 19:
      p->pitch[1] = p->pitch[2] = p1;
      if (buffer) {
        // At 640x480 and alignment 16 the pitches are 640 and 320, so plane 1 starts at byte
        // 307200 and plane 2 at 307200 + 320 * 240 = 384000.
        p->plane[1] = buffer + size_t(p->pitch[0]) * height;
        p->plane[2] = p->plane[1] + size_t(p1) * ((height + 1) / 2);
      }
      return p;
    case 1:
    case 2:
      p->pitch[1] = p->pitch[2] = p1;
      if (buffer) {
        p->plane[1] = buffer + size_t(p->pitch[0]) * height;
        p->plane[2] = p->plane[1] + size_t(p1) * height;
      }
      return p;
    case 15:
      p->pitch[1] = p1;
      if (buffer) p->plane[1] = buffer + size_t(p->pitch[0]) * height;
      return p;
    case 5: case 6: case 7: case 8: case 11: case 12: case 13:
      return p;
    default:
      return nullptr;
  }
}

bool ColorFormats_AllocPictureBuffer(tPicture* p, int32_t format, uint32_t width, uint32_t height,
                                     uint32_t alignment) {
  if (!p) return false;
  uint32_t size = ColorFormats_GetPictureBufferSize(format, width, height, alignment);
  // A size of 0 is not a failure here: nothing is allocated, and a format with a known layout
  // still succeeds, with null planes.
  uint8_t* b = size ? static_cast<uint8_t*>(malloc(size)) : nullptr;
  if (size && !b) return false;
  if (!ColorFormats_AttachPictureBuffer(p, b, format, width, height, alignment)) {
    free(b);
    // Attaching has already stored the address just freed; clearing it prevents a second free
    // later.
    p->plane[0] = nullptr;
    return false;
  }
  return true;
}

tPicture* ColorFormats_CreatePicture(int32_t format, uint32_t width, uint32_t height, uint32_t alignment) {
  // Zeroed memory starts the capture time and timestamp at 0, since attaching a buffer does not
  // set them.
  tPicture* p = static_cast<tPicture*>(calloc(1, sizeof(tPicture)));
  if (!p) return nullptr;
  if (!ColorFormats_AllocPictureBuffer(p, format, width, height, alignment)) {
    free(p);
    return nullptr;
  }
  return p;
}

// Releases the pixels but not the structure, which suits a picture the caller holds itself. The
// buffer must come from malloc, as ColorFormats_AllocPictureBuffer gets it.
void ColorFormats_FreePictureBuffer(tPicture* p) {
  if (!p) return;
  free(p->plane[0]);
  p->plane[0] = nullptr;
}

// Frees the structure as well, so it is meant for pictures from ColorFormats_CreatePicture. The
// caller's pointer is set to null, and a null one is accepted, which lets owners call it without
// checking.
void ColorFormats_DestroyPicture(tPicture** p) {
  if (!p || !*p) return;
  free((*p)->plane[0]);
  free(*p);
  *p = nullptr;
}

// Copies the top-left area common to both pictures, so the sizes may differ but the formats must
// match. Planes missing on either side are skipped, and the times are not copied.
bool ColorFormats_CopyPicture(tPicture* d, const tPicture* s) {
  if (d->format != s->format) return false;
  const uint32_t w = d->width < s->width ? d->width : s->width;
  const uint32_t h = d->height < s->height ? d->height : s->height;
  for (uint32_t k = 0; k < 3; ++k) {
    if (!d->plane[k] || !s->plane[k]) continue;
    uint32_t bits = ColorFormats_GetPlaneBitsPerPixel(s->format, k);
    // Counts the bytes that hold pixels, rounded up, and leaves pitch padding alone: 5 pixels at 4
    // bits are 20 bits, so 3 bytes.
    uint32_t row = uint32_t((uint64_t(w) * bits + 7) / 8);
    if (!row) continue;
    uint32_t rows = (k == 0 || !HalfHeightChroma(s->format)) ? h : (h + 1) / 2;
    for (uint32_t r = 0; r < rows; ++r)
      memcpy(d->plane[k] + size_t(r) * d->pitch[k], s->plane[k] + size_t(r) * s->pitch[k], row);
  }
  return true;
}

uint32_t ColorFormats_GetPictureSize(int32_t format, uint32_t width, uint32_t height, uint32_t alignment) {
  return ColorFormats_GetPictureBufferSize(format, width, height, alignment);
}

tPicture* ColorFormats_InitPicture(tPicture* p, uint8_t* buffer, int32_t format, uint32_t width, uint32_t height,
                                   uint32_t alignment) {
  const uint32_t capture = p ? p->captureTime : 0, stamp = p ? p->timestamp : 0;
  tPicture* r = ColorFormats_AttachPictureBuffer(p, buffer, format, width, height, alignment);
  if (p) p->captureTime = capture, p->timestamp = stamp;
  return r;
}

bool ColorFormats_IsSamePictureFormat(const tPictureFormat* a, const tPictureFormat* b) {
  return a->width == b->width && a->height == b->height && a->format == b->format;
}

bool ColorFormats_IsSameFrameRate(uint32_t n1, uint32_t d1, uint32_t n2, uint32_t d2) {
  // Rates are compared after rounding to whole frames per second: 30000/1001 is 29.97 and equals
  // 30/1. A denominator of 0 or 1 returns the numerator, which also avoids dividing by zero.
  auto rate = [](uint32_t n, uint32_t d) { return d < 2 ? n : uint32_t(float(n) / float(d) + 0.5f); };
  return rate(n1, d1) == rate(n2, d2);
}

char* ColorFormats_GetFormatName(char* text, int32_t format) {
  // The caller's text needs at least 14 bytes, for the longest name, "YUV420 planar", and its
  // terminator.
  strcpy(text, Info(format)->name);
  return text;
}

// 0 stands for the listed YUV formats, 1 for RGB, 2 for grey and 3 for everything else, which
// includes codes 15 and 21.
uint32_t ColorFormats_GetFormatClass(int32_t f) {
  switch (f) {
    case 0: case 1: case 2: case 12: case 13: case 19: return 0;
    case 5: case 6: case 7: case 8: return 1;
    case 11: return 2;
    default: return 3;
  }
}

uint32_t ColorFormats_GetStandardWidth(uint32_t i) { return i < 17 ? kStandard[i][0] : 0; }
uint32_t ColorFormats_GetStandardHeight(uint32_t i) { return i < 17 ? kStandard[i][1] : 0; }

uint32_t ColorFormats_GetStandardSizeIndex(uint32_t w, uint32_t h) {
  for (uint32_t i = 0; i < 17; ++i)
    if (kStandard[i][0] == w && kStandard[i][1] == h) return i;
  return 17;
}

// Takes the entry with the smallest squared distance in width and height. For 100x80 that is
// 88x72, index 7, at 144 + 64 = 208, ahead of 80x60 at 800.
uint32_t ColorFormats_GetNearestStandardSize(uint32_t w, uint32_t h) {
  uint32_t best = 0, bestDist = 0, bestArea = 0;
  for (uint32_t i = 0; i < 17; ++i) {
    // The differences may wrap below zero, but the square comes out right modulo 2^32: 88 - 100
    // wraps, and its square is still 144.
    uint32_t dw = kStandard[i][0] - w, dh = kStandard[i][1] - h;
    uint32_t dist = dw * dw + dh * dh, area = kStandard[i][0] * kStandard[i][1];
    // The first entry seeds the search, and on equal distance the larger area wins.
    if (i == 0 || dist < bestDist || (dist == bestDist && area > bestArea)) best = i, bestDist = dist, bestArea = area;
  }
  return best;
}
}
