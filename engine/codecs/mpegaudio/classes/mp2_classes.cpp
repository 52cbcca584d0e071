// The "MP2" codec classes of the voice codec table: 16 kHz mono at
// 64 kbit/s, one 1152-sample layer II frame per packet.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/codecs/mpegaudio/classes/class_sets.h"
#include "engine/codecs/mpegaudio/classes/frame_gatherer.h"
#include "engine/codecs/mpegaudio/classes/mpa_stream_decoder.h"
#include "engine/codecs/mpegaudio/layer2enc/mp2_encoder.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/codecs/codec_infos.h"

namespace {

// Offers the layer II encoder and the shared MPEG audio stream decoder as voice codec classes with
// a fixed frame of 1152 samples. The encoder gathers PCM into whole frames and marks a failed
// set-up by emptying its state; the decoder just passes its parameters to the base class. Both
// take the mpeg-filterbank set through the common lookup, so the test hook reaches them as well.
enum { kFrameSamples = 1152, kFramePcm = 2 * kFrameSamples };

class tMp2Encoder : public tAudioEncoderBase {
 public:
  tMp2Encoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioEncoderBase(cls, info, RATE_CODE_16000), m_state(Mp2Enc_GetStateSize()) {
    // The state is sized in the initialiser list and set up here. Any result of 0 or less empties
    // it, after which Encode returns 0 and Ready is false.
    if (Mp2Enc_Init(m_state.data(), 16000, 64, 1, MpaClasses_FindSet("mpeg-filterbank")) <= 0) {
      VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": encoder set-up failed", info->name);
      m_state.clear();
    }
  }
  // Gathers samples into whole frames; leftovers wait for the next call.
  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t, uint32_t) override {
    if (m_state.empty()) return 0;
    // 5000 bytes are 2500 samples: two frames are coded and 196 samples wait for the next call.
    return m_frames.Put(pcm, pcmBytes / 2, payload, [this](const int16_t* frame, uint8_t* out) {
      int32_t length = 0;
      const uint8_t* bytes = Mp2Enc_EncodeFrame(m_state.data(), frame, nullptr, 1, &length);
      std::memcpy(out, bytes, size_t(length));
      return uint32_t(length);
    });
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return kFramePcm * frames; }
  // Allows 1152 bytes a frame. At 64 kbit/s, 1152 samples at 16 kHz last 72 ms and come to 576
  // bytes, half of that.
  uint32_t GetPayloadSize(uint32_t frames) const override { return kFrameSamples * frames; }
  bool OnParamsChanged(bool, uint32_t, uint32_t) override { return !m_state.empty(); }
  bool Ready() const { return !m_state.empty(); }

 private:
  std::vector<uint8_t> m_state;
  // The frame size is known beforehand, so the gatherer is ready without a SetFrame call.
  tFrameGatherer m_frames{kFrameSamples};
};

class tMp2Decoder : public tMpaStreamDecoder {
 public:
  tMp2Decoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info)
      : tMpaStreamDecoder(cls, info, RATE_CODE_16000, kFrameSamples, MpaClasses_FindSet("mpeg-filterbank"), nullptr) {}
};

const tDecoderClassOf<tMp2Decoder> kDecoder(&g_InfoMp2, false);
const tEncoderClassOf<tMp2Encoder> kEncoder(&g_InfoMp2);

}  // namespace

const tiAudioDecoderClass& g_Mp2DecoderClass = kDecoder;
const tiAudioEncoderClass& g_Mp2EncoderClass = kEncoder;
