/*
 * Holds the table of colour conversion steps and the converter that chains them. Creating a
 * converter searches the table by source format, destination format and one code each for scale,
 * mirror and rotation, stores up to four steps, then allocates the pictures that sit between them.
 * Converting only walks that stored chain, so the pictures passed in must keep the formats and
 * sizes given at creation. The in-between pictures belong to the converter, so one converter can
 * work on only one frame at a time.
 */
#include "engine/media/vcodec/colour/colour_registry.h"

#include <stdlib.h>
#include <string.h>

#include <new>

#include "engine/media/vcodec/colour/cpu_flags.h"

namespace {

#define C5(c) {c, c, c, c, c}
// A Mode 2 step that converts and, in the same call, can mirror (mask 7 accepts codes 1, 2 and 4)
// or rotate (mask 15 accepts 1, 2, 4 and 8). Scale mask 1 means it is never chosen to resize. At
// cost 300 it loses to an OWN entry that also matches, at 100.
#define BRIDGE(fn, s, d) {1, 7, 15, s, d, 2, C5(300), reinterpret_cast<void*>(fn), #fn, 2}
// The function pointer is stored untyped, so mode must agree with the signature of fn: 0 for
// tStep0, 1 for tStep1. Convert picks its cast by Mode alone.
#define OWN(fn, s, d, sm, mm, rm, mode) {sm, mm, rm, s, d, 2, C5(100), reinterpret_cast<void*>(fn), #fn, mode}
#define FLIP(f) {1, 4, 1, f, f, 2, C5(300), reinterpret_cast<void*>(ColorFormats_FlipVertical), "ColorFormats_FlipVertical", 1}

}  // namespace

// Order matters when costs tie, because the search replaces its choice only for a strictly lower
// cost. For 17 to 0 with rotation code 2 and no scaling, Convert_LibY and Rotate_LibY both cost
// 300, and the earlier Convert_LibY wins. Entry 0 is a placeholder that the search skips.
extern "C" const ColorFormats_tConversionEntry ColorFormats_ConversionTable[] = {
    {1, 1, 1, -1, -1, 2, C5(0), nullptr, nullptr, 0},
    BRIDGE(Convert_LibY, 1, 0), BRIDGE(Convert_LibY, 2, 0), BRIDGE(Convert_LibY, 4, 0), BRIDGE(Convert_LibY, 17, 0),
    BRIDGE(Convert_LibY, 16, 0), BRIDGE(Convert_LibY, 2, 0), BRIDGE(Convert_LibY, 7, 0), BRIDGE(Convert_LibY, 6, 0),
    BRIDGE(Convert_LibY, 8, 0), BRIDGE(Convert_LibY, 12, 0), BRIDGE(Convert_LibY, 13, 0),
    BRIDGE(Convert_LibY, 0, 7), BRIDGE(Convert_LibY, 1, 7), BRIDGE(Convert_LibY, 2, 7), BRIDGE(Convert_LibY, 4, 7),
    BRIDGE(Convert_LibY, 17, 7), BRIDGE(Convert_LibY, 16, 7), BRIDGE(Convert_LibY, 6, 7), BRIDGE(Convert_LibY, 8, 7),
    BRIDGE(Convert_LibY, 0, 17), BRIDGE(Convert_LibY, 0, 16), BRIDGE(Convert_LibY, 0, 1), BRIDGE(Convert_LibY, 0, 2),
    BRIDGE(Convert_LibY, 0, 4), BRIDGE(Convert_LibY, 0, 6), BRIDGE(Convert_LibY, 0, 8),
    {15, 1, 1, 0, 0, 2, C5(300), reinterpret_cast<void*>(Scale_LibY), "Scale_LibY", 2},
    {15, 1, 1, 7, 7, 2, C5(300), reinterpret_cast<void*>(Scale_LibY), "Scale_LibY", 2},
    BRIDGE(Rotate_LibY, 7, 7), BRIDGE(Rotate_LibY, 0, 0), BRIDGE(Rotate_LibY, 17, 0),
    OWN(ConvertRGB32ToYUV420i, 7, 17, 1, 1, 1, 0),
    OWN(ConvertRGB32ToYVU420i, 7, 16, 1, 1, 1, 0),
    OWN(MirrorYUV420i_AroundHor_Inplace, 17, 17, 1, 4, 1, 1),
    OWN(MirrorYUV420i_AroundVert_Inplace, 17, 17, 1, 2, 1, 1),
    OWN(MirrorYUV420i_AroundHor_Inplace, 16, 16, 1, 4, 1, 1),
    OWN(MirrorYUV420i_AroundVert_Inplace, 16, 16, 1, 2, 1, 1),
    FLIP(14), FLIP(0), FLIP(5), FLIP(6), FLIP(7), FLIP(8), FLIP(9), FLIP(11), FLIP(15), FLIP(12), FLIP(13),
    OWN(ColorFormats_Rotate90, 0, 0, 1, 1, 2, 0),
    OWN(ColorFormats_Rotate90_YUV420i, 17, 17, 1, 1, 2, 0),
    OWN(ColorFormats_Rotate90_YUV420i, 16, 16, 1, 1, 2, 0),
    OWN(ColorFormats_Rotate90_YUV420i_to_YUV420_x2, 17, 0, 2, 1, 2, 0),
    OWN(ColorFormats_Rotate90_YVU420i_to_YUV420_x2, 16, 0, 2, 1, 2, 0),
    OWN(ColorFormats_Rotate90_YUYVi_to_YUV420_x2, 12, 0, 2, 1, 2, 0),
    OWN(ColorFormats_Rotate90_YUYVi_to_YUV420_x4, 12, 0, 4, 1, 2, 0),
    OWN(ColorFormats_Rotate180_YUV420i, 17, 17, 1, 1, 4, 0),
    OWN(ColorFormats_Rotate180_YUV420i, 16, 16, 1, 1, 4, 0),
    OWN(ColorFormats_Rotate180_YUV420i_to_YUV420_x2, 17, 0, 2, 1, 4, 0),
    OWN(ColorFormats_Rotate180_YVU420i_to_YUV420_x2, 16, 0, 2, 1, 4, 0),
    OWN(ColorFormats_Rotate180_YUYVi_to_YUV420_x2, 12, 0, 2, 1, 4, 0),
    OWN(ColorFormats_Rotate270_YUV420i, 17, 17, 1, 1, 8, 0),
    OWN(ColorFormats_Rotate270_YUV420i, 16, 16, 1, 1, 8, 0),
    OWN(ColorFormats_Rotate270_YUV420i_to_YUV420_x2, 17, 0, 2, 1, 8, 0),
    OWN(ColorFormats_Rotate270_YVU420i_to_YUV420_x2, 16, 0, 2, 1, 8, 0),
    OWN(ColorFormats_Rotate270_YUYVi_to_YUV420_x2, 12, 0, 2, 1, 8, 0),
    OWN(ColorFormats_Rotate270_YUV420i_to_YUV420_x4, 17, 0, 4, 1, 8, 0),
    OWN(ColorFormats_Rotate270_YVU420i_to_YUV420_x4, 16, 0, 4, 1, 8, 0),
};
extern "C" const uint32_t ColorFormats_ConversionTableCount =
    sizeof(ColorFormats_ConversionTable) / sizeof(ColorFormats_ConversionTable[0]);

// Points the planes into one contiguous buffer, which stays the caller's. For 640x480 in format 0,
// plane 1 starts at byte 307200 and plane 2 at 384000, with pitches 640, 320 and 320. A format
// without a case returns nullptr, but by then Plane[0], the size and the format have already been
// written.
extern "C" ColorFormats_tImage* ColorFormats_SetImageBuffer(ColorFormats_tImage* p, uint8_t* buffer, int32_t width,
                                                            int32_t height, int32_t format) {
  p->Plane[0] = buffer;
  p->Plane[1] = p->Plane[2] = nullptr;
  p->Pitch[0] = p->Pitch[1] = p->Pitch[2] = 0;
  p->Width = width;
  p->Height = height;
  p->Format = format;
  // The layout uses the magnitudes, while Width and Height above keep whatever sign the caller
  // gave.
  const int w = width < 0 ? -width : width, h = height < 0 ? -height : height;
  const size_t wh = size_t(w) * h;
  switch (format) {
    case 0: case 14:
      p->Pitch[0] = w;
      p->Plane[1] = buffer + wh, p->Plane[2] = buffer + wh + wh / 4;
      p->Pitch[1] = p->Pitch[2] = w / 2;
      return p;
    case 1:
      p->Pitch[0] = w;
      p->Plane[1] = buffer + wh, p->Plane[2] = buffer + wh + wh / 2;
      p->Pitch[1] = p->Pitch[2] = w / 2;
      return p;
    case 2:
      p->Pitch[0] = p->Pitch[1] = p->Pitch[2] = w;
      p->Plane[1] = buffer + wh, p->Plane[2] = buffer + 2 * wh;
      return p;
    case 5: case 6: p->Pitch[0] = 3 * w; return p;
    case 7: p->Pitch[0] = 4 * w; return p;
    case 8: case 9: case 11: case 12: case 13: case 15: p->Pitch[0] = 2 * w; return p;
    // Two planes only: the second has half as many rows as the first but the same pitch, and
    // Plane[2] stays null.
    case 16: case 17:
      p->Pitch[0] = w;
      p->Plane[1] = buffer + wh;
      p->Pitch[1] = w;
      return p;
    default:
      return nullptr;
  }
}

// Returns the bytes needed for a picture, or 0 both for a format without a case and for a size
// that does not fit 32 bits. For example, 640x480 in format 0 gives 460800, while 40000x40000 in
// format 7 needs 6.4 billion bytes and gives 0.
extern "C" uint32_t ColorFormats_GetImageBufferSize(int32_t format, int32_t width, int32_t height) {
  // Widening before the negation keeps the most negative 32-bit value valid, since its magnitude
  // does not fit in int32_t.
  const uint64_t w = uint64_t(width < 0 ? -int64_t(width) : width), h = uint64_t(height < 0 ? -int64_t(height) : height);
  uint64_t n;
  switch (format) {
    case 0: case 14: case 16: case 17: n = 3 * w * h / 2; break;
    case 1: case 8: case 9: case 11: case 12: case 13: case 15: n = 2 * w * h; break;
    case 2: case 5: case 6: n = 3 * w * h; break;
    case 7: n = 4 * w * h; break;
    case 10: n = w * h; break;
    default: n = 0;
  }
  return n > 0xFFFFFFFFull ? 0 : uint32_t(n);
}

namespace {

class ColorFormats_tRegistryConverter : public ColorFormats_tConverter {
 public:
  ~ColorFormats_tRegistryConverter() override { Release(); }

  // Returns 0 on success, 2 when no chain of steps fits the request, and 1 when an in-between
  // picture cannot be allocated. Release has to run before alloc_ is replaced, so that old buffers
  // go back to the allocator that made them. The allocator struct is copied, but its Context must
  // stay valid for the converter's lifetime.
  int Init(const ColorFormats_tImage* src, const ColorFormats_tImage* dst, const ColorFormats_tConversionEntry* req,
           int, const ColorFormats_tAllocator* a) override {
    Release();
    alloc_ = *a;
    if (!Plan(*req)) return 2;
    return Intermediates(src, dst) ? 0 : 1;
  }

  // Runs the planned steps, feeding each one the picture the previous step produced. Here, in is
  // what the next step reads and current is the same picture in writable form for in-place steps.
  int Convert(const ColorFormats_tImage* src, ColorFormats_tImage* dst, int x, int y, int w, int h) override {
    const ColorFormats_tImage* in = src;
    ColorFormats_tImage* current = const_cast<ColorFormats_tImage*>(src);
    for (int i = 0; i < count_; ++i) {
      const ColorFormats_tConversionEntry& e = steps_[i];
      // An in-place step changes the latest picture and produces no new one. When it comes first,
      // that picture is the caller's source, which is why the const is cast away above.
      if (e.Mode == 1) {
        reinterpret_cast<ColorFormats_tStep1>(e.Function)(current);
        in = current;
        continue;
      }
      // The last step that writes a new picture must write to dst, even if in-place steps follow
      // it. With a conversion followed by an in-place mirror, the conversion fills dst and the
      // mirror then edits dst.
      bool laterNeedsNew = false;
      for (int k = i + 1; k < count_; ++k) laterNeedsNew |= steps_[k].Mode != 1;
      ColorFormats_tImage* out = laterNeedsNew ? &images_[i] : dst;
      if (e.Mode == 0) {
        reinterpret_cast<ColorFormats_tStep0>(e.Function)(in, out);
      } else {
        // The caller's rectangle refers to the source picture, so only the first step receives it;
        // later steps cover their whole input. Modes 0 and 1 have no rectangle parameters.
        int rx = i == 0 ? x : 0, ry = i == 0 ? y : 0, rw = i == 0 ? w : in->Width, rh = i == 0 ? h : in->Height;
        if (reinterpret_cast<ColorFormats_tStep2>(e.Function)(in, out, rx, ry, rw, rh, int(e.RotateMask),
                                                              int(e.MirrorMask), int(e.ScaleMask)) != 0)
          return 3;
      }
      in = out;
      current = out;
    }
    return 0;
  }

  // Joins the step names with "->", as in "Convert_LibY->Scale_LibY". Clearing the buffer first
  // keeps the text terminated wherever the loop stops.
  void GetName(char* buffer, int length) override {
    memset(buffer, 0, size_t(length));
    int used = 0;
    for (int i = 0; i < count_; ++i) {
      int n = int(strlen(steps_[i].Name));
      if (i > 0) {
        if (used + 2 > length - 1) break;
        memcpy(buffer + used, "->", 2);
        used += 2;
      }
      // Names are written whole or not at all, with three bytes kept spare beside the terminator.
      // With length 20, Convert_LibY (12 characters) fits but Scale_LibY does not, so the result
      // is "Convert_LibY->".
      if (n + 3 > length - 1 - used) break;
      memcpy(buffer + used, steps_[i].Name, size_t(n));
      used += n;
    }
  }

  int Steps() const { return count_; }

 private:
  static bool Has(uint32_t mask, uint32_t code) { return (mask & code) != 0; }

  // The cheapest entry from f to g performing the given codes.
  const ColorFormats_tConversionEntry* Best(int32_t f, int32_t g, uint32_t s, uint32_t m, uint32_t r) const {
    const ColorFormats_tConversionEntry* best = nullptr;
    // Doubles as a ceiling: an entry whose cost at this level is not below it can never be
    // selected.
    uint32_t cost = (1u << 28) - 1;
    const int level = ColorFormats_SimdLevel(ColorFormats_GetCpuFlags());
    for (uint32_t i = 1; i < ColorFormats_ConversionTableCount; ++i) {
      const ColorFormats_tConversionEntry& e = ColorFormats_ConversionTable[i];
      if (e.SrcFormat != f || e.DstFormat != g) continue;
      // Each code must be a single bit that the entry's mask contains. A code of 0 matches
      // nothing, so a request holding one ends without a plan.
      if (!Has(e.ScaleMask, s) || !Has(e.MirrorMask, m) || !Has(e.RotateMask, r)) continue;
      if (e.Cost[level] < cost) cost = e.Cost[level], best = &e;
    }
    return best;
  }

  // Stores a copy with its masks narrowed to the codes chosen for this step. Convert hands these
  // fields to Mode 2 functions as the actual operation, so a bridge asked for rotation code 2
  // receives 2 and not its table mask 15.
  void Add(const ColorFormats_tConversionEntry& e, uint32_t s, uint32_t m, uint32_t r) {
    steps_[count_] = e;
    steps_[count_].ScaleMask = s, steps_[count_].MirrorMask = m, steps_[count_].RotateMask = r;
    ++count_;
  }

  // Finds one step that gets from F to G, then appends steps within G for whatever that step left
  // undone. For 7 to 17 with rotation code 2, only the last pass matches, giving
  // ConvertRGB32ToYUV420i, and the leftover rotation adds ColorFormats_Rotate90_YUV420i.
  bool Plan(const ColorFormats_tConversionEntry& q) {
    count_ = 0;
    const uint32_t S = q.ScaleMask, M = q.MirrorMask, R = q.RotateMask;
    const int32_t F = q.SrcFormat, G = q.DstFormat;
    // Ordered from the whole job in one step down to the bare format conversion, where code 1
    // means the operation is not requested. The first pass with a match wins, even if a longer
    // chain would have a lower total cost.
    const uint32_t passes[5][3] = {{S, M, R}, {1, M, R}, {S, 1, R}, {1, 1, R}, {1, 1, 1}};
    for (const auto& p : passes) {
      if (const ColorFormats_tConversionEntry* e = Best(F, G, p[0], p[1], p[2])) {
        Add(*e, p[0], p[1], p[2]);
        break;
      }
    }
    if (count_ == 0) return false;
    const ColorFormats_tConversionEntry first = steps_[0];
    // One row per operation, in running order: scale, rotate, mirror. A row stays all ones when
    // the operation was not requested or the first step already does it.
    const uint32_t left[3][3] = {{first.ScaleMask == 1 && S != 1 ? S : 1u, 1, 1},
                                 {1, 1, first.RotateMask == 1 && R != 1 ? R : 1u},
                                 {1, first.MirrorMask == 1 && M != 1 ? M : 1u, 1}};
    for (const auto& op : left) {
      if (op[0] == 1 && op[1] == 1 && op[2] == 1) continue;
      const ColorFormats_tConversionEntry* e = Best(G, G, op[0], op[1], op[2]);
      if (!e || count_ >= 4) return false;
      Add(*e, op[0], op[1], op[2]);
    }
    return true;
  }

  // Allocates a picture for each step except the last, skipping in-place steps. Index i matches
  // the step index, which is how Convert finds its output.
  bool Intermediates(const ColorFormats_tImage* src, const ColorFormats_tImage* dst) {
    if (count_ < 2) return true;
    bool scaled = false, turned = false;
    for (int i = 0; i + 1 < count_; ++i) {
      const ColorFormats_tConversionEntry& e = steps_[i];
      if (e.ScaleMask != 1) scaled = true;
      // Codes 2 and 8 exchange width and height, while 4 does not, so two such turns cancel out.
      if (e.RotateMask == 2 || e.RotateMask == 8) turned = !turned;
      if (e.Mode == 1) continue;
      int w, h;
      // Before scaling, sizes follow from the source. Converting 640x480 with rotation code 2 and
      // scaling afterwards needs a 480x640 picture in between.
      if (!scaled) {
        w = turned ? src->Height : src->Width, h = turned ? src->Width : src->Height;
      } else {
        // From the scaling step on, sizes are worked back from the destination, swapped if an odd
        // number of turns is still to come.
        bool laterTurns = false;
        for (int k = i + 1; k < count_; ++k) laterTurns ^= steps_[k].RotateMask == 2 || steps_[k].RotateMask == 8;
        w = laterTurns ? dst->Height : dst->Width, h = laterTurns ? dst->Width : dst->Height;
      }
      uint32_t bytes = ColorFormats_GetImageBufferSize(e.DstFormat, w, h);
      uint8_t* b = static_cast<uint8_t*>(alloc_.Alloc(bytes ? bytes : 1, alloc_.Context));
      if (!b) {
        Release();
        return false;
      }
      buffers_[i] = b;
      ColorFormats_SetImageBuffer(&images_[i], b, w, h, e.DstFormat);
    }
    return true;
  }

  // Can be called repeatedly, since pointers are nulled after being freed and the image records
  // are cleared with them.
  void Release() {
    for (int i = 0; i < 4; ++i) {
      if (buffers_[i] && alloc_.Free) alloc_.Free(buffers_[i], alloc_.Context);
      buffers_[i] = nullptr;
      memset(&images_[i], 0, sizeof(images_[i]));
    }
  }

  ColorFormats_tConversionEntry steps_[4] = {};
  int count_ = 0;
  ColorFormats_tImage images_[4] = {};
  uint8_t* buffers_[4] = {};
  ColorFormats_tAllocator alloc_ = {};
};

}  // namespace

// Rotation, mirror and scale are single-bit codes, with 1 for none. Null arguments give 3;
// otherwise the result is 1 for lack of memory, 2 for no plan, or 0. The converter object comes
// from new, and the caller's allocator serves only the in-between pictures. When Init fails, the
// object is deleted and *out is reset to null.
extern "C" int ColorFormats_CreateConverter(const ColorFormats_tImage* src, const ColorFormats_tImage* dst,
                                            int rotation, int mirror, int scale, int reserved,
                                            const ColorFormats_tAllocator* allocator, ColorFormats_tConverter** out) {
  if (!allocator || !out || !src || !dst) return 3;
  // When the sizes already agree after the rotation, any scale request is dropped, so no resizing
  // step is planned. A 640x480 source with rotation code 2 and a 480x640 destination is such a
  // case.
  if (dst->Width == src->Width && dst->Height == src->Height && (rotation == 1 || rotation == 4)) scale = 1;
  if (dst->Width == src->Height && dst->Height == src->Width && (rotation == 2 || rotation == 8)) scale = 1;
  ColorFormats_tConversionEntry req = {};
  req.RotateMask = uint32_t(rotation), req.MirrorMask = uint32_t(mirror), req.ScaleMask = uint32_t(scale);
  req.SrcFormat = src->Format, req.DstFormat = dst->Format, req.Kind = reserved;
  ColorFormats_tRegistryConverter* c = new (std::nothrow) ColorFormats_tRegistryConverter();
  if (!c) return 1;
  *out = c;
  int r = c->Init(src, dst, &req, reserved, allocator);
  if (r != 0) {
    delete c;
    *out = nullptr;
    return r;
  }
  return 0;
}

// The virtual destructor also returns the in-between buffers, so the allocator's Context must
// still be valid here.
extern "C" int ColorFormats_DestroyConverter(ColorFormats_tConverter* c) {
  if (!c) return 3;
  delete c;
  return 0;
}

extern "C" int ColorFormats_Convert(const ColorFormats_tImage* src, ColorFormats_tImage* dst, ColorFormats_tConverter* c) {
  if (!src || !dst || !c) return 3;
  return c->Convert(src, dst, 0, 0, src->Width, src->Height);
}

extern "C" int ColorFormats_ConvertRect(const ColorFormats_tImage* src, ColorFormats_tImage* dst,
                                        ColorFormats_tConverter* c, int x, int y, int w, int h) {
  if (!src || !dst || !c) return 3;
  return c->Convert(src, dst, x, y, w, h);
}

extern "C" int ColorFormats_GetConverterName(ColorFormats_tConverter* c, char* buffer, int length) {
  if (!c) {
    memcpy(buffer, "[none]", 7);
    return 3;
  }
  c->GetName(buffer, length);
  return 0;
}
