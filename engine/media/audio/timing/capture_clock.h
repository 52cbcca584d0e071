#pragma once

// Capture times of microphone samples travel with the samples from the
// device to the encoders: microseconds of the monotonic clock, 0 for
// unknown.

#include <stdint.h>
#include <time.h>

inline uint64_t CaptureClock_NowUs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

// What count samples at hz last, in microseconds.
inline uint64_t CaptureClock_SamplesUs(uint64_t count, uint32_t hz) { return hz ? count * 1000000u / hz : 0; }

// A time earlier by us, staying unknown when unknown.
inline uint64_t CaptureClock_Before(uint64_t at, uint64_t us) { return at > us ? at - us : 0; }
