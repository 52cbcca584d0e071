#pragma once

// Level-normalising band filter: measures the spread of the speech band
// through a fixed band-pass and scales the unfiltered samples toward a target.

#include <stdint.h>

struct ZeqBandLevel {
  double a1[11], a2[11], g[11];
  double w[11][2];   // past outputs of each section
  double in[11][2];  // past inputs of each section
  double spread;
  double gain;
  bool started;
  int32_t rate;  // tenths of Hz
};

void ZeqBandLevel_Init(ZeqBandLevel* unit, int32_t rateTenths);
// count at most 256; out may be in. The 16-bit form truncates toward zero.
void ZeqBandLevel_Process16(ZeqBandLevel* unit, const int16_t* in, int16_t* out, int count);
void ZeqBandLevel_ProcessFloat(ZeqBandLevel* unit, const float* in, float* out, int count);
