#pragma once

// G.726 at 40, 32, 24 and 16 kbit/s over spandsp: 10 ms frames of 80 samples
// at 8000 Hz, codewords packed least significant bit first (RFC 3551).

#include "engine/media/voice/codecs/audio_codec.h"

extern const tiAudioDecoderClass &g_G726_40DecoderClass, &g_G726_32DecoderClass, &g_G726_24DecoderClass,
    &g_G726_16DecoderClass;
extern const tiAudioEncoderClass &g_G726_40EncoderClass, &g_G726_32EncoderClass, &g_G726_24EncoderClass,
    &g_G726_16EncoderClass;
