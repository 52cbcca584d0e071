// Decoder and encoder holders: codec chosen by description, instance made on
// first use, packet buffering, loss handling and copying.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "engine/media/voice/format/codec_holder.h"

namespace {

// A sine of amplitude 8000, about a quarter of the 16-bit range, so it is far from both silence
// and clipping. Its mean square is about 3.2e7, the scale on which the energy limits below are to
// be read.
std::vector<int16_t> Tone(uint32_t samples, double hz, double rate) {
  std::vector<int16_t> v(samples);
  for (uint32_t i = 0; i < samples; ++i) v[i] = int16_t(8000 * std::sin(2 * M_PI * hz * i / rate));
  return v;
}

// The mean square per sample, so that results for different lengths can be compared; no samples
// give 0.
double Energy(const int16_t* pcm, uint32_t samples) {
  double e = 0;
  for (uint32_t i = 0; i < samples; ++i) e += double(pcm[i]) * pcm[i];
  return samples ? e / samples : 0;
}

// A source that has only the classes it is given.
class tOneCodecSource : public tiCodecSource {
 public:
  explicit tOneCodecSource(uint32_t type) : type_(type) {}
  // Only the chosen type is passed on to the built-in source. Null for all others lets a test play
  // a source that lacks a codec.
  const tiAudioDecoderClass* GetDecoderClass(uint32_t t) override {
    return t == type_ ? CodecSource_Builtin()->GetDecoderClass(t) : nullptr;
  }
  const tiAudioEncoderClass* GetEncoderClass(uint32_t t) override {
    return t == type_ ? CodecSource_Builtin()->GetEncoderClass(t) : nullptr;
  }

 private:
  uint32_t type_;
};

TEST(EncoderHolder, BuffersUntilAPacketAndLimitsFramesByPayload) {
  tEncoderHolder h;
  h.Init(CodecSource_Builtin());
  ASSERT_TRUE(h.SetCodec("audio/PCMU; ptime=30"));
  EXPECT_EQ(h.GetSampleRateCode(), uint32_t(RATE_CODE_8000));
  // 10 ms at 8000 Hz are 80 samples or 160 bytes. ptime=30 makes a packet 3 frames: 480 bytes of
  // PCM in, 240 bytes of payload out.
  EXPECT_EQ(h.GetPcmSize(1), 160u);
  EXPECT_EQ(h.GetPacketPcmSize(), 480u);
  EXPECT_EQ(h.GetPacketPayloadSize(), 240u);
  std::vector<int16_t> pcm = Tone(2000, 440, 8000);
  uint8_t out[2000];
  uint32_t consumed = 0, fed = 0, packets = 0;
  // 100-byte pieces: a packet every 480 bytes, nothing in between.
  while (fed + 100 <= pcm.size() * 2) {
    uint32_t size = h.Encode(out, sizeof(out), pcm.data() + fed / 2, 100, &consumed);
    ASSERT_LE(consumed, 100u);
    // Sizes are in bytes but pcm is indexed by sample, hence fed / 2 above. The call that
    // completes a packet takes only what is missing, for example 80 of 100 bytes after 400, so the
    // rest must be offered again.
    fed += consumed;
    if (size) {
      EXPECT_EQ(size, 240u);
      EXPECT_EQ(fed % 480, 0u);
      ++packets;
    } else {
      EXPECT_EQ(consumed, 100u);
    }
  }
  EXPECT_EQ(packets, fed / 480);
  EXPECT_EQ(h.Buffered(), fed % 480);
  // A small payload limit lowers the frames of a packet.
  h.SetPayloadLimit(100);
  // Two frames would need 160 bytes, more than the limit of 100, so one frame of 80 remains.
  EXPECT_EQ(h.GetPacketPayloadSize(), 80u);
  // Too little room for the payload: nothing is taken.
  h.Reset();
  // 400 bytes are enough input for a one-frame packet, so only the small output stops it. As no
  // input is taken, the caller can repeat the call with more room.
  EXPECT_EQ(h.Encode(out, 10, pcm.data(), 400, &consumed), 0u);
  EXPECT_EQ(consumed, 0u);
}

TEST(EncoderHolder, CopyFromCarriesParametersInputAndState) {
  tEncoderHolder a, b;
  a.Init(CodecSource_Builtin());
  b.Init(CodecSource_Builtin());
  ASSERT_TRUE(a.SetCodec("audio/G722; ptime=20"));
  a.SetPayloadLimit(500);
  std::vector<int16_t> pcm = Tone(4000, 300, 16000);
  uint8_t outA[1500], outB[1500];
  uint32_t consumed = 0;
  // Warm the coder, then leave some input buffered.
  for (uint32_t at = 0; at < 1280 * 2;) {
    // 2560 bytes are four whole packets of 640, so nothing is buffered when the loop ends and the
    // 300 bytes below are all that the copy has to carry.
    a.Encode(outA, sizeof(outA), pcm.data() + at / 2, 1280 * 2 - at, &consumed);
    at += consumed;
  }
  a.Encode(outA, sizeof(outA), pcm.data() + 1280, 300, &consumed);
  ASSERT_EQ(a.Buffered(), 300u);
  ASSERT_TRUE(b.CopyFrom(&a));
  EXPECT_EQ(b.CodecType(), uint32_t(CT_G722_64));
  EXPECT_EQ(b.PayloadLimit(), 500u);
  EXPECT_EQ(b.Buffered(), 300u);
  uint32_t ca = 0, cb = 0;
  // Both encoders go on at sample 1430, which is 1280 plus the 150 samples already buffered.
  uint32_t na = a.Encode(outA, sizeof(outA), pcm.data() + 1430, 2000, &ca);
  uint32_t nb = b.Encode(outB, sizeof(outB), pcm.data() + 1430, 2000, &cb);
  ASSERT_EQ(na, nb);
  ASSERT_EQ(ca, cb);
  ASSERT_GT(na, 0u);
  // If the coder cannot copy its state, b may produce other bytes, and only the sizes have to
  // agree.
  if (a.Encoder()->CanCopyState()) EXPECT_EQ(0, memcmp(outA, outB, na)) << "same state, same bytes";
  EXPECT_TRUE(b.Recreate());
}

TEST(EncoderHolder, SameTypeKeepsTheInstanceOtherTypeReplacesIt) {
  tEncoderHolder h;
  h.Init(CodecSource_Builtin());
  ASSERT_TRUE(h.SetCodec("audio/AMR; octet-align=1; bitrate=12.2"));
  tiAudioEncoder* first = h.Encoder();
  ASSERT_NE(first, nullptr);
  ASSERT_TRUE(h.SetCodec("audio/AMR; octet-align=1; bitrate=5.9"));
  EXPECT_EQ(h.Encoder(), first) << "new parameters go to the live instance";
  // The index starts at 0, so the 2 expected below, for 5.9, must come from the instance.
  tsAudioCodecParams p = {20, PARAM_BITRATE, 0, 0, 0};
  first->GetParams(&p);
  EXPECT_EQ(p.bitrateIndex, 2u);
  tsCodecDesc d = CodecDesc_DefaultForType(CT_G711_ALAW);
  // first must not be used from here on, because a change of type replaces the instance it points
  // to.
  ASSERT_TRUE(h.SetCodec(&d));
  EXPECT_EQ(h.CodecType(), uint32_t(CT_G711_ALAW));
  ASSERT_NE(h.Encoder(), nullptr);
  // Refusals leave the holder as it was.
  EXPECT_FALSE(h.SetCodec("audio/CN; rate=8000"));
  EXPECT_FALSE(h.SetCodec("video/VP8"));
  EXPECT_FALSE(h.SetCodec("garbage"));
  EXPECT_FALSE(h.SetCodecType(CT_GSM_FR));
  EXPECT_FALSE(h.SetCodecForPayloadType(126));
  EXPECT_EQ(h.CodecType(), uint32_t(CT_G711_ALAW));
  EXPECT_TRUE(h.SetCodecForPayloadType(0));
  EXPECT_EQ(h.CodecType(), uint32_t(CT_G711_ULAW));
}

TEST(DecoderHolder, DecodesAndConcealsLossByTheCodecOrByTheG711Concealment) {
  // G.711 has no concealment of its own: a lost packet is rebuilt from the
  // history the decoded packets left.
  tEncoderHolder enc;
  tDecoderHolder dec;
  enc.Init(CodecSource_Builtin());
  dec.Init(CodecSource_Builtin());
  ASSERT_TRUE(enc.SetCodecType(CT_G711_ULAW));
  ASSERT_TRUE(dec.SetCodecForPayloadType(0));
  std::vector<int16_t> pcm = Tone(3200, 500, 8000);
  int16_t out[4000];
  uint8_t payload[1000];
  uint32_t consumed = 0;
  for (uint32_t at = 0; at < 3200 * 2; at += consumed) {
    uint32_t n = enc.Encode(payload, sizeof(payload), pcm.data() + at / 2, 3200 * 2 - at, &consumed);
    if (n) EXPECT_EQ(dec.Decode(out, sizeof(out), payload, n, false, 0), 320u);
  }
  // A loss is reported by the flag without a payload, and the last argument gives its length: 2
  // frames of 160 bytes.
  EXPECT_EQ(dec.Decode(out, sizeof(out), nullptr, 0, true, 2), 320u);
  EXPECT_GT(Energy(out, 160), 1e5) << "concealed, not silent";
  // Without any history (a fresh decoder) the loss is silence-like.
  tDecoderHolder fresh;
  fresh.Init(CodecSource_Builtin());
  ASSERT_TRUE(fresh.SetCodecType(CT_G711_ALAW));
  EXPECT_EQ(fresh.Decode(out, sizeof(out), nullptr, 0, true, 3), 480u);
  EXPECT_LT(Energy(out, 240), 1.0);
  // A codec that conceals itself gives the packet's PCM.
  tDecoderHolder g729;
  g729.Init(CodecSource_Builtin());
  ASSERT_TRUE(g729.SetCodec("audio/G729"));
  EXPECT_EQ(g729.Decode(out, sizeof(out), nullptr, 0, true, 2), 320u);
  // The capacity bounds every path.
  EXPECT_LE(dec.Decode(out, 100, nullptr, 0, true, 4), 100u);
}

TEST(DecoderHolder, ClassesComeFromTheSourceAndClearForgetsTheCodec) {
  // The source is declared before the holder and so is destroyed after it; the holder still asks
  // it for classes in the later SetCodecType call.
  tOneCodecSource onlyAlaw(CT_G711_ALAW);
  tDecoderHolder h;
  h.Init(&onlyAlaw);
  // Choosing a codec succeeds without its class. The lack shows only afterwards, as a null decoder
  // and a Decode that returns 0.
  ASSERT_TRUE(h.SetCodecType(CT_G711_ULAW));
  EXPECT_EQ(h.Decoder(), nullptr) << "the source has no such class";
  int16_t out[400];
  uint8_t payload[160] = {};
  EXPECT_EQ(h.Decode(out, sizeof(out), payload, sizeof(payload), false, 0), 0u);
  ASSERT_TRUE(h.SetCodecType(CT_G711_ALAW));
  EXPECT_EQ(h.Decode(out, sizeof(out), payload, sizeof(payload), false, 0), 320u);
  // After Free the codec type is still known. After Clear it is 0, and the payload that gave 320
  // bytes before decodes to nothing.
  h.Free();
  EXPECT_EQ(h.CodecType(), uint32_t(CT_G711_ALAW));
  h.Clear();
  EXPECT_EQ(h.CodecType(), 0u);
  EXPECT_EQ(h.Decode(out, sizeof(out), payload, sizeof(payload), false, 0), 0u);
}

}  // namespace
