#pragma once

// The frame rate of a stream from the arrival times of its last 60 frames.
// A plain record: each owner uses its meter from one thread.

#include <stdint.h>

class tFrameRateMeter {
 public:
  enum : uint32_t { kFrames = 60 };

  tFrameRateMeter() { Reset(); }
  void Reset();
  void AddFrame(uint32_t time_ms);
  // Stores a plausible rate and answers true; else leaves it and answers false.
  bool GetFrameRate(uint32_t now_ms, float* rate) const;

 private:
  uint32_t m_index = 0;
  bool m_filling = true;
  uint32_t m_times[kFrames] = {};
};
