// Parameter records, class queries, the packet frame limit and G.711.

#include <gtest/gtest.h>
#include <string.h>

#include <vector>

#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/codecs/g711_codec.h"
#include "engine/media/voice/table/audio_codec_table.h"

namespace {

// Hands the encoder back through its own Release, so a unique_ptr frees it even when an ASSERT
// leaves the test early.
struct EncoderDeleter {
  void operator()(tiAudioEncoder* e) const { e->Release(); }
};
struct DecoderDeleter {
  void operator()(tiAudioDecoder* d) const { d->Release(); }
};

// The leading 20 is the record's size in bytes, which the codec checks before it reads or writes
// the rest. With no arguments the record serves for reading, since GetParams fills it whatever the
// flags say.
tsAudioCodecParams Record(uint32_t flags = 0, uint32_t index = 0, uint32_t mask = 0, uint32_t values = 0) {
  return tsAudioCodecParams{20, flags, index, mask, values};
}

TEST(CodecParams, SizesBelowTheRecordAreRefused) {
  const tiAudioEncoderClass* cls = AudioCodec_GetEncoderClass(uint32_t(CT_AMR_NB));
  ASSERT_NE(cls, nullptr);
  // A null record asks for the size the caller has to provide.
  EXPECT_EQ(cls->GetDefaultParams(nullptr), 20u);
  tsAudioCodecParams small = Record();
  // One byte short of the record. The 99 is a marker: it must still be there afterwards, which
  // shows that a refused call writes nothing.
  small.size = 19;
  small.bitrateIndex = 99;
  EXPECT_EQ(cls->GetDefaultParams(&small), 0u);
  EXPECT_EQ(small.bitrateIndex, 99u);

  std::unique_ptr<tiAudioEncoder, EncoderDeleter> enc(cls->Create());
  ASSERT_NE(enc, nullptr);
  EXPECT_EQ(enc->GetParams(nullptr), 20u);
  EXPECT_EQ(enc->GetParams(&small), 0u);
  EXPECT_EQ(small.bitrateIndex, 99u);
  // Unlike GetParams, SetParams has no size query, so null is a plain failure here.
  EXPECT_FALSE(enc->SetParams(&small));
  EXPECT_FALSE(enc->SetParams(nullptr));
}

TEST(CodecParams, SetFollowsTheCodecsMasks) {
  // AMR-NB: 8 rates, option mask 2 (discontinuous transmission).
  std::unique_ptr<tiAudioEncoder, EncoderDeleter> enc(AudioCodec_GetEncoderClass(uint32_t(CT_AMR_NB))->Create());
  ASSERT_NE(enc, nullptr);
  tsAudioCodecParams p = Record(PARAM_BITRATE | PARAM_OPTIONS);
  ASSERT_EQ(enc->GetParams(&p), 20u);
  EXPECT_EQ(p.bitrateIndex, 7u);
  EXPECT_EQ(p.optionMask, 2u);
  EXPECT_EQ(p.optionValues, 0u);
  EXPECT_EQ(p.flags, uint32_t(PARAM_BITRATE | PARAM_OPTIONS));  // the caller's flags stay

  // With no flags set, index 3 is ignored: the call succeeds and the rate stays at 7.
  tsAudioCodecParams none = Record(0, 3);
  EXPECT_TRUE(enc->SetParams(&none));
  tsAudioCodecParams out = Record();
  enc->GetParams(&out);
  EXPECT_EQ(out.bitrateIndex, 7u);

  // Eight rates are numbered 0 to 7, so 8 is the first index past the end. The failed call must
  // leave the earlier rate in force.
  tsAudioCodecParams beyond = Record(PARAM_BITRATE, 8);
  EXPECT_FALSE(enc->SetParams(&beyond));
  enc->GetParams(&out);
  EXPECT_EQ(out.bitrateIndex, 7u);

  // Bits the codec lacks are ignored; bits outside the caller's mask keep.
  tsAudioCodecParams opts = Record(PARAM_OPTIONS, 0, 0xff, 0xff);
  // The caller's mask 0xff and the codec's mask 2 share only bit 2, so of the values 0xff just
  // that bit is stored.
  EXPECT_TRUE(enc->SetParams(&opts));
  enc->GetParams(&out);
  EXPECT_EQ(out.optionValues, 2u);
  // Mask 1 and codec mask 2 have no bit in common. The zero value therefore clears nothing and the
  // option stays on.
  tsAudioCodecParams other = Record(PARAM_OPTIONS, 0, 1, 0);
  EXPECT_TRUE(enc->SetParams(&other));
  enc->GetParams(&out);
  EXPECT_EQ(out.optionValues, 2u);
}

TEST(CodecClass, BitrateListCopies) {
  const tiAudioEncoderClass* g711 = AudioCodec_GetEncoderClass(uint32_t(CT_G711_ULAW));
  uint32_t rates[20] = {};
  // The arguments are the destination, its room in entries and the first index to copy. Without a
  // destination the result is the length of the list.
  EXPECT_EQ(g711->GetBitrates(nullptr, 0, 0), 1u);
  // Index 1 is already past the end of a list of one, so nothing is copied.
  EXPECT_EQ(g711->GetBitrates(rates, 20, 1), 0u);
  EXPECT_EQ(g711->GetBitrates(rates, 20, 0), 1u);
  EXPECT_EQ(rates[0], 64000u);
  const tiAudioEncoderClass* opus = AudioCodec_GetEncoderClass(uint32_t(CT_OPUS));
  EXPECT_EQ(opus->GetBitrateCount(), 15u);
  // Of 15 rates, only indices 13 and 14 remain from index 13 on, so two are copied although there
  // is room for three.
  EXPECT_EQ(opus->GetBitrates(rates, 3, 13), 2u);
  EXPECT_EQ(rates[0], 38000u);
  EXPECT_EQ(rates[1], 40000u);
  // No room counts as a query for the length too, even with a destination given.
  EXPECT_EQ(opus->GetBitrates(rates, 0, 0), 15u);
  EXPECT_EQ(opus->Reserved1() + opus->Reserved4(), 0u);
}

TEST(CodecClass, FramesPerPacketUnderAPayloadLimit) {
  std::unique_ptr<tiAudioEncoder, EncoderDeleter> g711(AudioCodec_GetEncoderClass(uint32_t(CT_G711_ALAW))->Create());
  EXPECT_EQ(AudioEncoder_GetMaxFramesPerPacket(nullptr, 0), 0u);
  // A limit of 0 means no limit, which leaves the codec's own maximum.
  EXPECT_EQ(AudioEncoder_GetMaxFramesPerPacket(g711.get(), 0), 16u);
  EXPECT_EQ(AudioEncoder_GetMaxFramesPerPacket(g711.get(), 100), 1u);
  EXPECT_EQ(AudioEncoder_GetMaxFramesPerPacket(g711.get(), 2000), 16u);
  EXPECT_EQ(AudioEncoder_GetMaxFramesPerPacket(g711.get(), 50), 1u);  // below one frame still one
  std::unique_ptr<tiAudioEncoder, EncoderDeleter> opus(AudioCodec_GetEncoderClass(uint32_t(CT_OPUS))->Create());
  EXPECT_EQ(AudioEncoder_GetMaxFramesPerPacket(opus.get(), 0), 6u);
  EXPECT_EQ(AudioEncoder_GetMaxFramesPerPacket(opus.get(), 400), 2u);
}

TEST(G711, LawsMatchTheStandardsAnchors) {
  // Zero, the smallest and the largest magnitudes of each law.
  EXPECT_EQ(G711_LinearToUlaw(0), 0xFF);
  // The largest input falls into the top step of the law and comes back as 32124, so full scale
  // doesn't survive the round trip.
  EXPECT_EQ(G711_LinearToUlaw(32767), 0x80);
  EXPECT_EQ(G711_LinearToUlaw(-32768), 0x00);
  EXPECT_EQ(G711_UlawToLinear(0x80), 32124);
  EXPECT_EQ(G711_UlawToLinear(0x00), -32124);
  EXPECT_EQ(G711_UlawToLinear(0xFF), 0);
  EXPECT_EQ(G711_LinearToAlaw(0), 0xD5);
  // A-law has no code for zero: 0 shares its code with small positive values and expands to 8,
  // while -8 is the first value on the negative side.
  EXPECT_EQ(G711_LinearToAlaw(-8), 0x55);
  EXPECT_EQ(G711_LinearToAlaw(32767), 0xAA);
  EXPECT_EQ(G711_AlawToLinear(0xAA), 32256);
  EXPECT_EQ(G711_AlawToLinear(0xD5), 8);
  // Every code expands to a value that compresses back to the same code.
  for (int c = 0; c < 256; ++c) {
    EXPECT_EQ(G711_LinearToAlaw(G711_AlawToLinear(uint8_t(c))), c);
    // The code 0x7F expands to 0, and 0 compresses to 0xFF, so this one code can't come back as
    // itself.
    if (c != 0x7F) {  // 0x7F and 0xFF both mean 0
      EXPECT_EQ(G711_LinearToUlaw(G711_UlawToLinear(uint8_t(c))), c);
    }
  }
}

TEST(G711, FramesAndSkips) {
  for (uint32_t type : {uint32_t(CT_G711_ALAW), uint32_t(CT_G711_ULAW)}) {
    std::unique_ptr<tiAudioEncoder, EncoderDeleter> enc(AudioCodec_GetEncoderClass(type)->Create());
    std::unique_ptr<tiAudioDecoder, DecoderDeleter> dec(AudioCodec_GetDecoderClass(type)->Create());
    ASSERT_TRUE(enc && dec);
    EXPECT_FALSE(AudioCodec_GetDecoderClass(type)->HasLossConcealment());
    EXPECT_EQ(dec->GetDefaultFrames(), 2u);
    EXPECT_EQ(dec->GetSampleRateCode(), 2u);
    // 10 ms at 8000 Hz is 80 samples of one byte each, times three frames.
    EXPECT_EQ(enc->GetPayloadSize(3), 240u);
    EXPECT_TRUE(enc->CanCopyState());
    EXPECT_EQ(enc->GetControl(), nullptr);
    std::vector<int16_t> pcm(250);
    for (size_t i = 0; i < pcm.size(); ++i) pcm[i] = int16_t(i * 97 - 12000);
    uint8_t payload[400];
    // 500 bytes are 250 samples: three whole frames and 10 samples over. The remainder is not
    // encoded.
    EXPECT_EQ(enc->Encode(payload, pcm.data(), 500, 16), 240u);
    // The input holds two frames, but the last argument allows only one.
    EXPECT_EQ(enc->Encode(payload, pcm.data(), 320, 1), 80u);
    ASSERT_EQ(enc->Encode(payload, pcm.data(), 480, 16), 240u);
    int16_t out[400];
    // Decode returns bytes of PCM, not samples: 240 codes become 240 samples of two bytes.
    EXPECT_EQ(dec->Decode(out, sizeof(out), payload, 240, false), 480u);
    // The ramp runs from -12000 to 11183, where neither law has steps wider than 512, so 1024
    // leaves ample margin.
    for (int i = 0; i < 240; ++i) EXPECT_NEAR(out[i], pcm[i], 1024) << i;
    // Skipping one frame leaves 160 samples, and the first of them must come from payload byte 80.
    EXPECT_EQ(dec->DecodeFrom(out, sizeof(out), payload, 240, false, 1), 320u);
    EXPECT_EQ(out[0], dec->GetClass() == AudioCodec_GetDecoderClass(uint32_t(CT_G711_ALAW))
                          ? G711_AlawToLinear(payload[80])
                          : G711_UlawToLinear(payload[80]));
    // Skipping all three frames leaves nothing to decode.
    EXPECT_EQ(dec->DecodeFrom(out, sizeof(out), payload, 240, false, 3), 0u);
  }
}

}  // namespace
