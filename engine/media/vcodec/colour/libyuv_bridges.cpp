// The registry's bridges to libyuv's conversion, scaling and rotation.
#include <libyuv.h>

#include "engine/media/vcodec/colour/colour_registry.h"

namespace {

// Codes without a FourCC give one libyuv does not know, so it refuses them.
uint32_t FourCc(int32_t format) {
  switch (format) {
    case CF_I420: return libyuv::FOURCC_I420;
    case CF_I422: return libyuv::FOURCC_I422;
    case CF_I444: return libyuv::FOURCC_I444;
    case CF_I411: return FOURCC('I', '4', '1', '1');
    case CF_RGB24: return libyuv::FOURCC_24BG;
    case CF_ARGB: return libyuv::FOURCC_ARGB;
    case CF_RGB565: return libyuv::FOURCC_RGBP;
    case CF_I400: return libyuv::FOURCC_I400;
    case CF_YUYV: return libyuv::FOURCC_YUY2;
    case CF_UYVY: return libyuv::FOURCC_UYVY;
    case CF_YV12: return libyuv::FOURCC_YV12;
    case CF_NV21: return libyuv::FOURCC_NV21;
    case CF_NV12: return libyuv::FOURCC_NV12;
    default: return 0xFFFFFFFFu;
  }
}

// Takes the codes that tDuckConverterImpl::RegistryRotation produces. The angles are clockwise in
// libyuv, and any other code, 1 included, means no rotation.
libyuv::RotationMode Angle(int rotation) {
  switch (rotation) {
    case 2: return libyuv::kRotate90;
    case 4: return libyuv::kRotate180;
    case 8: return libyuv::kRotate270;
    default: return libyuv::kRotate0;
  }
}

// The planes of a source from the rectangle's top-left corner on: steps
// that crop take the rectangle they are given.
struct Window {
  // Pointers into the source's own planes, without pitches: the source's pitches still apply,
  // since a cut row is as far from the next as a whole one.
  const uint8_t* plane[3];
  int width, height;
};

Window Cut(const ColorFormats_tImage* s, int x, int y, int width, int height) {
  Window w = {{s->Plane[0], s->Plane[1], s->Plane[2]}, s->Width, s->Height};  // a bad rectangle: the whole
  // The rectangle is used only if it lies fully inside the picture; an empty one, such as width 0,
  // also selects the whole picture.
  if (width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > s->Width || y + height > s->Height) return w;
  w.width = width, w.height = height;
  // One chroma sample of 4:2:0 covers two columns and two rows, so the corner moves down to even
  // numbers to keep luma and chroma aligned: x = 5 becomes 4, with chroma column 2. The size is
  // kept, and moving left or up cannot push it past the edge.
  x &= ~1, y &= ~1;
  switch (s->Format) {
    case CF_I420:
      w.plane[0] += size_t(y) * s->Pitch[0] + x;
      w.plane[1] += size_t(y / 2) * s->Pitch[1] + x / 2;
      w.plane[2] += size_t(y / 2) * s->Pitch[2] + x / 2;
      break;
    case CF_NV12:
      w.plane[0] += size_t(y) * s->Pitch[0] + x;
      // NV12 interleaves its two chroma values, so x / 2 pairs of two bytes make x bytes, while
      // the rows are still halved.
      w.plane[1] += size_t(y / 2) * s->Pitch[1] + x;
      break;
    case CF_ARGB: w.plane[0] += size_t(y) * s->Pitch[0] + size_t(x) * 4; break;
    // No offset is needed for the rest, as Scale_LibY and Rotate_LibY refuse those formats after
    // the cut.
    default: break;
  }
  return w;
}

}  // namespace

extern "C" {

// Chooses the libyuv entry point by target format: ARGB and I420 accept any source libyuv knows,
// and the other targets are reached from I420 only. The result is libyuv's own, 0 on success.
int Convert_LibY(const ColorFormats_tImage* s, ColorFormats_tImage* d, int x, int y, int width, int height,
                 int rotation, int mirror, int) {
  const uint32_t fourcc = FourCc(s->Format);
  // A negative source height is libyuv's sign for a bottom-up source.
  const int srcHeight = mirror == 4 ? -s->Height : s->Height;
  if (d->Format == CF_ARGB || d->Format == CF_I420) {
    if (d->Format == CF_ARGB)
      return libyuv::ConvertToARGB(s->Plane[0], 0, d->Plane[0], d->Pitch[0], x, y, s->Width, srcHeight, width,
                                   height, Angle(rotation), fourcc);
    // libyuv derives the source stride from the width it is given, so the pitch in pixels is
    // passed rather than the picture's width. An ARGB pitch of 2560 bytes gives 640, and the crop
    // width then leaves out any padding at the row's end.
    int srcWidth = s->Pitch[0];
    if (s->Format == CF_ARGB) srcWidth /= 4;
    else if (s->Format == CF_RGB24) srcWidth /= 3;
    else if (s->Format == CF_RGB565 || s->Format == CF_YUYV || s->Format == CF_UYVY)
      srcWidth /= 2;
    return libyuv::ConvertToI420(s->Plane[0], 0, d->Plane[0], d->Pitch[0], d->Plane[1], d->Pitch[1], d->Plane[2],
                                 d->Pitch[2], x, y, srcWidth, srcHeight, width, height, Angle(rotation), fourcc);
  }
  if (s->Format != CF_I420) return -1;
  const uint32_t out = FourCc(d->Format);
  // The size handed over is the target's, so the source must have at least that many columns and
  // rows.
  return libyuv::ConvertFromI420(s->Plane[0], s->Pitch[0], s->Plane[1], s->Pitch[1], s->Plane[2], s->Pitch[2],
                                 d->Plane[0], d->Pitch[0], d->Width, d->Height, out);
}

// Stretches the cut window to the target's full size, without keeping the aspect ratio. With
// kFilterNone each output pixel is picked from the source, not blended. Source and target must
// share one format, because only the source's is looked at.
int Scale_LibY(const ColorFormats_tImage* s, ColorFormats_tImage* d, int x, int y, int width, int height, int, int,
               int) {
  const Window w = Cut(s, x, y, width, height);
  if (s->Format == CF_ARGB)
    return libyuv::ARGBScale(w.plane[0], s->Pitch[0], w.width, w.height, d->Plane[0], d->Pitch[0], d->Width, d->Height,
                             libyuv::kFilterNone);
  if (s->Format == CF_I420)
    return libyuv::I420Scale(w.plane[0], s->Pitch[0], w.plane[1], s->Pitch[1], w.plane[2], s->Pitch[2], w.width,
                             w.height, d->Plane[0], d->Pitch[0], d->Plane[1], d->Pitch[1], d->Plane[2], d->Pitch[2],
                             d->Width, d->Height, libyuv::kFilterNone);
  return -1;
}

int Rotate_LibY(const ColorFormats_tImage* s, ColorFormats_tImage* d, int x, int y, int width, int height,
                int rotation, int mirror, int) {
  const Window w = Cut(s, x, y, width, height);
  // A negative height makes libyuv read the rows from the bottom up, so the flip happens in the
  // same pass as the rotation and before it.
  const int h = mirror == 4 ? -w.height : w.height;
  switch (s->Format) {
    case CF_I420:
      // The size passed is that of the source window. For 90 or 270 degrees the target needs the
      // sides swapped: a 640x480 window fills 480x640.
      return libyuv::I420Rotate(w.plane[0], s->Pitch[0], w.plane[1], s->Pitch[1], w.plane[2], s->Pitch[2],
                                d->Plane[0], d->Pitch[0], d->Plane[1], d->Pitch[1], d->Plane[2], d->Pitch[2], w.width,
                                h, Angle(rotation));
    case CF_ARGB:
      return libyuv::ARGBRotate(w.plane[0], s->Pitch[0], d->Plane[0], d->Pitch[0], w.width, h, Angle(rotation));
    case CF_NV12:
      // libyuv splits the interleaved chroma while rotating, so an NV12 source needs a target with
      // three I420 planes.
      return libyuv::NV12ToI420Rotate(w.plane[0], s->Pitch[0], w.plane[1], s->Pitch[1], d->Plane[0], d->Pitch[0],
                                      d->Plane[1], d->Pitch[1], d->Plane[2], d->Pitch[2], w.width, h,
                                      Angle(rotation));
    default:
      return -1;
  }
}
}
