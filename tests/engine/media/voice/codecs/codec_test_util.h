/*
 * Creates encoders and decoders by looking up their class in the codec table, and holds them in
 * smart pointers that call Release rather than delete. It also supplies a repeatable voiced signal
 * and the list of types to run through.
 */
#pragma once

// Owning handles and small signals for the codec tests.

#include <math.h>
#include <stdint.h>

#include <memory>
#include <vector>

#include "engine/media/voice/codecs/audio_codec.h"
#include "engine/media/voice/table/audio_codec_table.h"

namespace voice_test {

struct EncoderDeleter {
  void operator()(tiAudioEncoder* e) const {
    if (e) e->Release();
  }
};
struct DecoderDeleter {
  void operator()(tiAudioDecoder* d) const {
    if (d) d->Release();
  }
};
using Encoder = std::unique_ptr<tiAudioEncoder, EncoderDeleter>;
using Decoder = std::unique_ptr<tiAudioDecoder, DecoderDeleter>;

// An unknown type gives an empty handle rather than a failure, so test the handle before using it.
inline Encoder MakeEncoder(uint64_t type) {
  const tiAudioEncoderClass* c = AudioCodec_GetEncoderClass(uint32_t(type));
  return Encoder(c ? c->Create() : nullptr);
}
inline Decoder MakeDecoder(uint64_t type) {
  const tiAudioDecoderClass* c = AudioCodec_GetDecoderClass(uint32_t(type));
  return Decoder(c ? c->Create() : nullptr);
}

// A voiced test sound: a few harmonics with a slow vibrato, at a rate.
inline std::vector<int16_t> Voiced(uint32_t rateHz, size_t samples, double level = 6000) {
  std::vector<int16_t> out(samples);
  double phase = 0;
  for (size_t i = 0; i < samples; ++i) {
    double t = double(i) / rateHz;
    double f0 = 140 + 20 * sin(2 * M_PI * 3 * t);
    // The phase is summed step by step because f0 moves between 120 and 160 Hz; computing it from
    // t alone would distort the pitch.
    phase += 2 * M_PI * f0 / rateHz;
    double v = sin(phase) + 0.5 * sin(2 * phase) + 0.3 * sin(3 * phase) + 0.2 * sin(5 * phase);
    // The four amplitudes add up to 2.0, so halving keeps each sample within level, which must
    // itself fit in 16 bits.
    out[i] = int16_t(lrint(level * v / 2));
  }
  return out;
}

// The built codecs (those whose instances can be made here).
inline std::vector<uint32_t> BuiltCodecs() {
  return {uint32_t(CT_G711_ALAW), uint32_t(CT_G711_ULAW), uint32_t(CT_G722_64),  uint32_t(CT_G722_56),
          uint32_t(CT_G722_48),   uint32_t(CT_G726_40),   uint32_t(CT_G726_32),  uint32_t(CT_G726_24),
          uint32_t(CT_G726_16),   uint32_t(CT_G729),      uint32_t(CT_AMR_NB),   uint32_t(CT_AMR_NB_BE),
          uint32_t(CT_AMR_WB),    uint32_t(CT_AMR_WB_BE), uint32_t(CT_SPEEX_NB), uint32_t(CT_SPEEX_WB),
          uint32_t(CT_OPUS)};
}

}  // namespace voice_test
