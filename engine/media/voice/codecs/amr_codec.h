#pragma once

// AMR-NB (opencore) and AMR-WB (opencore decoder, VisualOn encoder) in the
// octet-aligned and the bandwidth-efficient RFC 4867 payload formats.

#include "engine/media/voice/codecs/audio_codec.h"

extern const tiAudioDecoderClass &g_AmrNbDecoderClass, &g_AmrNbBeDecoderClass, &g_AmrWbDecoderClass,
    &g_AmrWbBeDecoderClass;
extern const tiAudioEncoderClass &g_AmrNbEncoderClass, &g_AmrNbBeEncoderClass, &g_AmrWbEncoderClass,
    &g_AmrWbBeEncoderClass;
