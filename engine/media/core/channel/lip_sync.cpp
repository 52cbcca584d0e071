/*
 * Pure integer conversion between RTP ticks, 32.32 NTP time and milliseconds; LipSync_Delay is the
 * last step and turns two such NTP times into a delay.
 */
#include "engine/media/core/channel/lip_sync.h"

namespace {

// ticks / rate seconds as 32.32 fixed point.
uint64_t TicksToNtp(uint32_t ticks, uint32_t rate) {
  // At rate 90000, 135000 ticks give 1 in the high word and 0x80000000 in the low.
  return (uint64_t(ticks / rate) << 32) + (uint64_t(ticks % rate) << 32) / rate;
}

}  // namespace

uint64_t LipSync_ToNtp(uint32_t timestamp, uint32_t clockRate, const tsLipSyncReport& report) {
  const uint64_t base = uint64_t(report.ntpSec) << 32 | report.ntpFrac;
  if (!clockRate) return base;
  // Unsigned subtraction keeps this right across a timestamp wrap: report 5 and timestamp
  // 0xFFFFFFFB are 10 ticks apart.
  const uint32_t before = report.rtpTs - timestamp;
  if (before <= 1000000u) return base - TicksToNtp(before, clockRate);
  return base + TicksToNtp(timestamp - report.rtpTs, clockRate);
}

uint32_t LipSync_GapMs(uint64_t a, uint64_t b) {
  const uint64_t d = a > b ? a - b : b - a;
  const uint64_t seconds = d >> 32;
  if (seconds > 2) return 2000;
  const uint64_t fraction = d & 0xFFFFFFFFu;
  return uint32_t(seconds * 1000 + (((fraction >> 16) * 1000) >> 16));
}

uint32_t LipSync_Delay(uint64_t audioNtp, uint64_t videoNtp, uint32_t currentMs) {
  const uint32_t gap = LipSync_GapMs(audioNtp, videoNtp);
  if (audioNtp < videoNtp) return gap >= 2000 ? 0 : currentMs + gap;
  return currentMs - (gap < currentMs ? gap : currentMs);
}
