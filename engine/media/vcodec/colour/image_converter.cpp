/*
 * Runs a picture through up to four steps in a fixed order: scaling, format conversion, scaling,
 * vertical flip. Setup picks the steps and makes a picture for each one, Convert chains them
 * through those pictures, and ConvertTo points the last step at the caller's picture instead. A
 * step that is not needed has a null function or a false flag and is skipped. Setup must have
 * returned 0 first, and both calls refuse a picture whose format or size differs from the one set
 * up.
 */
#include "engine/media/vcodec/colour/image_converter.h"

#include <string.h>

#include <initializer_list>

// Copies the rows in reverse order. The two pictures need separate buffers: in place, the upper
// rows would overwrite the lower ones before those were read. Null means a mismatch or an empty
// source.
extern "C" tPicture* ColorFormats_FlipCopy(const tPicture* s, tPicture* d) {
  if (s->width != d->width || s->height != d->height || s->format != d->format) return nullptr;
  switch (s->format) {
    case 0:
    case 1:
    case 2:
    case 5:
    case 6:
    case 7:
    case 8:
    case 11:
    case 12:
    case 13:
    case 19: break;
    // Formats outside the list are not flipped; the caller gets the source back and must go on
    // with the returned pointer.
    default: return const_cast<tPicture*>(s);
  }
  if (!s->width || !s->height || !s->plane[0] || !s->pitch[0]) return nullptr;
  if (!d->plane[0] || !d->pitch[0]) return const_cast<tPicture*>(s);
  for (uint32_t k = 0; k < 3; ++k) {
    if (k > 0 && (!s->plane[k] || !d->plane[k])) continue;
    // Chroma of the 4:2:0 formats has half the rows, rounded up: a height of 5 gives 3, and row 0
    // lands on row 2.
    const uint32_t rows = (k > 0 && (s->format == 0 || s->format == 19)) ? (s->height + 1) / 2 : s->height;
    const uint32_t bytes = s->pitch[k] < d->pitch[k] ? s->pitch[k] : d->pitch[k];
    for (uint32_t i = 0; i < rows; ++i)
      memmove(d->plane[k] + size_t(rows - 1 - i) * d->pitch[k], s->plane[k] + size_t(i) * s->pitch[k], bytes);
  }
  return d;
}

tImageConverter::~tImageConverter() { DestroyPictures(); }

void tImageConverter::DestroyPictures() {
  for (tPicture** p : {&preScaled_, &converted_, &postScaled_, &flipped_})
    if (*p) ColorFormats_DestroyPicture(p);
  preScaled_ = converted_ = postScaled_ = flipped_ = nullptr;
}

int tImageConverter::Setup(const tPictureFormat* s, const tPictureFormat* d, bool flip, int32_t kind, bool keepAspect) {
  // Lowered first so that any early return leaves the converter refusing pictures, even though the
  // old steps and pictures are still held.
  ready_ = false;
  if (s->format == kPictureNoFormat || d->format == kPictureNoFormat) return 5;
  const bool sameSize = s->width == d->width && s->height == d->height;
  ColorFormats_tScaler pre = nullptr, post = nullptr;
  ColorFormats_tConversion conv = nullptr;
  if ((s->format == 5 || s->format == 6) && d->format == 12) {
    conv = ColorFormats_GetConversionFunction(s->format, 12);
    if (!conv) return 5;
    if (!sameSize) {
      // For 24-bit RGB to YUYV, scaling before the conversion is preferred; scaling the YUYV
      // result is the fallback when no scaler exists for the source format.
      pre = ColorFormats_GetScaler(kind, s->format, s->width, s->height, d->width, d->height);
      if (!pre) post = ColorFormats_GetScaler(kind, d->format, s->width, s->height, d->width, d->height);
      if (!pre && !post) return 5;
    }
  } else {
    if (s->format != d->format) {
      conv = ColorFormats_GetConversionFunction(s->format, d->format);
      if (!conv) return 5;
    }
    if (!sameSize) {
      post = ColorFormats_GetScaler(kind, d->format, s->width, s->height, d->width, d->height);
      if (!post) return 5;
    }
  }
  src_ = {s->format, s->width, s->height};
  dst_ = {d->format, d->width, d->height};
  preScaler_ = pre, conversion_ = conv, postScaler_ = post;
  DestroyPictures();
  bool ok = true;
  if (pre) ok = ok && (preScaled_ = ColorFormats_CreatePicture(s->format, d->width, d->height, 4));
  // The conversion works at whichever size reaches it. From 640x480 to 320x240, converted_ is
  // 320x240 after a pre-scaler but 640x480 when the scaling follows.
  if (conv)
    ok = ok && (converted_ =
                    ColorFormats_CreatePicture(d->format, pre ? d->width : s->width, pre ? d->height : s->height, 4));
  if (post) ok = ok && (postScaled_ = ColorFormats_CreatePicture(d->format, d->width, d->height, 4));
  if (flip) ok = ok && (flipped_ = ColorFormats_CreatePicture(d->format, d->width, d->height, 4));
  if (!ok) {
    DestroyPictures();
    return 5;
  }
  flip_ = flip;
  keepAspect_ = keepAspect;
  ready_ = true;
  return 0;
}

bool tImageConverter::Accepts(const tPicture* s) const {
  return s && ready_ && s->format == src_.format && s->width == src_.width && s->height == src_.height;
}

// Compares neither the destination size nor the flip, scaler kind or aspect setting; a caller that
// changes one of those has to call Setup itself.
bool tImageConverter::NeedsSetup(const tPictureFormat* s, int32_t dstFormat) const {
  return !ready_ || s->format != src_.format || s->width != src_.width || s->height != src_.height ||
         dstFormat != dst_.format;
}

tPicture* tImageConverter::Convert(const tPicture* s) {
  if (!Accepts(s)) return nullptr;
  const uint8_t aspect = keepAspect_ ? 1 : 0;
  const tPicture* cur = s;
  // Each step's returned pointer, not its target picture, feeds the next step, and a null from any
  // of them ends the chain.
  if (preScaler_ && !(cur = preScaler_(cur, preScaled_, &aspect))) return nullptr;
  if (conversion_ && !(cur = conversion_(cur, converted_))) return nullptr;
  if (postScaler_ && !(cur = postScaler_(cur, postScaled_, &aspect))) return nullptr;
  if (flip_ && !(cur = ColorFormats_FlipCopy(cur, flipped_))) return nullptr;
  return const_cast<tPicture*>(cur);
}

bool tImageConverter::ConvertTo(const tPicture* s, tPicture* d) {
  if (!Accepts(s)) return false;
  const int steps = (preScaler_ ? 1 : 0) + (conversion_ ? 1 : 0) + (postScaler_ ? 1 : 0) + (flip_ ? 1 : 0);
  if (!steps) return false;
  const uint8_t aspect = keepAspect_ ? 1 : 0;
  int left = steps;
  // Counts down as steps run, and only the last one gets the caller's picture. With a conversion
  // and a flip, left goes from 2 to 1 for the conversion, which writes converted_, then to 0 for
  // the flip, which is given d.
  auto out = [&](tPicture* own) { return --left == 0 ? d : own; };
  const tPicture* cur = s;
  if (preScaler_ && !(cur = preScaler_(cur, out(preScaled_), &aspect))) return false;
  if (conversion_ && !(cur = conversion_(cur, out(converted_)))) return false;
  if (postScaler_ && !(cur = postScaler_(cur, out(postScaled_), &aspect))) return false;
  if (flip_ && !(cur = ColorFormats_FlipCopy(cur, out(flipped_)))) return false;
  return true;
}
