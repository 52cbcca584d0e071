// Encoder handle: validation, source formats, states and statistics.
#include <gtest/gtest.h>

#include "tests/engine/media/vcodec/codec_harness.h"

namespace {

const NORVAN_VC_SCodecDescriptor* H264() { return NORVAN_VC_GetH264EncoderDescriptor(); }

// One handle goes through the states before opening: refused creations first, then a created but
// unopened encoder with its default settings, then destruction.
TEST(VideoEncoder, CreateNeedsAnEncoderSide) {
  NORVAN_VC_HVideoEncoder h = nullptr;
  EXPECT_EQ(NORVAN_VC_CreateVideoEncoder(nullptr, H264()), NORVAN_VC_ERR_HANDLE);
  EXPECT_EQ(NORVAN_VC_CreateVideoEncoder(&h, nullptr), NORVAN_VC_ERR_HANDLE);
  // A descriptor is present here but belongs to the decoder, so the error is a missing codec and
  // not a bad handle.
  EXPECT_EQ(NORVAN_VC_CreateVideoEncoder(&h, NORVAN_VC_GetH264DecoderDescriptor()), NORVAN_VC_ERR_NO_CODEC);
  ASSERT_EQ(NORVAN_VC_CreateVideoEncoder(&h, H264()), NORVAN_VC_OK);
  NORVAN_VC_SVideoEncoderSettings s;
  NORVAN_VC_GetVideoEncoderSettings(h, &s);
  EXPECT_EQ(s.OptionFlags, 0x20C00u);
  EXPECT_EQ(s.FrameWidth, 176);
  EXPECT_EQ(s.FrameHeight, 144);
  EXPECT_EQ(s.MaxThreadNumber, 1);
  // The encoder was never opened, and the state check wins over the argument checks: null picture
  // and buffers still give the state error. With a null handle, as at the end of this test, the
  // handle error comes instead.
  EXPECT_EQ(NORVAN_VC_EncodeVideoFrame(h, nullptr, 0, nullptr, nullptr, 0, nullptr), NORVAN_VC_ERR_STATE);
  EXPECT_EQ(NORVAN_VC_CloseVideoEncoder(h), NORVAN_VC_ERR_STATE);
  // Destroying works without a prior open, and it takes the address of the handle so that it can
  // set the caller's variable back to null.
  EXPECT_EQ(NORVAN_VC_DestroyVideoEncoder(&h), NORVAN_VC_OK);
  EXPECT_EQ(h, nullptr);
  EXPECT_EQ(NORVAN_VC_EncodeVideoFrame(nullptr, nullptr, 0, nullptr, nullptr, 0, nullptr), NORVAN_VC_ERR_HANDLE);
}

// Changes one field at a time in an otherwise accepted parameter set, mostly at the edge of its
// range, so that a refusal can be put down to that field.
TEST(VideoEncoder, ParameterValidation) {
  NORVAN_VC_HVideoEncoder h;
  ASSERT_EQ(NORVAN_VC_CreateVideoEncoder(&h, H264()), NORVAN_VC_OK);
  NORVAN_VC_SVideoEncoderSettings s;
  NORVAN_VC_GetVideoEncoderSettings(h, &s);
  // The largest packet size comes from the settings, so it must be set before the parameters are
  // tried: the two packet cases in the table lie above and exactly at 1374.
  s.RTPPacketMaxSizeBytes = 1374;
  ASSERT_EQ(NORVAN_VC_SetVideoEncoderSettings(h, &s), NORVAN_VC_OK);
  NORVAN_VC_SVideoEncoderParam base;
  // The struct is not initialised, so this pointer needs a definite value before the call receives
  // the struct.
  base.pCodecSpecificParams = nullptr;
  NORVAN_VC_GetVideoEncoderParam(h, &base);
  EXPECT_EQ(base.FrameRate, 30u);
  EXPECT_EQ(base.BitRate, 64000u);
  // The default rate control buffer is two seconds of the default bit rate: 2 x 64000 bits.
  EXPECT_EQ(base.eRC_BufferSizeInBits, 128000u);
  struct Case {
    const char* name;
    void (*change)(NORVAN_VC_SVideoEncoderParam&);
    // Expected return code as a plain number: 0 where the value is accepted, 5 where it is
    // refused.
    uint32_t result;
  } cases[] = {
      {"intra block intensity", [](NORVAN_VC_SVideoEncoderParam& p) { p.IntraBlockIntensity = 1; }, 5},
      {"bit rate 127", [](NORVAN_VC_SVideoEncoderParam& p) { p.BitRate = 127; }, 5},
      {"bit rate 2^28+1", [](NORVAN_VC_SVideoEncoderParam& p) { p.BitRate = 268435457; }, 5},
      {"bit rate 2^28", [](NORVAN_VC_SVideoEncoderParam& p) { p.BitRate = 268435456; }, 0},
      {"quant max 52", [](NORVAN_VC_SVideoEncoderParam& p) { p.QuantMax = 52; }, 0},
      {"quant max 53", [](NORVAN_VC_SVideoEncoderParam& p) { p.QuantMax = 53; }, 5},
      {"quant min 1", [](NORVAN_VC_SVideoEncoderParam& p) { p.QuantMin = 1; }, 5},
      {"profile 5", [](NORVAN_VC_SVideoEncoderParam& p) { p.eProfile = 5; }, 5},
      {"rc type 4", [](NORVAN_VC_SVideoEncoderParam& p) { p.eRC_Type = 4; }, 5},
      {"frame rate base 0", [](NORVAN_VC_SVideoEncoderParam& p) { p.FrameRateBase = 0; }, 5},
      {"packet 1400 over 1374", [](NORVAN_VC_SVideoEncoderParam& p) { p.RTPPacketSizeBytes = 1400; }, 5},
      {"packet 1374", [](NORVAN_VC_SVideoEncoderParam& p) { p.RTPPacketSizeBytes = 1374; }, 0},
  };
  // Each case starts from a fresh copy of the accepted defaults. An accepted change, such as the
  // bit rate of 2^28, stays in the handle until the next set call but never reaches the following
  // case.
  for (const Case& c : cases) {
    NORVAN_VC_SVideoEncoderParam p = base;
    c.change(p);
    EXPECT_EQ(NORVAN_VC_SetVideoEncoderParam(h, &p), c.result) << c.name;
  }
  NORVAN_VC_SVideoEncoderParam p = base;
  // Zero is accepted here and not refused, but it is not kept: reading the parameters back gives
  // 1000 milliseconds.
  p.eRC_MaxFrameIntervalInMsec = 0;
  ASSERT_EQ(NORVAN_VC_SetVideoEncoderParam(h, &p), NORVAN_VC_OK);
  NORVAN_VC_SVideoEncoderParam got;
  got.pCodecSpecificParams = nullptr;
  NORVAN_VC_GetVideoEncoderParam(h, &got);
  EXPECT_EQ(got.eRC_MaxFrameIntervalInMsec, 1000u);
  EXPECT_EQ(NORVAN_VC_SetVideoEncoderParam(h, nullptr), NORVAN_VC_ERR_ARGUMENT);
  NORVAN_VC_DestroyVideoEncoder(&h);
}

// Settings and parameters are each checked when they are set, yet the order of calls can still
// leave a packet size above the maximum. The packet size of 1400 is accepted under a maximum of
// 1400, then the maximum drops to 1374, and opening compares the two again and fails.
TEST(VideoEncoder, PacketSizeAboveTheMaximumFailsOpen) {
  NORVAN_VC_HVideoEncoder h;
  ASSERT_EQ(NORVAN_VC_CreateVideoEncoder(&h, H264()), NORVAN_VC_OK);
  NORVAN_VC_SVideoEncoderSettings s;
  NORVAN_VC_GetVideoEncoderSettings(h, &s);
  s.RTPPacketMaxSizeBytes = 1400;
  NORVAN_VC_SetVideoEncoderSettings(h, &s);
  NORVAN_VC_SVideoEncoderParam p;
  p.pCodecSpecificParams = nullptr;
  NORVAN_VC_GetVideoEncoderParam(h, &p);
  p.RTPPacketSizeBytes = 1400;
  ASSERT_EQ(NORVAN_VC_SetVideoEncoderParam(h, &p), NORVAN_VC_OK);
  s.RTPPacketMaxSizeBytes = 1374;
  NORVAN_VC_SetVideoEncoderSettings(h, &s);
  EXPECT_EQ(NORVAN_VC_OpenVideoEncoder(h), NORVAN_VC_ERR_PARAM);
  s.FrameWidth = 0;
  EXPECT_EQ(NORVAN_VC_SetVideoEncoderSettings(h, &s), NORVAN_VC_ERR_PARAM);
  // Both sides are positive and the picture has just 557056 pixels, so this refusal comes from a
  // size limit and not from an empty side as in the case before.
  s.FrameWidth = 8704, s.FrameHeight = 64;
  EXPECT_EQ(NORVAN_VC_SetVideoEncoderSettings(h, &s), NORVAN_VC_ERR_PARAM);
  NORVAN_VC_DestroyVideoEncoder(&h);
}

// An open encoder refuses new settings and a second open, and neither refusal disturbs it: the
// stored size is unchanged and the next picture still encodes.
TEST(VideoEncoder, SettingsStayWhileOpen) {
  EncoderSetup es;
  TestEncoder enc(H264(), es);
  NORVAN_VC_SVideoEncoderSettings s;
  NORVAN_VC_GetVideoEncoderSettings(enc.h, &s);
  NORVAN_VC_SVideoEncoderSettings changed = s;
  changed.FrameWidth = 176;
  EXPECT_EQ(NORVAN_VC_SetVideoEncoderSettings(enc.h, &changed), NORVAN_VC_ERR_STATE);
  // Reading into the same struct overwrites the attempted width of 176, so the 352 below is what
  // the handle holds and not a leftover of the request.
  NORVAN_VC_GetVideoEncoderSettings(enc.h, &changed);
  EXPECT_EQ(changed.FrameWidth, 352);
  EXPECT_EQ(NORVAN_VC_OpenVideoEncoder(enc.h), NORVAN_VC_ERR_STATE);
  I420Frame f = MakeTestFrame(352, 288, 0);
  EXPECT_FALSE(enc.Encode(f, 0).empty());
  // Without a callback nothing is packetized but the frame is written.
  EXPECT_TRUE(enc.cap.packets.empty());
}

// The cases run in order on one open 352x288 encoder, so each format replaces the one before it
// without closing the handle.
TEST(VideoEncoder, SourceFormatsChooseConversionAndScaling) {
  EncoderSetup es;
  TestEncoder enc(H264(), es);
  struct Case {
    NORVAN_VC_SImageFormat f;
    uint32_t result;
  } cases[] = {
      {{15, 0, 0, {0, 0}}, NORVAN_VC_OK},  {{5, 640, 480, {0, 0}}, NORVAN_VC_OK},
      {{0, 176, 144, {0, 0}}, NORVAN_VC_OK}, {{19, 352, 288, {0, 0}}, NORVAN_VC_ERR_FORMAT},
      {{0, 352, 0, {0, 0}}, NORVAN_VC_ERR_FORMAT}, {{11, 352, 288, {0, 0}}, NORVAN_VC_ERR_MEMORY},
      {{1, 352, 288, {0, 0}}, NORVAN_VC_OK},
  };
  for (const Case& c : cases) EXPECT_EQ(NORVAN_VC_SetVideoEncoderSourceFormat(enc.h, &c.f), c.result) << c.f.Format;
  NORVAN_VC_SImageFormat got;
  // The last case of the loop left an accepted 352x288 format in place. Repeating the failing case
  // now shows that the failure itself clears it.
  NORVAN_VC_SetVideoEncoderSourceFormat(enc.h, &cases[5].f);
  NORVAN_VC_GetVideoEncoderSourceFormat(enc.h, &got);
  EXPECT_EQ(got.Format, 0u);  // a failed change forgets the source format
  // Format 0 is also a valid planar source, so the zero width is what tells a forgotten format
  // from a real one.
  EXPECT_EQ(got.Width, 0u);
}

TEST(VideoEncoder, RgbSourceAtAnotherSizeIsConvertedAndScaled) {
  EncoderSetup es;
  es.width = 320, es.height = 240, es.bitRate = 1500000;
  TestEncoder enc(H264(), es);
  NORVAN_VC_SImageFormat f = {5, 640, 480, {0, 0}};
  ASSERT_EQ(NORVAN_VC_SetVideoEncoderSourceFormat(enc.h, &f), NORVAN_VC_OK);
  // A grey BGR picture: the decoder must see a flat grey picture.
  std::vector<uint8_t> bgr(640 * 480 * 3, 128);
  NORVAN_VC_SPicture pic = {};
  pic.Plane[0] = bgr.data();
  // The pitch counts bytes and not pixels: three bytes for each of 640 pixels make 1920.
  pic.Pitch[0] = 640 * 3;
  std::vector<uint8_t> out(1 << 20);
  uint32_t size = 0, ts = 0;
  TestDecoder dec(NORVAN_VC_GetH264DecoderDescriptor());
  for (int i = 0; i < 3; ++i) {
    ASSERT_EQ(NORVAN_VC_EncodeVideoFrameEx(enc.h, out.data(), uint32_t(out.size()), &size, &pic, 0, 0, &ts),
              NORVAN_VC_OK);
    ASSERT_EQ(dec.Feed(out.data(), size, 1), NORVAN_VC_OK);
  }
  I420Frame got = dec.Picture();
  // The width must be right before the samples are read, since the indices below have a row length
  // of 320 written into them.
  ASSERT_EQ(got.w, 320u);
  EXPECT_NEAR(got.y[120 * 320 + 160], 128, 3);  // full-range luma of grey 128
  // The U plane is 160 x 120, so row 60 and column 80 lie at its centre. Grey has no colour, which
  // is 128 in both chroma planes.
  EXPECT_NEAR(got.u[60 * 160 + 80], 128, 3);
}

// Each thread uses its own encoder and decoder, with different sizes and bit rates, so state
// shared between handles would show as a failed decode, a poor picture or a wrong width.
TEST(VideoEncoder, TwoHandlesEncodeInParallelWithTheirOwnState) {
  EncoderSetup a, b;
  b.width = 176, b.height = 144, b.bitRate = 100000;
  TestEncoder ea(H264(), a), eb(H264(), b);
  TestDecoder da(NORVAN_VC_GetH264DecoderDescriptor()), db(NORVAN_VC_GetH264DecoderDescriptor());
  std::thread t([&] {
    for (int i = 0; i < 10; ++i) {
      I420Frame f = MakeTestFrame(176, 144, i);
      auto c = eb.Encode(f, uint32_t(i));
      EXPECT_EQ(db.Feed(c.data(), uint32_t(c.size()), 1), NORVAN_VC_OK);
    }
  });
  // This loop uses expectations that do not return on failure. Leaving the function before the
  // join would destroy a running thread object, which ends the whole program.
  for (int i = 0; i < 10; ++i) {
    I420Frame f = MakeTestFrame(352, 288, i);
    auto c = ea.Encode(f, uint32_t(i));
    EXPECT_EQ(da.Feed(c.data(), uint32_t(c.size()), 1), NORVAN_VC_OK);
    EXPECT_GE(Psnr(da.Picture(), f), 35.0);
  }
  t.join();
  // The second decoder belongs to the worker until the join, so its picture is read after it.
  EXPECT_EQ(db.Picture().w, 176u);
}

// A smooth picture drawn on coordinates relative to its size, so that any
// fair scaling of the large one matches the small one drawn directly.
I420Frame SmoothFrame(uint32_t w, uint32_t h, int index) {
  I420Frame f(w, h);
  // The box moves right by 2 percent of the width per picture. The longest run below ends at index
  // 27, where it spans 0.74 to 0.99 and still lies inside the picture.
  const double sx = 0.2 + 0.02 * index, sy = 0.3;
  for (uint32_t r = 0; r < h; ++r)
    for (uint32_t c = 0; c < w; ++c) {
      // Positions are taken at pixel centres, which keeps them comparable between sizes: columns 0
      // and 1 of 640 average to 1/640, exactly the centre of column 0 of 320.
      const double x = (c + 0.5) / w, y = (r + 0.5) / h;
      // The ramp stays between 40 and 240, so the narrowing to a byte below cannot wrap.
      int v = int(40 + 150 * x + 50 * y);
      if (x >= sx && x < sx + 0.25 && y >= sy && y < sy + 0.3) v = 225;
      f.y[size_t(r) * w + c] = uint8_t(v);
    }
  for (uint32_t r = 0; r < h / 2; ++r)
    for (uint32_t c = 0; c < w / 2; ++c) {
      const double x = (c + 0.5) / (w / 2), y = (r + 0.5) / (h / 2);
      f.u[size_t(r) * (w / 2) + c] = uint8_t(90 + 80 * x);
      f.v[size_t(r) * (w / 2) + c] = uint8_t(170 - 70 * y);
    }
  return f;
}

// The camera stays at 640x480 while the coded size moves down, up and back,
// the encoder closed and opened for each size as the engine does; the source
// format is given again before every picture. Each size must be coded from
// the whole picture scaled to it (a scaler left at an earlier size crops the
// picture, or gives x264 a pitch below its width, and then nothing at all).
TEST(VideoEncoder, ScalingFollowsEveryNewCodedSize) {
  EncoderSetup es;
  es.width = 640, es.height = 480, es.bitRate = 1500000;
  es.packets = true;
  TestEncoder enc(H264(), es);
  TestDecoder dec(NORVAN_VC_GetH264DecoderDescriptor(), 0x2);
  const NORVAN_VC_SImageFormat camera = {0, 640, 480, {0, 0}};
  const struct {
    int32_t w, h;
  } sizes[] = {{640, 480}, {448, 336}, {532, 400}, {240, 180}, {640, 480}, {320, 240}, {532, 400}};
  uint32_t ts = 0;
  int frame = 0;
  for (const auto& size : sizes) {
    // The constructor already opened the encoder at the first size, so the first round skips the
    // change. The same size returns as the fifth entry, where the frame count is 16 and the
    // encoder is reopened.
    if (size.w != 640 || frame) {
      NORVAN_VC_SVideoEncoderSettings s;
      ASSERT_EQ(NORVAN_VC_GetVideoEncoderSettings(enc.h, &s), NORVAN_VC_OK);
      // Settings are refused while the encoder is open, so closing must come first. The struct was
      // read from the handle, which keeps the callback and the packet size as they were.
      ASSERT_EQ(NORVAN_VC_CloseVideoEncoder(enc.h), NORVAN_VC_OK);
      s.FrameWidth = size.w, s.FrameHeight = size.h;
      ASSERT_EQ(NORVAN_VC_SetVideoEncoderSettings(enc.h, &s), NORVAN_VC_OK);
      ASSERT_EQ(NORVAN_VC_OpenVideoEncoder(enc.h), NORVAN_VC_OK);
    }
    // Timestamp and picture index run on across the sizes. A step of 3000 is one picture at 30 per
    // second on the 90 kHz clock of RTP video.
    for (int i = 0; i < 4; ++i, ++frame, ts += 3000) {
      ASSERT_EQ(NORVAN_VC_SetVideoEncoderSourceFormat(enc.h, &camera), NORVAN_VC_OK);
      I420Frame f = SmoothFrame(640, 480, frame);
      // Packets of the previous picture would otherwise be fed again, and a picture that produced
      // none would pass the check below.
      enc.cap.packets.clear();
      uint32_t result = 0;
      const std::vector<uint8_t> coded = enc.Encode(f, ts, i == 0 ? -1 : 0, 0, &result);
      ASSERT_EQ(result, NORVAN_VC_OK);
      ASSERT_FALSE(coded.empty()) << size.w << "x" << size.h << " picture " << i;
      ASSERT_FALSE(enc.cap.packets.empty()) << size.w << "x" << size.h << " picture " << i;
      // Each packet overwrites the result, so the last one decides: it must complete the picture.
      // The starting value makes an empty packet list count as a failure.
      uint32_t r = NORVAN_VC_ERR_NEED_DATA;
      for (auto& p : enc.cap.packets) r = dec.Feed(p.data.data(), uint32_t(p.data.size()), p.marker, p.timestamp);
      ASSERT_EQ(r, NORVAN_VC_OK) << size.w << "x" << size.h << " picture " << i;
      const I420Frame got = dec.Picture();
      ASSERT_EQ(got.w, uint32_t(size.w));
      ASSERT_EQ(got.h, uint32_t(size.h));
      // The reference is drawn directly at the coded size, so a cropped or shifted picture loses
      // its match even when its dimensions are right.
      EXPECT_GE(Psnr(got, SmoothFrame(uint32_t(size.w), uint32_t(size.h), frame)), 32.0)
          << size.w << "x" << size.h << " picture " << i;
    }
  }
}

// A picture x264 refuses (its pitch below the width) is a failure, not an
// empty frame the caller takes for a frame the codec chose to drop.
TEST(VideoEncoder, APictureTheCodecRefusesIsAFailure) {
  EncoderSetup es;
  TestEncoder enc(H264(), es);
  I420Frame f = MakeTestFrame(352, 288, 0);
  NORVAN_VC_SPicture pic = f.Picture();
  // Half of the 352 bytes that a luma row of this picture needs.
  pic.Pitch[0] = 176;
  std::vector<uint8_t> out(1 << 20);
  // A value other than zero shows that the failing call itself resets the size.
  uint32_t size = 7, ts = 0;
  // The call goes straight to the handle, because the harness method reports every result other
  // than success as a test failure.
  EXPECT_EQ(NORVAN_VC_EncodeVideoFrameEx(enc.h, out.data(), uint32_t(out.size()), &size, &pic, -1, 0, &ts),
            NORVAN_VC_ERR_FAIL);
  EXPECT_EQ(size, 0u);
  // The refusal must not spoil the handle: the same picture with its proper pitch is coded next.
  EXPECT_FALSE(enc.Encode(f, 3000, -1).empty());
}

}  // namespace
