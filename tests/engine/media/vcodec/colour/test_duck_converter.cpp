// The camera picture converter: usual USB camera formats (YUYV, UYVY, MJPEG
// made by libavcodec) reach the pool as I420 that matches the pattern the
// camera drew, packed 4:2:2 pictures convert as ffmpeg converts them, a
// damaged MJPEG frame costs that frame only, and the centred crop.

#include <gtest/gtest.h>

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

#include "engine/base/log/engine_log.h"
#include "engine/media/vcodec/colour/duck_converter.h"
#include "tests/engine/media/vcodec/video_test_signal.h"

namespace {

class tCaptureLog : public tLog {
 public:
  void VPrint(int level, const char* format, va_list args) override {
    char line[1200];
    vsnprintf(line, sizeof(line), format, args);
    lines.push_back(std::to_string(level) + " " + line);
  }
  int Count(const char* piece) const {
    int n = 0;
    for (const auto& l : lines) n += l.find(piece) != std::string::npos;
    return n;
  }
  std::vector<std::string> lines;
};

struct tYuv {
  int y, u, v;
};

// Colour bars with a vertical luma ramp and a block that moves with the
// frame number; edges fall on even pixels, so 4:2:0 holds it exactly.
tYuv Bars(int x, int y, int w, int h, int frame) {
  static const tYuv kBars[8] = {{180, 128, 128}, {168, 44, 136}, {145, 147, 44}, {133, 63, 52},
                                {63, 193, 204},  {51, 109, 212}, {28, 212, 120}, {16, 128, 128}};
  const int bx = (16 * (frame * 3 + 2)) % (w - 64), by = h / 4 & ~1;
  if (x >= bx && x < bx + 64 && y >= by && y < by + 64) return {235, 90, 240};
  tYuv c = kBars[(x * 8 / w) & 7];
  c.y = c.y * 7 / 8 + (y / 2 * 2) * 24 / h;
  return c;
}

// Smooth ramps: a point sampled from a wrong place shows as a large error.
tYuv Ramp(int x, int y, int w, int h, int) { return {16 + x * 200 / w, 40 + y * 170 / h, 220 - x * 150 / w}; }

typedef tYuv (*tPattern)(int x, int y, int w, int h, int frame);

struct tI420 {
  int w, h;
  std::vector<uint8_t> y, u, v;
  tI420(int width, int height) : w(width), h(height), y(size_t(w) * h), u(size_t(w / 2) * (h / 2)), v(u.size()) {}
  tPicture Picture() {
    tPicture p = {};
    p.format = 0;
    p.width = uint32_t(w), p.height = uint32_t(h);
    p.plane[0] = y.data(), p.plane[1] = u.data(), p.plane[2] = v.data();
    p.pitch[0] = uint32_t(w), p.pitch[1] = p.pitch[2] = uint32_t(w / 2);
    return p;
  }
};

// The pattern of a w×h camera as seen in a picture of dw×dh that shows its
// rectangle (cx, cy, cw, ch).
tI420 Expected(tPattern pattern, int w, int h, int frame, int dw, int dh, int cx, int cy, int cw, int ch) {
  tI420 p(dw, dh);
  auto at = [&](int x, int y) { return pattern(cx + x * cw / dw, cy + y * ch / dh, w, h, frame); };
  for (int y = 0; y < dh; ++y)
    for (int x = 0; x < dw; ++x) p.y[size_t(y) * dw + x] = uint8_t(at(x, y).y);
  for (int y = 0; y < dh / 2; ++y)
    for (int x = 0; x < dw / 2; ++x) {
      tYuv c = at(2 * x, 2 * y);
      p.u[size_t(y) * (dw / 2) + x] = uint8_t(c.u), p.v[size_t(y) * (dw / 2) + x] = uint8_t(c.v);
    }
  return p;
}

tI420 Expected(tPattern pattern, int w, int h, int frame) { return Expected(pattern, w, h, frame, w, h, 0, 0, w, h); }

// Packed 4:2:2 in groups of Y0 U Y1 V (code 12, YUYV) or U Y0 V Y1 (13, UYVY).
std::vector<uint8_t> Packed(int code, tPattern pattern, int w, int h, int frame) {
  std::vector<uint8_t> out(size_t(w) * h * 2);
  const int y0 = code == 13 ? 1 : 0, u = code == 13 ? 0 : 1;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; x += 2) {
      uint8_t* q = &out[(size_t(y) * w + x) * 2];
      tYuv a = pattern(x, y, w, h, frame), b = pattern(x + 1, y, w, h, frame);
      q[y0] = uint8_t(a.y), q[u] = uint8_t(a.u), q[y0 + 2] = uint8_t(b.y), q[u + 2] = uint8_t(a.v);
    }
  return out;
}

std::vector<uint8_t> Yuyv(tPattern pattern, int w, int h, int frame) { return Packed(12, pattern, w, h, frame); }

// A camera picture over the bytes: packed YUYV (12) or UYVY (13), or an
// MJPEG frame (21), whose bytes run from plane 0 up to plane 1.
tPicture Camera(int code, std::vector<uint8_t>& bytes, int w, int h) {
  tPicture p = {};
  p.format = code;
  p.width = uint32_t(w), p.height = uint32_t(h);
  p.plane[0] = bytes.data();
  if (code == 21) p.plane[1] = bytes.data() + bytes.size();
  else p.pitch[0] = uint32_t(w * 2);
  return p;
}

// An MJPEG frame of the pattern, encoded by libavcodec.
std::vector<uint8_t> Mjpeg(tPattern pattern, int w, int h, int frame) {
  std::vector<uint8_t> out;
  tI420 source = Expected(pattern, w, h, frame);
  const AVCodec* codec = avcodec_find_encoder(AV_CODEC_ID_MJPEG);
  if (!codec) return out;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVFrame* f = av_frame_alloc();
  AVPacket* pkt = av_packet_alloc();
  ctx->width = w, ctx->height = h;
  ctx->pix_fmt = AV_PIX_FMT_YUVJ420P;
  ctx->color_range = AVCOL_RANGE_JPEG;
  ctx->time_base = {1, 30};
  ctx->flags |= AV_CODEC_FLAG_QSCALE;
  ctx->global_quality = FF_QP2LAMBDA * 2;
  f->format = AV_PIX_FMT_YUVJ420P;
  f->width = w, f->height = h;
  if (avcodec_open2(ctx, codec, nullptr) == 0 && av_frame_get_buffer(f, 32) == 0) {
    for (int y = 0; y < h; ++y) memcpy(f->data[0] + size_t(y) * f->linesize[0], &source.y[size_t(y) * w], size_t(w));
    for (int y = 0; y < h / 2; ++y) {
      memcpy(f->data[1] + size_t(y) * f->linesize[1], &source.u[size_t(y) * (w / 2)], size_t(w / 2));
      memcpy(f->data[2] + size_t(y) * f->linesize[2], &source.v[size_t(y) * (w / 2)], size_t(w / 2));
    }
    f->quality = ctx->global_quality;
    f->pts = 0;
    if (avcodec_send_frame(ctx, f) == 0 && avcodec_receive_packet(ctx, pkt) == 0)
      out.assign(pkt->data, pkt->data + pkt->size);
  }
  av_packet_free(&pkt);
  av_frame_free(&f);
  avcodec_free_context(&ctx);
  return out;
}

double Psnr(const tI420& a, const tI420& b) {
  double sum = 0;
  size_t n = 0;
  auto add = [&](const std::vector<uint8_t>& p, const std::vector<uint8_t>& q) {
    for (size_t i = 0; i < p.size(); ++i) sum += double(p[i] - q[i]) * (p[i] - q[i]);
    n += p.size();
  };
  add(a.y, b.y), add(a.u, b.u), add(a.v, b.v);
  if (sum == 0) return 99;
  return 10 * log10(255.0 * 255.0 * double(n) / sum);
}

TEST(DuckConverter, UsbCameraFormatsReachThePoolAsI420) {
  struct tCase {
    const char* name;
    int code, w, h;
    double minPsnr;
  } cases[] = {{"YUYV", 12, 640, 480, 38}, {"UYVY", 13, 640, 480, 38}, {"MJPEG", 21, 1280, 720, 33}};
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    tCaptureLog log;
    tDuckConverter converter(&log);
    std::vector<uint8_t> bytes = c.code == 21 ? Mjpeg(Bars, c.w, c.h, 7) : Packed(c.code, Bars, c.w, c.h, 7);
    ASSERT_FALSE(bytes.empty());
    tPicture camera = Camera(c.code, bytes, c.w, c.h);
    tI420 pool(c.w, c.h);
    tPicture out = pool.Picture();
    EXPECT_FALSE(converter.Convert(&camera, &out));  // not set up
    ASSERT_TRUE(converter.Setup({c.code, uint32_t(c.w), uint32_t(c.h)}, {0, uint32_t(c.w), uint32_t(c.h)}, 0, 0));
    ASSERT_TRUE(converter.Convert(&camera, &out));
    const double psnr = Psnr(pool, Expected(Bars, c.w, c.h, 7));
    EXPECT_GE(psnr, c.minPsnr);
    EXPECT_EQ(1, log.Count("UVC: convert: "));
    EXPECT_EQ(0, log.Count("ERROR"));
  }
}

// ffmpeg's own conversion of the packed camera picture is the oracle: every
// chroma sample within 1 (rounding of the two-row mean), luma exact.
TEST(DuckConverter, PackedPicturesConvertAsFfmpegDoes) {
  struct tCase {
    const char* name;
    int code;
    const char* pixFmt;
    int w, h;
  } cases[] = {{"YUYV", 12, "yuyv422", 640, 480}, {"UYVY", 13, "uyvy422", 640, 480}, {"UYVY 720p", 13, "uyvy422", 1280, 720}};
  TempDir dir;
  for (const tCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> bytes = Packed(c.code, Bars, c.w, c.h, 5);
    WriteFile(dir.File("in.raw"), bytes);
    const std::string size = std::to_string(c.w) + "x" + std::to_string(c.h);
    const std::string cmd = "ffmpeg -loglevel error -y -f rawvideo -pix_fmt " + std::string(c.pixFmt) + " -s " + size +
                            " -i '" + dir.File("in.raw") + "' -f rawvideo -pix_fmt yuv420p '" + dir.File("out.yuv") +
                            "'";
    ASSERT_EQ(0, system(cmd.c_str())) << cmd;
    std::ifstream in(dir.File("out.yuv"), std::ios::binary);
    std::vector<uint8_t> oracle((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    ASSERT_EQ(oracle.size(), size_t(c.w) * c.h * 3 / 2);
    tCaptureLog log;
    tDuckConverter converter(&log);
    tPicture camera = Camera(c.code, bytes, c.w, c.h);
    tI420 pool(c.w, c.h);
    tPicture out = pool.Picture();
    ASSERT_TRUE(converter.Setup({c.code, uint32_t(c.w), uint32_t(c.h)}, {0, uint32_t(c.w), uint32_t(c.h)}, 0, 0));
    ASSERT_TRUE(converter.Convert(&camera, &out));
    const size_t luma = size_t(c.w) * c.h, chroma = luma / 4;
    int worst[3] = {0, 0, 0};
    for (size_t i = 0; i < luma; ++i) worst[0] = std::max(worst[0], abs(pool.y[i] - oracle[i]));
    for (size_t i = 0; i < chroma; ++i) {
      worst[1] = std::max(worst[1], abs(pool.u[i] - oracle[luma + i]));
      worst[2] = std::max(worst[2], abs(pool.v[i] - oracle[luma + chroma + i]));
    }
    EXPECT_EQ(0, worst[0]);
    EXPECT_LE(worst[1], 1);
    EXPECT_LE(worst[2], 1);
    EXPECT_EQ(0, log.Count("ERROR"));
  }
}

TEST(DuckConverter, DamagedMjpegFrameCostsThatFrameOnly) {
  const int w = 1280, h = 720;
  tCaptureLog log;
  tDuckConverter converter(&log);
  ASSERT_TRUE(converter.Setup({21, w, h}, {0, 640, 480}, 0, 0));
  std::vector<uint8_t> first = Mjpeg(Bars, w, h, 1), damaged = Mjpeg(Bars, w, h, 2), next = Mjpeg(Bars, w, h, 3);
  ASSERT_FALSE(first.empty());
  ASSERT_FALSE(next.empty());
  damaged.resize(damaged.size() / 3);  // cut short, as a lost USB transfer leaves it
  tI420 pool(640, 480);
  tPicture out = pool.Picture();
  tPicture a = Camera(21, first, w, h), b = Camera(21, damaged, w, h), c = Camera(21, next, w, h);
  EXPECT_TRUE(converter.Convert(&a, &out));
  EXPECT_FALSE(converter.Convert(&b, &out));
  EXPECT_TRUE(converter.Convert(&c, &out));
  // Frame 3 scaled from the centred 960×720 crop: its block is where frame 3 has it.
  EXPECT_GE(Psnr(pool, Expected(Bars, w, h, 3, 640, 480, 160, 0, 960, 720)), 30.0);
  EXPECT_EQ(1, log.Count("damaged MJPEG"));
  EXPECT_EQ(0, log.Count("failed to get"));
  EXPECT_EQ(1, log.Count("UVC: convert: "));  // the converter was built once
}

TEST(DuckConverter, CropsTheCentreToThePoolAspect) {
  struct tCase {
    int cw, ch, pw, ph, rotation;
    int width, height, left, top;
  } cases[] = {
      {1280, 720, 640, 480, 0, 960, 720, 160, 0},
      {640, 480, 352, 288, 0, 586, 480, 16, 0},
      {1280, 720, 480, 640, 1, 960, 720, 160, 0},  // a quarter turn: the pool's sides exchange
      {640, 480, 1280, 720, 0, 640, 360, 0, 48},
      {640, 480, 320, 240, 0, 640, 480, 0, 0},
  };
  for (const tCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.cw) + "x" + std::to_string(c.ch) + " -> " + std::to_string(c.pw) + "x" +
                 std::to_string(c.ph));
    const tDuckConverterImpl::tCrop crop = tDuckConverterImpl::CropFor(
        c.cw, c.ch, c.pw, c.ph, tDuckConverterImpl::RegistryRotation(c.rotation));
    EXPECT_EQ(c.width, crop.width);
    EXPECT_EQ(c.height, crop.height);
    EXPECT_EQ(c.left, crop.left);
    EXPECT_EQ(c.top, crop.top);
    if (c.rotation) continue;
    // The pool shows that rectangle of the camera, scaled.
    tDuckConverter converter(nullptr);
    std::vector<uint8_t> bytes = Yuyv(Ramp, c.cw, c.ch, 0);
    tPicture camera = Camera(12, bytes, c.cw, c.ch);
    tI420 pool(c.pw, c.ph);
    tPicture out = pool.Picture();
    ASSERT_TRUE(converter.Setup({12, uint32_t(c.cw), uint32_t(c.ch)}, {0, uint32_t(c.pw), uint32_t(c.ph)}, 0, 0));
    ASSERT_TRUE(converter.Convert(&camera, &out));
    EXPECT_EQ(c.left, converter.Impl().Crop().left);
    EXPECT_GE(Psnr(pool, Expected(Ramp, c.cw, c.ch, 0, c.pw, c.ph, crop.left, crop.top, crop.width, crop.height)),
              38.0);
  }
}

TEST(DuckConverter, FormatsWithoutAConversionDropEveryFrameAndLogOnce) {
  tCaptureLog log;
  tDuckConverter converter(&log);
  std::vector<uint8_t> bytes(320 * 240 * 3, 0x40);
  tPicture camera = {};
  camera.format = 6;  // RGB24: no registry code
  camera.width = 320, camera.height = 240;
  camera.plane[0] = bytes.data();
  camera.pitch[0] = 320 * 3;
  tI420 pool(320, 240);
  tPicture out = pool.Picture();
  ASSERT_TRUE(converter.Setup({6, 320, 240}, {0, 320, 240}, 0, 0));
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(converter.Convert(&camera, &out));
  EXPECT_EQ(1, log.Count("UVC: ERROR failed to get convertion function"));
}

}  // namespace
