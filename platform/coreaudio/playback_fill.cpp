#include "platform/coreaudio/playback_fill.h"

#include <algorithm>

bool tPlaybackFill::OnWait(Clock::duration waited, Clock::time_point now) {
  if (m_changed == Clock::time_point()) m_changed = now;
  const bool dry = waited > m_period * m_periods;
  // The queue that would have outlasted this wait, with a period to spare.
  const uint32_t needed = uint32_t(std::min<int64_t>(m_most, waited / m_period + 2));
  m_spellNeeds = std::max(m_spellNeeds, needed);
  if (needed > m_periods) {
    m_periods = needed;
    m_changed = now;
    m_spellNeeds = 0;
  } else if (now - m_changed >= m_calm) {
    // A period less when every wait of the spell would have fitted it.
    if (m_periods > m_least && m_spellNeeds < m_periods) --m_periods;
    m_changed = now;
    m_spellNeeds = 0;
  }
  return dry;
}

void tPlaybackFill::OnDry(Clock::time_point now) {
  m_periods = m_most;
  m_changed = now;
  m_spellNeeds = 0;
}
