#pragma once

// G.722 at 64, 56 and 48 kbit/s over spandsp: 10 ms frames of 160 samples
// at 16000 Hz, 80 codewords of 8, 7 or 6 bits packed least significant bit
// first.

#include "engine/media/voice/codecs/audio_codec.h"

struct g722_decode_state_s;

// Mode index 0, 1, 2: 48, 56, 64 kbit/s.
class tG722Decoder : public tAudioDecoderBase {
 public:
  tG722Decoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info);
  ~tG722Decoder() override;
  // Binds a decoder state to a mode index (the recorder uses this alone).
  static g722_decode_state_s* InitBand(g722_decode_state_s* state, uint32_t modeIndex);

  uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool conceal) override;
  uint32_t GetPcmSize(uint32_t frames) const override { return 320 * frames; }
  bool Ready() const { return m_state != nullptr; }

 private:
  uint32_t m_modeIndex;
  g722_decode_state_s* m_state;
};

extern const tiAudioDecoderClass &g_G722_64DecoderClass, &g_G722_56DecoderClass, &g_G722_48DecoderClass;
extern const tiAudioEncoderClass &g_G722_64EncoderClass, &g_G722_56EncoderClass, &g_G722_48EncoderClass;
