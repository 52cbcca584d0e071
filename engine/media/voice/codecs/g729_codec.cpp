/*
 * Adapts bcg729 to the engine's decoder and encoder bases, with one library channel per codec
 * object, opened in the constructor and closed in the destructor. A packet is a run of 10-byte
 * speech frames that may end in one 2-byte silence description, and its length alone tells the
 * receiver what it holds. Encode rearranges the coder's output into that shape; Decode turns it
 * back into PCM and keeps the frame count for concealment and for stretching silence. Sizes passed
 * in and out are bytes, while steps into PCM are samples.
 */
#include "engine/media/voice/codecs/g729_codec.h"

#include <string.h>

extern "C" {
#include <bcg729/decoder.h>
#include <bcg729/encoder.h>
}

#include "engine/base/log/engine_log.h"
#include "engine/media/voice/codecs/codec_infos.h"

namespace {

// kFramePcm is in bytes, 80 samples of 2 bytes. kMaxFrames limits a decoded packet to 240 ms, or
// 3840 bytes of PCM.
enum { kFrameSamples = 80, kFramePcm = 160, kSpeechBytes = 10, kSidBytes = 2, kMaxFrames = 24 };
const uint32_t kG729Rates[] = {8000};

class tG729Decoder : public tAudioDecoderBase {
 public:
  tG729Decoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioDecoderBase(cls, info, RATE_CODE_8000, 2), m_state(initBcg729DecoderChannel()) {
    if (!m_state) VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"G.729\": decoder state not available");
  }
  ~tG729Decoder() override {
    if (m_state) closeBcg729DecoderChannel(m_state);
  }
  // Decode hands m_state to the library unchecked, so an object that answers false here must not
  // decode.
  bool Ready() const { return m_state != nullptr; }

  uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length,
                  bool conceal) override {
    // Concealment ignores the payload and renders as many erased frames as the last packet lasted,
    // so the gap keeps its length.
    if (conceal) {
      if (uint64_t(m_lastFrames) * kFramePcm > capacity) return Drop(DROP_OVERLONG);
      for (uint32_t i = 0; i < m_lastFrames; ++i) bcg729Decoder(m_state, nullptr, 0, 1, 0, 0, pcm + i * kFrameSamples);
      return m_lastFrames * kFramePcm;
    }
    if (!payload || length == 0) return Drop(DROP_EMPTY);
    uint32_t speech = length / kSpeechBytes;
    // 22 bytes are two speech frames and a description; 21 bytes are two speech frames, and the
    // odd byte is ignored.
    bool sid = length - speech * kSpeechBytes >= kSidBytes;
    if (speech == 0 && !sid) return Drop(DROP_TRUNCATED);
    uint32_t produced = speech + (sid ? 1 : 0);
    // One description can stand for several silent frames. After a 2-frame packet, a lone
    // description produces 1 frame and is stretched to 2, which keeps the playout time.
    uint32_t total = sid && produced < m_lastFrames ? m_lastFrames : produced;
    // Checked before the first library call, so a refused packet leaves the decoder state as it
    // was.
    if (total > kMaxFrames || uint64_t(total) * kFramePcm > capacity) return Drop(DROP_OVERLONG);
    for (uint32_t i = 0; i < speech; ++i)
      bcg729Decoder(m_state, payload + i * kSpeechBytes, kSpeechBytes, 0, 0, 0, pcm + i * kFrameSamples);
    if (sid) {
      bcg729Decoder(m_state, payload + speech * kSpeechBytes, kSidBytes, 0, 1, 0, pcm + speech * kFrameSamples);
      for (uint32_t i = produced; i < total; ++i) bcg729Decoder(m_state, nullptr, 0, 1, 0, 0, pcm + i * kFrameSamples);
      // Keeps the stretched count, not the produced one; otherwise a run of silence packets would
      // shrink to one frame each.
      m_lastFrames = total;
    } else {
      m_lastFrames = speech;
    }
    return total * kFramePcm;
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return kFramePcm * frames; }

 private:
  bcg729DecoderChannelContextStruct* m_state;
  // Serves until the first packet is decoded: concealment then yields 2 frames, 320 bytes.
  uint32_t m_lastFrames = 2;
};

class tG729Encoder : public tAudioEncoderBase {
 public:
  tG729Encoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioEncoderBase(cls, info, RATE_CODE_8000), m_state(initBcg729EncoderChannel(0)) {
    if (!m_state) VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"G.729\": encoder state not available");
  }
  ~tG729Encoder() override {
    if (m_state) closeBcg729EncoderChannel(m_state);
  }
  bool Ready() const { return m_state != nullptr; }

  // Needs room for 10 bytes per frame, as GetPayloadSize reports. Frames without speech are
  // counted in skipped, so that speech later in the packet can fill their time.
  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t maxFrames,
                  uint32_t) override {
    uint32_t frames = FramesIn(pcmBytes, kFramePcm, maxFrames);
    if (frames == 0) return 0;
    uint32_t written = 0, skipped = 0;
    bool sidPending = false;
    uint8_t frame[kSpeechBytes];
    for (uint32_t f = 0; f < frames; ++f) {
      uint8_t size = 0;
      bcg729Encoder(m_state, pcm + f * kFrameSamples, frame, &size);
      if (size == kSidBytes) {
        memcpy(m_lastSid, frame, kSidBytes);
        // A packet has room for one description, at its end, so a newer one overwrites the older.
        if (sidPending) {
          memcpy(payload + written - kSidBytes, frame, kSidBytes);
          ++skipped;
        } else {
          memcpy(payload + written, frame, kSidBytes);
          written += kSidBytes;
          sidPending = true;
        }
      } else if (size == kSpeechBytes) {
        // Speech may not follow a description, so that is withdrawn and its frame counted as
        // skipped. Speech, description, nothing, speech becomes 10 + 3 x 10 = 40 bytes, still four
        // frames.
        if (sidPending) {
          written -= kSidBytes;
          sidPending = false;
          ++skipped;
        }
        // No gap before a speech frame: skipped frames repeat it.
        for (; skipped > 0; --skipped) {
          memcpy(payload + written, frame, kSpeechBytes);
          written += kSpeechBytes;
        }
        memcpy(payload + written, frame, kSpeechBytes);
        written += kSpeechBytes;
      } else {
        ++skipped;
      }
    }
    // The coder sent nothing for the whole packet, so the last description is repeated rather than
    // returning 0, which stands for no input.
    if (written == 0) {
      memcpy(payload, m_lastSid, kSidBytes);
      written = kSidBytes;
    }
    return written;
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return kFramePcm * frames; }
  uint32_t GetPayloadSize(uint32_t frames) const override { return kSpeechBytes * frames; }

  bool OnParamsChanged(bool, uint32_t changedOptions, uint32_t) override {
    if (!(changedOptions & OPT_ANNEX)) return true;
    // The coder takes Annex B only when it is made.
    bcg729EncoderChannelContextStruct* next = initBcg729EncoderChannel((m_params.Options() & OPT_ANNEX) ? 1 : 0);
    // The old channel is closed only once the new one exists, so a failure leaves the encoder
    // usable. The new channel starts without the old one's signal history.
    if (!next) return false;
    closeBcg729EncoderChannel(m_state);
    m_state = next;
    return true;
  }

 private:
  bcg729EncoderChannelContextStruct* m_state;
  uint8_t m_lastSid[kSidBytes] = {0, 0};
};

// The flag is true here and for Opus, whose decoders conceal without a payload; the Speex classes
// pass false.
const tDecoderClassOf<tG729Decoder> kDecoderClass(&g_InfoG729, true);
const tEncoderClassOf<tG729Encoder> kEncoderClass(&g_InfoG729);

}  // namespace

const tsAudioCodecInfo g_InfoG729 = {"G.729", 1, kG729Rates, {20, 3, 0, 1, 0}, 1, 24, {}};
const tiAudioDecoderClass& g_G729DecoderClass = kDecoderClass;
const tiAudioEncoderClass& g_G729EncoderClass = kEncoderClass;
