/*
 * Runs spandsp's G.722 coder with one codeword a byte and does the packing to 6, 7 or 8 bits
 * itself. The address of the codec description picks the mode, which fixes the coder rate,
 * codeword width and bytes per frame. Each instance owns one adaptive coder state that runs on
 * from frame to frame, so calls must follow stream order.
 */
#include "engine/media/voice/codecs/g722_codec.h"

#include <spandsp.h>

#include "engine/base/log/engine_log.h"
#include "engine/media/voice/codecs/bit_packing.h"
#include "engine/media/voice/codecs/codec_infos.h"

namespace {

enum { kFrameSamples = 160, kFramePcm = 320, kCodewords = 80 };
// By mode index: bits per codeword and the coder's rate. The coder itself
// drops the low-band bits of the lower rates, so no shift is applied here.
const uint32_t kWidth[3] = {6, 7, 8};
const int kCoderRate[3] = {48000, 56000, 64000};

// Compares addresses, not contents: a copy of a description would be taken for 64 kbit/s.
uint32_t ModeIndexOf(const tsAudioCodecInfo* info) {
  if (info == &g_InfoG722_48) return 0;
  if (info == &g_InfoG722_56) return 1;
  return 2;
}

class tG722Encoder : public tAudioEncoderBase {
 public:
  tG722Encoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioEncoderBase(cls, info, RATE_CODE_16000), m_modeIndex(ModeIndexOf(info)) {
    // The null first argument makes spandsp allocate the state, which the destructor frees. Zero
    // options mean 16000 Hz input and one codeword a byte.
    m_state = g722_encode_init(nullptr, kCoderRate[m_modeIndex], 0);
    if (!m_state) VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": coder state not available", info->name);
  }
  ~tG722Encoder() override {
    if (m_state) g722_encode_free(m_state);
  }
  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t maxFrames,
                  uint32_t) override {
    if (!m_state) return 0;
    uint32_t frames = FramesIn(pcmBytes, kFramePcm, maxFrames);
    uint32_t written = 0;
    uint8_t codes[kCodewords];
    for (uint32_t f = 0; f < frames; ++f) {
      g722_encode(m_state, codes, pcm + f * kFrameSamples, kFrameSamples);
      // 80 codewords fill exactly 60, 70 or 80 bytes, so frames join without padding bits.
      written += Bits_PackLsbFirst(payload + written, codes, kCodewords, kWidth[m_modeIndex]);
    }
    return written;
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return kFramePcm * frames; }
  uint32_t GetPayloadSize(uint32_t frames) const override { return 80 * frames; }
  // Hides the base's Ready, which is not virtual. AudioCodec_CreateReady calls it on the concrete
  // type, so an instance without a state is released and Create answers null.
  bool Ready() const { return m_state != nullptr; }

 private:
  uint32_t m_modeIndex;
  g722_encode_state_t* m_state;
};

const uint32_t kRate64[] = {64000}, kRate56[] = {56000}, kRate48[] = {48000};

const tDecoderClassOf<tG722Decoder> kDec64(&g_InfoG722_64, false), kDec56(&g_InfoG722_56, false),
    kDec48(&g_InfoG722_48, false);
const tEncoderClassOf<tG722Encoder> kEnc64(&g_InfoG722_64), kEnc56(&g_InfoG722_56), kEnc48(&g_InfoG722_48);

}  // namespace

const tsAudioCodecInfo g_InfoG722_64 = {"G.722 64 kbps", 1, kRate64, {20, 1, 0, 0, 0}, 0, 12, {}};
const tsAudioCodecInfo g_InfoG722_56 = {"G.722 56 kbps", 1, kRate56, {20, 1, 0, 0, 0}, 0, 12, {}};
const tsAudioCodecInfo g_InfoG722_48 = {"G.722 48 kbps", 1, kRate48, {20, 1, 0, 0, 0}, 0, 12, {}};

const tiAudioDecoderClass &g_G722_64DecoderClass = kDec64, &g_G722_56DecoderClass = kDec56,
                          &g_G722_48DecoderClass = kDec48;
const tiAudioEncoderClass &g_G722_64EncoderClass = kEnc64, &g_G722_56EncoderClass = kEnc56,
                          &g_G722_48EncoderClass = kEnc48;

g722_decode_state_s* tG722Decoder::InitBand(g722_decode_state_s* state, uint32_t modeIndex) {
  // Keeps the index inside kCoderRate; a null state makes spandsp allocate one, any other is set
  // up in place.
  if (modeIndex > 2) return nullptr;
  return g722_decode_init(state, kCoderRate[modeIndex], 0);
}

tG722Decoder::tG722Decoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info)
    : tAudioDecoderBase(cls, info, RATE_CODE_16000, 2), m_modeIndex(ModeIndexOf(info)) {
  m_state = InitBand(nullptr, m_modeIndex);
  if (!m_state) VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": coder state not available", info->name);
}

tG722Decoder::~tG722Decoder() {
  if (m_state) g722_decode_free(m_state);
}

uint32_t tG722Decoder::Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool) {
  if (!payload || length == 0) return Drop(DROP_EMPTY);
  if (!m_state) return 0;
  uint32_t frameBytes = kCodewords * kWidth[m_modeIndex] / 8;
  uint32_t frames = length / frameBytes;
  if (frames == 0) return Drop(DROP_TRUNCATED);
  // Checked before any decoding, so a refused payload leaves the coder state as it was.
  if (uint64_t(frames) * kFramePcm > capacity) return Drop(DROP_OVERLONG);
  // Counted but still decoded: 130 bytes at 48 kbit/s hold 2 frames of 60 and give 640 PCM bytes,
  // with 10 bytes left over. Coming after the capacity check, it cannot count one payload twice.
  if (length % frameBytes) Drop(DROP_TRUNCATED);  // the tail is ignored
  uint8_t codes[kCodewords];
  for (uint32_t f = 0; f < frames; ++f) {
    Bits_UnpackLsbFirst(codes, payload + f * frameBytes, kCodewords, kWidth[m_modeIndex]);
    g722_decode(m_state, pcm + f * kFrameSamples, codes, kCodewords);
  }
  return frames * kFramePcm;
}
