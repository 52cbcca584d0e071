#pragma once

#include <chrono>
#include <cstdint>

// How many periods of playback are kept queued at a sound server: few while
// the server takes them in time, more once it has been late. Each wait for
// room is what the server took nothing for; a wait longer than the queue
// lasted ran it dry. The queue grows at once to cover the longest such wait
// and comes back one period at a time after a calm spell.
class tPlaybackFill {
 public:
  using Clock = std::chrono::steady_clock;

  tPlaybackFill(uint32_t least, uint32_t most, Clock::duration period, Clock::duration calm)
      : m_least(least), m_most(most), m_periods(least), m_period(period), m_calm(calm) {}

  uint32_t Periods() const { return m_periods; }

  // A wait for one period of room, ended at `now`: true when it ran the
  // queue dry (a dropout).
  bool OnWait(Clock::duration waited, Clock::time_point now);
  // The server ran dry on its own count (its wake-up outlasted the queue
  // unseen here): the queue takes all its room.
  void OnDry(Clock::time_point now);

 private:
  const uint32_t m_least, m_most;
  uint32_t m_periods;
  const Clock::duration m_period, m_calm;
  Clock::time_point m_changed{};
  uint32_t m_spellNeeds = 0;  // the most any wait since m_changed needed
};
