#pragma once

// The capture times of a run of samples numbered as appended: each piece
// keeps its first sample's time (0 unknown), and a sample's time runs on
// from its piece's. With every slot taken the newest piece takes the last
// one: the piece before it is then timed as if the two were one.

#include <stdint.h>

#include "engine/base/containers/fixed_queue.h"
#include "engine/media/audio/timing/capture_clock.h"

template <uint32_t N>
class tPieceTimes {
 public:
  struct tMark {
    uint64_t at, us;  // its first sample's number, and capture time (0 unknown)
  };

  void Mark(uint64_t at, uint64_t us) {
    if (!m_marks.Empty() && (m_marks.Full() || m_marks.Back().at == at))
      m_marks.Back() = {at, us};
    else
      m_marks.PushBack({at, us});
  }
  // The time of sample at, from the last piece that starts at or before it.
  uint64_t TimeAt(uint64_t at, uint32_t hz) const {
    const tMark* m = nullptr;
    for (uint32_t i = 0; i < m_marks.Size() && m_marks.At(i).at <= at; ++i) m = &m_marks.At(i);
    if (!m || !m->us) return 0;
    return m->us + CaptureClock_SamplesUs(at - m->at, hz);
  }
  // Forgets the pieces wholly before sample at.
  void DropBefore(uint64_t at) {
    while (m_marks.Size() >= 2 && m_marks.Second().at <= at) m_marks.PopFront();
  }
  void Clear() { m_marks.Clear(); }
  uint32_t Size() const { return m_marks.Size(); }
  const tMark& At(uint32_t i) const { return m_marks.At(i); }

 private:
  tFixedQueue<tMark, N> m_marks;
};
