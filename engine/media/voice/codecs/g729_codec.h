#pragma once

// G.729 with Annex B over bcg729: 10 ms frames of 80 samples at 8000 Hz,
// 10-byte speech frames and 2-byte silence descriptions.

#include "engine/media/voice/codecs/audio_codec.h"

extern const tiAudioDecoderClass& g_G729DecoderClass;
extern const tiAudioEncoderClass& g_G729EncoderClass;
