// The QX-TR codec classes: descriptions, rate control, packets through the
// encoder and decoder objects, concealment and recovery of lost packets.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "engine/codecs/qxtr/qxtr_codec.h"
#include "tests/engine/media/audio/signal_analysis.h"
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

namespace {

// data/tone_mix.qxp: the first 420 packets of three frames (25.2 s) that a
// conference focus of ours sent at rate 1, before its encoder kept its pitch
// gains at or below 1: silence, then 660 Hz from 3.8 s, 660 and 880 Hz from
// 12 s. Each packet is a 16-bit big-endian length and the payload.
std::vector<std::vector<uint8_t>> ToneMixPackets() {
  std::vector<std::vector<uint8_t>> packets;
  const char* source = std::getenv("LC_SOURCE_DIR");
  FILE* f = std::fopen((std::string(source ? source : ".") + "/tests/engine/codecs/qxtr/data/tone_mix.qxp").c_str(), "rb");
  if (!f) return packets;
  uint8_t head[2];
  while (std::fread(head, 1, 2, f) == 2) {
    std::vector<uint8_t> p(size_t(head[0]) << 8 | head[1]);
    if (std::fread(p.data(), 1, p.size(), f) != p.size()) break;
    packets.push_back(std::move(p));
  }
  std::fclose(f);
  return packets;
}

// Decodes packets from `first` on; at index `lost` first conceals 20 ms
// (the packet came late), or conceals its 60 ms and drops it. *impaired
// gets the sample where concealment or decoding began.
std::vector<int16_t> DecodePackets(const std::vector<std::vector<uint8_t>>& packets, size_t first, int lost,
                                   bool dropped, size_t* impaired) {
  Decoder d = MakeDecoder(CT_QXTR_V2_5);
  std::vector<int16_t> pcm, block(4 * 960);
  if (impaired) *impaired = 0;
  for (size_t i = first; i < packets.size(); ++i) {
    if (int(i) == lost) {
      if (impaired) *impaired = pcm.size();
      for (int k = 0; k < (dropped ? 3 : 1); ++k) {
        const uint32_t n = d->Decode(block.data(), uint32_t(block.size() * 2), nullptr, 0, true);
        pcm.insert(pcm.end(), block.begin(), block.begin() + n / 2);
      }
      if (dropped) continue;
    }
    const uint32_t n =
        d->Decode(block.data(), uint32_t(block.size() * 2), packets[i].data(), uint32_t(packets[i].size()), false);
    pcm.insert(pcm.end(), block.begin(), block.begin() + n / 2);
  }
  return pcm;
}

// What a steady mix must keep from `from` on against the loss-free decode
// of the same packets: no louder than half as much again, no offset, and
// both tones over their last 4 s no more than 20 dB down.
void ExpectBoundedMix(const std::vector<int16_t>& got, size_t from, const std::vector<int16_t>& clean) {
  int cleanPeak = 0, peak = 0;
  for (int16_t v : clean) cleanPeak = std::max(cleanPeak, std::abs(int(v)));
  double worstMean = 0;
  for (size_t at = from; at + 16000 <= got.size(); at += 16000) {
    double sum = 0;
    for (size_t i = at; i < at + 16000; ++i) {
      sum += got[i];
      peak = std::max(peak, std::abs(int(got[i])));
    }
    worstMean = std::max(worstMean, std::fabs(sum / 16000));
  }
  EXPECT_LE(peak, cleanPeak * 3 / 2);
  EXPECT_LT(worstMean, 300.0);
  const size_t tail = 4 * 16000;
  ASSERT_GE(got.size(), tail);
  for (double hz : {660.0, 880.0}) {
    const double want = audio_test::GoertzelAmplitude(&clean[clean.size() - tail], tail, hz, 16000);
    EXPECT_GT(want, 1000) << hz;
    EXPECT_GT(audio_test::GoertzelAmplitude(&got[got.size() - tail], tail, hz, 16000), want / 10) << hz;
  }
}

}  // namespace

// A stream coded with pitch gains above 1 (another encoder's, or ours
// before): after a concealed frame the decoder keeps its gains at 1 until
// a frame clears the excitation. Its difference from the encoder's grew
// with every pitch period until every sample stood at full scale.
TEST(QxtrCodecClass, AConcealedFrameInASteadyToneLeavesTheOutputBounded) {
  const std::vector<std::vector<uint8_t>> packets = ToneMixPackets();
  ASSERT_EQ(packets.size(), 420u);
  const std::vector<int16_t> clean = DecodePackets(packets, 0, -1, false, nullptr);
  ASSERT_EQ(clean.size(), 420u * 960);
  struct Case {
    int lost;
    bool dropped;
  } const cases[] = {{160, false}, {195, false}, {250, false}, {160, true}, {195, true}, {250, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "packet " << c.lost << (c.dropped ? " lost" : " late"));
    size_t at = 0;
    const std::vector<int16_t> got = DecodePackets(packets, 0, c.lost, c.dropped, &at);
    ExpectBoundedMix(got, at, clean);
  }
}

// Our encoder keeps its pitch gains at or below 1, so that a decoder that
// conceals a frame or joins the stream late cannot drift: the same mix
// coded again decodes bounded after each, with the decoder unchanged.
TEST(QxtrCodecClass, OurStreamOfASteadyToneStaysBoundedAfterALossOrALateStart) {
  const std::vector<std::vector<uint8_t>> recorded = ToneMixPackets();
  ASSERT_EQ(recorded.size(), 420u);
  const std::vector<int16_t> mix = DecodePackets(recorded, 0, -1, false, nullptr);
  Encoder e = MakeEncoder(CT_QXTR_V2_5);
  ASSERT_TRUE(e);
  tsAudioCodecParams p{sizeof(tsAudioCodecParams), PARAM_BITRATE, 1, 0, 0};
  ASSERT_TRUE(e->SetParams(&p));
  std::vector<std::vector<uint8_t>> packets;
  std::vector<uint8_t> payload(e->GetPayloadSize(3));
  for (size_t at = 0; at + 960 <= mix.size(); at += 960) {
    const uint32_t n = e->Encode(payload.data(), &mix[at], 960 * 2, 3, 1);
    ASSERT_GT(n, 0u);
    packets.emplace_back(payload.begin(), payload.begin() + n);
  }
  const std::vector<int16_t> clean = DecodePackets(packets, 0, -1, false, nullptr);
  for (int lost : {160, 195, 250, 300}) {
    SCOPED_TRACE(testing::Message() << "packet " << lost << " late");
    size_t at = 0;
    ExpectBoundedMix(DecodePackets(packets, 0, lost, false, &at), at, clean);
  }
  for (size_t first : {100u, 230u}) {
    SCOPED_TRACE(testing::Message() << "decoding from packet " << first);
    const std::vector<int16_t> late = DecodePackets(packets, first, -1, false, nullptr);
    ExpectBoundedMix(late, 0, std::vector<int16_t>(clean.begin() + first * 960, clean.end()));
  }
}
