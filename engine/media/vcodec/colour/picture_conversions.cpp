/*
 * Rewrites whole pictures from one pixel layout into another, walking the rows of each plane by
 * that plane's own pitch. A caller looks up a function by the two format codes and calls it with
 * source and destination; many exported functions just bind a shared loop to particular red and
 * blue byte offsets. Destination planes must already be allocated, since the loops only write
 * through the pointers they find. The lookup also hands out the MJPEG decoder, which consults the
 * same lookup again to bring its decoded frame into the wanted layout. Nothing here keeps state
 * between calls.
 */
#include "engine/media/vcodec/colour/picture_conversions.h"

#include <string.h>

#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "engine/base/system/cpu_info.h"
#include "engine/media/vcodec/colour/yuv420_kernels.h"

namespace {

// Largest MJPEG frame accepted from a camera (pixels).
constexpr int64_t kMaxMjpegPixels = 8192 * 8192;

// The loops take their bounds from the source alone and write the destination with them, so
// unequal sizes have to be refused before the first write.
bool SameSize(const tPicture* s, const tPicture* d) { return s->width == d->width && s->height == d->height; }

// Whole bytes per pixel, 24 bits giving 3. The division drops any remainder, so the result is used
// as a pixel step for packed layouts only.
uint32_t Bpp(int32_t format) { return ColorFormats_GetBitsPerPixel(format) / 8; }

// Clamp of a shifted YUV-to-RGB sum, shared with the YUV 4:2:0 kernels
// (their table spans -2048..2303, wider than these sums need).
struct Clamp {
  // Points inside the table, at the entry for 0, so a negative sum indexes backwards from it.
  const uint8_t* zero = ColorFormats_YUV420Clamp();
  uint8_t operator()(int v) const { return zero[v]; }
};
Clamp Clip() { return Clamp(); }

// R, G, B of one pixel from Y and the pair's U, V.
inline void YuvPixel(const Clamp& k, int y, int u, int v, uint8_t* out, int r, int b) {
  // 18560 is 16 * 1192 - 512: it removes the luma offset of 16 and adds half of 1024 for rounding.
  // Luma 16 gives 512 >> 10 = 0, and luma 235 gives 261560 >> 10 = 255. The chroma terms can push
  // a sum below 0 or above 255, hence the clamp.
  const int c = 1192 * y - 18560;
  out[r] = k((c + 1634 * (v - 128)) >> 10);
  out[1] = k((c - 832 * (v - 128) - 401 * (u - 128)) >> 10);
  out[b] = k((c + 2066 * (u - 128)) >> 10);
}

// 16896 is 16 * 1024 + 512, the offset of 16 plus rounding. Black becomes 16 and white (879 * 255
// + 16896) >> 10 = 235, so the result fits a byte unclamped.
inline int LumaOf(int r, int g, int b) { return (263 * r + 516 * g + 100 * b + 16896) >> 10; }

// Chroma of n (1, 2 or 4) pixels from their sums.
inline void ChromaOf(int sr, int sg, int sb, int n, uint8_t* u, uint8_t* v) {
  // The shift divides by 1024 and by n in one step: 10 for one pixel, 11 for two, 12 for four.
  // Each row of weights sums to zero, so any grey leaves only the rounding term, which shifts to 0
  // and yields exactly 128. Pure blue gives u = 240 and pure yellow 16, so no clamp is needed.
  const int shift = n == 4 ? 12 : (n == 2 ? 11 : 10), round = (1 << (shift - 1)) - 1;
  *u = uint8_t(((-152 * sr - 298 * sg + 450 * sb + round) >> shift) + 128);
  *v = uint8_t(((450 * sr - 377 * sg - 73 * sb + round) >> shift) + 128);
}

// The offset is widened to size_t before multiplying, so a tall picture with a wide pitch can't
// wrap in 32 bits.
inline const uint8_t* Row(const tPicture* p, uint32_t plane, uint32_t r) {
  return p->plane[plane] + size_t(r) * p->pitch[plane];
}
inline uint8_t* Row(tPicture* p, uint32_t plane, uint32_t r) { return p->plane[plane] + size_t(r) * p->pitch[plane]; }

// ri, bi: byte offsets of R and B in a source pixel.
tPicture* PackedToI420(const tPicture* s, tPicture* d, int ri, int bi) {
  // Each 2x2 block writes up to four luma samples and one chroma pair averaged over the pixels
  // that exist.
  if (!SameSize(s, d)) return nullptr;
  const uint32_t w = s->width, h = s->height, bpp = Bpp(s->format);
  // Format 19 stores V before U, so U goes to plane 2 and V to plane 1; other destinations get U
  // in plane 1.
  const uint32_t up = d->format == 19 ? 2 : 1, vp = 3 - up;
  for (uint32_t y = 0; y < h; y += 2) {
    // On an odd size the last block shrinks instead of reading past the edge. In a 3x3 picture the
    // corner block is one pixel and rows * cols passes 1 to ChromaOf; the chroma planes need (size
    // + 1) / 2 samples each way.
    const uint32_t rows = y + 1 < h ? 2 : 1;
    for (uint32_t x = 0; x < w; x += 2) {
      const uint32_t cols = x + 1 < w ? 2 : 1;
      int sr = 0, sg = 0, sb = 0;
      for (uint32_t j = 0; j < rows; ++j)
        for (uint32_t i = 0; i < cols; ++i) {
          const uint8_t* p = Row(s, 0, y + j) + size_t(x + i) * bpp;
          sr += p[ri], sg += p[1], sb += p[bi];
          Row(d, 0, y + j)[x + i] = uint8_t(LumaOf(p[ri], p[1], p[bi]));
        }
      ChromaOf(sr, sg, sb, int(rows * cols), Row(d, up, y / 2) + x / 2, Row(d, vp, y / 2) + x / 2);
    }
  }
  return d;
}

tPicture* PackedToYuyv(const tPicture* s, tPicture* d, int ri, int bi) {
  if (!SameSize(s, d)) return nullptr;
  const uint32_t w = s->width, h = s->height, bpp = Bpp(s->format);
  for (uint32_t y = 0; y < h; ++y) {
    const uint8_t* in = Row(s, 0, y);
    uint8_t* o = Row(d, 0, y);
    for (uint32_t x = 0; x < w; x += 2, o += 4) {
      const uint8_t* a = in + size_t(x) * bpp;
      // With an odd width the last pixel stands in for its missing partner, so its luma is written
      // twice while the chroma comes from that pixel alone. The row still ends on a full group of
      // four bytes: width 5 writes 12.
      const uint8_t* b = x + 1 < w ? a + bpp : a;
      const int n = x + 1 < w ? 2 : 1;
      o[0] = uint8_t(LumaOf(a[ri], a[1], a[bi]));
      o[2] = uint8_t(LumaOf(b[ri], b[1], b[bi]));
      if (n == 2)
        ChromaOf(a[ri] + b[ri], a[1] + b[1], a[bi] + b[bi], 2, &o[1], &o[3]);
      else
        ChromaOf(a[ri], a[1], a[bi], 1, &o[1], &o[3]);
    }
  }
  return d;
}

// The weights 306, 601 and 117 sum to 1024, so white stays 255 and black 0. This is a wider range
// than the 16 to 235 that LumaOf produces.
tPicture* PackedToGray(const tPicture* s, tPicture* d, int ri, int bi) {
  if (!SameSize(s, d)) return nullptr;
  const uint32_t bpp = Bpp(s->format);
  for (uint32_t y = 0; y < s->height; ++y) {
    const uint8_t* p = Row(s, 0, y);
    uint8_t* o = Row(d, 0, y);
    for (uint32_t x = 0; x < s->width; ++x, p += bpp)
      o[x] = uint8_t((306 * p[ri] + 601 * p[1] + 117 * p[bi] + 512) >> 10);
  }
  return d;
}

// Copies bytes (a, 1, b) of each source pixel to bytes 0..2 of the destination's.
tPicture* Repack(const tPicture* s, tPicture* d, int a, int b) {
  // Source and destination must not share memory: with a = 2 and b = 0, byte 0 would be
  // overwritten before it is read for byte 2. In a four-byte destination pixel, byte 3 is not
  // written.
  if (!SameSize(s, d)) return nullptr;
  const uint32_t sb = Bpp(s->format), db = Bpp(d->format);
  for (uint32_t y = 0; y < s->height; ++y) {
    const uint8_t* p = Row(s, 0, y);
    uint8_t* o = Row(d, 0, y);
    for (uint32_t x = 0; x < s->width; ++x, p += sb, o += db) o[0] = p[a], o[1] = p[1], o[2] = p[b];
  }
  return d;
}

// Argument order is destination, the Y, U and V planes, their four pitches in the same order,
// width, height and CPU flags.
typedef void (*Kernel)(uint8_t*, const uint8_t*, const uint8_t*, const uint8_t*, uint32_t, uint32_t, uint32_t, uint32_t,
                       uint32_t, uint32_t, uint32_t);

tPicture* I420ToPacked(const tPicture* s, tPicture* d, Kernel k) {
  if (!SameSize(s, d)) return nullptr;
  k(d->plane[0], s->plane[0], s->plane[1], s->plane[2], d->pitch[0], s->pitch[0], s->pitch[1], s->pitch[2], s->width,
    s->height, GetCPUSupportFlags());
  return d;
}

// The YV12 source through the YUV420 planar function, its chroma planes exchanged.
template <tPicture* (*F)(const tPicture*, tPicture*)>
tPicture* FromYv12(const tPicture* s, tPicture* d) {
  // Only the descriptor is copied; the samples stay where they are. Pitches move together with
  // their planes, and format 0 tells F that plane 1 now holds U. Being a template argument, F
  // leaves the signature equal to that of the other conversions, so the table can return an
  // instance directly.
  tPicture t = *s;
  t.plane[1] = s->plane[2], t.plane[2] = s->plane[1];
  t.pitch[1] = s->pitch[2], t.pitch[2] = s->pitch[1];
  t.format = 0;
  return F(&t, d);
}

// ri, bi: destination byte offsets of R and B. Chroma (u, v) of pixel x
// from the row pointers and the chroma step.
tPicture* I422ToPacked(const tPicture* s, tPicture* d, int ri, int bi) {
  // Chroma is halved across but not down, so each row uses its own chroma row while pixels 4 and 5
  // both read sample 2.
  if (!SameSize(s, d)) return nullptr;
  const Clamp k = Clip();
  const uint32_t db = Bpp(d->format);
  for (uint32_t y = 0; y < s->height; ++y) {
    const uint8_t *ly = Row(s, 0, y), *lu = Row(s, 1, y), *lv = Row(s, 2, y);
    uint8_t* o = Row(d, 0, y);
    for (uint32_t x = 0; x < s->width; ++x, o += db) YuvPixel(k, ly[x], lu[x / 2], lv[x / 2], o, ri, bi);
  }
  return d;
}

tPicture* YuyvToPacked(const tPicture* s, tPicture* d, int ri, int bi) {
  if (!SameSize(s, d)) return nullptr;
  const Clamp k = Clip();
  const uint32_t db = Bpp(d->format);
  for (uint32_t y = 0; y < s->height; ++y) {
    const uint8_t* p = Row(s, 0, y);
    uint8_t* o = Row(d, 0, y);
    for (uint32_t x = 0; x < s->width; ++x, o += db) {
      // A group of four bytes Y0 U Y1 V covers two pixels. Pixel 5 lies in the group starting at
      // byte 8 and takes luma from byte 10, U from 9 and V from 11.
      const uint8_t* g = p + size_t(x / 2) * 4;
      YuvPixel(k, g[(x & 1) ? 2 : 0], g[1], g[3], o, ri, bi);
    }
  }
  return d;
}

}  // namespace

extern "C" {

tPicture* ColorFormats_RgbToI420(const tPicture* s, tPicture* d) { return PackedToI420(s, d, 0, 2); }
tPicture* ColorFormats_BgrToI420(const tPicture* s, tPicture* d) { return PackedToI420(s, d, 2, 0); }
tPicture* ColorFormats_RgbToYuyv(const tPicture* s, tPicture* d) { return PackedToYuyv(s, d, 0, 2); }
tPicture* ColorFormats_BgrToYuyv(const tPicture* s, tPicture* d) { return PackedToYuyv(s, d, 2, 0); }
tPicture* ColorFormats_RgbToGray(const tPicture* s, tPicture* d) { return PackedToGray(s, d, 0, 2); }
tPicture* ColorFormats_BgrToGray(const tPicture* s, tPicture* d) { return PackedToGray(s, d, 2, 0); }
// Repack takes both pixel sizes from the format codes, so widening, narrowing and swapping share
// one body and differ only in the offsets passed.
tPicture* ColorFormats_Rgb24ToRgb32(const tPicture* s, tPicture* d) { return Repack(s, d, 0, 2); }
tPicture* ColorFormats_Rgb32ToRgb24(const tPicture* s, tPicture* d) { return Repack(s, d, 0, 2); }
tPicture* ColorFormats_SwapRedBlue(const tPicture* s, tPicture* d) { return Repack(s, d, 2, 0); }

// All three channels get the same value, so channel order is irrelevant and one function serves
// formats 5 to 8.
tPicture* ColorFormats_GrayToRgb(const tPicture* s, tPicture* d) {
  if (!SameSize(s, d)) return nullptr;
  const uint32_t db = Bpp(d->format);
  for (uint32_t y = 0; y < s->height; ++y) {
    const uint8_t* p = Row(s, 0, y);
    uint8_t* o = Row(d, 0, y);
    for (uint32_t x = 0; x < s->width; ++x, o += db) o[0] = o[1] = o[2] = p[x];
  }
  return d;
}

// The luma plane already is the grey picture. Copying width bytes per row, not the pitch, lets the
// two pitches differ and leaves row padding alone.
tPicture* ColorFormats_I420ToGray(const tPicture* s, tPicture* d) {
  if (!SameSize(s, d)) return nullptr;
  for (uint32_t y = 0; y < s->height; ++y) memcpy(Row(d, 0, y), Row(s, 0, y), s->width);
  return d;
}

tPicture* ColorFormats_I420ToYuyv(const tPicture* s, tPicture* d) {
  if (!SameSize(s, d)) return nullptr;
  ColorFormats_YUV420ToYUYV(d->plane[0], s->plane[0], s->plane[1], s->plane[2], d->pitch[0], s->pitch[0], s->pitch[1],
                            s->pitch[2], s->width, s->height);
  return d;
}

tPicture* ColorFormats_I420ToRgb24(const tPicture* s, tPicture* d) {
  return I420ToPacked(s, d, ColorFormats_YUV420ToRGB24);
}
tPicture* ColorFormats_I420ToBgr24(const tPicture* s, tPicture* d) {
  return I420ToPacked(s, d, ColorFormats_YUV420ToBGR24);
}
tPicture* ColorFormats_I420ToRgb32(const tPicture* s, tPicture* d) {
  return I420ToPacked(s, d, ColorFormats_YUV420ToRGB32);
}
tPicture* ColorFormats_I420ToBgr32(const tPicture* s, tPicture* d) {
  return I420ToPacked(s, d, ColorFormats_YUV420ToBGR32);
}

// Serves both directions between formats 0 and 19, as exchanging two planes undoes itself. The
// temporary descriptor takes the destination's format code so that both arguments of the copy
// carry the same one.
tPicture* ColorFormats_SwapChromaPlanes(const tPicture* s, tPicture* d) {
  tPicture t = *s;
  t.plane[1] = s->plane[2], t.plane[2] = s->plane[1];
  t.pitch[1] = s->pitch[2], t.pitch[2] = s->pitch[1];
  t.format = d->format;
  ColorFormats_CopyPicture(d, &t);
  return d;
}

// Luma is copied; each output chroma row averages two source rows, rounding down, so 100 and 103
// give 101.
tPicture* ColorFormats_I422ToI420(const tPicture* s, tPicture* d) {
  if (!SameSize(s, d)) return nullptr;
  const uint32_t w = s->width, h = s->height, cw = (w + 1) / 2;
  for (uint32_t y = 0; y < h; ++y) memcpy(Row(d, 0, y), Row(s, 0, y), w);
  for (uint32_t p = 1; p <= 2; ++p)
    for (uint32_t k = 0; k < (h + 1) / 2; ++k) {
      const uint8_t* a = Row(s, p, 2 * k);
      uint8_t* o = Row(d, p, k);
      // With an odd height the last chroma row has no partner and is copied as it is. For height
      // 5, k = 2 reads row 4 and row 5 doesn't exist.
      if (2 * k + 1 >= h) {
        memcpy(o, a, cw);
        continue;
      }
      const uint8_t* b = Row(s, p, 2 * k + 1);
      for (uint32_t x = 0; x < cw; ++x) o[x] = uint8_t((a[x] + b[x]) >> 1);
    }
  return d;
}

tPicture* ColorFormats_I422ToRgb(const tPicture* s, tPicture* d) { return I422ToPacked(s, d, 0, 2); }
tPicture* ColorFormats_I422ToBgr(const tPicture* s, tPicture* d) { return I422ToPacked(s, d, 2, 0); }
tPicture* ColorFormats_YuyvToRgb(const tPicture* s, tPicture* d) { return YuyvToPacked(s, d, 0, 2); }
tPicture* ColorFormats_YuyvToBgr(const tPicture* s, tPicture* d) { return YuyvToPacked(s, d, 2, 0); }

// Converts complete 2x2 blocks: four luma samples are copied and the chroma of the two rows is
// averaged with halves rounded up, so 100 and 101 give 101.
tPicture* ColorFormats_YuyvToI420(const tPicture* s, tPicture* d) {
  if (!SameSize(s, d)) return nullptr;
  for (uint32_t y = 0; y + 1 < s->height; y += 2) {
    const uint8_t *a = Row(s, 0, y), *b = Row(s, 0, y + 1);
    uint8_t *y0 = Row(d, 0, y), *y1 = Row(d, 0, y + 1), *u = Row(d, 1, y / 2), *v = Row(d, 2, y / 2);
    for (uint32_t x = 0; x + 1 < s->width; x += 2) {
      const uint8_t *p = a + size_t(x) * 2, *q = b + size_t(x) * 2;
      y0[x] = p[0], y0[x + 1] = p[2], y1[x] = q[0], y1[x + 1] = q[2];
      u[x / 2] = uint8_t((p[1] + q[1] + 1) >> 1);
      v[x / 2] = uint8_t((p[3] + q[3] + 1) >> 1);
    }
  }
  return d;
}

// Luma sits at bytes 1 and 3 of a group and chroma at 0 and 2. Luma gets its own pass over each
// pixel; the second pass works on row pairs and rounds the chroma average down, so 100 and 101
// give 100.
tPicture* ColorFormats_UyvyToI420(const tPicture* s, tPicture* d) {
  if (!SameSize(s, d)) return nullptr;
  for (uint32_t y = 0; y < s->height; ++y) {
    const uint8_t* p = Row(s, 0, y);
    uint8_t* o = Row(d, 0, y);
    for (uint32_t x = 0; x < s->width; ++x) o[x] = p[size_t(x / 2) * 4 + ((x & 1) ? 3 : 1)];
  }
  for (uint32_t y = 0; y + 1 < s->height; y += 2) {
    const uint8_t *a = Row(s, 0, y), *b = Row(s, 0, y + 1);
    uint8_t *u = Row(d, 1, y / 2), *v = Row(d, 2, y / 2);
    for (uint32_t x = 0; x + 1 < s->width; x += 2) {
      const uint8_t *p = a + size_t(x) * 2, *q = b + size_t(x) * 2;
      u[x / 2] = uint8_t((p[0] + q[0]) >> 1);
      v[x / 2] = uint8_t((p[2] + q[2]) >> 1);
    }
  }
  return d;
}

tPicture* ColorFormats_MjpegToPicture(const tPicture* s, tPicture* d) {
  // Plane 1 serves only as the end marker of the compressed bytes and is not read. A missing start
  // or an empty range is refused.
  if (!s->plane[0] || s->plane[1] <= s->plane[0]) return nullptr;
  const size_t size = size_t(s->plane[1] - s->plane[0]);
  // Keeps the size within the packet's int field, padding included.
  if (size > size_t(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return nullptr;
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  if (!codec) return nullptr;
  // Allocation results are tested together further down, and the free calls at the end accept
  // null, so one exit path covers each partial failure.
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  tPicture* result = nullptr;
  // The decoder reads past the end in blocks: a zeroed tail.
  std::vector<uint8_t> data(size + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  memcpy(data.data(), s->plane[0], size);
  if (ctx && pkt && frame) {
    // The decoder refuses dimensions above this limit, which bounds the memory a frame header can
    // ask for.
    ctx->max_pixels = kMaxMjpegPixels;
    // Frame threading would delay output, and the single receive call below has to get its picture
    // from the one packet sent.
    ctx->thread_count = 1;
    ctx->err_recognition |= AV_EF_EXPLODE;  // a damaged or cut frame is an error
    // The vector keeps ownership: the packet has no buffer reference, so freeing it leaves these
    // bytes alone. The packet size excludes the zeroed tail.
    pkt->data = data.data();
    pkt->size = int(size);
    if (avcodec_open2(ctx, codec, nullptr) == 0 && avcodec_send_packet(ctx, pkt) == 0 &&
        avcodec_receive_frame(ctx, frame) == 0 && !(frame->flags & AV_FRAME_FLAG_CORRUPT) &&
        !frame->decode_error_flags) {
      // Only full-range 4:2:0 and 4:2:2 frames get a code, 0 or 1. Other layouts, such as 4:4:4,
      // keep -1 and end in a null result.
      const bool full = frame->color_range == AVCOL_RANGE_JPEG;
      int32_t code = -1;
      if (frame->format == AV_PIX_FMT_YUVJ420P || (frame->format == AV_PIX_FMT_YUV420P && full)) code = 0;
      if (frame->format == AV_PIX_FMT_YUVJ422P || (frame->format == AV_PIX_FMT_YUV422P && full)) code = 1;
      // No scaling or cropping happens here: the decoded size must equal the destination's and be
      // a multiple of four. 1920x1080 passes, while 1366x768 fails because 1366 % 4 is 2.
      if (code >= 0 && uint32_t(frame->width) == d->width && uint32_t(frame->height) == d->height &&
          frame->width % 4 == 0 && frame->height % 4 == 0) {
        // This descriptor borrows the planes owned by the frame, so the conversion must finish
        // before the frame is freed.
        tPicture p = {};
        p.format = code;
        p.width = uint32_t(frame->width), p.height = uint32_t(frame->height);
        for (int k = 0; k < 3; ++k) p.plane[k] = frame->data[k], p.pitch[k] = uint32_t(frame->linesize[k]);
        // Equal codes need a plain copy, as the lookup answers null for them. The code is 0 or 1
        // here, never 21, so the lookup can't lead back into this function.
        if (d->format == code) {
          if (ColorFormats_CopyPicture(d, &p)) result = d;
        } else if (ColorFormats_tConversion f = ColorFormats_GetConversionFunction(code, d->format)) {
          result = f(&p, d);
        }
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
  return result;
}

// Null means either equal codes, where a caller copies instead, or a pair with no direct
// conversion, such as 1 to 12. Nothing is chained through an intermediate format.
ColorFormats_tConversion ColorFormats_GetConversionFunction(int32_t s, int32_t d) {
  if (s == d) return nullptr;
  switch (s) {
    case 0:
      switch (d) {
        case 5: return ColorFormats_I420ToBgr24;
        case 6: return ColorFormats_I420ToRgb24;
        case 7: return ColorFormats_I420ToRgb32;
        case 8: return ColorFormats_I420ToBgr32;
        case 11: return ColorFormats_I420ToGray;
        case 12: return ColorFormats_I420ToYuyv;
        case 19: return ColorFormats_SwapChromaPlanes;
      }
      return nullptr;
    case 1:
      switch (d) {
        case 0: return ColorFormats_I422ToI420;
        case 5:
        case 8: return ColorFormats_I422ToBgr;
        case 6:
        case 7: return ColorFormats_I422ToRgb;
      }
      return nullptr;
    case 5:
    case 6:
    case 7:
    case 8: {
      // Formats 5 and 8 hold blue first, 7 and 8 take four bytes per pixel.
      const bool bgr = s == 5 || s == 8, wide = s >= 7;
      switch (d) {
        case 0:
        case 19: return bgr ? ColorFormats_BgrToI420 : ColorFormats_RgbToI420;
        case 11: return bgr ? ColorFormats_BgrToGray : ColorFormats_RgbToGray;
        case 12: return bgr ? ColorFormats_BgrToYuyv : ColorFormats_RgbToYuyv;
        case 5:
        case 6:
        case 7:
        case 8: {
          const bool dBgr = d == 5 || d == 8;
          // Different channel order always means a swap, whatever the widths: 5 to 7 reads three
          // bytes and steps four. With equal order only the width can differ, since identical
          // codes returned at the top; 5 to 8 therefore widens.
          if (dBgr != bgr) return ColorFormats_SwapRedBlue;
          return wide ? ColorFormats_Rgb32ToRgb24 : ColorFormats_Rgb24ToRgb32;
        }
      }
      return nullptr;
    }
    case 11: return (d >= 5 && d <= 8) ? ColorFormats_GrayToRgb : nullptr;
    case 12:
      switch (d) {
        case 0: return ColorFormats_YuyvToI420;
        case 5:
        case 8: return ColorFormats_YuyvToBgr;
        case 6:
        case 7: return ColorFormats_YuyvToRgb;
      }
      return nullptr;
    case 13: return d == 0 ? ColorFormats_UyvyToI420 : nullptr;
    case 19:
      switch (d) {
        case 0: return ColorFormats_SwapChromaPlanes;
        case 5: return FromYv12<ColorFormats_I420ToBgr24>;
        case 6: return FromYv12<ColorFormats_I420ToRgb24>;
        case 7: return FromYv12<ColorFormats_I420ToRgb32>;
        case 8: return FromYv12<ColorFormats_I420ToBgr32>;
      }
      return nullptr;
    // Each destination offered here can be reached from both decoded layouts, 0 and 1, by a copy
    // or a table entry.
    case 21: return (d == 0 || (d >= 5 && d <= 8)) ? ColorFormats_MjpegToPicture : nullptr;
  }
  return nullptr;
}
}
