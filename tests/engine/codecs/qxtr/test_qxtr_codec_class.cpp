// The QX-TR codec classes: descriptions, rate control, packets through the
// encoder and decoder objects, concealment and recovery of lost packets.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/codecs/qxtr/qxtr_codec.h"
#include "tests/engine/media/voice/codecs/codec_test_util.h"

using namespace voice_test;

namespace {

tQxtrEncoder* AsQxtr(tiAudioEncoder* e) {
  return e && e->GetClass() == &g_QxtrEncoderClass ? static_cast<tQxtrEncoder*>(e) : nullptr;
}

uint32_t Options(tiAudioEncoder* e) {
  tsAudioCodecParams p{sizeof(tsAudioCodecParams), 0, 0, 0, 0};
  e->GetParams(&p);
  return p.optionValues;
}

uint32_t BitrateIndex(tiAudioEncoder* e) {
  tsAudioCodecParams p{sizeof(tsAudioCodecParams), 0, 0, 0, 0};
  e->GetParams(&p);
  return p.bitrateIndex;
}

}  // namespace

TEST(QxtrCodecClass, DescriptionsAndSizes) {
  const tiAudioEncoderClass* ec = AudioCodec_GetEncoderClass(uint32_t(CT_QXTR_V2_5));
  const tiAudioDecoderClass* dc = AudioCodec_GetDecoderClass(uint32_t(CT_QXTR_V2_5));
  ASSERT_EQ(ec, &g_QxtrEncoderClass);
  ASSERT_EQ(dc, &g_QxtrDecoderClass);
  EXPECT_STREQ(ec->GetName(), "NORVAN QX-TR Ver2.5");
  EXPECT_EQ(ec->GetBitrateCount(), 6u);
  EXPECT_EQ(ec->GetMaxFramesPerPacket(), 4u);
  EXPECT_EQ(ec->Reserved1(), 1u);
  EXPECT_EQ(ec->Reserved2(), 30u);
  EXPECT_EQ(ec->Reserved3(), 14u);
  EXPECT_TRUE(dc->HasLossConcealment());
  uint32_t levels[20] = {};
  EXPECT_EQ(QxtrCodec_GetProtectionLevels(nullptr, 0, 0), 14u);
  EXPECT_EQ(QxtrCodec_GetProtectionLevels(levels, 20, 0), 14u);
  EXPECT_EQ(levels[13], 15920u);
  EXPECT_EQ(QxtrCodec_GetProtectionLevels(levels, 2, 12), 2u);
  EXPECT_EQ(levels[0], 13850u);
  EXPECT_EQ(QxtrCodec_GetProtectionLevels(levels, 2, 14), 0u);
  Encoder e = MakeEncoder(CT_QXTR_V2_5);
  Decoder d = MakeDecoder(CT_QXTR_V2_5);
  ASSERT_TRUE(e && d);
  EXPECT_EQ(e->GetPayloadSize(4), 392u);
  EXPECT_EQ(e->GetPcmSize(3), 1920u);
  EXPECT_EQ(d->GetPcmSize(2), 1280u);
  EXPECT_EQ(d->GetDefaultFrames(), 1u);
  EXPECT_EQ(e->GetSampleRateCode(), uint32_t(RATE_CODE_16000));
  EXPECT_EQ(BitrateIndex(e.get()), 5u);
  EXPECT_EQ(e->GetControl(), nullptr);
}

TEST(QxtrCodecClass, RateControlSetsRateAndProtection) {
  Encoder e = MakeEncoder(CT_QXTR_V2_5);
  tQxtrEncoder* q = AsQxtr(e.get());
  ASSERT_NE(q, nullptr);
  EXPECT_FALSE(q->SetRateControl(nullptr));
  tsCodecControl c{CTRL_LEVEL, 0, 0, 20};
  ASSERT_TRUE(q->SetRateControl(&c));
  EXPECT_EQ(Options(e.get()) & 0xFF0000u, 0x660000u);
  tsCodecControl got{7, 9, 9, 9};
  ASSERT_TRUE(q->GetRateControl(&got));
  EXPECT_EQ(got.Flags, uint32_t(CTRL_LEVEL));
  EXPECT_EQ(got.Level, 13);
  EXPECT_EQ(got.Bitrate, 0);
  EXPECT_EQ(got.LossPercent, 0);
  c = tsCodecControl{CTRL_BITRATE, 5000, 0, 0};
  ASSERT_TRUE(q->SetRateControl(&c));
  EXPECT_EQ(BitrateIndex(e.get()), 0u);
  EXPECT_EQ(Options(e.get()) & 0xFF0000u, 0u);
  c = tsCodecControl{CTRL_BITRATE | CTRL_LOSS, 28000, 3, 0};
  ASSERT_TRUE(q->SetRateControl(&c));
  EXPECT_EQ(BitrateIndex(e.get()), 2u);
  EXPECT_EQ(Options(e.get()) & 0xFF0000u, 0x360000u);  // "FC"
  got = tsCodecControl{7, 0, 0, 0};
  ASSERT_TRUE(q->GetRateControl(&got));
  EXPECT_EQ(got.Flags, 7u);
  EXPECT_EQ(got.Bitrate, 28000);
  EXPECT_EQ(got.LossPercent, 3);
  c = tsCodecControl{CTRL_LOSS, 0, 80, 0};
  ASSERT_TRUE(q->SetRateControl(&c));
  got = tsCodecControl{CTRL_LOSS, 0, 0, 0};
  ASSERT_TRUE(q->GetRateControl(&got));
  EXPECT_EQ(got.LossPercent, 30);
}

TEST(QxtrCodecClass, PacketsDecodeAndLostOnesAreRebuilt) {
  Encoder e = MakeEncoder(CT_QXTR_V2_5);
  Decoder d = MakeDecoder(CT_QXTR_V2_5), plain = MakeDecoder(CT_QXTR_V2_5);
  ASSERT_TRUE(e && d && plain);
  tsAudioCodecParams p{sizeof(tsAudioCodecParams), PARAM_BITRATE | PARAM_OPTIONS, 1, 0xFF0008, 0x160008};  // "FA"
  ASSERT_TRUE(e->SetParams(&p));
  std::vector<int16_t> pcm = Voiced(16000, 16000 * 2);
  // A PCM buffer holding one and a half frames gives one frame.
  std::vector<uint8_t> payload(e->GetPayloadSize(4));
  EXPECT_GT(e->Encode(payload.data(), pcm.data(), 1000, 4, 1), 0u);
  std::vector<std::vector<uint8_t>> packets;
  for (int i = 0; i < 40; ++i) {
    uint32_t n = e->Encode(payload.data(), &pcm[size_t(i) * 640], 640 * 2 * 2, 2, 1);
    ASSERT_GT(n, 0u) << i;
    ASSERT_LE(n, e->GetPayloadSize(2));
    packets.emplace_back(payload.begin(), payload.begin() + n);
  }
  std::vector<int16_t> out(4 * 320);
  tQxtrDecoder* q = static_cast<tQxtrDecoder*>(d.get());
  EXPECT_EQ(q->RecoverQuery(), 480u);
  int rebuilt = 0;
  for (size_t i = 0; i < packets.size(); ++i) {
    EXPECT_EQ(plain->Decode(out.data(), uint32_t(out.size() * 2), packets[i].data(), uint32_t(packets[i].size()), false),
              1280u);
    if (i % 5 == 3 && i + 1 < packets.size()) {
      const uint8_t* list[3] = {nullptr, packets[i + 1].data(), nullptr};
      uint32_t lengths[3] = {0, uint32_t(packets[i + 1].size()), 0};
      if (q->DecodeRecover(out.data(), uint32_t(out.size() * 2), list, lengths, 3) == 1280u) ++rebuilt;
      continue;
    }
    EXPECT_EQ(d->Decode(out.data(), uint32_t(out.size() * 2), packets[i].data(), uint32_t(packets[i].size()), false),
              1280u);
  }
  EXPECT_EQ(rebuilt, 8);
  EXPECT_EQ(d->Decode(out.data(), uint32_t(out.size() * 2), nullptr, 0, true), 640u);
  EXPECT_EQ(d->Decode(out.data(), uint32_t(out.size() * 2), packets[0].data(), 0, false), 0u);
  EXPECT_EQ(d->Decode(out.data(), 640, packets[0].data(), uint32_t(packets[0].size()), false), 0u);  // too small
  EXPECT_EQ(d->Decode(out.data(), uint32_t(out.size() * 2), packets[0].data(), 3, false), 0u);       // truncated
  EXPECT_GT(d->GetDropCount(DROP_TRUNCATED) + d->GetDropCount(DROP_MALFORMED), 0u);

  Encoder copy = MakeEncoder(CT_QXTR_V2_5);
  EXPECT_TRUE(copy->CanCopyState());
  EXPECT_FALSE(copy->CopyStateFrom(nullptr));
  EXPECT_TRUE(copy->CopyStateFrom(e.get()));
  Encoder opus = MakeEncoder(CT_OPUS);
  EXPECT_FALSE(copy->CopyStateFrom(opus.get()));
}
