#pragma once
// The MP2 and MP3 decoder classes' instance: the MPEG audio decoder pulling
// each packet through its read callback, the frames given back as mono.

#include <algorithm>
#include <cstring>
#include <vector>

#include "engine/codecs/mpegaudio/decoder/mpa_decoder.h"
#include "engine/media/voice/codecs/audio_codec.h"

class tMpaStreamDecoder : public tAudioDecoderBase {
 public:
  // layer3 null: layer III frames are passed over.
  tMpaStreamDecoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info, uint32_t rateCode,
                    uint32_t frameSamples, const CodecTableSet* filterbank, const CodecTableSet* layer3)
      : tAudioDecoderBase(cls, info, rateCode, 1),
        m_state(MpaDec_GetStateSize()),
        m_stereo(2 * kDecodeFrames),
        m_framePcm(2 * frameSamples) {
    MpaDec_Init(m_state.data(), &tMpaStreamDecoder::Read, nullptr, this, filterbank, layer3);
  }
  // The packet's frames as mono: the left sample of each pair.
  uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool) override {
    if (!payload || length == 0) return Drop(DROP_EMPTY);
    m_payload = payload;
    m_left = length;
    const uint32_t n = MpaDec_DecodeFrame(m_state.data(), m_stereo.data(), kDecodeFrames, &m_info);
    m_payload = nullptr;
    m_left = 0;
    if (uint64_t(n) * 2 > capacity) return Drop(DROP_OVERLONG);
    for (uint32_t i = 0; i < n; ++i) pcm[i] = m_stereo[2 * i];
    return 2 * n;
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return m_framePcm * frames; }

 private:
  enum : uint32_t { kDecodeFrames = 4096 };
  static int Read(uint8_t* destination, int maxBytes, void* user) {
    auto* self = static_cast<tMpaStreamDecoder*>(user);
    const uint32_t n = std::min<uint32_t>(uint32_t(maxBytes), self->m_left);
    if (n) std::memcpy(destination, self->m_payload, n);
    self->m_payload += n;
    self->m_left -= n;
    return int(n);
  }

  std::vector<uint8_t> m_state;
  std::vector<int16_t> m_stereo;
  uint32_t m_framePcm;
  const uint8_t* m_payload = nullptr;
  uint32_t m_left = 0;
  MpaDecInfo m_info{};
};
