// Codecs registered from outside: the application's function table as the
// engine's codec classes and instances.

#include <gtest/gtest.h>

#include <string.h>

#include <map>
#include <vector>

#include "engine/media/core/external_codec.h"
#include "tests/engine/media/core/fake_external_codec.h"

namespace {

using namespace fake_codec;


template <class C>
struct tSide : C {
  std::map<uint32_t, const void*> classes;
  bool refuse = false;
  bool Knows(uint32_t t) override { return classes.count(t) != 0; }
  void Remove(uint32_t t) override { classes.erase(t); }
};
struct tDecoders : tSide<tiDecoderSide> {
  // emplace reports false for a number already present, so a duplicate is refused just as when
  // refuse is set.
  bool Add(uint32_t t, const tiAudioDecoderClass* c) override { return !refuse && classes.emplace(t, c).second; }
};
struct tEncoders : tSide<tiEncoderSide> {
  bool Add(uint32_t t, const tiAudioEncoderClass* c) override { return !refuse && classes.emplace(t, c).second; }
};

TEST(ExternalCodec, RefusedDescriptions) {
  tFakeCodec codec;
  // Each refused description is a copy of the complete kFull with only the functions under test
  // taken out.
  tsExternalCodec noParams = kFull;
  noParams.GetParams = nullptr;
  EXPECT_EQ(nullptr, tExternalCodecAdapter::Create(&noParams, &codec));
  tsExternalCodec noCreate = kFull;
  noCreate.CreateEncoder = nullptr;
  noCreate.CreateDecoder = nullptr;
  EXPECT_EQ(nullptr, tExternalCodecAdapter::Create(&noCreate, &codec));
  codec.name = "";
  EXPECT_EQ(nullptr, tExternalCodecAdapter::Create(&kFull, &codec));
  // Without a user pointer no class is made, so it cannot be attached.
  codec.name = "Copy";
  tExternalCodecAdapter* a = tExternalCodecAdapter::Create(&kFull, nullptr);
  ASSERT_NE(nullptr, a);
  tDecoders d;
  tEncoders e;
  uint32_t last = 0x30400;
  EXPECT_FALSE(tExternalCodecAdapter::Attach(a, &last, &d, &e));
  tExternalCodecAdapter::Destroy(a, false);
}

TEST(ExternalCodec, TypeNumbers) {
  tFakeCodec codec;
  tDecoders d;
  tEncoders e;
  // The number after last is used while it stays in the range that starts at 0x30400. A last below
  // it (0x30005) or at the very end (0x3FFFF) starts again at 0x30400.
  struct {
    uint32_t last;
    uint32_t expected;
  } cases[] = {{0x30400, 0x30401}, {0x30401, 0x30402}, {0x30005, 0x30400}, {0x3FFFF, 0x30400}, {0x30500, 0x30501}};
  for (auto& c : cases) {
    tExternalCodecAdapter* a = tExternalCodecAdapter::Create(&kFull, &codec);
    uint32_t last = c.last;
    ASSERT_TRUE(tExternalCodecAdapter::Attach(a, &last, &d, &e));
    EXPECT_EQ(c.expected, a->GetType()) << std::hex << c.last;
    // Only the low 16 bits of last are compared with the number given.
    EXPECT_EQ(c.expected & 0xFFFF, last & 0xFFFF);
    tExternalCodecAdapter::Detach(a, &d, &e);
    EXPECT_EQ(0u, a->GetType());
    tExternalCodecAdapter::Destroy(a, false);
  }
  // Five adapters were destroyed with false, which must not call the codec's release; the Destroy
  // with true further down counts one.
  EXPECT_EQ(0, codec.releases);
  // A taken number is skipped; a refusing decoder side takes the encoder
  // class back out.
  tExternalCodecAdapter* a = tExternalCodecAdapter::Create(&kFull, &codec);
  // Knows looks at the key alone, so a null class is enough to occupy 0x30401.
  d.classes[0x30401] = nullptr;
  uint32_t last = 0x30400;
  ASSERT_TRUE(tExternalCodecAdapter::Attach(a, &last, &d, &e));
  EXPECT_EQ(0x30402u, a->GetType());
  tExternalCodecAdapter::Detach(a, &d, &e);
  d.refuse = true;
  EXPECT_FALSE(tExternalCodecAdapter::Attach(a, &last, &d, &e));
  EXPECT_TRUE(e.classes.empty());
  tExternalCodecAdapter::Destroy(a, true);
  EXPECT_EQ(1, codec.releases);
}

TEST(ExternalCodec, EncoderOnlyLeavesTheDecoderSide) {
  tFakeCodec codec;
  tsExternalCodec encoderOnly = kFull;
  // One of the two create functions is enough for a description to be accepted; the side without
  // one gets no class.
  encoderOnly.CreateDecoder = nullptr;
  tExternalCodecAdapter* a = tExternalCodecAdapter::Create(&encoderOnly, &codec);
  tDecoders d;
  tEncoders e;
  uint32_t last = 0;
  ASSERT_TRUE(tExternalCodecAdapter::Attach(a, &last, &d, &e));
  EXPECT_TRUE(d.classes.empty());
  EXPECT_EQ(1u, e.classes.size());
  tExternalCodecAdapter::Destroy(a, false);
}

TEST(ExternalCodec, ClassesAndInstances) {
  tFakeCodec codec;
  tExternalCodecAdapter* a = tExternalCodecAdapter::Create(&kFull, &codec);
  const tiAudioDecoderClass* dc = a->GetDecoderClass();
  const tiAudioEncoderClass* ec = a->GetEncoderClass();
  ASSERT_TRUE(dc && ec);
  EXPECT_STREQ("Copy", dc->GetName());
  EXPECT_TRUE(dc->HasLossConcealment());
  EXPECT_EQ(3u, dc->GetMaxFramesPerPacket());  // 60 ms of 20 ms frames
  // 80 ticks are half a frame of 160 samples, and the answer is still one frame, not zero.
  codec.packetTicks = 80;
  EXPECT_EQ(1u, ec->GetMaxFramesPerPacket());
  codec.packetTicks = 480;
  EXPECT_EQ(3u, ec->GetBitrateCount());
  uint32_t rates[4] = {};
  // Without a buffer the call only counts. The last argument is the first rate wanted: from 1, two
  // of the three remain and rates[1] is the third; from 3, none.
  EXPECT_EQ(3u, ec->GetBitrates(nullptr, 0, 0));
  EXPECT_EQ(2u, ec->GetBitrates(rates, 4, 1));
  EXPECT_EQ(24000u, rates[1]);
  EXPECT_EQ(0u, ec->GetBitrates(rates, 4, 3));

  tsAudioCodecParams p = {20, PARAM_BITRATE | PARAM_OPTIONS, 0, 7, 0};
  EXPECT_EQ(20u, ec->GetDefaultParams(&p));
  EXPECT_EQ(uint32_t(PARAM_BITRATE | PARAM_OPTIONS), p.flags);
  EXPECT_EQ(1u, p.bitrateIndex);
  EXPECT_EQ(2u, p.optionValues);  // bit 0 of the codec is bit 1 of the engine

  tiAudioEncoder* enc = ec->Create();
  tiAudioDecoder* dec = dc->Create();
  ASSERT_TRUE(enc && dec);
  EXPECT_EQ(640u, enc->GetPcmSize(2));  // 2 frames of 160 samples
  EXPECT_EQ(3u, dec->GetDefaultFrames());
  EXPECT_EQ(2u, dec->GetSampleRateCode());
  int16_t pcm[160];
  for (int i = 0; i < 160; ++i) pcm[i] = int16_t(i * 3);
  uint8_t payload[400];
  // The fake codec copies, so one frame of 160 samples is 320 bytes on both sides.
  ASSERT_EQ(320u, enc->Encode(payload, pcm, sizeof pcm, 1));
  int16_t out[16000];
  ASSERT_EQ(320u, dec->Decode(out, sizeof out, payload, 320, false));
  EXPECT_EQ(0, memcmp(out, pcm, 320));
  // A decode answering more than 7680 samples is cut to 7680.
  codec.decodeSamples = 10000;
  // Decode answers in bytes: 7680 samples of 2 bytes are 15360. The array holds 16000 samples, so
  // its size is not what limits the result.
  EXPECT_EQ(15360u, dec->Decode(out, sizeof out, nullptr, 0, true));
  enc->Release();
  dec->Release();
  EXPECT_EQ(2, codec.destroys);
  // A zero rate code makes no instance.
  codec.rateCode = 0;
  EXPECT_EQ(nullptr, ec->Create());
  // The count goes from 2 to 3 although Create returned null: the codec's own instance had been
  // made and must be destroyed again on this path.
  EXPECT_EQ(3, codec.destroys);
  tExternalCodecAdapter::Destroy(a, true);
  EXPECT_EQ(1, codec.releases);
}

}  // namespace
