// The encoder stage: FEC types, payload sizes and encode sizes from their
// tables, key-frame requests and receiver reports on a clock the test moves,
// and the CPU load control's limits.

#include "engine/media/video/encoder/venc.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "engine/base/system/system_layer.h"
#include "engine/media/vcodec/codec/video_codec.h"
#include "tests/engine/media/video/encoder/encoder_fixture.h"
#include "tests/engine/media/video/log_lines.h"

namespace {

// An encoder object that sends a fixed number of packets a picture and a key
// frame when forced or first; it records what it was given.
class tFakeCodec : public tiVideoEncoder {
 public:
  static tFakeCodec* last;
  static bool Make(tiVideoEncoder** object, const tVideoCodecInfo*, tElapsedTimer*, tLog*) {
    *object = last = new tFakeCodec;
    return true;
  }
  void Destroy() override {
    if (last == this) last = nullptr;
    delete this;
  }
  void Reset() override {}
  bool GetCodecInfo(tVideoCodecInfo* out) override {
    *out = {0x50001, 100, "fake", &Make, nullptr, nullptr};
    return true;
  }
  bool GetParams(tVideoEncoderParams* p) override {
    p->frameRateNum = rateNum, p->frameRateDen = rateDen;
    p->width = width, p->height = height;
    p->flags = flags, p->flagMask = 0x1C00;
    return true;
  }
  bool SetParams(const tVideoEncoderParams* p) override {
    given.push_back(*p);
    if (p->mask & kVEP_FrameRate) rateNum = p->frameRateNum, rateDen = p->frameRateDen;
    if (p->mask & kVEP_Size) width = p->width, height = p->height;
    return true;
  }
  bool EncodeRTP(const tPicture*, uint32_t ms, tiVideoPacketSink* sink, bool force) override {
    const bool key = force || frames++ == 0;
    if (key) keyId = ms + 1;
    forced.push_back(force);
    for (uint32_t i = 0; i < packets; ++i) {
      RTP_PacketDesc d;
      memset(&d, 0, sizeof d);
      d.payload = payload;
      d.payloadSize = sizeof payload;
      d.mediaTimestamp = ms;
      d.marker = i + 1 == packets;
      d.userData[kVideoPacketKeyFrame] = key;
      sink->OnPacket(nullPacket && i == 0 ? nullptr : &d, 0);
    }
    return true;
  }
  bool GetStats(tVideoEncoderStats* out) override {
    *out = {1, keyId, 0.001};
    return true;
  }
  void SetMotionHint(uint8_t) override {}

  uint32_t rateNum = 30000, rateDen = 1000, width = 352, height = 288, flags = 0;
  uint32_t packets = 3, frames = 0, keyId = 0;
  bool nullPacket = false;
  std::vector<tVideoEncoderParams> given;
  std::vector<bool> forced;
  uint8_t payload[100] = {};
};
tFakeCodec* tFakeCodec::last = nullptr;

void UseFake(tStage& s) {
  static const char kName[] = "fake";
  const tVideoCodecInfo info = {0x50001, 100, kName, &tFakeCodec::Make, nullptr, nullptr};
  ASSERT_TRUE(s.venc->GetCodecManager()->Register(&info));
  ASSERT_EQ(s.SetCodec(0x50001), kVEnc_CodecType);
  ASSERT_NE(tFakeCodec::last, nullptr);
}

TEST(VEnc, FecTypesFromTheTable) {
  tLogLines log;
  tStage s(&log);
  ASSERT_EQ(s.SetCodec(CT_VIDEO_N264), kVEnc_CodecType);
  struct {
    tVEncFecType type;
    bool accepted;
    tVEncFecType stored;
    const char* line;
  } cases[] = {
      {{16, 1, 0}, false, {0, 0, 0}, nullptr},
      {{4, 9, 0}, false, {0, 0, 0}, nullptr},
      {{4, 1, 1}, true, {4, 1, 1}, "set FEC type (4+1,i)"},
      {{15, 8, 0}, true, {15, 8, 0}, "set FEC type (15+8)"},
      {{16, 8, 0}, false, {15, 8, 0}, nullptr},
      {{0, 3, 0}, true, {0, 0, 0}, "set FEC type (0+0)"},
  };
  for (const auto& c : cases) {
    tVEncParams p = {};
    p.mask = kVEnc_Fec;
    p.fec = c.type;
    const int before = c.line ? log.Count(c.line) : 0;
    EXPECT_EQ(s.venc->SetParams(&p), c.accepted ? kVEnc_Fec : 0u) << int(c.type.media) << "+" << int(c.type.fec);
    tVEncParams q = {};
    q.mask = kVEnc_Fec;
    ASSERT_EQ(s.venc->GetParams(&q), kVEnc_Fec);
    EXPECT_EQ(q.fec.media, c.stored.media);
    EXPECT_EQ(q.fec.fec, c.stored.fec);
    EXPECT_EQ(q.fec.interleaved, c.stored.interleaved);
    if (c.line) EXPECT_EQ(log.Count(c.line), before + 1) << c.line;
  }
  // The same type again logs nothing; FEC packets follow the media packets.
  tVEncParams p = {};
  p.mask = kVEnc_Fec;
  p.fec = {4, 1, 0};
  ASSERT_EQ(s.venc->SetParams(&p), kVEnc_Fec);
  ASSERT_EQ(s.venc->SetParams(&p), kVEnc_Fec);
  EXPECT_EQ(log.Count("set FEC type (4+1)"), 1);
  for (uint32_t n = 0; n < 8; ++n) s.Feed(n);
  const size_t media = s.out.Count(CT_VIDEO_N264), fec = s.out.Count(NRV_FEC);
  EXPECT_GE(media, 8u);
  EXPECT_EQ(fec, media / 4);
}

TEST(VEnc, PayloadSizesAndEncodeSizes) {
  tStage s;
  ASSERT_EQ(s.SetCodec(CT_VIDEO_N264), kVEnc_CodecType);
  for (auto [given, stored] : {std::pair<uint32_t, uint32_t>{0, 1374}, {2000, 1374}, {1000, 1000}, {1374, 1374}}) {
    tVideoEncoderParams e = {};
    e.mask = kVEP_PayloadSize;
    e.maxPayloadSize = given;
    EXPECT_EQ(s.SetEncoder(e), kVEnc_EncoderParams);
    tVEncParams q = {};
    q.mask = kVEnc_EncoderParams;
    q.encoder.mask = kVEP_PayloadSize;
    ASSERT_EQ(s.venc->GetParams(&q), kVEnc_EncoderParams);
    EXPECT_EQ(q.encoder.maxPayloadSize, stored) << given;
  }
  struct {
    uint32_t type, scale, limit, w, h, outW, outH;
  } cases[] = {
      {CT_VIDEO_N264, 50, 0, 1280, 720, 902, 508},
      {CT_VIDEO_H264_2, 50, 0, 1280, 720, 902, 508},
      {CT_VIDEO_VP8, 0, 460800, 1280, 720, 902, 508},
      {CT_VIDEO_N264, 50, 200000, 720, 1280, 332, 590},
      {CT_VIDEO_N264, 1, 0, 160, 120, 160, 120},  // under 32 pixels: the base size stays
      {CT_VIDEO_N263, 50, 0, 1280, 720, 1280, 720},  // no budget from scale and limit
  };
  for (const auto& c : cases) {
    ASSERT_EQ(s.SetCodec(c.type), kVEnc_CodecType);
    tVideoEncoderParams e = {};
    e.mask = kVEP_ScaleLimit;
    e.scale = c.scale, e.limit = c.limit;
    s.SetEncoder(e);
    const tPictureFormat source = {0, c.w, c.h, {c.w, c.w / 2, c.w / 2}};
    uint32_t w = 0, h = 0;
    ASSERT_TRUE(s.venc->ComputeEncodeSize(source, &w, &h));
    EXPECT_EQ(w, c.outW) << c.type << " " << c.scale;
    EXPECT_EQ(h, c.outH) << c.type << " " << c.scale;
  }
  // A 1280 × 720 picture reaches the H.264 object scaled to 902 × 508.
  ASSERT_EQ(s.SetCodec(CT_VIDEO_N264), kVEnc_CodecType);
  tVideoEncoderParams e = {};
  e.mask = kVEP_ScaleLimit;
  e.scale = 50;
  s.SetEncoder(e);
  s.Feed(0, 1280, 720);
  tVEncParams q = {};
  q.mask = kVEnc_EncoderParams;
  q.encoder.mask = kVEP_CodedSize;
  ASSERT_EQ(s.venc->GetParams(&q), kVEnc_EncoderParams);
  EXPECT_EQ(q.encoder.codedWidth, 902u);
  EXPECT_EQ(q.encoder.codedHeight, 508u);
  EXPECT_EQ(s.owner.changes.size(), 1u);
}

TEST(VEnc, KeyFramesAtStartAndAtMostOneASecond) {
  tLogLines log;
  tStage s(&log);
  ASSERT_EQ(s.SetCodec(CT_VIDEO_N264), kVEnc_CodecType);
  // A second setting of the same type keeps the object.
  ASSERT_EQ(s.SetCodec(CT_VIDEO_N264), kVEnc_CodecType);
  EXPECT_EQ(log.Count("this codec is already set"), 1);
  for (uint32_t n = 0; n < 9; ++n) s.Feed(n);  // up to 266 ms after the first
  s.clock.now = s.start + 300;
  EXPECT_EQ(s.venc->RequestIntra({1, 0}), 0u);  // conditional at 300 ms: dropped
  EXPECT_FALSE(s.venc->IntraPending());
  EXPECT_EQ(s.venc->RequestIntra({2, 1}), 7u);
  EXPECT_EQ(s.venc->RequestIntra({1, 1}), 0u);  // forced: remembered
  EXPECT_TRUE(s.venc->IntraPending());
  for (uint32_t n = 9; n < 45; ++n) s.Feed(n);
  const std::vector<uint64_t> keys = s.out.KeyFrames();
  ASSERT_EQ(keys.size(), 2u);
  EXPECT_EQ(keys[1] - keys[0], 90000u);  // the picture at 1000 ms, the first at or after it
  EXPECT_EQ(log.Count("intra-encoding (frame="), 1);
  EXPECT_FALSE(s.venc->IntraPending());
  // Without a codec object a conditional request answers 1.
  ASSERT_EQ(s.SetCodec(0), kVEnc_CodecType);
  EXPECT_EQ(s.venc->RequestIntra({1, 0}), 1u);
}

// The rate search hands the encoder the same key-frame interval with every
// decision: only a new interval restarts the key frames.
TEST(VEnc, ARepeatedKeyIntervalAsksForNoKeyFrame) {
  tStage s;
  ASSERT_EQ(s.SetCodec(CT_VIDEO_N264), kVEnc_CodecType);
  tVideoEncoderParams e = {};
  e.mask = kVEP_BitRate | kVEP_KeyFrameInterval;
  e.keyFrameInterval = 5000;
  for (uint32_t n = 0; n < 40; ++n) {
    if (n % 4 == 0) {
      e.bitRate = 300000 + n * 5000;
      s.SetEncoder(e);
    }
    s.Feed(n);
  }
  EXPECT_EQ(s.out.KeyFrames().size(), 1u);
  e.keyFrameInterval = 4000;
  s.SetEncoder(e);
  s.Feed(40);
  EXPECT_EQ(s.out.KeyFrames().size(), 2u);
}

TEST(VEnc, ReceiverReportsBySequenceNumberAndPacketCount) {
  tStage s;
  UseFake(s);
  tFakeCodec::last->packets = 4;
  s.Feed(0);  // key frame, packets 1-4
  tVEncReceiverReport r = {};
  r.jb.fir_sn = 1;  // the key frame's first packet: not accepted
  s.venc->OnFIR(0, 77, &r, kVEncReportFir);
  EXPECT_FALSE(s.venc->IntraPending());
  s.venc->OnFIR(0, 77, &r, 0);  // neither flag: nothing
  r.jb.fir_sn = 2;
  s.venc->OnFIR(0, 77, &r, 0);
  EXPECT_FALSE(s.venc->IntraPending());
  s.venc->OnFIR(0, 77, &r, kVEncReportFir);  // one higher: accepted
  EXPECT_TRUE(s.venc->IntraPending());
  for (uint32_t n = 1; n <= 30; ++n) s.Feed(n);
  EXPECT_FALSE(s.venc->IntraPending());
  EXPECT_EQ(std::count(tFakeCodec::last->forced.begin(), tFakeCodec::last->forced.end(), true), 1);
  // The key frame of picture 30 starts at packet 121; a report whose number
  // is behind it counts only once more than 32766 packets went since.
  tFakeCodec::last->packets = 32766 - 3;
  s.Feed(31);
  r.jb.reset_sn = 21;
  s.venc->OnFIR(0, 77, &r, kVEncReportReset);
  EXPECT_FALSE(s.venc->IntraPending());
  tFakeCodec::last->packets = 1;
  s.Feed(32);
  s.venc->OnFIR(0, 77, &r, kVEncReportReset);
  EXPECT_TRUE(s.venc->IntraPending());
}

TEST(VEnc, NullPacketsAndClockJumps) {
  tLogLines log;
  tStage s(&log);
  UseFake(s);
  tFakeCodec::last->nullPacket = true;
  s.Feed(0);
  ASSERT_EQ(s.out.packets.size(), 2u);
  EXPECT_EQ(s.out.packets[0].sequence, 2u);  // number 1 went to the null packet
  EXPECT_EQ(log.Count("null-packet, SN=1"), 1);
  EXPECT_EQ(log.Count("first media packet (SN=2)"), 1);
  tFakeCodec::last->nullPacket = false;
  s.Feed(3);
  // A 90 kHz stamp that goes backwards: the millisecond step times 90.
  s.clock.now += 40;
  tFrameRef f = PatternPicture(s.pool, 352, 288, 4, s.clock.now);
  f->GetPicture()->timestamp -= 900000;
  const uint64_t before = s.out.packets.back().timestamp;
  s.venc->OnFrame(&f);
  s.venc->Encode();
  EXPECT_EQ(log.Count("big clock difference"), 1);
  EXPECT_EQ(s.out.packets.back().timestamp - before, 40u * 90);
}

// A packet's NTP time is its picture's capture time: as far back from its
// arrival as the capture time lies behind the clock, up to a second; a
// capture time ahead or further back is taken as the arrival.
TEST(VEnc, NtpTimeOfAPacketIsItsPicturesCaptureTime) {
  tStage s;
  UseFake(s);
  tVEncParams p = {};
  p.mask = kVEnc_Ntp;
  p.ntp = 1;
  ASSERT_EQ(s.venc->SetParams(&p), kVEnc_Ntp);
  const auto wallUs = [] {
    uint64_t us = 0;
    Time_GetMicrosecond(&us);
    return int64_t(us);
  };
  const auto ntpUs = [](uint64_t ntp) {
    return int64_t((ntp >> 32) - 2208988800ull) * 1000000 + int64_t(((ntp & 0xFFFFFFFFu) * 1000000) >> 32);
  };
  const struct {
    int32_t behindMs, earlierMs;
  } cases[] = {{0, 0}, {16, 16}, {40, 40}, {1000, 1000}, {1001, 0}, {-5, 0}, {-100000, 0}};
  uint32_t n = 0;
  for (const auto& c : cases) {
    s.clock.now += 40;
    tFrameRef f = PatternPicture(s.pool, 352, 288, n++, s.clock.now - uint32_t(c.behindMs));
    const size_t from = s.out.packets.size();
    const int64_t before = wallUs();
    s.venc->OnFrame(&f);
    const int64_t after = wallUs();
    s.venc->Encode();
    ASSERT_GT(s.out.packets.size(), from) << c.behindMs;
    for (size_t i = from; i < s.out.packets.size(); ++i) {
      const int64_t at = ntpUs(s.out.packets[i].ntp) + int64_t(c.earlierMs) * 1000;
      EXPECT_GE(at, before - 1) << c.behindMs;
      EXPECT_LE(at, after + 1) << c.behindMs;
    }
  }
}

TEST(VEnc, CpuLoadLimits) {
  tStage s;
  UseFake(s);
  tVideoEncoderParams e = {};
  e.mask = kVEP_FrameRate;
  e.frameRateNum = 30000, e.frameRateDen = 1000;
  s.SetEncoder(e);
  tCPULoadEncoder limits;
  limits.frameRateLimit = 15;
  s.venc->OnCPULoadLimits(1, &limits);
  EXPECT_EQ(s.venc->PacerRate(), 15.0f);  // at once
  for (uint32_t n = 0; n < 40; ++n) s.Feed(n);
  EXPECT_LE(tFakeCodec::last->rateNum, 15000u);
  EXPECT_EQ(tFakeCodec::last->rateDen, 1000u);
  ASSERT_EQ(s.owner.notes.size(), 1u);
  uint32_t words[10];
  memcpy(words, s.owner.notes[0].data(), 40);
  EXPECT_EQ(words[0], 40u);
  EXPECT_EQ(words[1], 20u);
  EXPECT_EQ(words[4], 1u);
  limits.frameRateLimit = 0;
  s.venc->OnCPULoadLimits(1, &limits);
  EXPECT_EQ(s.venc->PacerRate(), 30.0f);
  // A size limit reaches the object and the notification.
  limits.frameSizeLimit = 352 * 288 / 4;
  s.venc->OnCPULoadLimits(4, &limits);
  EXPECT_EQ(tFakeCodec::last->width, 176u);
  EXPECT_EQ(tFakeCodec::last->height, 144u);
  ASSERT_EQ(s.owner.notes.size(), 3u);
  memcpy(words, s.owner.notes[2].data(), 40);
  EXPECT_EQ(words[4], 4u);
  EXPECT_EQ(words[7], 176u);
  EXPECT_EQ(words[8], 144u);
  // An encoder that holds the size bit ignores the size limit.
  tFakeCodec::last->flags = 0x400;
  tVideoEncoderParams again = {};
  again.mask = kVEP_VEQFactor;
  s.SetEncoder(again);
  limits.frameSizeLimit = 352 * 288 / 16;
  s.venc->OnCPULoadLimits(4, &limits);
  EXPECT_EQ(tFakeCodec::last->width, 176u);
  EXPECT_EQ(s.owner.notes.size(), 3u);
}

// The rate search's area limits move a 640 x 480 camera's H.264 down, up
// and back, as a narrow link and a clear one do: every picture is sent, at
// the size the limit gives.
TEST(VEnc, AreaLimitsKeepThePicturesComing) {
  tStage s;
  ASSERT_EQ(s.SetCodec(CT_VIDEO_N264), kVEnc_CodecType);
  tVideoEncoderParams e = {};
  e.mask = kVEP_BitRate;
  e.bitRate = 1000000;
  s.SetEncoder(e);
  const struct {
    uint32_t limit, w, h;
  } steps[] = {{307200, 640, 480}, {150528, 448, 336}, {251720, 576, 432}, {43200, 240, 180},
               {307200, 640, 480}, {76800, 320, 240}, {251720, 576, 432}};
  uint32_t n = 0;
  for (const auto& step : steps) {
    e.mask = kVEP_ScaleLimit;
    e.scale = 0, e.limit = step.limit;
    ASSERT_EQ(s.SetEncoder(e), kVEnc_EncoderParams) << step.limit;
    for (int i = 0; i < 4; ++i, ++n) {
      const size_t before = s.out.Count(CT_VIDEO_N264);
      s.Feed(n, 640, 480, 15);
      ASSERT_GT(s.out.Count(CT_VIDEO_N264), before) << step.w << "x" << step.h << " picture " << i;
    }
    tVEncParams q = {};
    q.mask = kVEnc_EncoderParams;
    q.encoder.mask = kVEP_CodedSize;
    ASSERT_EQ(s.venc->GetParams(&q), kVEnc_EncoderParams);
    EXPECT_EQ(q.encoder.codedWidth, step.w) << step.limit;
    EXPECT_EQ(q.encoder.codedHeight, step.h) << step.limit;
  }
}

}  // namespace
