#pragma once

// Fixed seventh-order IIR high-pass for microphone blocks (three biquads and
// one first-order section). The cut-off scales with the rate: about 20.5 Hz
// at 48 kHz, 7 Hz at 16 kHz.

#include <stdint.h>

class tHighPassFilter {
 public:
  virtual ~tHighPassFilter() {}
  virtual void ProcessInt16(int16_t* samples, uint32_t count) = 0;
  virtual void ProcessFloat(float* samples, uint32_t count) = 0;
};

tHighPassFilter* CreateHighPassFilter();
