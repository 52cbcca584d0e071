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
  EXPECT_EQ(e->GetPayloadSize(4), 388u);  // no redundancy: 16 + 4 x 771 bits
  tsAudioCodecParams ff{sizeof(tsAudioCodecParams), PARAM_OPTIONS, 0, 0xFF0008, 0x660008};
  ASSERT_TRUE(e->SetParams(&ff));
  EXPECT_EQ(e->GetPayloadSize(1), 159u);
  EXPECT_EQ(e->GetPayloadSize(4), 625u);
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

namespace {

// Options for a rate index and a redundancy mode of up to two letters.
tsAudioCodecParams ModeParams(uint32_t rate, const char* mode) {
  uint32_t values = mode[0] ? 8u : 0u;
  if (mode[0]) values |= uint32_t(mode[0] - 'A' + 1) << 16;
  if (mode[0] && mode[1]) values |= uint32_t(mode[1] - 'A' + 1) << 20;
  return tsAudioCodecParams{sizeof(tsAudioCodecParams), PARAM_BITRATE | PARAM_OPTIONS, rate, 0xFF0008, values};
}

struct LossRun {
  int sent = 0, lost = 0, rebuilt = 0;
  uint32_t largest = 0;
};

// Encodes 2 s of voice at `frames` per packet, loses every fourth packet and
// rebuilds each lost one from the two packets after it.
LossRun RunWithLoss(tiAudioEncoder* e, uint32_t frames) {
  LossRun run;
  Decoder d = MakeDecoder(CT_QXTR_V2_5);
  tQxtrDecoder* q = static_cast<tQxtrDecoder*>(d.get());
  const std::vector<int16_t> pcm = Voiced(16000, 16000 * 2, 12000);
  const uint32_t step = 320 * frames;
  std::vector<std::vector<uint8_t>> packets;
  for (size_t at = 0; at + step <= pcm.size(); at += step) {
    std::vector<uint8_t> payload(e->GetPayloadSize(frames));
    const uint32_t n = e->Encode(payload.data(), &pcm[at], step * 2, frames, 1);
    if (n == 0) return run;
    run.largest = std::max(run.largest, n);
    payload.resize(n);
    packets.push_back(std::move(payload));
    ++run.sent;
  }
  std::vector<int16_t> out(4 * 320);
  for (size_t i = 0; i + 2 < packets.size(); ++i) {
    if (i % 4 != 3) continue;
    ++run.lost;
    const uint8_t* list[3] = {nullptr, packets[i + 1].data(), packets[i + 2].data()};
    const uint32_t lengths[3] = {0, uint32_t(packets[i + 1].size()), uint32_t(packets[i + 2].size())};
    if (q->DecodeRecover(out.data(), uint32_t(out.size() * 2), list, lengths, 3) == frames * 640) ++run.rebuilt;
  }
  return run;
}

}  // namespace

// Every rate with every redundancy mode the rate control uses: each packet is
// sent within the announced payload size, and with any redundancy every lost
// packet is rebuilt from the next ones.
TEST(QxtrCodecClass, EveryRateAndModeSendsAndRecovers) {
  const char* const modes[] = {"", "A", "B", "C", "D", "F", "DA", "FA", "FB", "FC", "FD", "FF"};
  for (uint32_t frames : {1u, 4u}) {
    for (uint32_t rate = 0; rate < 6; ++rate) {
      for (const char* mode : modes) {
        SCOPED_TRACE(testing::Message() << "rate " << rate << " mode \"" << mode << "\" frames " << frames);
        Encoder e = MakeEncoder(CT_QXTR_V2_5);
        tsAudioCodecParams p = ModeParams(rate, mode);
        ASSERT_TRUE(e->SetParams(&p));
        const LossRun run = RunWithLoss(e.get(), frames);
        EXPECT_EQ(run.sent, int(32000 / (320 * frames)));
        EXPECT_LE(run.largest, e->GetPayloadSize(frames));
        EXPECT_LE(e->GetPayloadSize(frames), (22 + 1243 * frames + 7) / 8);
        EXPECT_GT(run.lost, 0);
        EXPECT_EQ(run.rebuilt, mode[0] ? run.lost : 0);
      }
    }
  }
}

// Rows of the rate control at the top of each loss class, reached through
// bit rate and loss, send packets (one frame up to 159 bytes).
TEST(QxtrCodecClass, TopRateControlRowsSend) {
  struct Row {
    int32_t bitrate, loss;
    uint32_t rate;
    uint32_t letters;
  } const rows[] = {
      {44890, 3, 4, 0x660000}, {49010, 3, 5, 0x460000}, {51090, 3, 5, 0x660000}, {44890, 10, 4, 0x660000},
      {51090, 30, 5, 0x660000}, {43270, 1, 5, 0x060000}, {34623, 0, 5, 0},        {100000, 12, 5, 0x660000},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.bitrate << " bit/s, " << row.loss << " %");
    Encoder e = MakeEncoder(CT_QXTR_V2_5);
    tQxtrEncoder* q = AsQxtr(e.get());
    tsAudioCodecParams on{sizeof(tsAudioCodecParams), PARAM_OPTIONS, 0, 8, 8};  // redundancy enabled
    ASSERT_TRUE(e->SetParams(&on));
    tsCodecControl c{CTRL_BITRATE | CTRL_LOSS, row.bitrate, row.loss, 0};
    ASSERT_TRUE(q->SetRateControl(&c));
    EXPECT_EQ(BitrateIndex(e.get()), row.rate);
    EXPECT_EQ(Options(e.get()) & 0xFF0000u, row.letters);
    for (uint32_t frames : {1u, 2u, 4u}) {
      const LossRun run = RunWithLoss(e.get(), frames);
      EXPECT_EQ(run.sent, int(32000 / (320 * frames))) << frames;
      EXPECT_EQ(run.rebuilt, row.letters ? run.lost : 0) << frames;
    }
  }
}
