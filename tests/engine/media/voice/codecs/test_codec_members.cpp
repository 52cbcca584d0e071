// Sizes, rates, options and payload rules of each built codec, and bad
// payloads dropped and counted by every decoder.

#include <gtest/gtest.h>
#include <string.h>

#include <random>
#include <vector>

#include <opus/opus.h>

#include "engine/media/voice/codecs/amr_payload.h"
#include "tests/engine/media/voice/codecs/codec_test_util.h"

namespace {

using namespace voice_test;

// The first field is the record's size in bytes. The arguments default to zero, so an option or
// rate not named in a test is not touched by SetParams.
tsAudioCodecParams Record(uint32_t flags = 0, uint32_t index = 0, uint32_t mask = 0, uint32_t values = 0) {
  return tsAudioCodecParams{20, flags, index, mask, values};
}

// Reads the rate index in force. The record's flags are zero, as GetParams fills the index without
// being asked for it.
uint32_t IndexOf(tiAudioEncoder* e) {
  tsAudioCodecParams p = Record();
  e->GetParams(&p);
  return p.bitrateIndex;
}
// For a decoder the index follows the payloads: the AMR and Speex tests use it to see which rate
// the last packet was read as.
uint32_t IndexOf(tiAudioDecoder* d) {
  tsAudioCodecParams p = Record();
  d->GetParams(&p);
  return p.bitrateIndex;
}

TEST(G722, RatesPackTheirCodewordWidths) {
  std::vector<int16_t> pcm = Voiced(16000, 640);
  uint8_t payload[1024];
  int16_t out[2048];
  // Two 10 ms frames are 320 samples, or 640 bytes of PCM. At 64, 56 and 48 kbit/s they take 160,
  // 140 and 120 bytes.
  struct Case {
    uint64_t type;
    uint32_t twoFrames;
  } cases[] = {{CT_G722_64, 160}, {CT_G722_56, 140}, {CT_G722_48, 120}};
  for (const Case& c : cases) {
    Encoder enc = MakeEncoder(c.type);
    Decoder dec = MakeDecoder(c.type);
    ASSERT_TRUE(enc && dec);
    // The payload size is an upper bound that is the same for the three rates. The length that
    // Encode returns is the one that shrinks with the codeword.
    EXPECT_EQ(enc->GetPayloadSize(2), 160u);
    EXPECT_EQ(enc->Encode(payload, pcm.data(), 640, 12), c.twoFrames);
    EXPECT_EQ(dec->Decode(out, sizeof(out), payload, c.twoFrames, false), 640u);
    EXPECT_EQ(dec->GetDropCount(DROP_TRUNCATED), 0u);
  }
  Encoder enc64 = MakeEncoder(CT_G722_64);
  // 250 samples hold one frame of 160, and the other 90 are left out.
  EXPECT_EQ(enc64->Encode(payload, pcm.data(), 500, 4), 80u);
  Decoder dec48 = MakeDecoder(CT_G722_48);
  // The test looks at lengths only, so a constant fill does for the codewords.
  memset(payload, 0x5a, 90);
  // At 48 kbit/s a frame is 60 bytes and gives 160 samples. With 90 bytes the whole frame is still
  // decoded, and the 30 bytes behind it count as one truncated drop.
  EXPECT_EQ(dec48->Decode(out, sizeof(out), payload, 60, false), 320u);
  EXPECT_EQ(dec48->Decode(out, sizeof(out), payload, 90, false), 320u);  // the tail is no frame
  EXPECT_EQ(dec48->GetDropCount(DROP_TRUNCATED), 1u);
}

TEST(Amr, FramesRatesAndPackings) {
  std::vector<int16_t> nb = Voiced(8000, 320), wb = Voiced(16000, 640);
  uint8_t payload[1024];
  int16_t out[4096];
  Encoder oa = MakeEncoder(CT_AMR_NB), be = MakeEncoder(CT_AMR_NB_BE);
  ASSERT_TRUE(oa && be);
  // One 12.2 kbit/s frame: 244 bits; octet-aligned 1 + 1 + 31 bytes, packed 4 + 6 + 244 bits.
  EXPECT_EQ(oa->Encode(payload, nb.data(), 320, 12), 33u);
  // Byte 0 holds the mode request, so byte 1 is the table of contents entry, with the frame type
  // in bits 3 to 6. Type 7 is the 12.2 kbit/s mode.
  EXPECT_EQ((payload[1] >> 3) & 15, 7);
  // 254 bits round up to 32 bytes, one less than the octet-aligned form needs.
  EXPECT_EQ(be->Encode(payload, nb.data(), 320, 12), 32u);
  // The mode request byte is shared by the packet, while each further frame adds its table entry
  // and 31 speech bytes.
  EXPECT_EQ(oa->Encode(payload, nb.data(), 640, 12), 1u + 2 * 32);
  EXPECT_EQ(oa->Encode(payload, nb.data(), 640, 1), 33u);

  // Index 8 is one past the narrow-band rates but is the top one of AMR-WB, so the same record
  // must fail on one codec and pass on the other.
  tsAudioCodecParams eight = Record(PARAM_BITRATE, 8);
  EXPECT_FALSE(oa->SetParams(&eight));
  EXPECT_EQ(IndexOf(oa.get()), 7u);
  Encoder wide = MakeEncoder(CT_AMR_WB);
  EXPECT_TRUE(wide->SetParams(&eight));
  EXPECT_EQ(IndexOf(wide.get()), 8u);
  // The top wide-band mode has 477 speech bits, which fill 60 bytes. With the table entry that is
  // 61, and the mode request adds one.
  EXPECT_EQ(wide->Encode(payload, wb.data(), 640, 12), 1u + 61);

  // DTX on, on again (no change), off.
  tsAudioCodecParams dtx = Record(PARAM_OPTIONS, 0, OPT_DTX, OPT_DTX);
  EXPECT_TRUE(oa->SetParams(&dtx));
  EXPECT_TRUE(oa->SetParams(&dtx));
  tsAudioCodecParams p = Record();
  oa->GetParams(&p);
  EXPECT_EQ(p.optionValues, uint32_t(OPT_DTX));
  EXPECT_TRUE(wide->SetParams(&dtx));

  // A 5.9 kbit/s packet sets the decoder's index; concealment keeps it.
  tsAudioCodecParams mode2 = Record(PARAM_BITRATE, 2);
  ASSERT_TRUE(be->SetParams(&mode2));
  // Two frames of 118 bits with 4 + 12 bits of header make 252 bits. The decoder has to find the
  // rate in the table of contents, as nothing else tells it.
  uint32_t len = be->Encode(payload, nb.data(), 640, 12);
  Decoder dec = MakeDecoder(CT_AMR_NB_BE);
  EXPECT_EQ(dec->Decode(out, sizeof(out), payload, len, false), 640u);
  EXPECT_EQ(IndexOf(dec.get()), 2u);
  // With no payload there is no frame count to go by, and one 20 ms frame is concealed.
  EXPECT_EQ(dec->Decode(out, sizeof(out), nullptr, 0, true), 320u);
  EXPECT_EQ(IndexOf(dec.get()), 2u);
  EXPECT_TRUE(AudioCodec_GetDecoderClass(uint32_t(CT_AMR_WB))->HasLossConcealment());
}

TEST(AmrPayload, KnownLayoutsOfBothPackings) {
  // Two SID frames of AMR-NB: 39 bits each, with mode request 5.
  tsAmrFrame frames[2];
  for (auto& f : frames) {
    memset(f.data, 0, sizeof(f.data));
    // The first byte has the form of a table of contents entry: type 8 (SID) and the quality bit.
    // Speech bits start at data[1], and the F bit is left to the packer.
    f.data[0] = uint8_t((8 << 3) | 4);
    f.data[1] = 0xff;  // first 8 speech bits set
  }
  uint8_t out[200];
  // Octet-aligned: CMR byte, two ToC bytes, two 5-byte frames.
  ASSERT_EQ(AmrPayload_Pack(false, true, 5, frames, 2, out), 1u + 2 + 10);
  EXPECT_EQ(out[0], 0x50);
  // F is set on the first entry because another follows, and is clear on the last.
  EXPECT_EQ(out[1], 0x80 | (8 << 3) | 4);
  EXPECT_EQ(out[2], (8 << 3) | 4);
  EXPECT_EQ(out[3], 0xff);
  // The second frame starts after 3 header bytes and the 5 bytes of the first.
  EXPECT_EQ(out[8], 0xff);
  // Bandwidth-efficient: 4 + 2 x 6 + 2 x 39 = 94 bits, 12 bytes.
  ASSERT_EQ(AmrPayload_Pack(false, false, 5, frames, 2, out), 12u);
  EXPECT_EQ(out[0], 0x5C);  // CMR 0101, F 1, type 100(0)
  tsAmrFrame back[4];
  uint8_t cmr = 0;
  // Unpack returns the number of frames. The two padding bits after bit 94 must not be taken for
  // another frame.
  ASSERT_EQ(AmrPayload_Unpack(false, false, out, 12, &cmr, back, 4), 2);
  EXPECT_EQ(cmr, 5);
  // Six bytes are the type byte and the five that hold 39 bits. The second frame starts at bit 4 +
  // 12 + 39 = 55, inside a byte, so it matches only if the bits are shifted back correctly.
  EXPECT_EQ(memcmp(back[1].data, frames[1].data, 6), 0);

  // Each entry breaks one rule, so the result shows which check caught it. The mode request
  // pointer is null in these calls, which Unpack has to accept.
  struct Bad {
    std::vector<uint8_t> payload;
    bool octet;
    int result;
  } bad[] = {
      {{}, true, AMR_UNPACK_EMPTY},
      {{0x70}, true, AMR_UNPACK_TRUNCATED},                        // no table of contents
      {{0x70, 0x3c, 0x00}, true, AMR_UNPACK_TRUNCATED},            // 12.2 frame cut short
      {{0x70, 0x4c, 0x00, 0x00, 0x00, 0x00, 0x00}, true, AMR_UNPACK_MALFORMED},  // type 9 is no NB type
  };
  for (const Bad& b : bad)
    EXPECT_EQ(AmrPayload_Unpack(false, b.octet, b.payload.data(), uint32_t(b.payload.size()), nullptr, back, 4),
              b.result);
  // 0xfc is F, type 15 and the quality bit. Type 15 carries no speech bits, so no frame data is
  // lacking, and the fifth entry must be refused for exceeding the room for 4 frames.
  std::vector<uint8_t> many(1 + 5, 0xfc);  // F bit on every entry: more than 4 frames
  many[0] = 0x70;
  EXPECT_EQ(AmrPayload_Unpack(false, true, many.data(), uint32_t(many.size()), nullptr, back, 4), AMR_UNPACK_OVERLONG);
}

TEST(Opus, PacketsControlAndParameters) {
  Encoder enc = MakeEncoder(CT_OPUS);
  Decoder dec = MakeDecoder(CT_OPUS);
  ASSERT_TRUE(enc && dec);
  std::vector<int16_t> pcm = Voiced(48000, 48000);
  uint8_t payload[1024];
  int16_t out[6000];
  // PCM sizes are in bytes: 1920 bytes are 960 samples, or 20 ms at 48 kHz.
  uint32_t len = enc->Encode(payload, pcm.data(), 3 * 1920, 6);
  ASSERT_GT(len, 0u);
  EXPECT_LE(len, enc->GetPayloadSize(3));
  // The low two bits of an Opus packet's first byte tell how its frames are arranged. Value 3
  // means that a second byte follows with the frame count in its low six bits.
  EXPECT_EQ(payload[0] & 3, 3);  // one packet of several frames
  EXPECT_EQ(payload[1] & 0x3f, 3);
  EXPECT_EQ(dec->Decode(out, sizeof(out), payload, len, false), 5760u);
  EXPECT_EQ(dec->Decode(out, sizeof(out), nullptr, 0, true), 1920u);

  // Opus has 15 rates here, numbered 0 to 14, so 15 is the first one refused.
  tsAudioCodecParams fifteen = Record(PARAM_BITRATE, 15), zero = Record(PARAM_BITRATE, 0);
  EXPECT_FALSE(enc->SetParams(&fifteen));
  ASSERT_TRUE(enc->SetParams(&zero));
  // The low rate stays in force after a reset.
  enc->Reset();
  uint32_t total = 0;
  for (int i = 0; i < 25; ++i) total += enc->Encode(payload, pcm.data() + 1920 * i, 1920, 1);
  // 25 frames come to about 500 bytes at the nominal rate. The limit of 750 leaves room for frames
  // of varying size.
  EXPECT_LT(total, 25u * 30);  // 8 kbit/s is 20 bytes a frame

  tiCodecControl* control = enc->GetControl();
  ASSERT_NE(control, nullptr);
  // The second record starts with a loss of 0, so the 12 read back can only come from the codec.
  tsCodecControl set = {CTRL_LOSS, 0, 12, 0}, got = {CTRL_LOSS, 0, 0, 0};
  EXPECT_TRUE(control->Set(&set));
  EXPECT_TRUE(control->Get(&got));
  EXPECT_EQ(got.LossPercent, 12);
  EXPECT_FALSE(control->Set(nullptr));
  EXPECT_EQ(MakeEncoder(CT_SPEEX_NB)->GetControl(), nullptr);
}

// Packets as other endpoints send them: 2.5 to 60 ms frames, one or several
// to a packet up to 120 ms, and frames above 150 bytes at high rates. Each
// decodes whole, sample for sample as libopus decodes the packet at once.
TEST(Opus, PeerFramesAndPacketsUpTo120MsDecode) {
  // Frame sizes are in samples at 48 kHz: 120 is 2.5 ms, 2880 is 60 ms and 5760 is 120 ms. At 128
  // kbit/s a 20 ms frame is about 320 bytes, and at 96 kbit/s a 60 ms frame is about 720.
  struct Case {
    int frameSamples, frames, bitrate;
  } const cases[] = {
      {120, 1, 32000}, {480, 1, 32000},  {960, 1, 128000}, {1920, 1, 32000}, {2880, 1, 24000},
      {2880, 1, 96000}, {1920, 3, 32000}, {2880, 2, 32000}, {5760, 1, 32000}, {960, 6, 24000},
  };
  // Eight packets of 120 ms use 46080 samples, so two seconds are enough for the longest case.
  const std::vector<int16_t> pcm = Voiced(48000, 48000 * 2, 9000);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.frames << " x " << c.frameSamples << " samples at " << c.bitrate);
    int error = 0;
    OpusEncoder* peer = opus_encoder_create(48000, 1, OPUS_APPLICATION_AUDIO, &error);
    // Opus decoders carry state from packet to packet. The outputs can be compared exactly only
    // because both decoders get the same packets in the same order.
    OpusDecoder* reference = opus_decoder_create(48000, 1, &error);
    OpusRepacketizer* join = opus_repacketizer_create();
    ASSERT_TRUE(peer && reference && join);
    opus_encoder_ctl(peer, OPUS_SET_BITRATE(c.bitrate));
    // Frames joined into one packet must share their mode and bandwidth.
    if (c.frames > 1) opus_encoder_ctl(peer, OPUS_SET_BANDWIDTH(OPUS_BANDWIDTH_WIDEBAND));
    Decoder dec = MakeDecoder(CT_OPUS);
    std::vector<int16_t> ours(5760), theirs(5760);
    std::vector<uint8_t> frames(size_t(c.frames) * 1500);
    uint8_t packet[6 * 1500];
    size_t at = 0;
    for (int p = 0; p < 8; ++p) {
      // The repacketizer must be emptied before each packet, or the frames of the previous one
      // would be joined in again.
      opus_repacketizer_init(join);
      size_t used = 0;
      for (int f = 0; f < c.frames; ++f, at += size_t(c.frameSamples)) {
        // The repacketizer keeps pointers to the frames and doesn't copy them. Each frame is
        // therefore written behind the last one, and none may be overwritten before
        // opus_repacketizer_out has run.
        const int n = opus_encode(peer, &pcm[at], c.frameSamples, &frames[used], 1500);
        ASSERT_GT(n, 0);
        ASSERT_EQ(opus_repacketizer_cat(join, &frames[used], n), OPUS_OK);
        used += size_t(n);
      }
      const int len = opus_repacketizer_out(join, packet, sizeof(packet));
      ASSERT_GT(len, 0);
      const int want = opus_decode(reference, packet, len, theirs.data(), 5760, 0);
      ASSERT_EQ(want, c.frames * c.frameSamples);
      // Our decoder takes its room and returns its result in bytes, libopus in samples per
      // channel, hence the factors of two.
      ASSERT_EQ(dec->Decode(ours.data(), uint32_t(ours.size() * 2), packet, uint32_t(len), false), uint32_t(want) * 2);
      EXPECT_EQ(std::vector<int16_t>(ours.begin(), ours.begin() + want),
                std::vector<int16_t>(theirs.begin(), theirs.begin() + want));
      // Too little room for the packet's samples is refused, not cut.
      EXPECT_EQ(dec->Decode(ours.data(), uint32_t(want * 2 - 2), packet, uint32_t(len), false), 0u);
    }
    opus_repacketizer_destroy(join);
    opus_decoder_destroy(reference);
    opus_encoder_destroy(peer);
  }
}

TEST(Opus, SilenceIsLeftOutOnlyWithoutActivity) {
  std::vector<int16_t> silence(1920, 0);
  uint8_t payload[512];
  for (uint32_t activity : {0u, 1u}) {
    Encoder enc = MakeEncoder(CT_OPUS);
    int tiny = 0;
    // A result of 0 or 1 bytes counts as a frame left out. The last argument tells the encoder
    // whether the frame has voice activity.
    for (int i = 0; i < 100; ++i) tiny += enc->Encode(payload, silence.data(), 1920, 1, activity) <= 1;
    // Only more than half of the 100 frames must be left out, since an Opus encoder sends some
    // frames before it falls silent and refreshes now and then.
    if (activity == 0)
      EXPECT_GT(tiny, 50) << "discontinuous transmission in silence";
    else
      EXPECT_EQ(tiny, 0) << "speech frames are always sent";
  }
}

// Several narrow-band frames in one payload at every rate, packed bit after
// bit as RTP peers read them, decode whole; so do payloads whose frames each
// start on a byte, as earlier senders of this engine wrote them.
TEST(Speex, NarrowBandFramesShareAPayloadAtEveryRate) {
  const std::vector<int16_t> nb = Voiced(8000, 1600);
  // Speech bits of one 20 ms frame at each rate index. Only 160 is a multiple of eight, so at
  // index 3 both ways of packing give the same length.
  const uint32_t frameBits[8] = {43, 79, 119, 160, 220, 300, 364, 492};
  for (uint32_t index = 0; index < 8; ++index) {
    SCOPED_TRACE(testing::Message() << "index " << index);
    Encoder e = MakeEncoder(CT_SPEEX_NB);
    Decoder d = MakeDecoder(CT_SPEEX_NB);
    tsAudioCodecParams r = Record(PARAM_BITRATE, index);
    ASSERT_TRUE(e->SetParams(&r));
    uint8_t packed[1024], aligned[1024];
    int16_t out[8000];
    const uint32_t len = e->Encode(packed, nb.data(), 3 * 320, 3);
    // Only the end of the payload is rounded up. At index 0, 3 x 43 = 129 bits take 17 bytes,
    // while three frames that each start on a byte take 18.
    EXPECT_EQ(len, (3 * frameBits[index] + 7) / 8);
    EXPECT_EQ(d->Decode(out, sizeof(out), packed, len, false), 3u * 320);
    EXPECT_EQ(IndexOf(d.get()), index);
    // The payload is marked as lost but still handed over, so the decoder can learn from it how
    // many frames to conceal.
    EXPECT_EQ(d->Decode(out, sizeof(out), packed, len, true), 3u * 320);  // concealed as three frames
    uint32_t at = 0;
    // One call a frame makes each frame end on a byte. The input goes on at sample 480, where the
    // first three frames stopped, so the encoder sees a continuous signal.
    for (int f = 0; f < 3; ++f) at += e->Encode(aligned + at, nb.data() + 480 + 160 * f, 320, 1);
    EXPECT_EQ(at, 3 * ((frameBits[index] + 7) / 8));
    // The decoder gets no hint about the packing and has to tell the two forms apart from the
    // bits.
    EXPECT_EQ(d->Decode(out, sizeof(out), aligned, at, false), 3u * 320);
  }
}

TEST(Speex, FramesAndModes) {
  std::vector<int16_t> nb = Voiced(8000, 1600), wb = Voiced(16000, 1600);
  uint8_t payload[1024];
  int16_t out[8000];
  Encoder enb = MakeEncoder(CT_SPEEX_NB), ewb = MakeEncoder(CT_SPEEX_WB);
  Decoder dnb = MakeDecoder(CT_SPEEX_NB), dwb = MakeDecoder(CT_SPEEX_WB);
  ASSERT_TRUE(enb && ewb && dnb && dwb);
  // The bound rounds each frame up to 62 bytes. The packed payload is one byte shorter, as 984
  // bits fit in 123.
  EXPECT_EQ(enb->GetPayloadSize(2), 124u);
  // Frames follow one another in the bits: 2 x 492 bits.
  uint32_t len = enb->Encode(payload, nb.data(), 640, 12);
  EXPECT_EQ(len, 123u);
  EXPECT_EQ(dnb->Decode(out, sizeof(out), payload, len, false), 640u);
  EXPECT_EQ(IndexOf(dnb.get()), 7u);
  tsAudioCodecParams low = Record(PARAM_BITRATE, 0);
  ASSERT_TRUE(enb->SetParams(&low));
  len = enb->Encode(payload, nb.data(), 640, 12);
  EXPECT_EQ(len, 11u);  // 2 x 43 bits
  EXPECT_EQ(dnb->Decode(out, sizeof(out), payload, len, false), 640u);
  EXPECT_EQ(IndexOf(dnb.get()), 0u);
  // Zero bits read as mode 0, which is none of the codec's rates, so no samples come out.
  uint8_t mode0[10] = {0};
  EXPECT_EQ(dnb->Decode(out, sizeof(out), mode0, 10, false), 0u);

  // Wide-band frames are 320 samples, so 1280 bytes are two of them.
  len = ewb->Encode(payload, wb.data(), 1280, 2);
  EXPECT_GT(len, 0u);
  EXPECT_LE(len, 2u * 106);
  EXPECT_EQ(dwb->Decode(out, sizeof(out), payload, len, false), 1280u);
  EXPECT_EQ(IndexOf(dwb.get()), 10u);
  // Every rate of both bands is taken exactly.
  for (uint64_t type : {CT_SPEEX_NB, CT_SPEEX_WB}) {
    Encoder e = MakeEncoder(type);
    for (uint32_t i = 0; i < e->GetClass()->GetBitrateCount(); ++i) {
      tsAudioCodecParams r = Record(PARAM_BITRATE, i);
      EXPECT_TRUE(e->SetParams(&r)) << e->GetClass()->GetName() << " index " << i;
    }
  }
}

TEST(G726, CodewordsAndLengths) {
  std::vector<int16_t> pcm = Voiced(8000, 160);
  uint8_t payload[512];
  int16_t out[1024];
  // A frame is 80 samples, so 5, 4, 3 and 2 bits a sample make 50, 40, 30 and 20 bytes.
  struct Case {
    uint64_t type;
    uint32_t frameBytes;
  } cases[] = {{CT_G726_40, 50}, {CT_G726_32, 40}, {CT_G726_24, 30}, {CT_G726_16, 20}};
  for (const Case& c : cases) {
    Encoder enc = MakeEncoder(c.type);
    Decoder dec = MakeDecoder(c.type);
    // As with G.722, the payload size is a bound shared by the four rates and not the length that
    // Encode returns.
    EXPECT_EQ(enc->GetPayloadSize(2), 160u);
    EXPECT_EQ(enc->Encode(payload, pcm.data(), 320, 12), 2 * c.frameBytes);
    EXPECT_EQ(dec->Decode(out, sizeof(out), payload, 2 * c.frameBytes, false), 320u);
  }
  Decoder dec40 = MakeDecoder(CT_G726_40);
  EXPECT_EQ(dec40->Decode(out, sizeof(out), payload, 50, false), 160u);
  // 49 bytes hold 78 whole codewords of 5 bits with 2 bits over, which gives 78 samples or 156
  // bytes. A G.726 payload is thus decoded by the codeword and need not end on a frame.
  EXPECT_EQ(dec40->Decode(out, sizeof(out), payload, 49, false), 156u);
}

TEST(G729, AnnexBPacketsHaveNoGapsAndSilenceContinues) {
  Encoder enc = MakeEncoder(CT_G729);
  Decoder dec = MakeDecoder(CT_G729);
  ASSERT_TRUE(enc && dec);
  tsAudioCodecParams annexB = Record(PARAM_OPTIONS, 0, OPT_ANNEX, OPT_ANNEX);
  ASSERT_TRUE(enc->SetParams(&annexB));
  std::vector<int16_t> pcm = Voiced(8000, 8000 * 4);
  // The middle two seconds vary only between -3 and 3, quiet enough for the encoder to turn to
  // silence frames, with voice before and after.
  for (size_t i = 8000; i < 8000 * 3; ++i) pcm[i] = int16_t((i * 7919) % 7 - 3);  // near silence
  uint8_t payload[256];
  int16_t out[2048];
  int sids = 0;
  for (size_t at = 0; at + 320 <= pcm.size(); at += 320) {
    uint32_t len = enc->Encode(payload, pcm.data() + at, 320, 2);
    // A speech frame is 10 bytes and a silence description 2. Two frames to a packet allow just
    // these sums, and a length of 0 would be a gap in the stream.
    EXPECT_TRUE(len == 2 || len == 10 || len == 12 || len == 20) << "length " << len << " at " << at;
    sids += len == 2;
    // Whatever mix of frames a packet holds, the decoder must fill both 10 ms frames, so playout
    // never runs short.
    EXPECT_EQ(dec->Decode(out, sizeof(out), payload, len, false), 320u) << "at " << at;
  }
  EXPECT_GT(sids, 0);
  uint8_t sid[2] = {payload[0], payload[1]};
  // Two bytes alone, and then a lost packet without a payload, must each still give 20 ms of
  // sound.
  EXPECT_EQ(dec->Decode(out, sizeof(out), sid, 2, false), 320u);
  EXPECT_EQ(dec->Decode(out, sizeof(out), nullptr, 0, true), 320u);
}

// Every decoder: an empty payload is counted, garbage never writes past
// the capacity, and an over-long payload is dropped whole.
TEST(Decoders, BadPayloadsAreDroppedAndCounted) {
  // The fixed seed makes each run see the same garbage, so a failure can be repeated.
  std::mt19937 random(7);
  for (uint32_t type : BuiltCodecs()) {
    Decoder dec = MakeDecoder(type);
    ASSERT_NE(dec, nullptr) << CodecType_GetName(type);
    const char* name = dec->GetClass()->GetName();
    EXPECT_EQ(dec->Decode(nullptr, 0, nullptr, 0, false), 0u) << name;
    uint8_t one = 0;
    EXPECT_EQ(dec->Decode(nullptr, 0, &one, 0, false), 0u) << name;
    // Both calls above had length 0, one with a null pointer and one with a valid one, and each
    // must be counted.
    EXPECT_EQ(dec->GetDropCount(DROP_EMPTY), 2u) << name;
    uint32_t capacity = dec->GetPcmSize(dec->GetClass()->GetMaxFramesPerPacket());
    for (int round = 0; round < 300; ++round) {
      std::vector<uint8_t> payload(1 + random() % 1500);
      for (auto& b : payload) b = uint8_t(random());
      // The buffer is 16 samples longer than the room the decoder is told of. These hold a marker
      // value, so a write past the end shows up below.
      std::vector<int16_t> out(capacity / 2 + 16, 0x7777);
      // Every fifth round marks the payload as lost, which sends garbage through concealment as
      // well.
      uint32_t bytes = dec->Decode(out.data(), capacity, payload.data(), uint32_t(payload.size()), round % 5 == 0);
      ASSERT_LE(bytes, capacity) << name;
      for (size_t i = capacity / 2; i < out.size(); ++i) ASSERT_EQ(out[i], 0x7777) << name << " wrote past";
    }
    // A valid packet of the codec's own encoder, into too little room.
    Encoder enc = MakeEncoder(type);
    // The sample rate codes stand for 8000 Hz (2) and 16000 Hz (4). The remaining codecs are fed
    // at 48000 Hz.
    std::vector<int16_t> pcm = Voiced(dec->GetSampleRateCode() == 2 ? 8000 : dec->GetSampleRateCode() == 4 ? 16000 : 48000,
                                      enc->GetPcmSize(2) / 2);
    std::vector<uint8_t> packet(enc->GetPayloadSize(2) + 64);
    uint32_t len = enc->Encode(packet.data(), pcm.data(), enc->GetPcmSize(2), 2);
    ASSERT_GT(len, 0u) << name;
    // Room for one frame against a packet of two. The decoder must refuse the packet and not
    // return its first half.
    std::vector<int16_t> small(dec->GetPcmSize(1) / 2);
    // The garbage rounds may already have raised this counter, so only the difference counts.
    uint32_t before = dec->GetDropCount(DROP_OVERLONG);
    EXPECT_EQ(dec->Decode(small.data(), dec->GetPcmSize(1), packet.data(), len, false), 0u) << name;
    EXPECT_EQ(dec->GetDropCount(DROP_OVERLONG), before + 1) << name;
  }
}

TEST(Decoders, WrongTypePayloadsAreRefused) {
  // An Opus packet handed to the AMR decoders, AMR to Opus.
  Encoder opus = MakeEncoder(CT_OPUS);
  std::vector<int16_t> pcm = Voiced(48000, 1920);
  uint8_t packet[512];
  uint32_t len = opus->Encode(packet, pcm.data(), 3840, 2);
  ASSERT_GT(len, 0u);
  int16_t out[8192];
  // The AMR decoder reads byte 0 as the mode request, whatever it holds, and byte 1 as the first
  // table entry. Writing that entry makes the reason for the drop certain, where the encoder's own
  // byte could vary.
  packet[1] = 0x4c;  // octet-aligned table entry of type 9: no AMR-NB frame
  for (uint64_t type : {CT_AMR_NB}) {
    Decoder dec = MakeDecoder(type);
    EXPECT_EQ(dec->Decode(out, sizeof(out), packet, len, false), 0u);
    EXPECT_EQ(dec->GetDropCount(DROP_MALFORMED), 1u);
  }
  Decoder dopus = MakeDecoder(CT_OPUS);
  // The low two bits of 0xf3 are 3, which calls for a count byte, but the payload ends after one
  // byte.
  uint8_t amr[] = {0xf3};  // code 3 without its frame count
  EXPECT_EQ(dopus->Decode(out, sizeof(out), amr, 1, false), 0u);
  EXPECT_GE(dopus->GetDropCount(DROP_MALFORMED), 1u);
}

}  // namespace
