/*
 * Draws, reads back and packs a synthetic camera picture. CameraPattern_Draw paints 4:2:0 planes
 * in layers and ends with a strip of black and white cells holding the camera and frame numbers.
 * CameraPattern_ReadCode recovers them from luma alone, so the two must agree on cell positions,
 * bit order and smallest size. CameraPattern_Pack turns a picture into a camera's pixel format,
 * through libyuv for the raw ones and libavcodec for JPEG. Nothing is kept between calls, so equal
 * arguments draw equal pictures.
 */
#include "platform/avfoundation/camera_pattern.h"

extern "C" {
#include <libavcodec/avcodec.h>
}
#include <libyuv/convert_argb.h>
#include <libyuv/convert_from.h>
#include <libyuv/planar_functions.h>

#include <algorithm>
#include <cstring>

#include "platform/avfoundation/camera_system.h"

namespace {

struct tYuv {
  uint8_t y, u, v;
};

// 75 % bars: white, yellow, cyan, green, magenta, red, blue, black.
const tYuv kBars[8] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                       {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};

tYuv BandColour(uint32_t camera) {
  // Hues that stay apart for the first cameras.
  static const tYuv kBands[6] = {{82, 90, 240},  {145, 54, 34},  {41, 240, 110},
                                 {210, 16, 146}, {170, 166, 16}, {106, 202, 222}};
  // Cameras 0 and 6 share a colour; the code strip still tells them apart.
  return kBands[camera % 6];
}

uint8_t Clamp(int v) { return uint8_t(v < 0 ? 0 : v > 255 ? 255 : v); }

// Fills from x0, y0 up to but not including x1, y1, with the far edges clipped to the picture.
void FillRect(tCameraPatternPicture* p, uint32_t x0, uint32_t y0, uint32_t x1, uint32_t y1,
              tYuv c) {
  x1 = std::min(x1, p->width), y1 = std::min(y1, p->height);
  for (uint32_t y = y0; y < y1; ++y)
    std::memset(&p->y[size_t(y) * p->width + x0], c.y, x1 > x0 ? x1 - x0 : 0);
  const uint32_t cw = p->width / 2;
  // Chroma starts rounded down and ends rounded up, so odd edges are still covered: x 3 to 5 fills
  // chroma columns 1 and 2, which also tints luma columns 2 and 5.
  const uint32_t cx0 = x0 / 2, cx1 = (x1 + 1) / 2;
  for (uint32_t y = y0 / 2; y < (y1 + 1) / 2 && cx1 > cx0; ++y) {
    std::memset(&p->u[size_t(y) * cw + cx0], c.u, cx1 - cx0);
    std::memset(&p->v[size_t(y) * cw + cx0], c.v, cx1 - cx0);
  }
}

// Multiplying before dividing spreads the remainder over the cells: at width 70, cell 1 starts at
// 2, cell 31 at 67, and cell 32 gives 70, the exact right edge. The product is 64-bit so that it
// cannot overflow.
uint32_t CellX(uint32_t width, uint32_t cell) {
  return uint32_t(uint64_t(width) * cell / kCameraPatternCodeCells);
}

void PackJpeg(const tCameraPatternPicture& p, std::vector<uint8_t>* out) {
  // The planes go in as they are, labelled full range: a decoder gives the
  // same samples back.
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  // Without an encoder, or on a failure further down, out is left untouched, which
  // CameraPattern_Pack hands on as an empty result.
  if (!codec) return;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVFrame* frame = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  if (ctx && frame && pkt) {
    ctx->width = int(p.width);
    ctx->height = int(p.height);
    ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
    ctx->color_range = AVCOL_RANGE_JPEG;
    ctx->time_base = AVRational{1, 30};
    ctx->thread_count = 1;
    // Asks for a fixed quantiser, taken from global_quality, in place of a bit-rate target.
    ctx->flags |= AV_CODEC_FLAG_QSCALE;
    ctx->global_quality = FF_QP2LAMBDA * 2;
    if (avcodec_open2(ctx, codec, nullptr) == 0) {
      frame->format = AV_PIX_FMT_YUVJ420P;
      frame->width = ctx->width;
      frame->height = ctx->height;
      frame->quality = ctx->global_quality;
      // The frame borrows the picture's planes without owning them; av_frame_free leaves them
      // alone.
      frame->data[0] = const_cast<uint8_t*>(p.y.data());
      frame->data[1] = const_cast<uint8_t*>(p.u.data());
      frame->data[2] = const_cast<uint8_t*>(p.v.data());
      frame->linesize[0] = int(p.width);
      frame->linesize[1] = frame->linesize[2] = int(p.width / 2);
      if (avcodec_send_frame(ctx, frame) == 0 && avcodec_receive_packet(ctx, pkt) == 0)
        out->assign(pkt->data, pkt->data + pkt->size);
    }
  }
  // These calls accept null pointers, so one exit serves a partly failed allocation as well.
  av_packet_free(&pkt);
  av_frame_free(&frame);
  avcodec_free_context(&ctx);
}

}  // namespace

void CameraPattern_Draw(uint32_t camera, uint32_t frame, uint32_t width, uint32_t height,
                        tCameraPatternPicture* p) {
  // Odd sizes are rounded down, 641 to 640, so that the half-size chroma planes fit exactly.
  width &= ~1u, height &= ~1u;
  p->width = width, p->height = height;
  p->y.assign(size_t(width) * height, 16);
  p->u.assign(size_t(width / 2) * (height / 2), 128);
  p->v.assign(size_t(width / 2) * (height / 2), 128);
  // Below 64 x 64 the picture stays plain black and has no code; CameraPattern_ReadCode refuses
  // the same sizes.
  if (width < 2 * kCameraPatternCodeCells || height < 4 * kCameraPatternCodeRows) return;
  // At height 480 the band covers rows 16 to 55 and the bottom area starts at 360. The minimum of
  // 16 keeps the band visible in low pictures.
  const uint32_t bandBottom = kCameraPatternCodeRows + std::max(16u, height / 12 & ~1u);
  const uint32_t blockTop = height - height / 4;
  // Bar edges are made even so that neighbouring bars share no chroma sample: at width 100 the
  // second bar runs from 12 to 24.
  for (uint32_t i = 0; i < 8; ++i)
    FillRect(p, width * i / 8 & ~1u, bandBottom, width * (i + 1) / 8 & ~1u, blockTop, kBars[i]);
  // A ramp under the bars, so that scaling and chroma faults show.
  for (uint32_t x = 0; x < width; ++x) p->y[size_t(blockTop) * width + x] = uint8_t(16 + 219 * x / width);
  for (uint32_t y = blockTop + 1; y < height; ++y)
    std::memcpy(&p->y[size_t(y) * width], &p->y[size_t(blockTop) * width], width);
  const uint32_t block = (height / 4) & ~1u;
  const uint32_t travel = width > block ? width - block : 1;
  // The block moves 8 pixels a frame and starts over at the end of its travel. At 640 x 480 it is
  // 120 wide with a travel of 520, so frame 65 is back at 0.
  const uint32_t x = (frame * 8) % travel & ~1u;
  // Drawn after the ramp, which it covers in part.
  FillRect(p, x, blockTop, x + block, height, {Clamp(200 - int(camera % 4) * 20), 90, 200});
  FillRect(p, 0, kCameraPatternCodeRows, width, bandBottom, BandColour(camera));
  // Camera 3, frame 5 gives 0x03000005. A camera number keeps its low 8 bits, and the frame number
  // returns to 0 after 16777215.
  const uint32_t code = (camera & 0xFF) << 24 | (frame & 0xFFFFFF);
  for (uint32_t cell = 0; cell < kCameraPatternCodeCells; ++cell) {
    // The highest bit goes in the leftmost cell, matching the reader, which shifts left as it
    // moves right.
    const bool one = (code >> (kCameraPatternCodeCells - 1 - cell)) & 1;
    FillRect(p, CellX(width, cell) & ~1u, 0, CellX(width, cell + 1) & ~1u, kCameraPatternCodeRows,
             one ? tYuv{235, 128, 128} : tYuv{16, 128, 128});
  }
}

bool CameraPattern_ReadCode(const uint8_t* luma, uint32_t pitch, uint32_t width, uint32_t height,
                            uint32_t* camera, uint32_t* frame) {
  if (!luma || width < 2 * kCameraPatternCodeCells || height < 4 * kCameraPatternCodeRows)
    return false;
  uint32_t code = 0;
  for (uint32_t cell = 0; cell < kCameraPatternCodeCells; ++cell) {
    const uint32_t x0 = CellX(width, cell), x1 = CellX(width, cell + 1);
    // The middle of the cell, away from edges that coding smears.
    uint32_t sum = 0, n = 0;
    // Skips 4 rows above and below and a quarter of the cell on either side. At width 640 that
    // leaves 10 columns by 8 rows, 80 samples.
    for (uint32_t y = 4; y < kCameraPatternCodeRows - 4; ++y)
      for (uint32_t x = x0 + (x1 - x0) / 4; x < x1 - (x1 - x0) / 4; ++x)
        sum += luma[size_t(y) * pitch + x], ++n;
    if (!n) return false;
    const uint32_t mean = sum / n;
    // Drawn cells have luma 16 or 235. A mean up to 90 reads as 0 and from 160 as 1; one unclear
    // cell rejects the whole strip.
    if (mean > 90 && mean < 160) return false;  // neither black nor white
    code = code << 1 | (mean >= 160);
  }
  // Either output may be null when the caller does not need it.
  if (camera) *camera = code >> 24;
  if (frame) *frame = code & 0xFFFFFF;
  return true;
}

std::vector<uint8_t> CameraPattern_Pack(const tCameraPatternPicture& p, uint32_t pixelFormat,
                                        uint32_t* bytesPerRow) {
  std::vector<uint8_t> out;
  const uint32_t w = p.width, h = p.height, cw = w / 2;
  // Set first, so JPEG and unknown formats report 0.
  if (bytesPerRow) *bytesPerRow = 0;
  switch (pixelFormat) {
    case kCameraPixelNV12: {
      // Full luma followed by interleaved chroma at half the height: 640 x 480 takes 460800 bytes.
      out.resize(size_t(w) * h * 3 / 2);
      std::memcpy(out.data(), p.y.data(), p.y.size());
      libyuv::MergeUVPlane(p.u.data(), int(cw), p.v.data(), int(cw), out.data() + p.y.size(),
                           int(w), int(cw), int(h / 2));
      if (bytesPerRow) *bytesPerRow = w;
      break;
    }
    case kCameraPixelYUYV:
    case kCameraPixelUYVY: {
      out.resize(size_t(w) * h * 2);
      (pixelFormat == kCameraPixelYUYV ? libyuv::I420ToYUY2 : libyuv::I420ToUYVY)(
          p.y.data(), int(w), p.u.data(), int(cw), p.v.data(), int(cw), out.data(), int(w * 2),
          int(w), int(h));
      if (bytesPerRow) *bytesPerRow = w * 2;
      break;
    }
    case kCameraPixelBGRA:
    case kCameraPixelXR24:
      // BT.601 studio range; libyuv's ARGB is B, G, R, A in memory.
      // An odd last column or row repeats its neighbour (the chroma planes
      // cover the even part only).
      out.resize(size_t(w) * h * 4);
      libyuv::I420ToARGB(p.y.data(), int(w), p.u.data(), int(cw), p.v.data(), int(cw), out.data(),
                         int(w * 4), int(w & ~1u), int(h & ~1u));
      // The column is filled before the last row is copied, so that row brings its corner pixel
      // along. A width or height of 1 has no neighbour to copy from.
      if (w & 1 && w > 1)
        for (uint32_t y = 0; y < h; ++y)
          std::memcpy(&out[(size_t(y) * w + w - 1) * 4], &out[(size_t(y) * w + w - 2) * 4], 4);
      if (h & 1 && h > 1) std::memcpy(&out[size_t(h - 1) * w * 4], &out[size_t(h - 2) * w * 4], size_t(w) * 4);
      if (bytesPerRow) *bytesPerRow = w * 4;
      break;
    case kCameraPixelMJPG:
      // A picture under 16 in either direction gives an empty result.
      if (w >= 16 && h >= 16) PackJpeg(p, &out);
      break;
    default:
      break;
  }
  return out;
}
