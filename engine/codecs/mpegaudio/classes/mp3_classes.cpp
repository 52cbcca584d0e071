// The "MP3" codec classes: layer III at 22050 Hz mono, 64 kbit/s, one
// 576-sample granule per packet, over our layer III encoder and the MPEG
// audio decoder. They code only with an installed standard mpeg-layer3 set;
// without it Create answers null, so the codec is never listed, offered or
// recorded.
#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/base/log/engine_log.h"
#include "engine/codecs/mpegaudio/classes/class_sets.h"
#include "engine/codecs/mpegaudio/classes/frame_gatherer.h"
#include "engine/codecs/mpegaudio/classes/mpa_stream_decoder.h"
#include "engine/codecs/mpegaudio/layer3enc/mp3_encoder.h"
#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/codecs/codec_infos.h"

namespace {

enum : uint32_t { kRate = 22050, kKbps = 64, kFrameSamples = 576, kFramePcm = 2 * kFrameSamples };

class tMp3Encoder : public tAudioEncoderBase {
 public:
  tMp3Encoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioEncoderBase(cls, info, RATE_CODE_22050) {
    const CodecTableSet* set = MpaClasses_FindSet("mpeg-layer3");
    if (!set) {
      VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": encoder not available without the mpeg-layer3 table set", info->name);
      return;
    }
    m_state.assign(Mp3Enc_GetStateSize() / 8 + 1, 0);
    m_scratch.assign(Mp3Enc_GetScratchSize() / 8 + 1, 0);
    const int result = Mp3Enc_Init(m_state.data(), kRate, kKbps, 1, 0, set, MpaClasses_FindSet("mpeg-filterbank"));
    if (result != 0) {
      VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": encoder set-up failed (%d)", info->name, result);
      m_state.clear();
    }
  }
  // Gathers samples into whole granules; leftovers wait for the next call.
  // No PCM at all (null, 0 bytes) ends the stream: the frames the encoder
  // still holds come out, a held part granule is dropped.
  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t, uint32_t) override {
    if (m_state.empty()) return 0;
    if (!pcm && pcmBytes == 0) {
      uint32_t length = 0;
      const uint8_t* bytes = Mp3Enc_EncodeFrame(m_state.data(), m_scratch.data(), nullptr, nullptr, 1, &length);
      if (bytes && length > 0) std::memcpy(payload, bytes, length);
      m_frames.Drop();
      return bytes ? length : 0;
    }
    return m_frames.Put(pcm, pcmBytes / 2, payload, [this](const int16_t* frame, uint8_t* out) {
      uint32_t length = 0;
      const uint8_t* bytes = Mp3Enc_EncodeFrame(m_state.data(), m_scratch.data(), frame, nullptr, 1, &length);
      if (!bytes) return 0u;
      std::memcpy(out, bytes, length);
      return length;
    });
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return kFramePcm * frames; }
  uint32_t GetPayloadSize(uint32_t frames) const override { return kFrameSamples * frames; }
  bool OnParamsChanged(bool, uint32_t, uint32_t) override { return !m_state.empty(); }
  bool Ready() const { return !m_state.empty(); }

 private:
  std::vector<uint64_t> m_state, m_scratch;
  tFrameGatherer m_frames{kFrameSamples};
};

// Made only with a layer III set (Ready).
class tMp3Decoder : public tMpaStreamDecoder {
 public:
  tMp3Decoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info)
      : tMpaStreamDecoder(cls, info, RATE_CODE_22050, kFrameSamples, MpaClasses_FindSet("mpeg-filterbank"), Layer3(info)) {}
  bool Ready() const { return m_ready; }

 private:
  static const CodecTableSet* Layer3(const tsAudioCodecInfo* info) {
    const CodecTableSet* set = MpaClasses_FindSet("mpeg-layer3");
    if (!set)
      VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": decoder not available without the mpeg-layer3 table set", info->name);
    return set;
  }
  bool m_ready = MpaClasses_FindSet("mpeg-layer3") != nullptr;
};

const tDecoderClassOf<tMp3Decoder> kDecoder(&g_InfoMp3, false);
const tEncoderClassOf<tMp3Encoder> kEncoder(&g_InfoMp3);

}  // namespace

const tiAudioDecoderClass& g_Mp3DecoderClass = kDecoder;
const tiAudioEncoderClass& g_Mp3EncoderClass = kEncoder;
