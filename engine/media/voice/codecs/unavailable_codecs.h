#pragma once

// Classes of codecs this build cannot code: their descriptions and class
// queries answer as usual, Create logs why and answers null.

#include "engine/media/voice/codecs/audio_codec.h"

class tUnavailableDecoderClass : public tAudioDecoderClassBase {
 public:
  constexpr tUnavailableDecoderClass(const tsAudioCodecInfo* info, bool concealment, const char* reason)
      : tAudioDecoderClassBase(info, concealment), m_reason(reason) {}
  tiAudioDecoder* Create() const override;

 private:
  const char* m_reason;
};

class tUnavailableEncoderClass : public tAudioEncoderClassBase {
 public:
  constexpr tUnavailableEncoderClass(const tsAudioCodecInfo* info, const char* reason)
      : tAudioEncoderClassBase(info), m_reason(reason) {}
  tiAudioEncoder* Create() const override;

 private:
  const char* m_reason;
};

extern const tUnavailableDecoderClass g_G7221_24DecoderClass, g_G7221_32DecoderClass, g_G7231DecoderClass,
    g_G728DecoderClass, g_IlbcDecoderClass;
extern const tUnavailableEncoderClass g_G7221_24EncoderClass, g_G7221_32EncoderClass, g_G7231EncoderClass,
    g_G728EncoderClass, g_IlbcEncoderClass;

// The MP2, MP3 and AAC classes, defined beside the MPEG audio codecs in their own
// library (engine/codecs/mpegaudio/classes).
extern const tiAudioDecoderClass& g_Mp2DecoderClass;
extern const tiAudioEncoderClass& g_Mp2EncoderClass;
extern const tiAudioDecoderClass& g_AacDecoderClass;
extern const tiAudioEncoderClass& g_AacEncoderClass;
extern const tiAudioDecoderClass& g_Mp3DecoderClass;
extern const tiAudioEncoderClass& g_Mp3EncoderClass;
