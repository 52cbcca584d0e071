/*
 * Two wrapper classes turn a codec descriptor into an open handle in their constructors and
 * destroy it in their destructors, so a test holds a working codec for the length of a scope.
 * Coded bytes returned by the encoder, or packets gathered by its callback, are what tests feed to
 * the decoder, which remembers the last picture it gave. Setup failures are recorded without
 * stopping the constructor, so later calls still run on a handle that failed to open.
 */
#pragma once

// Drives encoder and decoder handles the way the engine does.

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/media/vcodec/codec/video_codec.h"
#include "tests/engine/media/vcodec/rtp_capture.h"
#include "tests/engine/media/vcodec/video_test_signal.h"

struct EncoderSetup {
  int32_t width = 352, height = 288;
  uint32_t bitRate = 500000, frameRate = 30, gop = 60;
  uint32_t options = 0;
  // While this is true the options field above is ignored and the handle keeps its own default
  // flags.
  bool keepDefaultOptions = true;
  int32_t threads = 1;
  bool packets = false;
  int32_t maxPacket = 1200;
};

class TestEncoder {
 public:
  TestEncoder(const NORVAN_VC_SCodecDescriptor* d, const EncoderSetup& s) {
    EXPECT_EQ(NORVAN_VC_CreateVideoEncoder(&h, d), NORVAN_VC_OK);
    NORVAN_VC_SVideoEncoderSettings st;
    NORVAN_VC_GetVideoEncoderSettings(h, &st);
    st.FrameWidth = s.width;
    st.FrameHeight = s.height;
    if (!s.keepDefaultOptions) st.OptionFlags = s.options;
    st.MaxThreadNumber = s.threads;
    st.RTPPacketMaxSizeBytes = s.maxPacket;
    if (s.packets) {
      st.PacketCallback = PacketCapture::Callback;
      // The handle now holds the address of a member of this object, so the object must stay where
      // it is while the handle lives. A copy would also destroy the same handle a second time.
      st.CallbackContext = &cap;
    }
    EXPECT_EQ(NORVAN_VC_SetVideoEncoderSettings(h, &st), NORVAN_VC_OK);
    NORVAN_VC_GetVideoEncoderParam(h, &param);
    param.pCodecSpecificParams = nullptr;
    param.BitRate = s.bitRate;
    param.FrameRate = s.frameRate;
    param.GOPSize = s.gop;
    param.RTPPacketSizeBytes = uint32_t(s.maxPacket);
    // One second of bits at the chosen rate, in place of the handle's default buffer.
    param.eRC_BufferSizeInBits = s.bitRate;
    EXPECT_EQ(NORVAN_VC_SetVideoEncoderParam(h, &param), NORVAN_VC_OK);
    opened = NORVAN_VC_OpenVideoEncoder(h);
    EXPECT_EQ(opened, NORVAN_VC_OK);
    EXPECT_EQ(NORVAN_VC_SetVideoEncoderSourceFormat(h, nullptr), NORVAN_VC_OK);
  }
  ~TestEncoder() { NORVAN_VC_DestroyVideoEncoder(&h); }

  // Encodes one picture; returns the coded frame (empty on failure).
  std::vector<uint8_t> Encode(I420Frame& f, uint32_t ts, int32_t request = 0, int32_t reference = 0,
                              uint32_t* result = nullptr) {
    std::vector<uint8_t> out(4 << 20);
    uint32_t size = 0;
    NORVAN_VC_SPicture pic = f.Picture();
    uint32_t r = NORVAN_VC_EncodeVideoFrameEx(h, out.data(), uint32_t(out.size()), &size, &pic, request, reference, &ts);
    if (result) *result = r;
    EXPECT_EQ(r, NORVAN_VC_OK);
    // An accepted picture with no output also gives an empty vector, so a caller that must tell it
    // from a failure passes the result pointer.
    out.resize(r == NORVAN_VC_OK ? size : 0);
    return out;
  }
  bool LastKey() {
    uint32_t ts, key, dropped;
    NORVAN_VC_GetVideoEncoderFrameInfoEx(h, &ts, &key, &dropped);
    return key != 0;
  }

  NORVAN_VC_HVideoEncoder h = nullptr;
  NORVAN_VC_SVideoEncoderParam param = {};
  PacketCapture cap;
  uint32_t opened = 0;
};

class TestDecoder {
 public:
  TestDecoder(const NORVAN_VC_SCodecDescriptor* d, uint32_t options = 0) {
    EXPECT_EQ(NORVAN_VC_CreateVideoDecoder(&h, d), NORVAN_VC_OK);
    EXPECT_EQ(NORVAN_VC_SetVideoDecoderSettings(h, &options), NORVAN_VC_OK);
    EXPECT_EQ(NORVAN_VC_SetVideoDecoderDestFormat(h, nullptr), NORVAN_VC_OK);
    EXPECT_EQ(NORVAN_VC_OpenVideoDecoder(h), NORVAN_VC_OK);
  }
  ~TestDecoder() { NORVAN_VC_DestroyVideoDecoder(&h); }

  // Feeds one input; returns the result code and keeps the picture.
  uint32_t Feed(const uint8_t* data, uint32_t n, uint32_t flags, uint32_t ts = 0) {
    uint32_t consumed = 0, tsOut = 0;
    // Cleared first, so that input which yields no picture does not leave the previous one behind.
    last = nullptr;
    // The flags go in with the data and come back changed; the returned value is what ends up in
    // the key field.
    uint32_t r = NORVAN_VC_DecodeVideoFrame(h, &last, &tsOut, &flags, data, n, &ts, &consumed);
    key = flags;
    timestamp = tsOut;
    return r;
  }
  // Needs a Feed that delivered a picture, since the stored pointer is followed without a check.
  // The size is asked of the handle each time, so it follows a change of the coded size.
  I420Frame Picture() {
    NORVAN_VC_SImageFormat f;
    NORVAN_VC_GetVideoDecoderDestFormat(h, &f);
    return I420Frame::From(*last, f.Width, f.Height);
  }

  NORVAN_VC_HVideoDecoder h = nullptr;
  const NORVAN_VC_SPicture* last = nullptr;
  uint32_t key = 0, timestamp = 0;
};
