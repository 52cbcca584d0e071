#include "engine/media/core/ars/ars_video_send_budget.h"

#include <algorithm>

namespace {

// Each window moves the smoothed figures half the way up or a quarter of
// the way down, so that more on the wire is met at once; the first one sets
// them.
double Smooth(bool first, double old, double now) {
  if (first) return now;
  return old + (now - old) / (now > old ? 2 : 4);
}

}  // namespace

void tArsVideoSendBudget::Update(uint32_t tc, const tsArsVideoSendCounts& c,
                                 uint32_t askedPayload) {
  if (!m_started || c.mediaPackets < m_last.mediaPackets || c.extraPackets < m_last.extraPackets) {
    m_started = true;
    m_lastTc = m_sampleTc = tc;
    m_last = c;
    m_asked = 0;
    return;
  }
  m_asked += double(askedPayload) * double(tc - m_lastTc) / 1000.0;
  m_lastTc = tc;
  const uint32_t window = tc - m_sampleTc;
  if (window < kMinWindow) return;
  if (window <= kMaxWindow) {
    const double s = window / 1000.0;
    const double packets = double(c.mediaPackets - m_last.mediaPackets);
    const double extraPackets = double(c.extraPackets - m_last.extraPackets);
    const double delivered = double(c.mediaBytes - m_last.mediaBytes) * 8;
    m_header = Smooth(!m_sampled, m_header, packets * (c.rtpHeader + c.wireHeader) * 8 / s);
    m_extra =
        Smooth(!m_sampled, m_extra,
               (double(c.extraBytes - m_last.extraBytes) + extraPackets * c.wireHeader) * 8 / s);
    // An encoder that sends nothing (no pictures) says nothing of its rate.
    if (m_asked > 0 && delivered > 0) {
      m_ratio = Smooth(!m_rated, m_ratio, delivered / m_asked);
      m_rated = true;
    }
    m_sampled = true;
    m_correction = std::min(1.0, std::max(kMinCorrection, 1.0 / m_ratio));
  }
  m_sampleTc = tc;
  m_last = c;
  m_asked = 0;
}

uint32_t tArsVideoSendBudget::Payload(uint32_t share, uint32_t extra) const {
  const double taken = std::max(double(extra), m_extra) + m_header;
  if (taken >= share) return 0;
  return uint32_t((share - taken) * m_correction);
}
