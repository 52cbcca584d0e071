/*
 * Wall-clock milliseconds are cut to 32 bits and compared by wrapping subtraction, while task
 * deadlines use a separate steady clock.
 */
#include "engine/signalling/xmpp/base/time_utils.h"

#include <sys/time.h>

#include <chrono>

namespace xbase {

uint32_t Time() {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return static_cast<uint32_t>(static_cast<uint64_t>(tv.tv_sec) * 1000u + static_cast<uint64_t>(tv.tv_usec) / 1000u);
}

uint32_t StartTime() {
  static const uint32_t start = Time();
  return start;
}

namespace {
// Taken when the library is loaded.
const uint32_t g_start_at_load = StartTime();
}  // namespace

int32_t ElapsedTime() { return TimeDiff(Time(), StartTime()); }

// Right across a wrap: later 5 and earlier 4294967290 give 11.
int32_t TimeDiff(uint32_t later, uint32_t earlier) { return static_cast<int32_t>(later - earlier); }

bool TimeIsBetween(uint32_t later, uint32_t middle, uint32_t earlier) {
  if (earlier <= later) return earlier <= middle && middle <= later;
  // The range wraps here: from 4294967290 to 10, 5 is inside and 500 is outside.
  return !(later < middle && middle < earlier);
}

int64_t MonotonicMs() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
}

}  // namespace xbase
