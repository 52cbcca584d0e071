/*
 * Keeps running totals and short-term rates of received packets and frames, and derives loss and
 * jitter from media sequence numbers and timestamps. Advance moves a ring of time windows up to
 * the present and has to run before AddPacket or AddFrame with the same time, since those two open
 * no window and otherwise add to the totals alone. GetStatistics sums the valid windows into
 * rates. Nothing here locks, so callers must serialise access.
 */
#include "engine/media/video/receive/receive_statistics.h"

#include <string.h>

#include <new>

#include "engine/media/rtp/packet/rtp_packet_desc.h"

tReceiveStatistics::tReceiveStatistics(uint32_t windows, uint32_t windowLength)
    : m_count(windows < 5 ? 4 : windows), m_length(windowLength < 10 ? 10 : windowLength) {
  m_windows = new (std::nothrow) tWindow[m_count];
  // A count of 0 turns Advance, AddPacket and AddFrame into no-ops, so a failed allocation leaves
  // all results zero.
  if (!m_windows) m_count = 0;
  Reset();
}

tReceiveStatistics::~tReceiveStatistics() { delete[] m_windows; }

void tReceiveStatistics::Reset() {
  if (m_windows) memset(static_cast<void*>(m_windows), 0, sizeof(tWindow) * m_count);
  m_index = 0;
  m_now = 0;
  m_packets = m_bytes = m_mediaPackets = m_payloadBytes = m_frames = m_keyFrames = 0;
  m_baseSn = m_highestSn = m_carried = 0;
  m_second = m_secondTime = m_largest = m_largestTime = 0;
  m_lastArrival = m_lastTs = 0;
}

void tReceiveStatistics::Advance(uint32_t now) {
  if (!m_count) return;
  m_now = now;
  const uint32_t span = m_count * m_length;
  // Expiring first bounds the loop below: after a gap of a whole span the current window is
  // invalid too and restarts at now, instead of being stepped through the gap.
  for (uint32_t i = 0; i < m_count; ++i)
    if (m_windows[i].valid && now - m_windows[i].start >= span) m_windows[i].valid = false;
  tWindow* cur = &m_windows[m_index];
  if (!cur->valid) {
    *cur = tWindow{true, now, 0, 0, 0, 0};
    return;
  }
  while (now - cur->start >= m_length) {
    const uint32_t start = cur->start + m_length;
    m_index = (m_index + 1) % m_count;
    cur = &m_windows[m_index];
    *cur = tWindow{true, start, 0, 0, 0, 0};
  }
}

// The unsigned difference also rejects a window that starts after now.
tReceiveStatistics::tWindow* tReceiveStatistics::Covering(uint32_t now) {
  for (uint32_t i = 0; i < m_count; ++i)
    if (m_windows[i].valid && now - m_windows[i].start < m_length) return &m_windows[i];
  return nullptr;
}

void tReceiveStatistics::AddPacket(uint32_t now, const RTP_PacketDesc* p) {
  if (!m_count || !p) return;
  tWindow* w = Covering(now);
  if (w) {
    ++w->packets;
    w->bytes += p->packetSize;
  }
  ++m_packets;
  m_bytes += p->packetSize;
  if (p->isFec) {
    if (m_packets == 1) m_baseSn = m_highestSn = p->fecSnBase + 0x10000u;
    return;
  }
  m_payloadBytes += p->payloadSize;
  if (w) w->payloadBytes += p->payloadSize;
  ++m_mediaPackets;
  const uint32_t e = p->sequenceNumber;
  const uint32_t ts = static_cast<uint32_t>(p->rtpTimestamp);
  if (m_mediaPackets == 1) {
    // The offset of one cycle leaves room below the first number: if it is 2, a late 65534 extends
    // to 0xFFFE, under 0x10002, without wrapping.
    m_baseSn = m_highestSn = e + 0x10000u;
    m_lastArrival = now;
    m_lastTs = ts;
    return;
  }
  // Forward distance modulo 65536: up to 300 is ahead, above 65235 is at most 300 behind, and
  // anything between is a jump.
  const uint16_t d = static_cast<uint16_t>(e - (m_highestSn & 0xFFFF));
  if (d > 300 && d <= 65235) {
    // A jump: the closed stretch's expected count is carried, the skipped
    // numbers are not lost.
    m_carried += m_highestSn - m_baseSn + 1;
    m_baseSn = m_highestSn = e + 0x10000u;
    m_lastArrival = now;
    m_lastTs = ts;
    return;
  }
  uint32_t ext = (m_highestSn & 0xFFFF0000u) | e;
  if (d <= 300 && e < (m_highestSn & 0xFFFF)) ext += 0x10000u;
  else if (d > 65235 && e > (m_highestSn & 0xFFFF)) ext -= 0x10000u;
  // Late and duplicate packets stop here but are already in m_mediaPackets, so a late one fills
  // its gap in the loss count.
  if (static_cast<int32_t>(ext - m_highestSn) <= 0) return;
  m_highestSn = ext;
  Jitter(now, ts);
}

void tReceiveStatistics::Jitter(uint32_t now, uint32_t ts) {
  const int32_t da = static_cast<int32_t>(now - m_lastArrival);
  const int32_t dt = static_cast<int32_t>(ts - m_lastTs);
  const bool near = da >= -10000 && da <= 10000 && dt >= -900000 && dt <= 900000;
  if (near && (da || dt)) {
    // In 90 kHz ticks: packets 40 ms apart with timestamps 3000 apart give 3600 - 3000 = 600,
    // reported as 6 ms.
    const int64_t v = static_cast<int64_t>(da) * 90 - dt;
    const uint32_t h = static_cast<uint32_t>(v < 0 ? -v : v);
    if (h >= m_largest) {
      m_largest = h;
      m_largestTime = now;
    } else if (now - m_largestTime >= 1000) {
      // A peak unbeaten for a second decays towards the runner-up: 900 and 300 become 600.
      m_largest = (m_largest + m_second) / 2;
      m_largestTime = m_secondTime;
      m_second = h;
      m_secondTime = now;
    } else if (h > m_second) {
      m_second = h;
      m_secondTime = now;
    }
  }
  m_lastArrival = now;
  m_lastTs = ts;
}

void tReceiveStatistics::AddFrame(uint32_t now, bool keyFrame) {
  if (!m_count) return;
  if (tWindow* w = Covering(now)) ++w->frames;
  ++m_frames;
  if (keyFrame) ++m_keyFrames;
}

void tReceiveStatistics::GetStatistics(tReceiveStatisticsRecord* out) const {
  if (!out) return;
  memset(out, 0, sizeof(*out));
  uint64_t valid = 0, payload = 0, bytes = 0, frames = 0, packets = 0;
  for (uint32_t i = 0; i < m_count; ++i) {
    const tWindow& w = m_windows[i];
    if (!w.valid) continue;
    ++valid;
    payload += w.payloadBytes;
    bytes += w.bytes;
    frames += w.frames;
    packets += w.packets;
  }
  if (valid) {
    const uint64_t span = valid * m_length;
    out->payloadBytesPerSecond = static_cast<uint32_t>(payload * 1000 / span);
    out->bytesPerSecond = static_cast<uint32_t>(bytes * 1000 / span);
    out->framesPer1000s = static_cast<uint32_t>(frames * 1000000 / span);
    out->packetsPer1000s = static_cast<uint32_t>(packets * 1000000 / span);
  }
  out->packets = m_packets;
  out->bytes = m_bytes;
  out->payloadBytes = m_payloadBytes;
  out->frames = m_frames;
  out->keyFrames = m_keyFrames;
  if (m_mediaPackets) {
    // Numbers 10 to 19, then a jump to 1000 to 1004, give 10 carried + 4 + 1 = 15 expected.
    const int64_t expected = static_cast<int64_t>(m_carried) + (m_highestSn - m_baseSn) + 1;
    const int64_t lost = expected - m_mediaPackets;
    // Duplicates can push the received count past the expected one, hence the clamp.
    out->lost = lost > 0 ? static_cast<uint32_t>(lost) : 0;
  }
  out->jitterMs = m_largest / 90;
}
