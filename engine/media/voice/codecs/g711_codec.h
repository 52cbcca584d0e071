#pragma once

// G.711 A-law and µ-law: 10 ms frames of 80 samples at 8000 Hz, one byte a
// sample, no state.

#include <stdint.h>

#include "engine/media/voice/codecs/audio_codec.h"

uint8_t G711_LinearToAlaw(int16_t sample);
int16_t G711_AlawToLinear(uint8_t code);
uint8_t G711_LinearToUlaw(int16_t sample);
int16_t G711_UlawToLinear(uint8_t code);
// n samples to n codes.
void G711_LinearToAlawBlock(const int16_t* pcm, uint8_t* out, uint32_t n);
void G711_LinearToUlawBlock(const int16_t* pcm, uint8_t* out, uint32_t n);

extern const tiAudioDecoderClass& g_G711AlawDecoderClass;
extern const tiAudioEncoderClass& g_G711AlawEncoderClass;
extern const tiAudioDecoderClass& g_G711UlawDecoderClass;
extern const tiAudioEncoderClass& g_G711UlawEncoderClass;
