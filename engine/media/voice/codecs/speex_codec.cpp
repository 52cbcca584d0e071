/*
 * Adapts libspeex to the engine's decoder and encoder bases; one decoder and one encoder class
 * serve both bands, told apart by the codec description they are made with. Encode packs the
 * frames of a packet back to back in the bits. Narrow-band decoding first works out whether frames
 * start on bytes or follow one another in the bits, then walks them by the mode in each frame's
 * head, while wide-band decoding lets the library find the frame ends. Decoding also writes the
 * bit rate it recognises to m_params, whereas the encoder takes its rate and options from there.
 */
#include "engine/media/voice/codecs/speex_codec.h"

#include <speex/speex.h>

#include "engine/base/log/engine_log.h"
#include "engine/media/voice/codecs/codec_infos.h"

namespace {

enum { kMaxFrames = 12 };

const uint32_t kNbRates[] = {2150, 3950, 5950, 8000, 11000, 15000, 18200, 24600};
const uint32_t kWbRates[] = {3950, 5750, 7750, 9800, 12800, 16800, 20600, 23800, 27800, 34200, 42200};
// Bytes of one 20 ms frame at the rate of the same index, rounded up: 11000 bit/s gives 220 bits,
// so 28 bytes. Rate and byte tables must keep the same order.
const uint32_t kNbBytes[] = {6, 10, 15, 20, 28, 38, 46, 62};
const uint32_t kWbBytes[] = {10, 15, 20, 25, 32, 42, 52, 60, 70, 86, 106};

// Bit-rate index of a narrow-band mode (0..15); -1 for modes not listed.
int NbIndexOfMode(uint32_t mode) {
  // Mode numbers do not follow the rates: mode 8 is the 79-bit frame of 3950 bit/s, hence index 1
  // between modes 1 and 2.
  static const int kIndex[16] = {-1, 0, 2, 3, 4, 5, 6, 7, 1, -1, -1, -1, -1, -1, -1, -1};
  return kIndex[mode & 15];
}
// Skips the top bit, the wide-band flag, and takes the four below it: 0x18 gives mode 3.
uint32_t NbModeOf(uint8_t firstByte) { return (firstByte >> 3) & 15; }

// Bits of a narrow-band frame by its mode (0..8).
const uint32_t kNbFrameBits[9] = {5, 43, 119, 160, 220, 300, 364, 492, 79};

// Bits [at, at + n) of a payload, most significant first.
uint32_t BitsAt(const uint8_t* payload, uint32_t at, uint32_t n) {
  uint32_t v = 0;
  // The caller must keep the range inside the payload. Reading 5 bits at 5 takes the last three of
  // byte 0 and the first two of byte 1.
  for (uint32_t i = at; i < at + n; ++i) v = (v << 1) | ((payload[i >> 3] >> (7 - (i & 7))) & 1);
  return v;
}

// True when the payload is whole frames that each start on a byte, as this
// engine's earlier senders wrote them.
bool ByteAlignedFrames(const uint8_t* payload, uint32_t length) {
  uint32_t pos = 0, frames = 0;
  while (frames < kMaxFrames && pos < length) {
    int index = NbIndexOfMode(NbModeOf(payload[pos]));
    if (index < 0) return false;
    pos += kNbBytes[index];
    ++frames;
  }
  // Only an exact fit counts. Two frames of mode 3 fill 40 bytes; with 30 bytes the position ends
  // at 40 and the answer is false, as it is when data remains after 12 frames.
  return pos == length;
}

// High-band mode of a wide-band payload's first frame: the 3 bits after the
// narrow-band frame and the wide-band flag; -1 when the payload ends before.
int HighModeOf(const uint8_t* payload, uint32_t length, uint32_t nbMode) {
  // Keeps the index inside kNbFrameBits, since a mode can be as high as 15.
  if (nbMode > 8) return -1;
  uint32_t at = kNbFrameBits[nbMode];
  if (uint64_t(at) + 4 > uint64_t(length) * 8) return -1;
  int value = 0;
  for (uint32_t i = at; i < at + 4; ++i) value = (value << 1) | ((payload[i >> 3] >> (7 - (i & 7))) & 1);
  // The first of the four bits is the wide-band flag: 1010 gives mode 2, while 0010 has no high
  // band and gives -1.
  return (value & 8) ? value & 7 : -1;
}

// Compares addresses, so a copy of the wide-band description would be taken as narrow band.
bool IsWide(const tsAudioCodecInfo* info) { return info == &g_InfoSpeexWb; }

class tSpeexDecoder : public tAudioDecoderBase {
 public:
  tSpeexDecoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioDecoderBase(cls, info, IsWide(info) ? RATE_CODE_16000 : RATE_CODE_8000, 2), m_wide(IsWide(info)) {
    // Done before the state is made, because the destructor releases the bits whether or not that
    // succeeds.
    speex_bits_init(&m_bits);
    m_state = speex_decoder_init(m_wide ? &speex_wb_mode : &speex_nb_mode);
    if (!m_state) VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": decoder state not available", info->name);
  }
  ~tSpeexDecoder() override {
    if (m_state) speex_decoder_destroy(m_state);
    speex_bits_destroy(&m_bits);
  }
  bool Ready() const { return m_state != nullptr; }

  uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length,
                  bool conceal) override {
    // A payload is needed even to conceal: narrow band reads the frame count from it.
    if (!payload || length == 0) return Drop(DROP_EMPTY);
    return m_wide ? DecodeWide(pcm, capacity, payload, length) : DecodeNarrow(pcm, capacity, payload, length, conceal);
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return (m_wide ? 640 : 320) * frames; }

 private:
  // Frames either each start on a byte (as this engine's earlier senders
  // wrote them) or follow one another in the bits (as RTP peers send them),
  // up to the padding of the last byte: fewer than 5 bits, or a terminator.
  uint32_t DecodeNarrow(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool conceal) {
    const bool aligned = ByteAlignedFrames(payload, length);
    if (!conceal) speex_bits_read_from(&m_bits, reinterpret_cast<const char*>(payload), int(length));
    const uint32_t total = length * 8;
    uint32_t at = 0, frames = 0;
    // Five bits are the wide-band flag and the mode, the least needed to size a frame.
    while (frames < kMaxFrames && at + 5 <= total) {
      const uint32_t head = BitsAt(payload, at, 5);
      // Binary 01111. Byte-aligned payloads have been measured to the end already and need no
      // terminator.
      if (!aligned && head == 15) break;  // terminator
      const int index = !aligned && (head & 16) ? -1 : NbIndexOfMode(head & 15);
      if (index < 0) break;
      // Distance to the next frame. Mode 5 has 300 bits: packed, the next frame starts at bit 300;
      // byte-aligned it takes 38 bytes and the next starts at 304.
      const uint32_t bits = aligned ? 8 * kNbBytes[index] : kNbFrameBits[head & 15];
      if (at + bits > total) {
        Drop(DROP_TRUNCATED);
        break;
      }
      if ((frames + 1) * 320 > capacity) return Drop(DROP_OVERLONG);
      if (conceal) {
        // Without bits the library extrapolates a lost frame; the payload serves only to count how
        // many.
        speex_decode_int(m_state, nullptr, pcm + frames * 160);
      } else {
        const uint32_t consumed = total - uint32_t(speex_bits_remaining(&m_bits));
        // After a mode 5 frame the reader stands at 300 while the next frame starts at 304, so 4
        // bits are skipped.
        if (at > consumed) speex_bits_advance(&m_bits, int(at - consumed));  // a byte-aligned frame's padding
        // After an error in packed frames the next start cannot be relied on, so decoding ends.
        // Byte-aligned frames have known starts, so the walk goes on and the frame keeps its time.
        if (speex_decode_int(m_state, &m_bits, pcm + frames * 160) != 0 && !aligned) break;
        m_params.SetBitrateIndex(uint32_t(index));
      }
      ++frames;
      at += bits;
    }
    if (frames == 0) Drop(DROP_MALFORMED);
    return frames * 320;
  }

  uint32_t DecodeWide(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length) {
    speex_bits_read_from(&m_bits, reinterpret_cast<const char*>(payload), int(length));
    uint32_t frames = 0;
    // Fewer than 5 bits cannot hold another frame head and are taken as padding.
    while (frames < kMaxFrames && speex_bits_remaining(&m_bits) >= 5) {
      if ((frames + 1) * 640 > capacity) return Drop(DROP_OVERLONG);
      if (speex_decode_int(m_state, &m_bits, pcm + frames * 320) != 0) break;
      ++frames;
    }
    if (frames == 0) return Drop(DROP_MALFORMED);
    uint32_t mode = NbModeOf(payload[0]);
    int index = NbIndexOfMode(mode);
    // The five lowest wide-band rates each use a different narrow-band mode, in the order of the
    // narrow-band table, so that index serves for both.
    if (index >= 0 && index <= 4) {
      m_params.SetBitrateIndex(uint32_t(index));
    } else if (mode >= 5 && mode <= 7) {
      int high = HighModeOf(payload, length, mode);
      // Modes 5 to 7 each occur at two rates, which the high band tells apart: mode 6 with high
      // mode 2 gives 7, 23800 bit/s, and with 3 gives 8, 27800. A high of -1 wraps here and is
      // rejected by the next line.
      uint32_t wide = uint32_t(high) + mode - 1;
      if (high >= 0 && wide < sizeof(kWbRates) / sizeof(kWbRates[0])) m_params.SetBitrateIndex(wide);
    }
    return frames * 640;
  }

  bool m_wide;
  SpeexBits m_bits;
  void* m_state;
};

class tSpeexEncoder : public tAudioEncoderBase {
 public:
  tSpeexEncoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info)
      : tAudioEncoderBase(cls, info, IsWide(info) ? RATE_CODE_16000 : RATE_CODE_8000), m_wide(IsWide(info)) {
    speex_bits_init(&m_bits);
    m_state = speex_encoder_init(m_wide ? &speex_wb_mode : &speex_nb_mode);
    if (!m_state) {
      VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": encoder state not available", info->name);
      return;
    }
    // Applies the starting bit rate through the same path as later changes; a refusal leaves the
    // encoder not Ready.
    m_ready = OnParamsChanged(true, 0, PARAM_BITRATE);
    if (!m_ready) VoiceCodec_Log(LOG_LEVEL_ERRORS, "Codec \"%s\": default bit rate refused", info->name);
  }
  ~tSpeexEncoder() override {
    if (m_state) speex_encoder_destroy(m_state);
    speex_bits_destroy(&m_bits);
  }
  bool Ready() const { return m_state != nullptr && m_ready; }

  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t maxFrames,
                  uint32_t) override {
    uint32_t samples = m_wide ? 320 : 160;
    uint32_t frames = FramesIn(pcmBytes, samples * 2, maxFrames);
    if (frames == 0) return 0;
    // The library takes a writable buffer and pcm is const, so each frame is copied. The size fits
    // a wide-band frame, the larger one.
    int16_t frame[320];
    if (m_wide) {
      speex_bits_reset(&m_bits);
      for (uint32_t f = 0; f < frames; ++f) {
        for (uint32_t i = 0; i < samples; ++i) frame[i] = pcm[f * samples + i];
        speex_encode_int(m_state, frame, &m_bits);
      }
      return uint32_t(speex_bits_write(&m_bits, reinterpret_cast<char*>(payload), int(GetPayloadSize(frames))));
    }
    // Frames one after another in the bits, the last byte padded with a
    // terminator, as RTP receivers read several frames of a packet.
    speex_bits_reset(&m_bits);
    for (uint32_t f = 0; f < frames; ++f) {
      for (uint32_t i = 0; i < samples; ++i) frame[i] = pcm[f * samples + i];
      speex_encode_int(m_state, frame, &m_bits);
    }
    speex_bits_insert_terminator(&m_bits);
    // Packing never needs more than the rounded-up frame sizes: three frames at 11000 bit/s are
    // 660 bits, 83 bytes, within the limit of 84.
    return uint32_t(speex_bits_write(&m_bits, reinterpret_cast<char*>(payload), int(GetPayloadSize(frames))));
  }
  uint32_t GetPcmSize(uint32_t frames) const override { return (m_wide ? 640 : 320) * frames; }
  uint32_t GetPayloadSize(uint32_t frames) const override {
    // The index is used unchecked, so it must be one that OnParamsChanged accepts.
    return frames * (m_wide ? kWbBytes : kNbBytes)[m_params.BitrateIndex()];
  }

  bool OnParamsChanged(bool bitrateChanged, uint32_t changedOptions, uint32_t) override {
    uint32_t options = m_params.Options();
    if (changedOptions) {
      int vad = (options & OPT_ANNEX) ? 1 : 0, dtx = (options & OPT_DTX) ? 1 : 0;
      speex_encoder_ctl(m_state, SPEEX_SET_VAD, &vad);
      speex_encoder_ctl(m_state, SPEEX_SET_DTX, &dtx);
    }
    // The rate is also set again when options change with OPT_ANNEX off, so that turning voice
    // detection off puts the encoder back on its fixed rate.
    if (!bitrateChanged && !(changedOptions && !(options & OPT_ANNEX))) return true;
    uint32_t index = m_params.BitrateIndex();
    if (index >= m_params.Info()->bitrateCount) return false;
    spx_int32_t rate = spx_int32_t(m_params.Info()->bitrates[index]), readBack = 0;
    speex_encoder_ctl(m_state, SPEEX_SET_BITRATE, &rate);
    speex_encoder_ctl(m_state, SPEEX_GET_BITRATE, &readBack);
    // The library settles on a mode no faster than the request, so a rate that is not exactly a
    // mode's reads back lower and is refused.
    return readBack == rate;
  }

 private:
  bool m_wide;
  // True once the encoder has accepted its starting bit rate.
  bool m_ready = false;
  SpeexBits m_bits;
  void* m_state;
};

const tDecoderClassOf<tSpeexDecoder> kNbDec(&g_InfoSpeexNb, false), kWbDec(&g_InfoSpeexWb, false);
const tEncoderClassOf<tSpeexEncoder> kNbEnc(&g_InfoSpeexNb), kWbEnc(&g_InfoSpeexWb);

}  // namespace

// The counts, 8 here and 11 below, must match the rate tables, since OnParamsChanged checks the
// index against them.
const tsAudioCodecInfo g_InfoSpeexNb = {"Speex NB", 8, kNbRates, {20, 3, 7, 3, 0}, 0, 12, {}};
const tsAudioCodecInfo g_InfoSpeexWb = {"Speex WB", 11, kWbRates, {20, 3, 10, 3, 0}, 0, 12, {}};

const tiAudioDecoderClass &g_SpeexNbDecoderClass = kNbDec, &g_SpeexWbDecoderClass = kWbDec;
const tiAudioEncoderClass &g_SpeexNbEncoderClass = kNbEnc, &g_SpeexWbEncoderClass = kWbEnc;
