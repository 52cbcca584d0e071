#pragma once

// The XMPP stack's millisecond clock (wall clock, wrapping 32-bit values).

#include <cstdint>

namespace xbase {

uint32_t Time();
uint32_t StartTime();
int32_t ElapsedTime();
int32_t TimeDiff(uint32_t later, uint32_t earlier);
bool TimeIsBetween(uint32_t later, uint32_t middle, uint32_t earlier);
// Monotonic milliseconds that never wrap, for task deadlines.
int64_t MonotonicMs();

}  // namespace xbase
