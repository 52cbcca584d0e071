/*
 * Keeps arrival times in a ring and divides the number of frames held by the time from the oldest
 * one to now.
 */
#include "engine/media/video/source/frame_rate_meter.h"

void tFrameRateMeter::Reset() {
  m_index = 0;
  m_filling = true;
}

void tFrameRateMeter::AddFrame(uint32_t time_ms) {
  m_times[m_index] = time_ms;
  if (++m_index == kFrames) {
    m_index = 0;
    m_filling = false;
  }
}

bool tFrameRateMeter::GetFrameRate(uint32_t now_ms, float* rate) const {
  float r;
  if (m_filling) {
    if (m_index < 2) return false;
    r = float(m_index * 1000) / float(uint32_t(now_ms - m_times[0]));
    if (!(r >= 1.0f && r <= 60.0f)) return false;
  } else {
    // In a full ring m_index is the oldest entry, the next to be overwritten; 60 frames over 2000
    // ms give 30.
    r = 60000.0f / float(uint32_t(now_ms - m_times[m_index]));
    if (!(r >= 0.1f && r <= 200.0f)) return false;
  }
  if (rate) *rate = r;
  return true;
}
