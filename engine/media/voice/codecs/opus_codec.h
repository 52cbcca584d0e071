#pragma once

// Opus at 48000 Hz mono in 20 ms frames; the frames of a packet travel as
// one Opus packet (repacketised).

#include "engine/media/voice/codecs/audio_codec.h"

extern const tiAudioDecoderClass& g_OpusDecoderClass;
extern const tiAudioEncoderClass& g_OpusEncoderClass;
