/*
 * Takes a monotonic clock reading at construction and answers the milliseconds since then, or 0
 * when the clock cannot be read.
 */
#include "engine/base/system/elapsed_timer.h"

#include <time.h>

namespace {

bool ReadClock(uint64_t* units) {
  struct timespec ts;
  if (clock_gettime(CLOCK_MONOTONIC, &ts) != 0) return false;
  *units = static_cast<uint64_t>(ts.tv_sec) * 1000000000ull + static_cast<uint64_t>(ts.tv_nsec);
  return true;
}

}  // namespace

tElapsedTimer::tElapsedTimer() : m_valid(false), m_start(0), m_numer(1), m_denom(1) {
  // The monotonic clock counts nanoseconds: a time base of 1/1.
  struct timespec resolution;
  if (clock_getres(CLOCK_MONOTONIC, &resolution) == 0 && ReadClock(&m_start)) m_valid = true;
}

uint32_t tElapsedTimer::GetElapsedMs() {
  if (!m_valid) return 0;
  uint64_t now = 0;
  if (!ReadClock(&now)) return 0;
  uint64_t ns = (now - m_start) * m_numer / m_denom;
  // Rounds down: 2999999 ns gives 2. The 32-bit count wraps after about 49.7 days.
  return static_cast<uint32_t>(ns / 1000000ull);
}
