// The virtual cameras' picture: its code strip reads back, and every packed
// format carries the picture it was made from.

#include "platform/avfoundation/camera_pattern.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/avfoundation/camera_system.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace {

// Peak signal-to-noise ratio in dB for 8-bit samples. Equal inputs return 99, since the error sum
// of zero cannot be divided by. An error of 3 in every sample gives 10 * log10(65025 / 9), about
// 38.6. The loop runs over a's length, so b must be at least as long.
double Psnr(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
  double se = 0;
  for (size_t i = 0; i < a.size(); ++i) se += (double(a[i]) - b[i]) * (double(a[i]) - b[i]);
  if (se == 0) return 99;
  return 10 * std::log10(255.0 * 255.0 * double(a.size()) / se);
}

TEST(CameraPattern, CodeReadsBackAtEverySize) {
  struct {
    uint32_t camera, frame, width, height;
  } cases[] = {{0, 0, 320, 240},
               {1, 1, 640, 480},
               {7, 0xABCDEF, 1280, 720},
               {255, 0xFFFFFF, 352, 288},
               {3, 12345, 160, 120}};
  for (const auto& c : cases) {
    tCameraPatternPicture p;
    CameraPattern_Draw(c.camera, c.frame, c.width, c.height, &p);
    // 99 is neither a camera nor a frame number in the cases, so a reader that answers true
    // without writing its outputs fails the checks below.
    uint32_t camera = 99, frame = 99;
    ASSERT_TRUE(CameraPattern_ReadCode(p.y.data(), p.width, p.width, p.height, &camera, &frame))
        << c.width;
    EXPECT_EQ(camera, c.camera);
    EXPECT_EQ(frame, c.frame);
  }
}

TEST(CameraPattern, PicturesDifferByFrameAndCamera) {
  tCameraPatternPicture a, b, c;
  CameraPattern_Draw(0, 10, 640, 480, &a);
  CameraPattern_Draw(0, 11, 640, 480, &b);
  CameraPattern_Draw(1, 10, 640, 480, &c);
  EXPECT_NE(a.y, b.y);  // the block moved and the code changed
  EXPECT_NE(a.u, c.u);  // the camera band has another colour
  // Below the code strip only the block moves.
  const size_t strip = size_t(kCameraPatternCodeRows) * 640;
  // Compares the rows from the end of the strip up to row 360 (three quarters of 480). The rows
  // beneath are left out, because the moving block may change them between frames 10 and 11.
  EXPECT_TRUE(
      std::equal(a.y.begin() + strip, a.y.begin() + 480 * 640 * 3 / 4, b.y.begin() + strip));
  // A flat picture has no code.
  std::vector<uint8_t> grey(640 * 480, 128);
  EXPECT_FALSE(CameraPattern_ReadCode(grey.data(), 640, 640, 480, nullptr, nullptr));
}

TEST(CameraPattern, PackedFormatsCarryThePicture) {
  tCameraPatternPicture p;
  CameraPattern_Draw(2, 77, 320, 240, &p);
  uint32_t bpr = 0;
  std::vector<uint8_t> nv12 = CameraPattern_Pack(p, kCameraPixelNV12, &bpr);
  ASSERT_EQ(nv12.size(), 320u * 240 * 3 / 2);
  EXPECT_EQ(bpr, 320u);
  EXPECT_TRUE(std::equal(p.y.begin(), p.y.end(), nv12.begin()));
  // Chroma pairs follow the 76800 luma bytes, U before V: pair 50 lies at bytes 76900 and 76901.
  EXPECT_EQ(nv12[320 * 240 + 2 * 50], p.u[50]);
  EXPECT_EQ(nv12[320 * 240 + 2 * 50 + 1], p.v[50]);

  std::vector<uint8_t> yuyv = CameraPattern_Pack(p, kCameraPixelYUYV, &bpr);
  std::vector<uint8_t> uyvy = CameraPattern_Pack(p, kCameraPixelUYVY, nullptr);
  ASSERT_EQ(yuyv.size(), 320u * 240 * 2);
  EXPECT_EQ(bpr, 640u);
  const size_t row = 100, x = 40;  // pixels 2x, 2x+1 of row 100
  // Four bytes hold two pixels, so this is byte 100 * 640 + 160 = 64160. The source chroma has
  // half the rows and half the columns: rows 100 and 101 share chroma row 50, and the sample is 50
  // * 160 + 40 = 8040.
  const uint8_t* q = &yuyv[row * 640 + 4 * x];
  EXPECT_EQ(q[0], p.y[row * 320 + 2 * x]);
  EXPECT_EQ(q[1], p.u[row / 2 * 160 + x]);
  EXPECT_EQ(q[2], p.y[row * 320 + 2 * x + 1]);
  EXPECT_EQ(q[3], p.v[row / 2 * 160 + x]);
  // UYVY holds the same four samples with the bytes of each pair swapped, so it can be checked
  // against the YUYV bytes already verified.
  const uint8_t* r = &uyvy[row * 640 + 4 * x];
  EXPECT_EQ(r[0], q[1]);
  EXPECT_EQ(r[1], q[0]);
  EXPECT_EQ(r[2], q[3]);
  EXPECT_EQ(r[3], q[2]);

  std::vector<uint8_t> bgra = CameraPattern_Pack(p, kCameraPixelBGRA, &bpr);
  ASSERT_EQ(bgra.size(), 320u * 240 * 4);
  EXPECT_EQ(bpr, 1280u);
  // A white code cell is near white, the first bar (75 % white) grey.
  EXPECT_GE(bgra[(2 * 320 + 310) * 4 + 1], 250);
  // Byte 2 of a BGRA pixel is red. 75 % of 255 is 191.25, and the tolerance of 2 absorbs the
  // rounding on the way through YUV.
  EXPECT_NEAR(bgra[(100 * 320 + 10) * 4 + 2], 191, 2);
  EXPECT_EQ(bgra[3], 255);
  EXPECT_TRUE(CameraPattern_Pack(p, CameraFourCC('H', '2', '6', '4'), nullptr).empty());
}

TEST(CameraPattern, MjpegDecodesToThePlanes) {
  tCameraPatternPicture p;
  CameraPattern_Draw(1, 4242, 1280, 720, &p);
  std::vector<uint8_t> jpeg = CameraPattern_Pack(p, kCameraPixelMJPG, nullptr);
  ASSERT_GT(jpeg.size(), 1000u);
  ASSERT_EQ(jpeg[0], 0xFF);
  ASSERT_EQ(jpeg[1], 0xD8);
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_MJPEG);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  ASSERT_EQ(avcodec_open2(ctx, codec, nullptr), 0);
  // libavcodec may read past the end of the packet, so the buffer needs zeroed padding, which
  // resize supplies. It must grow before its pointer is taken, because resize can move the bytes;
  // the packet size then leaves the padding out.
  jpeg.resize(jpeg.size() + AV_INPUT_BUFFER_PADDING_SIZE);
  pkt->data = jpeg.data();
  pkt->size = int(jpeg.size() - AV_INPUT_BUFFER_PADDING_SIZE);
  ASSERT_EQ(avcodec_send_packet(ctx, pkt), 0);
  ASSERT_EQ(avcodec_receive_frame(ctx, frame), 0);
  ASSERT_EQ(frame->width, 1280);
  ASSERT_EQ(frame->height, 720);
  std::vector<uint8_t> y(1280 * 720);
  // The decoder's rows may be longer than 1280 bytes, so they are copied one by one into a tight
  // plane that matches p.y.
  for (int row = 0; row < 720; ++row)
    std::copy_n(frame->data[0] + row * frame->linesize[0], 1280, &y[row * 1280]);
  EXPECT_GE(Psnr(p.y, y), 38.0);
  uint32_t camera = 0, number = 0;
  // The code must still be readable after lossy compression, which a good average PSNR alone would
  // not show.
  ASSERT_TRUE(CameraPattern_ReadCode(y.data(), 1280, 1280, 720, &camera, &number));
  EXPECT_EQ(camera, 1u);
  EXPECT_EQ(number, 4242u);
  // The packet has no buffer reference of its own, so freeing it leaves the vector's bytes alone.
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&ctx);
}

}  // namespace
