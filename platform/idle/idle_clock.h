#pragma once
// How long the user has left keyboard and pointer alone.

#include <cstdint>

class IdleClock {
 public:
  virtual ~IdleClock() = default;
  // Milliseconds since the last input; -1 when it cannot be told.
  virtual int64_t idleMs() = 0;
};
