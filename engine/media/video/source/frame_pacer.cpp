/*
 * Paces frames by comparing how many were let through with how many periods of the target rate
 * have passed. Check moves both counts along a millisecond clock, so it is called once per frame
 * and in time order.
 */
#include "engine/media/video/source/frame_pacer.h"

#include <math.h>

void tFramePacer::SetRate(float rate) {
  // The negated test also turns away NaN, which would spoil the period.
  if (rate == m_rate || !(rate > 0)) return;
  m_rate = rate;
  m_period = 1000 / rate;
}

bool tFramePacer::Check(uint32_t now) {
  if (m_checks++ == 0) {
    m_lastTime = now;
    m_lastInterval = 0;
    m_reference = now;
    return true;
  }
  // Unsigned subtraction stays right when the 32-bit clock wraps.
  const uint32_t interval = now - m_lastTime;
  m_lastTime = now;
  if (interval > 10000) {
    m_reference = now;
    m_elapsed = m_accepted;
    return true;
  }
  const uint32_t d =
      interval > m_lastInterval ? interval - m_lastInterval : m_lastInterval - interval;
  m_lastInterval = interval;
  if (d > m_jitter) {
    if (d < m_jitterCeiling) {
      m_jitter = d;
    } else {
      if (d > m_jitterCeiling) m_jitterCeiling = d;
      m_jitter = m_jitterCeiling;
      m_steady = 0;
    }
  } else if (++m_steady >= 51) {
    m_steady = 0;
    const uint32_t previous = m_jitter;
    m_jitter = d;
    const uint32_t half = m_jitterCeiling > previous ? (m_jitterCeiling - previous) / 2 : 0;
    if (half) m_jitterCeiling -= half;
  }
  if (m_checks <= 10) {
    m_meanInterval += float(interval) / 10;
    return true;
  }
  m_meanInterval += (float(interval) - m_meanInterval) / 30;
  const uint32_t k = uint32_t(floorf(float(now - m_reference) / m_period));
  m_elapsed += k;
  // Moves by whole periods and leaves the rest for the next call: at 30 fps, 70 ms give k = 2 and
  // a step of 66 ms.
  m_reference += uint32_t(float(k) * m_period);
  // Frames may run up to three ahead of the schedule before one is refused.
  if (m_elapsed + 3 <= m_accepted) {
    m_accepted = m_elapsed + 3;
    return false;
  }
  const uint32_t previous = m_accepted++;
  if (previous + 4 < m_elapsed) m_elapsed = previous + 4;
  return true;
}
