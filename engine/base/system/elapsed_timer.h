#pragma once

// Monotonic millisecond counter started at construction.

#include <stdint.h>

class tElapsedTimer {
 public:
  tElapsedTimer();
  virtual uint32_t GetElapsedMs();
  virtual ~tElapsedTimer() {}

  bool IsValid() const { return m_valid; }

 private:
  bool m_valid;
  uint64_t m_start;     // raw clock units
  uint32_t m_numer;     // clock units to nanoseconds: * numer / denom
  uint32_t m_denom;
};
