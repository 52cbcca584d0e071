// Decoder handle: states, frame assembly from payloads, resync, output
// formats and post-filters.
#include <gtest/gtest.h>

#include "engine/media/vcodec/h264/h264_rtp.h"
#include "tests/engine/media/vcodec/codec_harness.h"

namespace {

// Coded H.264 frames of the test sequence at 352 x 288 (or another size).
std::vector<std::vector<uint8_t>> H264Frames(int count, int32_t w = 352, int32_t h = 288) {
  EncoderSetup s;
  s.width = w, s.height = h, s.bitRate = 1000000;
  TestEncoder enc(NORVAN_VC_GetH264EncoderDescriptor(), s);
  std::vector<std::vector<uint8_t>> out;
  for (int i = 0; i < count; ++i) {
    I420Frame f = MakeTestFrame(uint32_t(w), uint32_t(h), i);
    // Frames go through one encoder in order, so the first is a key frame and the later ones build
    // on those before. The index also serves as the timestamp.
    out.push_back(enc.Encode(f, uint32_t(i)));
  }
  return out;
}

// RTP payloads of one Annex B frame at a 1200-byte maximum.
std::vector<std::vector<uint8_t>> Units(const std::vector<uint8_t>& frame) {
  // The packetizer hands each payload to the callback, which collects it in cap. The payloads are
  // read after the packetizer is destroyed, so cap has to hold its own bytes.
  PacketCapture cap;
  void* p = kH264PacketizerOps.Create(PacketCapture::Callback, &cap, 1200, 0);
  kH264PacketizerOps.Packetize(p, frame.data(), uint32_t(frame.size()), 0, 0);
  kH264PacketizerOps.Destroy(p);
  std::vector<std::vector<uint8_t>> u;
  for (auto& k : cap.packets) u.push_back(k.data);
  return u;
}

TEST(VideoDecoder, StatesAndArguments) {
  NORVAN_VC_HVideoDecoder h = nullptr;
  EXPECT_EQ(NORVAN_VC_CreateVideoDecoder(&h, nullptr), NORVAN_VC_ERR_HANDLE);
  // A descriptor of the wrong kind is refused with another code than a null one. Neither failure
  // keeps the same variable from being used for the real handle.
  EXPECT_EQ(NORVAN_VC_CreateVideoDecoder(&h, NORVAN_VC_GetH264EncoderDescriptor()), NORVAN_VC_ERR_NO_CODEC);
  ASSERT_EQ(NORVAN_VC_CreateVideoDecoder(&h, NORVAN_VC_GetH264DecoderDescriptor()), NORVAN_VC_OK);
  const NORVAN_VC_SPicture* pic;
  uint32_t flags = 0;
  // Decoding and resetting need an open decoder, while the settings further down can be changed
  // only before the opening.
  EXPECT_EQ(NORVAN_VC_DecodeVideoFrame(h, &pic, nullptr, &flags, nullptr, 0, nullptr, nullptr), NORVAN_VC_ERR_STATE);
  EXPECT_EQ(NORVAN_VC_ResetVideoDecoder(h), NORVAN_VC_ERR_STATE);
  ASSERT_EQ(NORVAN_VC_OpenVideoDecoder(h), NORVAN_VC_OK);
  EXPECT_EQ(NORVAN_VC_OpenVideoDecoder(h), NORVAN_VC_ERR_STATE);
  uint32_t opts = 2;
  EXPECT_EQ(NORVAN_VC_SetVideoDecoderSettings(h, &opts), NORVAN_VC_ERR_STATE);
  // Flag 16 is outside what the decoder accepts. The open decoder shows that the refusal is about
  // the argument and not the state.
  flags = 16;
  EXPECT_EQ(NORVAN_VC_DecodeVideoFrame(h, &pic, nullptr, &flags, nullptr, 0, nullptr, nullptr), NORVAN_VC_ERR_ARGUMENT);
  EXPECT_EQ(NORVAN_VC_DecodeVideoFrame(h, nullptr, nullptr, nullptr, nullptr, 0, nullptr, nullptr),
            NORVAN_VC_ERR_ARGUMENT);
  NORVAN_VC_SImageFormat bad = {18, 0, 0, {0, 0}};
  EXPECT_EQ(NORVAN_VC_SetVideoDecoderDestFormat(h, &bad), NORVAN_VC_ERR_FORMAT);
  NORVAN_VC_SImageFormat oddI422 = {1, 351, 288, {0, 0}};
  EXPECT_EQ(NORVAN_VC_SetVideoDecoderDestFormat(h, &oddI422), NORVAN_VC_ERR_FORMAT);
  EXPECT_EQ(NORVAN_VC_CloseVideoDecoder(h), NORVAN_VC_OK);
  // Closing twice is harmless, but destroying clears the handle, so a second destroy reports a bad
  // handle.
  EXPECT_EQ(NORVAN_VC_CloseVideoDecoder(h), NORVAN_VC_OK);
  EXPECT_EQ(NORVAN_VC_DestroyVideoDecoder(&h), NORVAN_VC_OK);
  EXPECT_EQ(NORVAN_VC_DestroyVideoDecoder(&h), NORVAN_VC_ERR_HANDLE);
}

TEST(VideoDecoder, AssemblesPayloadsUntilTheMarker) {
  auto frames = H264Frames(3);
  // Setting 0x2 selects packet input: payloads are gathered until one comes with flag 1, the
  // marker.
  TestDecoder dec(NORVAN_VC_GetH264DecoderDescriptor(), 0x2);
  for (size_t f = 0; f < frames.size(); ++f) {
    auto units = Units(frames[f]);
    // The first frame is a key frame and brings its parameter sets as units of their own, so it
    // takes at least three.
    ASSERT_GE(units.size(), f == 0 ? 3u : 1u);
    for (size_t k = 0; k < units.size(); ++k) {
      bool last = k + 1 == units.size();
      uint32_t r = dec.Feed(units[k].data(), uint32_t(units[k].size()), last ? 1 : 0, uint32_t(f * 100));
      // Needing more data is the normal answer before the marker. Only the marked payload gives a
      // picture, with the timestamp fed along with it.
      EXPECT_EQ(r, last ? NORVAN_VC_OK : NORVAN_VC_ERR_NEED_DATA) << f << " " << k;
    }
    EXPECT_EQ(dec.timestamp, f * 100);
  }
  // Without packet input the bytes go to the codec as they are.
  TestDecoder raw(NORVAN_VC_GetH264DecoderDescriptor());
  EXPECT_EQ(raw.Feed(frames[0].data(), uint32_t(frames[0].size()), 1), NORVAN_VC_OK);
  EXPECT_EQ(raw.key, 1u);
}

TEST(VideoDecoder, ResyncDropsUpToTheNextMarker) {
  auto frames = H264Frames(3);
  TestDecoder dec(NORVAN_VC_GetH264DecoderDescriptor(), 0x2);
  auto u0 = Units(frames[0]);
  // Leaves out the last unit, so that a half-gathered frame is waiting when the resync arrives and
  // has to be thrown away.
  for (size_t k = 0; k + 1 < u0.size(); ++k) dec.Feed(u0[k].data(), uint32_t(u0[k].size()), 0);
  // Resync with the marker: the frame is dropped, resync is over.
  EXPECT_EQ(dec.Feed(u0.back().data(), uint32_t(u0.back().size()), 3), NORVAN_VC_ERR_NEED_DATA);
  // The same key frame now decodes from its first unit, which shows that nothing of the dropped
  // one was left behind.
  for (size_t k = 0; k < u0.size(); ++k)
    EXPECT_EQ(dec.Feed(u0[k].data(), uint32_t(u0[k].size()), k + 1 == u0.size()),
              k + 1 == u0.size() ? NORVAN_VC_OK : NORVAN_VC_ERR_NEED_DATA);
  // Resync without the marker drops payloads through the next marker.
  auto u1 = Units(frames[1]);
  // Flag 2 alone starts the dropping. The next payload carries the marker and ends it, but is
  // itself still dropped.
  EXPECT_EQ(dec.Feed(u1[0].data(), uint32_t(u1[0].size()), 2), NORVAN_VC_ERR_NEED_DATA);
  EXPECT_EQ(dec.Feed(u1[0].data(), uint32_t(u1[0].size()), 1), NORVAN_VC_ERR_NEED_DATA);
  auto u2 = Units(frames[2]);
  // Frame 1 never reached the codec, yet frame 2 is accepted. Only the return codes are checked
  // here, not the picture.
  for (size_t k = 0; k < u2.size(); ++k)
    EXPECT_EQ(dec.Feed(u2[k].data(), uint32_t(u2[k].size()), k + 1 == u2.size()),
              k + 1 == u2.size() ? NORVAN_VC_OK : NORVAN_VC_ERR_NEED_DATA);
}

TEST(VideoDecoder, FixedOutputSizeRefusesOtherSizes) {
  auto big = H264Frames(1, 352, 288), small = H264Frames(2, 176, 144);
  TestDecoder dec(NORVAN_VC_GetH264DecoderDescriptor());
  // Format 0 is allowed here and fixes the size alone, although the output converter's own init
  // refuses it.
  NORVAN_VC_SImageFormat fixed = {0, 352, 288, {0, 0}};
  ASSERT_EQ(NORVAN_VC_SetVideoDecoderDestFormat(dec.h, &fixed), NORVAN_VC_OK);
  EXPECT_EQ(dec.Feed(big[0].data(), uint32_t(big[0].size()), 1), NORVAN_VC_OK);
  // Both small frames are refused, so the first failure does not make the decoder adopt the new
  // size.
  for (auto& f : small) EXPECT_EQ(dec.Feed(f.data(), uint32_t(f.size()), 1), NORVAN_VC_ERR_FAIL);
}

TEST(VideoDecoder, OutputFollowsTheStreamInTheChosenFormat) {
  auto frames = H264Frames(1, 176, 144);
  TestDecoder dec(NORVAN_VC_GetH264DecoderDescriptor());
  // Width and height 0 leave the size to the stream. After the first picture the format reads back
  // with 176 x 144 filled in.
  NORVAN_VC_SImageFormat rgb = {6, 0, 0, {0, 0}};
  ASSERT_EQ(NORVAN_VC_SetVideoDecoderDestFormat(dec.h, &rgb), NORVAN_VC_OK);
  ASSERT_EQ(dec.Feed(frames[0].data(), uint32_t(frames[0].size()), 1), NORVAN_VC_OK);
  NORVAN_VC_SImageFormat got;
  NORVAN_VC_GetVideoDecoderDestFormat(dec.h, &got);
  EXPECT_EQ(got.Format, 6u);
  EXPECT_EQ(got.Width, 176u);
  EXPECT_EQ(got.Height, 144u);
  EXPECT_EQ(dec.last->Pitch[0], 176 * 3);
  EXPECT_EQ(dec.last->Plane[1], nullptr);
}

TEST(VideoDecoder, MirrorAndFlipTurnThePictureAround) {
  auto frames = H264Frames(1);
  TestDecoder plain(NORVAN_VC_GetH264DecoderDescriptor()), turned(NORVAN_VC_GetH264DecoderDescriptor());
  // Bits 0x30 mirror and flip. The bits 0xC0 are not kept, so reading the settings back gives
  // 0x30, and the colour values are neutral so that samples can be compared exactly.
  NORVAN_VC_SPostfilterSettings pf = {0x30 | 0xC0, 0, 256, 256};
  NORVAN_VC_SetVideoDecoderPostfilterSettings(turned.h, &pf);
  NORVAN_VC_GetVideoDecoderPostfilterSettings(turned.h, &pf);
  EXPECT_EQ(pf.Flags, 0x30u);
  ASSERT_EQ(plain.Feed(frames[0].data(), uint32_t(frames[0].size()), 1), NORVAN_VC_OK);
  ASSERT_EQ(turned.Feed(frames[0].data(), uint32_t(frames[0].size()), 1), NORVAN_VC_OK);
  I420Frame a = plain.Picture(), b = turned.Picture();
  // Row r, column c must turn up at row 287 - r, column 351 - c. The steps 37 and 41 take a spread
  // of samples instead of the whole picture.
  for (uint32_t r = 0; r < 288; r += 37)
    for (uint32_t c = 0; c < 352; c += 41) ASSERT_EQ(a.y[r * 352 + c], b.y[(287 - r) * 352 + (351 - c)]);
  for (uint32_t r = 0; r < 144; r += 13)
    for (uint32_t c = 0; c < 176; c += 17) ASSERT_EQ(a.u[r * 176 + c], b.u[(143 - r) * 176 + (175 - c)]);
}

}  // namespace
