#pragma once

// Decides at each frame whether it is due for a target frame rate, owing at
// most four frames; a gap over 10 s starts it afresh. No lock: each user
// keeps its own.

#include <stdint.h>

class tFramePacer {
 public:
  void SetRate(float rate);
  bool Check(uint32_t nowMs);
  float GetMeasuredRate() const { return m_meanInterval < 10 ? 10 : 1000 / m_meanInterval; }
  float GetRate() const { return m_rate; }

 private:
  uint32_t m_checks = 0;
  uint32_t m_lastTime = 0;
  uint32_t m_lastInterval = 0;
  uint32_t m_steady = 0;
  uint32_t m_jitter = 10;
  uint32_t m_jitterCeiling = 10;
  float m_rate = 30;
  float m_period = 1000.0f / 30;
  float m_meanInterval = 0;
  uint32_t m_accepted = 0;
  uint32_t m_elapsed = 0;
  uint32_t m_reference = 0;
};
