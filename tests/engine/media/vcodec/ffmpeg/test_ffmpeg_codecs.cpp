// H.263 and H.263+ through libavcodec, in RFC 2190 and RFC 4629 payloads.
#include <gtest/gtest.h>

#include "engine/media/vcodec/ffmpeg/ffmpeg_codecs.h"
#include "tests/engine/media/vcodec/codec_harness.h"

namespace {

struct H263Case {
  const char* name;
  const NORVAN_VC_SCodecDescriptor* (*enc)();
  const NORVAN_VC_SCodecDescriptor* (*dec)();
  int32_t w, h;
  uint32_t rate;
  int32_t maxPacket;
};

TEST(FfmpegH263, PayloadsDecodeWithOurDecoderAndTheStreamWithFfmpeg) {
  const H263Case cases[] = {
      {"rfc2190 cif", NORVAN_VC_GetH263Rfc2190EncoderDescriptor, NORVAN_VC_GetH263Rfc2190DecoderDescriptor, 352, 288,
       1500000, 1400},
      {"plus 720p", NORVAN_VC_GetH263PlusEncoderDescriptor, NORVAN_VC_GetH263PlusDecoderDescriptor, 1280, 720,
       8000000, 1200},
  };
  for (const H263Case& c : cases) {
    EncoderSetup s;
    s.width = c.w, s.height = c.h, s.bitRate = c.rate, s.packets = true, s.maxPacket = c.maxPacket;
    TestEncoder enc(c.enc(), s);
    TestDecoder dec(c.dec(), 0x2);
    TempDir dir;
    std::vector<uint8_t> stream;
    std::vector<I420Frame> sources;
    double worst = 99;
    for (int i = 0; i < 12; ++i) {
      sources.push_back(MakeTestFrame(uint32_t(c.w), uint32_t(c.h), i));
      enc.cap.packets.clear();
      auto coded = enc.Encode(sources.back(), uint32_t(i * 3000), i == 6 ? -1 : 0);
      ASSERT_FALSE(coded.empty()) << c.name;
      EXPECT_EQ(enc.LastKey(), i == 0 || i == 6) << c.name << i;
      stream.insert(stream.end(), coded.begin(), coded.end());
      ASSERT_FALSE(enc.cap.packets.empty());
      uint32_t r = 0;
      for (auto& p : enc.cap.packets) {
        if (p.data.size() > uint32_t(c.maxPacket)) {
          // Only a single group of blocks too large for the maximum travels
          // alone in a larger payload: baseline H.263 cannot cut inside it.
          int starts = 0;
          for (size_t k = 4; k + 2 < p.data.size(); ++k)
            starts += p.data[k] == 0 && p.data[k + 1] == 0 && (p.data[k + 2] & 0x80);
          EXPECT_TRUE(c.maxPacket == 1400 && starts == 1) << c.name << " " << p.data.size();
        }
        r = dec.Feed(p.data.data(), uint32_t(p.data.size()), p.marker, p.timestamp);
      }
      EXPECT_EQ(enc.cap.packets.back().marker, 1u);
      ASSERT_EQ(r, NORVAN_VC_OK) << c.name << " frame " << i;
      worst = std::min(worst, Psnr(dec.Picture(), sources.back()));
    }
    EXPECT_GE(worst, 35.0) << c.name;
    WriteFile(dir.File("s.263"), stream);
    auto oracle = FfmpegDecode(dir.File("s.263"), "h263", uint32_t(c.w), uint32_t(c.h), dir.path);
    ASSERT_EQ(oracle.size(), sources.size()) << c.name;
    for (size_t i = 0; i < oracle.size(); ++i) EXPECT_GE(Psnr(oracle[i], sources[i]), 35.0) << c.name << i;
  }
}

TEST(FfmpegH263, HoldsItsBitRateOverTenSeconds) {
  struct Case {
    const NORVAN_VC_SCodecDescriptor* (*enc)();
    int32_t w, h;
    uint32_t rate;
  } cases[] = {{NORVAN_VC_GetH263Rfc2190EncoderDescriptor, 176, 144, 200000},
               {NORVAN_VC_GetH263PlusEncoderDescriptor, 320, 240, 400000}};
  for (const Case& c : cases) {
    EncoderSetup s;
    s.width = c.w, s.height = c.h, s.bitRate = c.rate, s.gop = 90;
    TestEncoder enc(c.enc(), s);
    uint64_t bytes = 0;
    for (int i = 0; i < 300; ++i) {
      I420Frame f = MakeTestFrame(uint32_t(c.w), uint32_t(c.h), i);
      bytes += enc.Encode(f, uint32_t(i * 3000)).size();
    }
    EXPECT_NEAR(double(bytes) * 8 / 10.0, double(c.rate), 0.1 * c.rate) << c.w;
  }
}

TEST(FfmpegH263, StreamStartingWithInterFramesWaitsForAKeyFrame) {
  EncoderSetup s;
  s.bitRate = 1000000;
  TestEncoder enc(NORVAN_VC_GetH263Rfc2190EncoderDescriptor(), s);
  std::vector<std::vector<uint8_t>> frames;
  for (int i = 0; i < 6; ++i) {
    I420Frame f = MakeTestFrame(352, 288, i);
    frames.push_back(enc.Encode(f, uint32_t(i), i == 3 ? -1 : 0));
  }
  TestDecoder dec(NORVAN_VC_GetH263Rfc2190DecoderDescriptor());
  for (int i = 1; i < 6; ++i)
    EXPECT_EQ(dec.Feed(frames[size_t(i)].data(), uint32_t(frames[size_t(i)].size()), 1),
              i < 3 ? NORVAN_VC_ERR_NEED_DATA : NORVAN_VC_OK) << i;
  EXPECT_EQ(NORVAN_VC_ResetVideoDecoder(dec.h), 0u);
  EXPECT_EQ(dec.Feed(frames[4].data(), uint32_t(frames[4].size()), 1), NORVAN_VC_ERR_NEED_DATA);
}

TEST(FfmpegH263, RateMappingAndSlices) {
  NORVAN_VC_SVideoEncoderParam p = {};
  p.BitRate = 300000;
  p.eRC_BufferSizeInBits = 128000;
  vcH263Rate r = vcH263RateFor(p);
  EXPECT_EQ(r.maxRate, 420000);
  EXPECT_EQ(r.minRate, 210000);
  EXPECT_EQ(r.bufferSize, 600000);
  EXPECT_EQ(r.tolerance, 300000);
  EXPECT_EQ(r.initialOccupancy, 300000);

  NORVAN_VC_SMpegVideoEncoderParams b = {};
  NORVAN_VC_SMpegSlice ordered[64];
  b.RectangularSlices = 1;
  b.SliceCount = 2;
  b.Slices[0] = {0, 0, 21, 8};
  b.Slices[1] = {0, 9, 21, 17};
  EXPECT_TRUE(vcCheckSlices(b, 22, 18, ordered));
  b.Slices[1].Y0 = 8;
  EXPECT_FALSE(vcCheckSlices(b, 22, 18, ordered));
  b.SliceCount = 1;
  b.Slices[0] = {0, 0, 21, 16};
  EXPECT_FALSE(vcCheckSlices(b, 22, 18, ordered));
  // Raster runs, given out of order, are coded by their first macroblock.
  b.RectangularSlices = 0;
  b.SliceCount = 2;
  b.Slices[0] = {0, 9, 21, 17};
  b.Slices[1] = {0, 0, 21, 8};
  ASSERT_TRUE(vcCheckSlices(b, 22, 18, ordered));
  EXPECT_EQ(ordered[0].Y0, 0u);
  b.Slices[0].X1 = 22;
  EXPECT_FALSE(vcCheckSlices(b, 22, 18, ordered));
  EXPECT_EQ(vcH263SourceFormat(352, 288), 3u);
  EXPECT_EQ(vcH263SourceFormat(1280, 720), 7u);
}

}  // namespace
