// H.264 through the encoder interface with x264, checked by ffmpeg and by
// our own decoder.
#include <gtest/gtest.h>

#include <map>

#include "engine/media/vcodec/h264/h264_rtp.h"
#include "engine/media/vcodec/h264/x264_encoder.h"
#include "tests/engine/media/vcodec/codec_harness.h"

namespace {

const NORVAN_VC_SCodecDescriptor* Enc() { return NORVAN_VC_GetH264EncoderDescriptor(); }
const NORVAN_VC_SCodecDescriptor* Dec() { return NORVAN_VC_GetH264DecoderDescriptor(); }

// Every coded frame must give its picture in the same call, so any delay in the encoder or decoder
// fails the test at once. The joined stream then goes to ffmpeg, so a mistake shared by our
// encoder and decoder would still show.
TEST(X264Encoder, HdSequenceDecodesWithFfmpegAndOurDecoder) {
  EncoderSetup s;
  s.width = 1280, s.height = 720, s.bitRate = 2500000, s.threads = 4;
  TestEncoder enc(Enc(), s);
  TestDecoder dec(Dec());
  TempDir dir;
  std::vector<uint8_t> stream;
  std::vector<I420Frame> sources;
  // Starts above any expected value and keeps the lowest PSNR of the run, so one bad picture
  // cannot hide in an average.
  double worstOurs = 99;
  for (int i = 0; i < 20; ++i) {
    sources.push_back(MakeTestFrame(1280, 720, i));
    auto coded = enc.Encode(sources.back(), uint32_t(i * 3000));
    ASSERT_FALSE(coded.empty());
    stream.insert(stream.end(), coded.begin(), coded.end());
    ASSERT_EQ(dec.Feed(coded.data(), uint32_t(coded.size()), 1), NORVAN_VC_OK) << i;
    worstOurs = std::min(worstOurs, Psnr(dec.Picture(), sources.back()));
  }
  EXPECT_GE(worstOurs, 35.0);
  WriteFile(dir.File("s.264"), stream);
  auto oracle = FfmpegDecode(dir.File("s.264"), "h264", 1280, 720, dir.path);
  ASSERT_EQ(oracle.size(), sources.size());
  for (size_t i = 0; i < oracle.size(); ++i) EXPECT_GE(Psnr(oracle[i], sources[i]), 35.0) << i;
}

TEST(X264Encoder, HoldsItsBitRateOverTenSeconds) {
  for (uint32_t rate : {300000u, 800000u}) {
    EncoderSetup s;
    s.width = 320, s.height = 240, s.bitRate = rate, s.gop = 90;
    TestEncoder enc(Enc(), s);
    uint64_t bytes = 0;
    for (int i = 0; i < 300; ++i) {
      I420Frame f = MakeTestFrame(320, 240, i);
      bytes += enc.Encode(f, uint32_t(i * 3000)).size();
    }
    // 300 frames at 3000 ticks of the 90 kHz clock are 30 a second for 10 seconds. The tolerance
    // is a tenth, so 300000 may come out between 270000 and 330000.
    double actual = double(bytes) * 8 / 10.0;
    EXPECT_NEAR(actual, double(rate), 0.1 * rate) << rate;
  }
}

TEST(X264Encoder, KeyFrameComesOnRequest) {
  EncoderSetup s;
  s.gop = 0;  // never on its own
  TestEncoder enc(Enc(), s);
  for (int i = 0; i < 12; ++i) {
    I420Frame f = MakeTestFrame(352, 288, i);
    bool request = i == 7;
    // Only frame 7 passes -1 as the request; the others pass 0. With gop at 0 no key frame but the
    // first may appear without one.
    enc.Encode(f, uint32_t(i), request ? -1 : 0, 0);
    EXPECT_EQ(enc.LastKey(), i == 0 || request) << i;
  }
  NORVAN_VC_SStatistics st;
  NORVAN_VC_GetVideoEncoderStatistics(enc.h, &st);
  EXPECT_EQ(st.KeyFrameInfo, 7u);
  // The timestamps are the frame indexes here, so the requested key frame is reported as 7.
  EXPECT_EQ(st.LastKeyFrameTimestamp, 7u);
  EXPECT_GT(st.CpuTimeTotal, 0u);
  EXPECT_EQ(st.CpuTimeUnitsPerSecond, 1000000u);
}

TEST(X264Encoder, RtpPayloadsReachOurDecoderThroughItsAssembly) {
  EncoderSetup s;
  s.packets = true;
  s.maxPacket = 1200;
  TestEncoder enc(Enc(), s);
  TestDecoder dec(Dec(), 0x2);
  int pictures = 0;
  for (int i = 0; i < 10; ++i) {
    I420Frame f = MakeTestFrame(352, 288, i);
    // The capture keeps adding to its list, so it is cleared to leave only this frame's packets.
    enc.cap.packets.clear();
    enc.Encode(f, uint32_t(i * 3000));
    ASSERT_FALSE(enc.cap.packets.empty());
    for (auto& p : enc.cap.packets) {
      EXPECT_LE(p.data.size(), 1200u);
      EXPECT_EQ(p.timestamp, uint32_t(i * 3000));
      uint32_t r = dec.Feed(p.data.data(), uint32_t(p.data.size()), p.marker, p.timestamp);
      // The decoder can finish a picture only once the frame's last packet, the one with the
      // marker, has come in. Each earlier packet must report that more data is needed.
      if (!p.marker) {
        EXPECT_EQ(r, NORVAN_VC_ERR_NEED_DATA);
        continue;
      }
      ASSERT_EQ(r, NORVAN_VC_OK) << i;
      EXPECT_EQ(dec.timestamp, uint32_t(i * 3000));
      EXPECT_EQ(dec.key, i == 0 ? 1u : 0u);
      EXPECT_GE(Psnr(dec.Picture(), f), 32.0);
      ++pictures;
    }
  }
  EXPECT_EQ(pictures, 10);
}

TEST(X264Encoder, SettingsBoundsAndTunes) {
  // 4096x2304 is 256 * 144 = 36864 macroblocks and fits. 8704x64 has far fewer, but it is 544
  // macroblocks wide and only 4 high, so a small area alone does not make a frame fit.
  struct Size {
    int32_t w, h;
    bool fits;
  } sizes[] = {{1920, 1088, true}, {4096, 2304, true}, {8704, 64, false}, {176, 144, true}};
  for (const Size& z : sizes) EXPECT_EQ(vcX264FrameFits(z.w, z.h), z.fits) << z.w;
  char t[96];
  // x264 accepts one psychovisual tune (film, animation, grain, psnr and the like) next to
  // fastdecode and zerolatency. In the first list 5 gives psnr, so the later 2 is left out; in the
  // second 2 comes first and gives animation, so 3 and the ones add nothing.
  const int32_t a[10] = {8, 5, 2, 0};
  vcX264TuneString(a, t, sizeof(t));
  EXPECT_STREQ(t, "zerolatency,psnr");
  const int32_t b[10] = {2, 7, 3, 1, 1, 1, 1, 1, 1, 1};
  vcX264TuneString(b, t, sizeof(t));
  EXPECT_STREQ(t, "animation,fastdecode");
}

TEST(X264Encoder, PresetsAndReconfigurationWhileRunning) {
  EncoderSetup s;
  TestEncoder enc(Enc(), s);
  NORVAN_VC_SH264EncoderParams block;
  NORVAN_VC_SVideoEncoderParam p = enc.param;
  // The block must be attached before the parameters are read. It has no initial values, and the
  // set call below hands the whole block back, not just the three fields changed here.
  p.pCodecSpecificParams = &block;
  NORVAN_VC_GetVideoEncoderParam(enc.h, &p);
  block.H264_PerformancePreset = 1;  // ultrafast
  // 8 is the value that gives zerolatency in the tune test above, which is why a limit of 2
  // B-frames still causes no delay.
  block.H264_SourceTypePreset[0] = 8;
  block.H264_MaxBFramesAllowed = 2;
  p.BitRate = 200000;
  ASSERT_EQ(NORVAN_VC_SetVideoEncoderParam(enc.h, &p), NORVAN_VC_OK);
  for (int i = 0; i < 5; ++i) {
    I420Frame f = MakeTestFrame(352, 288, i);
    auto coded = enc.Encode(f, uint32_t(i));
    ASSERT_FALSE(coded.empty());
    EXPECT_EQ(enc.LastKey(), i == 0);  // no B-frames: every frame comes out at once
  }
}

}  // namespace
