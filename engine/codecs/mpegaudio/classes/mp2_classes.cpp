// The "MP2" codec classes of the voice codec table: 16 kHz mono at
// 64 kbit/s, one 1152-sample layer II frame per packet.
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/codecs/mpegaudio/classes/mpa_stream_decoder.h"
#include "engine/codecs/mpegaudio/layer2enc/mp2_encoder.h"
#include "engine/codecs/mpeg4audio/tables/codec_tables.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/codecs/codec_infos.h"

namespace {

enum { kFrameSamples = 1152, kFramePcm = 2 * kFrameSamples };

class tMp2Encoder : public tAudioEncoderBase {
 public:
  tMp2Encoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioEncoderBase(cls, info, RATE_CODE_16000), m_state(Mp2Enc_GetStateSize()) {
    if (Mp2Enc_Init(m_state.data(), 16000, 64, 1, CodecTables_Find("mpeg-filterbank")) <= 0) {
      VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": encoder set-up failed", info->name);
      m_state.clear();
    }
  }
  // Gathers samples into whole frames; leftovers wait for the next call.
  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t, uint32_t) override {
    if (m_state.empty()) return 0;
    uint32_t samples = pcmBytes / 2, written = 0;
    while (samples > 0) {
      const uint32_t take = std::min<uint32_t>(samples, kFrameSamples - m_held);
      std::memcpy(m_frame + m_held, pcm, take * sizeof(int16_t));
      m_held += take;
      pcm += take;
      samples -= take;
      if (m_held < kFrameSamples) break;
      int32_t length = 0;
      const uint8_t* frame = Mp2Enc_EncodeFrame(m_state.data(), m_frame, nullptr, 1, &length);
      std::memcpy(payload + written, frame, size_t(length));
      written += uint32_t(length);
      m_held = 0;
    }
    return written;
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return kFramePcm * frames; }
  uint32_t GetPayloadSize(uint32_t frames) const override { return kFrameSamples * frames; }
  bool OnParamsChanged(bool, uint32_t, uint32_t) override { return !m_state.empty(); }
  bool Ready() const { return !m_state.empty(); }

 private:
  std::vector<uint8_t> m_state;
  int16_t m_frame[kFrameSamples] = {};
  uint32_t m_held = 0;
};

class tMp2Decoder : public tMpaStreamDecoder {
 public:
  tMp2Decoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info)
      : tMpaStreamDecoder(cls, info, RATE_CODE_16000, kFrameSamples, CodecTables_Find("mpeg-filterbank"), nullptr) {}
};

const tDecoderClassOf<tMp2Decoder> kDecoder(&g_InfoMp2, false);
const tEncoderClassOf<tMp2Encoder> kEncoder(&g_InfoMp2);

}  // namespace

const tiAudioDecoderClass& g_Mp2DecoderClass = kDecoder;
const tiAudioEncoderClass& g_Mp2EncoderClass = kEncoder;
