/*
 * Codes 8000 Hz speech with spandsp's G.726 coder, one codeword of 2 to 5 bits a sample, and packs
 * the codewords itself. The single bit rate in the codec description sets both the coder's rate
 * and the codeword width. The coder state adapts from sample to sample, so packets must pass
 * through an instance in stream order. The decoder also takes partial frames; the encoder takes
 * whole ones only.
 */
#include "engine/media/voice/codecs/g726_codec.h"

#include <spandsp.h>

#include "engine/base/log/engine_log.h"
#include "engine/media/voice/codecs/bit_packing.h"
#include "engine/media/voice/codecs/codec_infos.h"

namespace {

enum { kFrameSamples = 80, kFramePcm = 160 };

// One codeword a sample at 8000 samples a second: 40000 / 8000 = 5 bits, 16000 / 8000 = 2 bits.
uint32_t WidthOf(const tsAudioCodecInfo* info) { return info->bitrates[0] / 8000; }

// The coder takes and gives 16-bit linear samples and one codeword a byte;
// the packing is ours.
g726_state_t* OpenCoder(const tsAudioCodecInfo* info) {
  g726_state_t* state = g726_init(nullptr, int(info->bitrates[0]), G726_ENCODING_LINEAR, G726_PACKING_NONE);
  if (!state) VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": coder state not available", info->name);
  return state;
}

class tG726Decoder : public tAudioDecoderBase {
 public:
  tG726Decoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioDecoderBase(cls, info, RATE_CODE_8000, 2), m_width(WidthOf(info)), m_state(OpenCoder(info)) {}
  ~tG726Decoder() override {
    if (m_state) g726_free(m_state);
  }
  // Decode uses m_state without a null test and relies on this check, which AudioCodec_CreateReady
  // makes before handing the instance out.
  bool Ready() const { return m_state != nullptr; }

  uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool) override {
    if (!payload || length == 0) return Drop(DROP_EMPTY);
    // Bits too few for a last codeword are ignored and not counted as a drop: 3 bytes at 5 bits
    // give 4 codewords and leave 4 bits. The product is 64-bit because length * 8 can pass 32
    // bits.
    uint32_t count = uint32_t(uint64_t(length) * 8 / m_width);
    if (count == 0) return Drop(DROP_TRUNCATED);
    if (uint64_t(count) * 2 > capacity) return Drop(DROP_OVERLONG);
    uint8_t codes[kFrameSamples];
    const uint8_t* in = payload;
    // Whole frames occupy whole bytes; so does every group of 8 codewords.
    for (uint32_t done = 0; done < count;) {
      // The codes buffer holds one frame, so longer payloads go in pieces. 60 bytes at 40 kbit/s
      // are 96 codewords: 80 from 50 bytes, then 16 from 10, for 192 PCM bytes.
      uint32_t n = count - done < uint32_t(kFrameSamples) ? count - done : uint32_t(kFrameSamples);
      Bits_UnpackLsbFirst(codes, in, n, m_width);
      g726_decode(m_state, pcm + done, codes, int(n));
      in += n * m_width / 8;
      done += n;
    }
    return count * 2;
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return kFramePcm * frames; }

 private:
  uint32_t m_width;
  g726_state_t* m_state;
};

class tG726Encoder : public tAudioEncoderBase {
 public:
  tG726Encoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioEncoderBase(cls, info, RATE_CODE_8000), m_width(WidthOf(info)), m_state(OpenCoder(info)) {}
  ~tG726Encoder() override {
    if (m_state) g726_free(m_state);
  }
  bool Ready() const { return m_state != nullptr; }

  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t maxFrames,
                  uint32_t) override {
    // PCM after the last whole frame is neither coded nor kept: 400 bytes give 2 frames and leave
    // 80 bytes to the caller.
    uint32_t frames = FramesIn(pcmBytes, kFramePcm, maxFrames);
    uint32_t written = 0;
    uint8_t codes[kFrameSamples];
    for (uint32_t f = 0; f < frames; ++f) {
      g726_encode(m_state, codes, pcm + f * kFrameSamples, kFrameSamples);
      written += Bits_PackLsbFirst(payload + written, codes, kFrameSamples, m_width);
    }
    return written;
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return kFramePcm * frames; }
  uint32_t GetPayloadSize(uint32_t frames) const override { return 80 * frames; }

 private:
  uint32_t m_width;
  g726_state_t* m_state;
};

// WidthOf and OpenCoder read these through the descriptions, so a changed rate alters the packing
// and the coder together.
const uint32_t k40[] = {40000}, k32[] = {32000}, k24[] = {24000}, k16[] = {16000};

const tDecoderClassOf<tG726Decoder> kDec40(&g_InfoG726_40, false), kDec32(&g_InfoG726_32, false),
    kDec24(&g_InfoG726_24, false), kDec16(&g_InfoG726_16, false);
const tEncoderClassOf<tG726Encoder> kEnc40(&g_InfoG726_40), kEnc32(&g_InfoG726_32), kEnc24(&g_InfoG726_24),
    kEnc16(&g_InfoG726_16);

}  // namespace

const tsAudioCodecInfo g_InfoG726_40 = {"G.726 40 kbps", 1, k40, {20, 1, 0, 0, 0}, 0, 12, {}};
const tsAudioCodecInfo g_InfoG726_32 = {"G.726 32 kbps", 1, k32, {20, 1, 0, 0, 0}, 0, 12, {}};
const tsAudioCodecInfo g_InfoG726_24 = {"G.726 24 kbps", 1, k24, {20, 1, 0, 0, 0}, 0, 12, {}};
const tsAudioCodecInfo g_InfoG726_16 = {"G.726 16 kbps", 1, k16, {20, 1, 0, 0, 0}, 0, 12, {}};

const tiAudioDecoderClass &g_G726_40DecoderClass = kDec40, &g_G726_32DecoderClass = kDec32,
                          &g_G726_24DecoderClass = kDec24, &g_G726_16DecoderClass = kDec16;
const tiAudioEncoderClass &g_G726_40EncoderClass = kEnc40, &g_G726_32EncoderClass = kEnc32,
                          &g_G726_24EncoderClass = kEnc24, &g_G726_16EncoderClass = kEnc16;
