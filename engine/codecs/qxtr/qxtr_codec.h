#pragma once

// QX-TR at 16000 Hz mono in 20 ms frames, with redundant copies of earlier
// frames chosen by the rate control.

#include "engine/media/voice/codecs/audio_codec.h"

extern const tiAudioDecoderClass& g_QxtrDecoderClass;
extern const tiAudioEncoderClass& g_QxtrEncoderClass;

struct QxtrFrameHistory;
struct QxtrRateControl;

class tQxtrEncoder : public tAudioEncoderBase, public tiCodecControl {
 public:
  tQxtrEncoder(const tiAudioEncoderClass* cls, const tsAudioCodecInfo* info);
  ~tQxtrEncoder() override;
  bool Ready() const;

  uint32_t Encode(uint8_t* payload, const int16_t* pcm, uint32_t pcmBytes, uint32_t maxFrames,
                  uint32_t activity) override;
  uint32_t GetPcmSize(uint32_t frames) const override { return 640 * frames; }
  // Largest packet under the current redundancy mode: a header of at most
  // 16 bits, 771 bits a frame, and per redundancy level a 3-bit letter, a
  // present bit and a copy of at most 235 bits a frame.
  uint32_t GetPayloadSize(uint32_t frames) const override;
  bool CanCopyState() const override { return true; }
  bool CopyStateFrom(tiAudioEncoder* other) override;

  bool SetRateControl(const tsCodecControl* control);
  bool GetRateControl(tsCodecControl* control);
  bool Set(const tsCodecControl* control) override { return SetRateControl(control); }
  bool Get(tsCodecControl* control) override { return GetRateControl(control); }

 private:
  void SetOptionBits(uint32_t mask, uint32_t values);
  unsigned char* m_memory;
  QxtrRateControl* m_rate;
  QxtrFrameHistory* m_history;
  uint32_t m_setFields = 0;
  int32_t m_bitrate = 0, m_loss = 0, m_level = 0;
};

class tQxtrDecoder : public tAudioDecoderBase {
 public:
  tQxtrDecoder(const tiAudioDecoderClass* cls, const tsAudioCodecInfo* info);
  ~tQxtrDecoder() override;
  bool Ready() const { return m_memory != nullptr; }

  uint32_t Decode(int16_t* pcm, uint32_t capacity, const uint8_t* payload, uint32_t length, bool conceal) override;
  uint32_t GetPcmSize(uint32_t frames) const override { return 640 * frames; }
  // Decodes the first of up to three packets (null: missing) from the
  // redundant copies in the others; PCM bytes, 0 when nothing was usable.
  uint32_t DecodeRecover(int16_t* pcm, uint32_t capacity, const uint8_t* const* packets, const uint32_t* lengths,
                         uint32_t count);
  uint32_t RecoverQuery() const { return 480; }

 private:
  unsigned char* m_memory;
};

// The encoder class's protection level table, copied as GetBitrates copies.
uint32_t QxtrCodec_GetProtectionLevels(uint32_t* levels, uint32_t capacity, uint32_t first);
