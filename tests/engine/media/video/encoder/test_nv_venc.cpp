// The library encoder object: what the library is given for our parameters,
// sizes it refuses, and when it asks for key frames.

#include "engine/media/video/encoder/nv_venc.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <algorithm>
#include <vector>

#include "engine/media/vcodec/codec/video_codec.h"
#include "tests/engine/media/video/encoder/encoder_fixture.h"
#include "tests/engine/media/video/log_lines.h"

namespace {

// One encoder object of the given kind on a clock that stands still unless the test moves it. e is
// the same object seen as its concrete class, which gives the tests the library handle, the open
// state and the last result. The destructor body runs before the members go, so the clock outlives
// the object that was given its address.
struct tObject {
  explicit tObject(uint32_t kind, tLog* log = nullptr) {
    // EXPECT and not ASSERT, since a fatal assertion returns from the function and a constructor
    // can't hold one.
    EXPECT_TRUE(NvVEnc_Create(&object, nullptr, &clock, log, kind));
    e = static_cast<tNvVEnc*>(object);
  }
  ~tObject() { object->Destroy(); }
  // Reads the parameters back from the library itself, so a test sees what arrived there and not
  // what the object remembers.
  NORVAN_VC_SVideoEncoderParam Library() {
    NORVAN_VC_SVideoEncoderParam p;
    p.pCodecSpecificParams = nullptr;
    EXPECT_EQ(NORVAN_VC_GetVideoEncoderParam(e->Handle(), &p), NORVAN_VC_OK);
    return p;
  }
  tTestClock clock;
  tiVideoEncoder* object = nullptr;
  tNvVEnc* e = nullptr;
};

// Collects what one picture produces, so the tests make a new one for each picture. key stays set
// once a packet carries the flag. With a decoder attached, each packet is decoded as it arrives
// and decoded holds the answer to the latest one, which after EncodeRTP is the picture's last.
class tKeySink : public tiVideoPacketSink {
 public:
  int OnPacket(RTP_PacketDesc* d, uintptr_t) override {
    if (d && d->userData[kVideoPacketKeyFrame]) key = true;
    ++packets;
    if (decoder && d) {
      uint32_t flags = d->marker, consumed = 0, ts = uint32_t(d->rtpTimestamp), tsOut = 0;
      const NORVAN_VC_SPicture* picture = nullptr;
      decoded = NORVAN_VC_DecodeVideoFrame(decoder, &picture, &tsOut, &flags, d->payload, d->payloadSize, &ts,
                                           &consumed);
    }
    return 0;
  }
  bool key = false;
  int packets = 0;
  NORVAN_VC_HVideoDecoder decoder = nullptr;
  uint32_t decoded = NORVAN_VC_ERR_NEED_DATA;
};

TEST(NvVEnc, WhatTheLibraryIsGiven) {
  // The first row doubles both rates, 15 to 30 frames and 300000 to 600000 bits a second, which
  // keeps 20000 bits a picture. The third is at 30 already and passes unchanged. The last expects
  // a tenth more bits than asked, 220000 for 200000.
  struct {
    uint32_t kind, mask, rateNum, bitRate, intensity;
    uint32_t libRate, libBitRate, payload;
  } cases[] = {
      {kVideoKindH264, 0x6, 15000, 300000, 0, 30000, 600000, 762},
      {kVideoKindVP8, 0x6, 15000, 300000, 0, 5000, 90000, 762},
      {kVideoKindH264, 0x6, 30000, 100000, 0, 30000, 100000, 312},
      {kVideoKindH263Plus, 0x84, 0, 200000, 7, 25000, 220000, 562},
  };
  for (const auto& c : cases) {
    tObject o(c.kind);
    ASSERT_TRUE(o.e->IsOpen());
    tVideoEncoderParams p = {};
    p.mask = c.mask;
    p.frameRateNum = c.rateNum, p.frameRateDen = 1000;
    p.bitRate = c.bitRate;
    p.intraBlockIntensity = c.intensity;
    ASSERT_TRUE(o.object->SetParams(&p)) << c.kind;
    const NORVAN_VC_SVideoEncoderParam lib = o.Library();
    EXPECT_EQ(lib.FrameRate, c.libRate) << c.kind;
    EXPECT_EQ(lib.FrameRateBase, 1000u);
    EXPECT_EQ(lib.BitRate, c.libBitRate) << c.kind;
    // Zero even in the row that asks for an intensity of 7.
    EXPECT_EQ(lib.IntraBlockIntensity, 0u);
    EXPECT_EQ(o.e->EffectivePayloadSize(), c.payload) << c.kind;
    tVideoEncoderParams back = {};
    back.mask = kVEP_FrameRate | kVEP_BitRate;
    ASSERT_TRUE(o.object->GetParams(&back));
    // The object answers with the caller's rate, 15000 in the first row, and not the 30000 the
    // library holds. A row that gives no rate has nothing to compare.
    if (c.rateNum) EXPECT_EQ(back.frameRateNum, c.rateNum);
  }
  // VEQFactor 50 sets QuantMax 35; 0 and 100 give 51 and 20.
  tObject h264(kVideoKindH264);
  // A straight line from 51 down to 20 passes 35.5 at factor 50, and 35 is expected. One object
  // takes all three values, so each must replace the one before, upwards as well as downwards.
  for (auto [factor, quant] : {std::pair<uint32_t, uint32_t>{50, 35}, {0, 51}, {100, 20}}) {
    tVideoEncoderParams p = {};
    p.mask = kVEP_VEQFactor;
    p.veqFactor = factor;
    ASSERT_TRUE(h264.object->SetParams(&p));
    EXPECT_EQ(h264.Library().QuantMax, quant) << factor;
  }
}

// VP8's row threads: one for 16 macroblock rows, one fewer than the
// processors this process may run on (row threads spin-wait for each other:
// one a processor ran a small picture's encode at a few frames a second,
// three on a 480-line picture lost a third of them on a busy machine).
TEST(NvVEnc, Vp8ThreadsFollowThePictureRows) {
  cpu_set_t set;
  CPU_ZERO(&set);
  ASSERT_EQ(0, sched_getaffinity(0, sizeof set, &set));
  // The affinity mask counts, not the machine's total. At least one is left, so with one or two
  // processors every row below expects a single thread.
  const int32_t cpus = std::max(CPU_COUNT(&set) - 1, 1);
  const struct {
    uint32_t width, height;
    // Whole groups of 16 macroblock rows, at least one: 720 lines are 45 rows and give 2, 1080
    // lines are 68 and give 4. With four processors the last is cut to 3.
    int32_t byRows;
  } cases[] = {{128, 96, 1}, {352, 288, 1}, {640, 480, 1}, {1280, 720, 2}, {1920, 1080, 4}};
  // Shared by all the sizes, so the thread count has to be worked out again at each change.
  tObject o(kVideoKindVP8);
  for (const auto& c : cases) {
    tVideoEncoderParams p = {};
    p.mask = kVEP_Size;
    p.width = c.width, p.height = c.height;
    ASSERT_TRUE(o.object->SetParams(&p)) << c.height;
    NORVAN_VC_SVideoEncoderSettings settings;
    ASSERT_EQ(NORVAN_VC_OK, NORVAN_VC_GetVideoEncoderSettings(o.e->Handle(), &settings));
    EXPECT_EQ(uint32_t(settings.FrameHeight), c.height);
    EXPECT_EQ(settings.MaxThreadNumber, std::min(cpus, c.byRows)) << c.height;
  }
}

TEST(NvVEnc, Rfc2190FrameSizes) {
  tLogLines log;
  tObject o(kVideoKindH263Rfc2190, &log);
  tVideoEncoderParams p = {};
  p.mask = kVEP_Size;
  p.width = 1408, p.height = 1152;
  EXPECT_TRUE(o.object->SetParams(&p));
  // Only the width changes, by 8 pixels; mask and height carry over from the accepted call.
  p.width = 1416;
  EXPECT_FALSE(o.object->SetParams(&p));
  EXPECT_EQ(o.e->LastResult(), 4u);
  EXPECT_EQ(log.Count("Can't set encoder frame size=(1416,1152) ct=8193"), 1);
}

TEST(NvVEnc, KeyFrameSchedule) {
  tObject o(kVideoKindH264);
  tVideoEncoderParams p = {};
  p.mask = kVEP_FrameRate | kVEP_KeyFrameInterval;
  p.frameRateNum = 15000, p.frameRateDen = 1000;
  // 2000 ms at 15 frames a second is 30 pictures. The stamps below step by 66 ms, so picture 30
  // comes at 1980 ms: the schedule counts pictures, since waiting for 2000 ms to pass would give
  // picture 31.
  p.keyFrameInterval = 2000;
  ASSERT_TRUE(o.object->SetParams(&p));
  tPictureQueue pool(&o.clock);
  std::vector<uint32_t> keys;
  uint32_t ms = 1000;
  for (uint32_t n = 0; n < 65; ++n, ms += 66) {
    tFrameRef f = PatternPicture(pool, 176, 144, n, ms);
    tKeySink sink;
    ASSERT_TRUE(o.object->EncodeRTP(f->GetPicture(), ms, &sink, false));
    if (sink.key) keys.push_back(n);
  }
  EXPECT_EQ(keys, (std::vector<uint32_t>{0, 30, 60}));
  // 10000 ms later is a normal step, 10001 ms resets and forces a key frame.
  tLogLines log;
  // A second object with no interval set, so its log and its key frames show the effect of the
  // stamps alone.
  tObject q(kVideoKindVP8, &log);
  uint32_t stamps[] = {1000, 11000, 21001};
  bool key[3] = {};
  for (int i = 0; i < 3; ++i) {
    tFrameRef f = PatternPicture(pool, 176, 144, uint32_t(i), stamps[i]);
    tKeySink sink;
    ASSERT_TRUE(q.object->EncodeRTP(f->GetPicture(), stamps[i], &sink, false));
    key[i] = sink.key;
  }
  EXPECT_TRUE(key[0]);
  EXPECT_FALSE(key[1]);
  EXPECT_TRUE(key[2]);
  EXPECT_EQ(log.Count("invalid delta timestamp"), 1);
}

// The camera stays at 640x480 while the size the stage asks for moves down,
// up and back: every picture is sent, each at the size last asked for.
TEST(NvVEnc, EverySizeChangeKeepsThePicturesComing) {
  tObject o(kVideoKindH264);
  tVideoEncoderParams p = {};
  p.mask = kVEP_FrameRate | kVEP_BitRate | kVEP_Size;
  p.frameRateNum = 15000, p.frameRateDen = 1000;
  p.bitRate = 1000000;
  p.width = 640, p.height = 480;
  ASSERT_TRUE(o.object->SetParams(&p));
  // One decoder follows the stream through all the sizes, as a receiver would, so what is sent
  // after a change must be decodable without a restart.
  NORVAN_VC_HVideoDecoder decoder = nullptr;
  ASSERT_EQ(NORVAN_VC_CreateVideoDecoder(&decoder, NORVAN_VC_GetH264DecoderDescriptor()), NORVAN_VC_OK);
  uint32_t rtp = 0x2;
  ASSERT_EQ(NORVAN_VC_SetVideoDecoderSettings(decoder, &rtp), NORVAN_VC_OK);
  ASSERT_EQ(NORVAN_VC_SetVideoDecoderDestFormat(decoder, nullptr), NORVAN_VC_OK);
  ASSERT_EQ(NORVAN_VC_OpenVideoDecoder(decoder), NORVAN_VC_OK);
  tPictureQueue pool(&o.clock);
  // Some sizes are not multiples of 16: 532 wide is coded in 34 macroblocks, 544 pixels, yet the
  // decoder must report 532.
  const std::pair<uint32_t, uint32_t> sizes[] = {{640, 480}, {448, 336}, {532, 400}, {240, 180},
                                                 {640, 480}, {320, 240}, {532, 400}};
  uint32_t ms = 1000, n = 0;
  for (const auto& [w, h] : sizes) {
    // Only the size bit from here on; the frame rate and bit rate set above stay in force.
    p.mask = kVEP_Size;
    p.width = w, p.height = h;
    ASSERT_TRUE(o.object->SetParams(&p)) << w;
    // n and ms run on across the sizes, so the stamps keep their 66 ms step and a size change is
    // the only thing that varies.
    for (int i = 0; i < 4; ++i, ++n, ms += 66) {
      tFrameRef f = PatternPicture(pool, 640, 480, n, ms);
      tKeySink sink;
      sink.decoder = decoder;
      ASSERT_TRUE(o.object->EncodeRTP(f->GetPicture(), ms, &sink, false)) << w << "x" << h << " picture " << i;
      ASSERT_GT(sink.packets, 0) << w << "x" << h << " picture " << i;
      // Each new size must open with a key frame. The very first picture is left out, as no change
      // came before it.
      if (i == 0 && n) EXPECT_TRUE(sink.key) << w << "x" << h;
      ASSERT_EQ(sink.decoded, NORVAN_VC_OK) << w << "x" << h << " picture " << i;
      NORVAN_VC_SImageFormat got;
      ASSERT_EQ(NORVAN_VC_GetVideoDecoderDestFormat(decoder, &got), NORVAN_VC_OK);
      EXPECT_EQ(got.Width, w);
      EXPECT_EQ(got.Height, h);
    }
    tVideoEncoderParams back = {};
    back.mask = kVEP_Size;
    ASSERT_TRUE(o.object->GetParams(&back));
    EXPECT_EQ(back.width, w);
    EXPECT_EQ(back.height, h);
  }
  NORVAN_VC_DestroyVideoDecoder(&decoder);
}

}  // namespace
