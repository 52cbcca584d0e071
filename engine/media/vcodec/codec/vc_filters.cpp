/*
 * Filters pictures either in place on a luma plane or through work pictures owned by a postfilter
 * state. Creation allocates the work pictures that the flags call for; each colour, mirror or flip
 * pass then reads the caller's picture, writes the current work picture, and finishes by pointing
 * the caller's picture at the result and swapping buffers. Passes can therefore be chained, with
 * the output of one becoming the input of the next.
 */
#include "engine/media/vcodec/codec/vc_filters.h"

#include <stdlib.h>
#include <string.h>

#include "engine/media/vcodec/codec/vc_base.h"

// Averages each row with the one below, rounding up. Going downwards keeps the lower row
// unmodified when it is read; the last row has no neighbour and stays as it is.
int vcLineBlend(uint32_t width, uint32_t height, int32_t pitch, uint8_t* luma) {
  for (uint32_t y = 0; y + 1 < height; ++y) {
    uint8_t* r = luma + ptrdiff_t(y) * pitch;
    const uint8_t* below = r + pitch;
    for (uint32_t x = 0; x < width; ++x) r[x] = uint8_t((r[x] + below[x] + 1) >> 1);
  }
  return 1;
}

// Smooths vertically in place, more strongly where a pixel stands out from its neighbours; the
// first and last rows are kept. buf needs at least width bytes and holds the original row above,
// since that row has already been overwritten.
int vcAdaptiveVerticalFilter(uint32_t width, uint32_t height, int32_t pitch, uint8_t* luma, uint8_t* buf) {
  if (height == 0) return 1;
  memcpy(buf, luma, width);
  for (uint32_t y = 1; y + 1 < height; ++y) {
    uint8_t* r = luma + ptrdiff_t(y) * pitch;
    const uint8_t* below = r + pitch;
    for (uint32_t x = 0; x < width; ++x) {
      int a = r[x], up = buf[x], down = below[x];
      int d = abs(2 * a - (up + down));
      if (d > 32) d = 32;
      buf[x] = uint8_t(a);
      // The weights add up to 128. With d = 0 the pixel is unchanged; with d = 32 it becomes (up +
      // 2a + down) / 4. For a = 100 and neighbours of 80, d is 40, capped to 32, and the result is
      // 90.
      r[x] = uint8_t(((32 - d) * 4 * a + d * (up + 2 * a + down) + 64) >> 7);
    }
  }
  return 1;
}

bool vcAllocI420(vcWorkPicture* w, uint32_t width, uint32_t height) {
  // Pitches round up to 32 bytes so that rows stay aligned. At 176x144 they are 192 and 96, for
  // 41472 bytes in total.
  int32_t py = int32_t((width + 31) & ~31u), pc = int32_t((width / 2 + 31) & ~31u);
  uint32_t ch = height / 2;
  uint64_t size = uint64_t(py) * height + 2ull * pc * ch;
  if (size > 0x7FFFFFFF) return false;
  w->block = static_cast<uint8_t*>(vcAllocZeroed(uint32_t(size ? size : 1), 1));
  if (!w->block) return false;
  memset(&w->pic, 0, sizeof(w->pic));
  w->pic.Plane[0] = w->block;
  w->pic.Plane[1] = w->block + size_t(py) * height;
  w->pic.Plane[2] = w->pic.Plane[1] + size_t(pc) * ch;
  w->pic.Pitch[0] = py;
  w->pic.Pitch[1] = w->pic.Pitch[2] = pc;
  return true;
}

void vcFreeI420(vcWorkPicture* w) {
  vcFree(w->block, 1);
  memset(w, 0, sizeof(*w));
}

void vcPostfilterFree(vcPostfilterState* s) {
  for (auto& w : s->work) vcFreeI420(&w);
  s->valid = 0;
  s->current = s->next = nullptr;
}

int vcPostfilterCreate(vcPostfilterState* s, uint32_t width, uint32_t height, uint32_t flags) {
  // Frees earlier buffers first, so the state must be zeroed or previously set up before the first
  // call.
  vcPostfilterFree(s);
  s->width = width;
  s->height = height;
  s->flags = flags & 0x3F;
  // No flags counts as success, yet valid stays 0 and current stays null, so no filter pass may
  // run.
  if (!s->flags) return 1;
  int bits = __builtin_popcount(s->flags);
  bool ok = vcAllocI420(&s->work[0], width, height);
  if (ok && bits > 1) ok = vcAllocI420(&s->work[1], width, height);
  if (ok && (s->flags & 4)) ok = vcAllocI420(&s->work[2], width, height);
  if (!ok) {
    vcPostfilterFree(s);
    return 0;
  }
  s->current = &s->work[0];
  // With a single flag both pointers name the same buffer; several flags need two, so that a pass
  // never writes over its own input.
  s->next = bits > 1 ? &s->work[1] : &s->work[0];
  s->valid = 1;
  return 1;
}

namespace {

uint8_t Clip(int v) { return uint8_t(v < 0 ? 0 : (v > 255 ? 255 : v)); }

// The caller's picture now borrows the state's memory, which a later pass may overwrite and
// vcPostfilterFree releases.
void Finish(vcPostfilterState* s, NORVAN_VC_SPicture* pic) {
  *pic = s->current->pic;
  vcWorkPicture* t = s->current;
  s->current = s->next;
  s->next = t;
}

}  // namespace

int vcPostfilterColour(vcPostfilterState* s, NORVAN_VC_SPicture* pic, const NORVAN_VC_SPostfilterSettings* set) {
  // Neutral settings leave the picture and the buffer order untouched.
  if (set->Brightness == 0 && set->Contrast == 256 && set->Saturation == 256) return 1;
  const uint32_t w = s->width, h = s->height;
  NORVAN_VC_SPicture& out = s->current->pic;
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* a = pic->Plane[0] + ptrdiff_t(y) * pic->Pitch[0];
    uint8_t* b = out.Plane[0] + ptrdiff_t(y) * out.Pitch[0];
    // Contrast scales around 128, with 256 meaning unchanged. Luma 150 with brightness 10 and
    // contrast 320 gives 32 * 320 / 256 = 40, then 168.
    for (uint32_t x = 0; x < w; ++x)
      b[x] = Clip((set->Contrast * (a[x] + set->Brightness - 128) + 128) / 256 + 128);
  }
  for (int p = 1; p <= 2; ++p)
    for (uint32_t y = 0; y < h / 2; ++y) {
      const uint8_t* a = pic->Plane[p] + ptrdiff_t(y) * pic->Pitch[p];
      uint8_t* b = out.Plane[p] + ptrdiff_t(y) * out.Pitch[p];
      for (uint32_t x = 0; x < w / 2; ++x) b[x] = Clip((set->Saturation * (a[x] - 128) + 128) / 256 + 128);
    }
  Finish(s, pic);
  return 1;
}

int vcPostfilterMirror(vcPostfilterState* s, NORVAN_VC_SPicture* pic) {
  NORVAN_VC_SPicture& out = s->current->pic;
  for (int p = 0; p < 3; ++p) {
    // Chroma planes have half the size in both directions.
    uint32_t w = p ? s->width / 2 : s->width, h = p ? s->height / 2 : s->height;
    for (uint32_t y = 0; y < h; ++y) {
      const uint8_t* a = pic->Plane[p] + ptrdiff_t(y) * pic->Pitch[p];
      uint8_t* b = out.Plane[p] + ptrdiff_t(y) * out.Pitch[p];
      for (uint32_t x = 0; x < w; ++x) b[x] = a[w - 1 - x];
    }
  }
  Finish(s, pic);
  return 1;
}

int vcPostfilterFlip(vcPostfilterState* s, NORVAN_VC_SPicture* pic) {
  NORVAN_VC_SPicture& out = s->current->pic;
  for (int p = 0; p < 3; ++p) {
    uint32_t w = p ? s->width / 2 : s->width, h = p ? s->height / 2 : s->height;
    // Rows are copied bottom to top, so source and destination must be different buffers.
    for (uint32_t y = 0; y < h; ++y)
      memcpy(out.Plane[p] + ptrdiff_t(y) * out.Pitch[p], pic->Plane[p] + ptrdiff_t(h - 1 - y) * pic->Pitch[p], w);
  }
  Finish(s, pic);
  return 1;
}
