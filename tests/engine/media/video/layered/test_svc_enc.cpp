// The layered encoder: its plan as the layers' encoders see it, each
// layer's stream decoded on its own, the picture flags and the settings it
// refuses or bounds.

#include <gtest/gtest.h>

#include "tests/engine/media/video/layered/svc_fixture.h"
#include "tests/engine/media/video/log_lines.h"

namespace {

uint32_t LayerRate(tSVCEnc* e, uint32_t i) {
  tVideoEncoderParams q = {};
  q.mask = kVEP_BitRate;
  EXPECT_TRUE(e->Layer(i)->GetParams(&q));
  return q.bitRate;
}

TEST(SVCEnc, LayersFollowSizeAndRate) {
  struct {
    uint32_t w, h, rate, layers, outW, outH;
    std::vector<uint32_t> expect;  // width, height, rate of each layer from 0
  } cases[] = {
      {1280, 720, 1300000, 4, 1280, 720,
       {160, 90, 32500, 320, 180, 97500, 640, 360, 292500, 1280, 720, 877500}},
      {640, 360, 300000, 2, 320, 180, {160, 90, 75000, 320, 180, 225000}},
      {640, 360, 100000, 1, 160, 90, {160, 90, 100000}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.w << "x" << c.h << " at " << c.rate);
    tLogLines log;
    tSVCEnc* e = new tSVCEnc(kVideoKindH264, nullptr, &log, 4);
    tVideoEncoderParams p = LayeredParams(c.w, c.h, c.rate);
    ASSERT_TRUE(e->SetParams(&p));
    EXPECT_EQ(e->ActiveLayers(), c.layers);
    std::vector<uint32_t> got;
    for (uint32_t i = 0; i < 4; ++i) {
      uint32_t w, h;
      e->LayerSize(i, &w, &h);
      if (!w) {
        EXPECT_EQ(e->Layer(i), nullptr) << "layer " << i;
        continue;
      }
      ASSERT_NE(e->Layer(i), nullptr);
      tVideoEncoderParams q = {};
      q.mask = kVEP_Size;
      ASSERT_TRUE(e->Layer(i)->GetParams(&q));
      EXPECT_EQ(q.width, w);
      EXPECT_EQ(q.height, h);
      got.insert(got.end(), {w, h, LayerRate(e, i)});
    }
    EXPECT_EQ(got, c.expect);
    tVideoEncoderParams q = {};
    q.mask = kVEP_Size | kVEP_LayerCount;
    ASSERT_TRUE(e->GetParams(&q));
    EXPECT_EQ(q.width, c.outW);
    EXPECT_EQ(q.height, c.outH);
    EXPECT_EQ(q.layerCount, c.layers);
    if (c.layers == 1) {
      EXPECT_EQ(log.Count("DstSize=160 x 90; (1/3)"), 1);
    }
    e->Destroy();
  }
}

TEST(SVCEnc, BaseRateMaskPayloadAndSourceBounds) {
  tLogLines log;
  tSVCEnc* e = new tSVCEnc(kVideoKindVP8, nullptr, &log, 4);
  tVideoEncoderParams p = LayeredParams(1280, 720, 1300000);
  ASSERT_TRUE(e->SetParams(&p));
  p = {};
  p.mask = kVEP_BaseLayerBitRate | kVEP_BitRate;
  p.baseLayerBitRate = 50000, p.bitRate = 3000000;
  ASSERT_TRUE(e->SetParams(&p));
  EXPECT_EQ(log.Count("FullBitrate=3000000 (1300000); Actual=2000000"), 1);
  EXPECT_EQ(LayerRate(e, 0), 50000u);
  EXPECT_EQ(LayerRate(e, 3), 1350000u);

  // The payload size only ever shrinks; below the least it is refused.
  const struct {
    uint32_t given;
    bool taken;
    uint32_t after;
  } sizes[] = {{1374, true, 1200}, {1000, true, 1000}, {1200, true, 1000}, {63, false, 1000}, {64, true, 64}};
  for (const auto& s : sizes) {
    p = {};
    p.mask = kVEP_PayloadSize;
    p.maxPayloadSize = s.given;
    EXPECT_EQ(e->SetParams(&p), s.taken) << s.given;
    EXPECT_EQ(e->PayloadSize(), s.after) << s.given;
  }
  p = {};
  p.mask = kVEP_SourceFormat;
  p.sourceFormat.width = 127, p.sourceFormat.height = 72;
  EXPECT_FALSE(e->SetParams(&p));
  p.sourceFormat.width = 128;
  EXPECT_TRUE(e->SetParams(&p));
  e->Destroy();

  // A mask with nothing among two usable layers takes both and keeps its bit.
  e = new tSVCEnc(kVideoKindVP8, nullptr, nullptr, 4);
  p = LayeredParams(352, 288, 300000);
  p.mask |= kVEP_LayerMask;
  p.layerMask = 0x8;
  ASSERT_TRUE(e->SetParams(&p));
  EXPECT_EQ(e->ActiveLayers(), 2u);
  tVideoEncoderParams q = {};
  q.mask = kVEP_LayerMask;
  ASSERT_TRUE(e->GetParams(&q));
  EXPECT_EQ(q.layerMask, 0xBu);
  EXPECT_NE(e->Layer(0), nullptr);
  EXPECT_NE(e->Layer(1), nullptr);
  e->Destroy();
}

// A reset plans again from the size asked for, not from the top layer's.
TEST(SVCEnc, ResetKeepsTheSizeAskedFor) {
  tSVCEnc* e = new tSVCEnc(kVideoKindH264, nullptr, nullptr, 4);
  tVideoEncoderParams p = LayeredParams(640, 360, 100000);
  ASSERT_TRUE(e->SetParams(&p));
  ASSERT_EQ(e->ActiveLayers(), 1u);
  e->Reset();
  p = {};
  p.mask = kVEP_BitRate;
  p.bitRate = 1300000;
  ASSERT_TRUE(e->SetParams(&p));
  EXPECT_EQ(e->ActiveLayers(), 3u);
  tVideoEncoderParams q = {};
  q.mask = kVEP_Size;
  ASSERT_TRUE(e->GetParams(&q));
  EXPECT_EQ(q.width, 640u);
  EXPECT_EQ(q.height, 360u);
  e->Destroy();
}

// Each layer's payloads, taken out of the packets, decode on their own to
// the layer's size and match the source scaled to it.
TEST(SVCEnc, EveryLayerStreamDecodesToItsSize) {
  // VP8's smallest layer needs more than 32500 bit/s for the bound, and
  // libvpx's real-time rate control starts its key picture coarse.
  for (uint32_t kind : {kVideoKindH264, kVideoKindVP8}) {
    SCOPED_TRACE(kind == kVideoKindH264 ? "H.264" : "VP8");
    const tLayeredRun run = EncodeLayered(kind, 1280, 720, kind == kVideoKindH264 ? 1300000 : 2600000, 6);
    ASSERT_FALSE(run.packets.empty());
    for (const tKeptPacket& k : run.packets) {
      EXPECT_LE(k.payload.size(), 1200u);
      EXPECT_EQ(k.payload[0], 4);
      EXPECT_EQ(k.payload[1], 0xF);
      EXPECT_EQ(k.payload[3], kind == kVideoKindVP8 ? 1 : 0);
    }
    const auto layers = LayerStreams(run.packets);
    ASSERT_EQ(layers.size(), 4u);
    const uint32_t sizes[4][2] = {{160, 90}, {320, 180}, {640, 360}, {1280, 720}};
    for (uint32_t i = 0; i < 4; ++i) {
      SCOPED_TRACE(testing::Message() << "layer " << i);
      tNvVDec* d = new tNvVDec(kind, nullptr, nullptr);
      const tDecoded got = DecodeWith(d, layers.at(i));
      d->Destroy();
      ASSERT_EQ(got.pictures.size(), run.sources.size());
      double worst = 99, key = 99;
      for (size_t n = 0; n < run.sources.size(); ++n) {
        const auto at = got.pictures.find(run.stamps[n]);
        ASSERT_NE(at, got.pictures.end());
        ASSERT_EQ(at->second.w, sizes[i][0]);
        ASSERT_EQ(at->second.h, sizes[i][1]);
        const double db = Psnr(at->second, ScaledTo(run.sources[n], sizes[i][0], sizes[i][1]));
        double& bound = n == 0 && kind == kVideoKindVP8 ? key : worst;
        bound = std::min(bound, db);
      }
      EXPECT_GE(worst, 35.0);
      EXPECT_GE(key, 30.0);
    }
  }
}

// Layers that code every other picture as one nothing refers to: the
// packets say so, and the next picture says its predecessor was.
TEST(SVCEnc, PictureFlagsMarkKeyDroppableAndCount) {
  const tLayeredRun run = EncodeLayered(kVideoKindVP8, 352, 288, 300000, 10, nullptr, tTemporalVp8Layer::Make);
  std::map<uint32_t, std::vector<uint8_t>> flags;  // by stamp, byte 2 of each packet
  for (const tKeptPacket& k : run.packets) flags[uint32_t(k.timestamp)].push_back(k.payload[2]);
  ASSERT_EQ(flags.size(), 10u);
  for (uint32_t n = 0; n < 10; ++n) {
    SCOPED_TRACE(testing::Message() << "picture " << n);
    const auto& f = flags[run.stamps[n]];
    EXPECT_EQ(f[0] & kSvcFirst, kSvcFirst);
    for (size_t j = 0; j < f.size(); ++j) {
      if (j) {
        EXPECT_EQ(f[j] & kSvcFirst, 0);
      }
      EXPECT_EQ(f[j] >> 5, n % 8);
      EXPECT_EQ(f[j] & 3, n == 0 ? kSvcKey : kSvcOther);
      EXPECT_EQ((f[j] & kSvcDroppable) != 0, n % 2 == 1);
      EXPECT_EQ((f[j] & kSvcPreviousDroppable) != 0, n > 0 && n % 2 == 0);
    }
  }
  // the key picture's first packet starts with the output size
  const tKeptPacket& first = run.packets[0];
  EXPECT_EQ(first.payload[4], kSvcPadding);
  EXPECT_EQ(first.payload[4 + 9], 352 >> 8);
  EXPECT_EQ(first.payload[4 + 10], 352 & 0xFF);
  EXPECT_EQ(first.payload[4 + 12], 288 & 0xFF);
  EXPECT_NE(run.packets[1].payload[4], kSvcPadding);

  // The library's own encoders refer to every picture.
  const tLayeredRun plain = EncodeLayered(kVideoKindVP8, 352, 288, 300000, 4);
  for (const tKeptPacket& k : plain.packets) EXPECT_EQ(k.payload[2] & kSvcDroppable, 0);
}

}  // namespace
