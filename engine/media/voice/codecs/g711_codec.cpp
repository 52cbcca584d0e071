/*
 * Converts between 16-bit PCM and one-byte A-law or µ-law codes through lookup tables, built on
 * first use and constant afterwards. The sample functions, block functions and codec instances
 * share these tables, so an instance keeps no signal state. Decoding takes any number of bytes
 * that fits the buffer, while encoding takes whole 80-sample frames only.
 */
#include "engine/media/voice/codecs/g711_codec.h"

#include "engine/media/voice/codecs/codec_infos.h"

namespace {

const uint32_t kG711Rates[] = {64000};
enum { kFrameSamples = 80, kFramePcm = 160 };

int Segment(int value, const int16_t* ends) {
  for (int i = 0; i < 8; ++i)
    if (value <= ends[i]) return i;
  return 8;
}

const int16_t kAlawEnds[8] = {0x1F, 0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF};
const int16_t kUlawEnds[8] = {0x3F, 0x7F, 0xFF, 0x1FF, 0x3FF, 0x7FF, 0xFFF, 0x1FFF};
enum { kUlawBias = 0x84, kUlawClip = 8159 };

struct tExpansion {
  int16_t alaw[256], ulaw[256];
  tExpansion() {
    for (int c = 0; c < 256; ++c) {
      // A-law codes travel with alternate bits inverted, which 0x55 undoes. Code 0xFA gives a =
      // 0xAF: segment 2, t = (240 + 264) << 1 = 1008, positive since bit 0x80 is set.
      int a = c ^ 0x55;
      int t = (a & 0xF) << 4;
      int seg = (a & 0x70) >> 4;
      if (seg == 0) {
        t += 8;
      } else {
        t += 0x108;
        t <<= seg - 1;
      }
      alaw[c] = int16_t((a & 0x80) ? t : -t);
      // µ-law codes are sent inverted, so after the ~ a set bit 0x80 means negative. Code 0xCE
      // gives u = 0x31: v = (8 + 132) << 3 = 1120, and 988 without the bias.
      int u = ~c & 0xff;
      int v = (((u & 0xF) << 3) + kUlawBias) << ((u & 0x70) >> 4);
      ulaw[c] = int16_t((u & 0x80) ? (kUlawBias - v) : (v - kUlawBias));
    }
  }
};
const tExpansion& Expansion() {
  static const tExpansion table;
  return table;
}

template <bool kAlaw>
class tG711Decoder : public tAudioDecoderBase {
 public:
  tG711Decoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioDecoderBase(cls, info, RATE_CODE_8000, 2), m_table(kAlaw ? Expansion().alaw : Expansion().ulaw) {}
  uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool) override {
    return DecodeFrom(pcm, capacity, payload, length, false, 0);
  }
  uint32_t DecodeFrom(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool,
                      uint32_t skipFrames) override {
    if (!payload || length == 0) return Drop(DROP_EMPTY);
    uint64_t skip = uint64_t(skipFrames) * kFrameSamples;
    // No sample depends on an earlier one, so skipped frames need no decoding. A skip that reaches
    // the end answers 0 and counts no drop.
    if (skip >= length) return 0;
    uint32_t n = length - uint32_t(skip);
    if (uint64_t(n) * 2 > capacity) return Drop(DROP_OVERLONG);
    const uint8_t* in = payload + skip;
    for (uint32_t i = 0; i < n; ++i) pcm[i] = m_table[in[i]];
    return 2 * n;
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return kFramePcm * frames; }

 private:
  const int16_t* m_table;
};

template <bool kAlaw>
class tG711Encoder : public tAudioEncoderBase {
 public:
  tG711Encoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioEncoderBase(cls, info, RATE_CODE_8000) {}
  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t maxFrames,
                  uint32_t) override {
    uint32_t n = FramesIn(pcmBytes, kFramePcm, maxFrames) * kFrameSamples;
    if (kAlaw)
      G711_LinearToAlawBlock(pcm, payload, n);
    else
      G711_LinearToUlawBlock(pcm, payload, n);
    return n;
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return kFramePcm * frames; }
  uint32_t GetPayloadSize(uint32_t frames) const override { return kFrameSamples * frames; }
  bool CanCopyState() const override { return true; }
  // There is no state to copy, so this succeeds whatever the other encoder is.
  bool CopyStateFrom(tiAudioEncoder*) override { return true; }
};

const tDecoderClassOf<tG711Decoder<true>> kAlawDecoderClass(&g_InfoG711Alaw, false);
const tEncoderClassOf<tG711Encoder<true>> kAlawEncoderClass(&g_InfoG711Alaw);
const tDecoderClassOf<tG711Decoder<false>> kUlawDecoderClass(&g_InfoG711Ulaw, false);
const tEncoderClassOf<tG711Encoder<false>> kUlawEncoderClass(&g_InfoG711Ulaw);

}  // namespace

const tsAudioCodecInfo g_InfoG711Alaw = {"G.711 ALaw", 1, kG711Rates, {20, PARAM_BITRATE, 0, 0, 0}, 0, 16, {}};
const tsAudioCodecInfo g_InfoG711Ulaw = {"G.711 uLaw", 1, kG711Rates, {20, PARAM_BITRATE, 0, 0, 0}, 0, 16, {}};

const tiAudioDecoderClass& g_G711AlawDecoderClass = kAlawDecoderClass;
const tiAudioEncoderClass& g_G711AlawEncoderClass = kAlawEncoderClass;
const tiAudioDecoderClass& g_G711UlawDecoderClass = kUlawDecoderClass;
const tiAudioEncoderClass& g_G711UlawEncoderClass = kUlawEncoderClass;

namespace {

uint8_t AlawOf(int16_t sample) {
  int v = sample >> 3;  // 13-bit
  int mask;
  if (v >= 0) {
    mask = 0xD5;
  } else {
    mask = 0x55;
    // Folds -1 to 0 and -4096 to 4095, so the magnitude never passes the last segment end and
    // needs no clip.
    v = -v - 1;
  }
  int seg = Segment(v, kAlawEnds);
  if (seg >= 8) return uint8_t(0x7F ^ mask);
  int code = seg << 4;
  // Segments 0 and 1 share a step of 2; it doubles with each later one. Sample 1000: v = 125,
  // segment 2, (125 >> 2) & 0xF = 15, code 0x2F, sent as 0xFA.
  code |= seg < 2 ? (v >> 1) & 0xF : (v >> seg) & 0xF;
  return uint8_t(code ^ mask);
}

uint8_t UlawOf(int16_t sample) {
  int v = sample >> 2;  // 14-bit
  int mask;
  if (v < 0) {
    v = -v;
    mask = 0x7F;
  } else {
    mask = 0xFF;
  }
  if (v > kUlawClip) v = kUlawClip;
  // The bias is 33 at 14 bits. Sample 1000: 250 + 33 = 283, segment 3, code 0x31, sent as 0xCE. A
  // clipped 8159 becomes 8192, past the last end, and gets 0x80 or 0x00, the codes of largest
  // magnitude.
  v += kUlawBias >> 2;
  int seg = Segment(v, kUlawEnds);
  if (seg >= 8) return uint8_t(0x7F ^ mask);
  return uint8_t(((seg << 4) | ((v >> (seg + 1)) & 0xF)) ^ mask);
}

// Codes by the bits each law keeps: A-law 13, µ-law 14.
struct tCompression {
  uint8_t alaw[1 << 13], ulaw[1 << 14];
  tCompression() {
    // Index 0 is the most negative value. Multiplying by 8 makes up for the shift in AlawOf, so
    // one entry serves the 8 samples that share their upper 13 bits.
    for (int i = 0; i < (1 << 13); ++i) alaw[i] = AlawOf(int16_t((i - (1 << 12)) * 8));
    for (int i = 0; i < (1 << 14); ++i) ulaw[i] = UlawOf(int16_t((i - (1 << 13)) * 4));
  }
};
const tCompression& Compression() {
  static const tCompression table;
  return table;
}

}  // namespace

uint8_t G711_LinearToAlaw(int16_t sample) { return Compression().alaw[(sample >> 3) + (1 << 12)]; }
uint8_t G711_LinearToUlaw(int16_t sample) { return Compression().ulaw[(sample >> 2) + (1 << 13)]; }

void G711_LinearToAlawBlock(const int16_t* pcm, uint8_t* out, uint32_t n) {
  // Pointing at the middle entry lets the shifted sample, -4096 to 4095, index the table with its
  // sign.
  const uint8_t* t = Compression().alaw + (1 << 12);
  for (uint32_t i = 0; i < n; ++i) out[i] = t[pcm[i] >> 3];
}

void G711_LinearToUlawBlock(const int16_t* pcm, uint8_t* out, uint32_t n) {
  const uint8_t* t = Compression().ulaw + (1 << 13);
  for (uint32_t i = 0; i < n; ++i) out[i] = t[pcm[i] >> 2];
}

int16_t G711_AlawToLinear(uint8_t code) { return Expansion().alaw[code]; }
int16_t G711_UlawToLinear(uint8_t code) { return Expansion().ulaw[code]; }
