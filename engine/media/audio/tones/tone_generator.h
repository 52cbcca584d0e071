#pragma once

// In-band DTMF digits and timed silences into 16-bit blocks at any engine
// rate: optional fade-out of what the block held, a gap, a 10 ms fade-in, the
// tone, a 10 ms fade-out and 40 ms of silence.

#include <stdint.h>

enum { kToneSilence = 256 };

enum tToneState {
  kToneIdle = 0,
  kToneFadeOutBlock = 1,
  kToneGap = 2,
  kToneFadeIn = 3,
  kToneSteady = 4,
  kToneFadeOut = 5,
  kToneTrailer = 6
};

struct ToneGenerator {
  uint32_t duration;  // samples at 8000 Hz; 0 = until stopped
  int16_t level;
  uint32_t tone;      // 0-15 digit, 256 silence
  int32_t rateIndex;
  uint32_t rate;      // tenths of Hz
  int32_t state;
  uint32_t position;
  uint32_t length;
  float fadeGain[2];  // high, low
  float fadeStep[2];
  float osc[4];       // (x, y) high, (x, y) low
  float rotation[4];  // cos, sin high; cos, sin low
};

// Digit index for '0'-'9', '*', '#', 'A'-'D'; -1 otherwise.
int ToneGenerator_DigitIndex(char c);
// High and low frequency of a digit index, in Hz.
void ToneGenerator_Frequencies(uint32_t tone, int* high, int* low);

int ToneGenerator_Start(ToneGenerator* g, uint32_t tone, uint32_t duration, int16_t level, int fadeOutFirst);
int ToneGenerator_Stop(ToneGenerator* g, int immediately);
uint32_t ToneGenerator_Generate(ToneGenerator* g, int32_t rateIndex, int16_t* samples, uint32_t count);
