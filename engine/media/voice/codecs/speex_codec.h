#pragma once

// Speex narrow band (8000 Hz, byte-aligned frames) and wide band (16000 Hz,
// frames packed back to back) in 20 ms frames.

#include "engine/media/voice/codecs/audio_codec.h"

extern const tiAudioDecoderClass &g_SpeexNbDecoderClass, &g_SpeexWbDecoderClass;
extern const tiAudioEncoderClass &g_SpeexNbEncoderClass, &g_SpeexWbEncoderClass;
