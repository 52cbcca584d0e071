// VP8 through the encoder and decoder interfaces with libvpx.
#include <gtest/gtest.h>

#include "engine/media/vcodec/vp8/vp8_codec.h"
#include "tests/engine/media/vcodec/codec_harness.h"

namespace {

const NORVAN_VC_SCodecDescriptor* Enc() { return NORVAN_VC_GetVP8EncoderDescriptor(); }
const NORVAN_VC_SCodecDescriptor* Dec() { return NORVAN_VC_GetVP8DecoderDescriptor(); }

// The two decoders take different routes: ours gets the RTP payloads, ffmpeg the whole frames that
// Encode returned. A payload fault therefore shows only in the first check, a bitstream fault in
// both.
TEST(Vp8Codec, HdSequenceThroughRtpDecodesWithFfmpegAndOurDecoder) {
  EncoderSetup s;
  s.width = 1280, s.height = 720, s.bitRate = 3000000, s.threads = 4, s.packets = true;
  TestEncoder enc(Enc(), s);
  TestDecoder dec(Dec());  // VP8 handles always assemble payloads
  TempDir dir;
  std::vector<std::vector<uint8_t>> coded;
  std::vector<I420Frame> sources;
  double worst = 99;
  for (int i = 0; i < 20; ++i) {
    sources.push_back(MakeTestFrame(1280, 720, i));
    // The capture appends, so without this the packets of earlier frames would be fed again.
    enc.cap.packets.clear();
    coded.push_back(enc.Encode(sources.back(), uint32_t(i * 3000)));
    ASSERT_FALSE(coded.back().empty());
    // Starting from "need data" makes a frame that produced no packets fail below; otherwise the
    // result of the last packet counts.
    uint32_t r = NORVAN_VC_ERR_NEED_DATA;
    for (auto& p : enc.cap.packets) {
      EXPECT_LE(p.data.size(), 1200u);
      r = dec.Feed(p.data.data(), uint32_t(p.data.size()), p.marker, p.timestamp);
    }
    ASSERT_EQ(r, NORVAN_VC_OK) << i;
    worst = std::min(worst, Psnr(dec.Picture(), sources.back()));
  }
  EXPECT_GE(worst, 35.0);
  WriteFile(dir.File("s.ivf"), Ivf(coded, 1280, 720));
  auto oracle = FfmpegDecode(dir.File("s.ivf"), "ivf", 1280, 720, dir.path);
  ASSERT_EQ(oracle.size(), sources.size());
  for (size_t i = 0; i < oracle.size(); ++i) EXPECT_GE(Psnr(oracle[i], sources[i]), 35.0) << i;
}

// 300 frames spaced 3000 ticks apart on the 90 kHz clock last 10 s. At 400000 bit/s that is 500000
// bytes, and the tolerance allows 450000 to 550000, key frames included.
TEST(Vp8Codec, HoldsItsBitRateOverTenSeconds) {
  EncoderSetup s;
  s.width = 320, s.height = 240, s.bitRate = 400000, s.gop = 90;
  TestEncoder enc(Enc(), s);
  uint64_t bytes = 0;
  for (int i = 0; i < 300; ++i) {
    I420Frame f = MakeTestFrame(320, 240, i);
    bytes += enc.Encode(f, uint32_t(i * 3000)).size();
  }
  EXPECT_NEAR(double(bytes) * 8 / 10.0, 400000.0, 40000.0);
}

TEST(Vp8Codec, FrameThatLostItsEndIsDroppedAtTheNextFrame) {
  EncoderSetup s;
  s.packets = true;
  s.maxPacket = 500;
  s.bitRate = 1500000;
  TestEncoder enc(Enc(), s);
  I420Frame f = MakeTestFrame(352, 288, 0);
  enc.Encode(f, 0);
  auto packets = enc.cap.packets;
  // Several packets are needed so that dropping the last still leaves a real partial frame in the
  // decoder.
  ASSERT_GT(packets.size(), 3u);
  TestDecoder dec(Dec());
  // The frame without its last payload, then whole under a new timestamp:
  // the broken start must not be decoded in front of it.
  for (size_t k = 0; k + 1 < packets.size(); ++k)
    dec.Feed(packets[k].data.data(), uint32_t(packets[k].data.size()), 0, 100);
  uint32_t r = 0;
  // No marker ended the first attempt, so the change of timestamp from 100 to 200 is the only sign
  // that a new frame begins. Only the result of the last packet matters.
  for (auto& p : packets) r = dec.Feed(p.data.data(), uint32_t(p.data.size()), p.marker, 200);
  ASSERT_EQ(r, NORVAN_VC_OK);
  EXPECT_GE(Psnr(dec.Picture(), f), 35.0);
}

TEST(Vp8Codec, GopAndRequestedKeyFrames) {
  EncoderSetup s;
  s.gop = 3;
  TestEncoder enc(Enc(), s);
  for (int i = 1; i <= 9; ++i) {
    I420Frame f = MakeTestFrame(352, 288, i);
    enc.Encode(f, uint32_t(i));
    // Counting from 1, a GOP of 3 puts key frames at 1, 4 and 7.
    EXPECT_EQ(enc.LastKey(), i % 3 == 1) << i;
  }
  NORVAN_VC_SVideoEncoderParam p = enc.param;
  // With GOP 0 no key frame comes by interval. The next frame is the tenth, which the old GOP of 3
  // would have made a key frame, so i = 0 already shows that the change took effect.
  p.GOPSize = 0;
  ASSERT_EQ(NORVAN_VC_SetVideoEncoderParam(enc.h, &p), NORVAN_VC_OK);
  TestDecoder dec(Dec());
  for (int i = 0; i < 8; ++i) {
    I420Frame f = MakeTestFrame(352, 288, i + 20);
    enc.cap.packets.clear();
    // The -1 in the third argument requests a key frame, for frame 5 alone.
    auto c = enc.Encode(f, uint32_t(i), i == 5 ? -1 : 0, 0);
    EXPECT_EQ(enc.LastKey(), i == 5) << i;
  }
}

TEST(Vp8Codec, OpenRefusesTooManyThreadsOrUnknownOptions) {
  struct Case {
    uint32_t options;
    int32_t threads;
    uint32_t result;
  } cases[] = {{2, 1, NORVAN_VC_ERR_FAIL}, {0, 33, NORVAN_VC_ERR_FAIL}, {1, 32, NORVAN_VC_OK}};
  // Settings are read first so that only the two tested fields differ from the defaults. The
  // refusal is expected from the open call, and the handle is destroyed after a failed open too.
  for (const Case& c : cases) {
    NORVAN_VC_HVideoEncoder h;
    ASSERT_EQ(NORVAN_VC_CreateVideoEncoder(&h, Enc()), NORVAN_VC_OK);
    NORVAN_VC_SVideoEncoderSettings s;
    NORVAN_VC_GetVideoEncoderSettings(h, &s);
    s.OptionFlags = c.options;
    s.MaxThreadNumber = c.threads;
    NORVAN_VC_SetVideoEncoderSettings(h, &s);
    EXPECT_EQ(NORVAN_VC_OpenVideoEncoder(h), c.result) << c.options << " " << c.threads;
    NORVAN_VC_DestroyVideoEncoder(&h);
  }
}

TEST(Vp8Codec, FrameThatKeepsNoReferenceLeavesTheStreamDecodable) {
  EncoderSetup s;
  TestEncoder enc(Enc(), s);
  TestDecoder dec(Dec());
  for (int i = 0; i < 6; ++i) {
    I420Frame f = MakeTestFrame(352, 288, i);
    enc.cap.packets.clear();
    auto c = enc.Encode(f, uint32_t(i), 0, i == 2 ? -1 : 0);
    // Fed as a whole frame through a one-packet payload.
    std::vector<uint8_t> pl = {0x10};
    pl.insert(pl.end(), c.begin(), c.end());
    // The decoder sees frame 2 as well, so if encoder and decoder disagreed on what it leaves
    // behind, frames 3 to 5 would be predicted from different pictures and their PSNR would fall.
    ASSERT_EQ(dec.Feed(pl.data(), uint32_t(pl.size()), 1), NORVAN_VC_OK);
    EXPECT_GE(Psnr(dec.Picture(), f), 30.0) << i;
  }
}

}  // namespace
