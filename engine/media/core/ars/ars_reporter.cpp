/*
 * Collects the ids of received packets per stream and the changed fields of info records, then
 * sends them in batches. OnPacketReceived and OnInfo queue data and call CheckDue, which may bring
 * the next report forward; OnTick decides whether to report and runs both send passes over one
 * buffer. The pending counters track queued ids and changed records, and their sum times the time
 * since the last report sets the pace, so many events are reported sooner than few.
 */
#include "engine/media/core/ars/ars_reporter.h"

#include <new>
#include <vector>

#include "engine/media/core/ars/ars_wire.h"

const char* const tArsReporter::kTraceHeader = "T;RecvTime;ReportTime;SSRC;PT;Info;Err;Delay;Hash;SN;Size\n";

tArsReporter::tArsReporter(tiArsSender* sender) : m_sender(sender) {}

tArsReporter::~tArsReporter() = default;

void tArsReporter::Reset() {
  m_streams.clear();
  m_infos.clear();
  // Both caches point into the containers just cleared.
  m_streamCache = nullptr;
  m_infoCache = nullptr;
  m_pendingPackets = m_pendingInfos = 0;
}

bool tArsReporter::OpenTrace(tTraceFileManager* logObjects, const char* path) {
  if (!path || !*path) {
    m_trace.Close();
    return true;
  }
  return m_trace.Open(logObjects, path, kTraceHeader);
}

void tArsReporter::CheckDue(uint32_t tc) {
  const uint32_t since = tc - m_lastReport;
  // Setting m_due just behind tc makes the unsigned gap in OnTick wrap to a huge value, so the
  // next tick passes its first test. Five pending items qualify once since reaches 501, as 5 * 501
  // = 2505.
  if (since > 2000 || uint64_t(since) * (m_pendingPackets + m_pendingInfos) >= 2501) m_due = tc - 1;
}

int tArsReporter::OnPacketReceived(uint32_t tc, const tsArsPacketEvent& event) {
  try {
    return Receive(tc, event);
  } catch (const std::bad_alloc&) {
    return 0;  // out of memory: the packet is refused
  }
}

int tArsReporter::Receive(uint32_t tc, const tsArsPacketEvent& event) {
  tsArsPacketId id;
  uint32_t ssrc, type;
  if (!Ars_ExtractId(event, &id, &ssrc, &type)) return 0;
  tStream* s = nullptr;
  if (m_streamCache && m_streamCache->ssrc == ssrc && m_streamCache->type == type) s = m_streamCache;
  for (auto it = m_streams.begin(); !s && it != m_streams.end(); ++it)
    if (it->ssrc == ssrc && it->type == type) s = &*it;
  if (!s) {
    m_streams.emplace_front();
    s = &m_streams.front();
    s->ssrc = ssrc;
    s->type = type;
    s->cls = Ars_StreamClass(type);
    m_trace.Printf("s;%09u;%09u;%u;%u;create\n", tc, tc, ssrc, type);
  }
  m_streamCache = s;
  s->entries.push_back(id);
  s->lastPacket = tc;
  // Counted after push_back, so an allocation failure there leaves the counter in step with the
  // queue.
  ++m_pendingPackets;
  CheckDue(tc);
  return 1;
}

void tArsReporter::OnInfo(uint32_t tc, const tsArsInfo& info) {
  const bool hasSsrc = (info.mask & ARS_INFO_SSRC) != 0;
  tInfoRecord* r = nullptr;
  for (auto& rec : m_infos) {
    const bool recSsrc = (rec.info.mask & ARS_INFO_SSRC) != 0;
    // One record is kept per SSRC, plus one shared by the infos that carry none.
    if (recSsrc == hasSsrc && (!hasSsrc || rec.info.ssrc == info.ssrc)) {
      r = &rec;
      break;
    }
  }
  if (!r) {
    m_infos.emplace_back();
    r = &m_infos.back();
    r->info = info;
    r->changed = info.mask;
    r->lastChange = tc;
    ++m_pendingInfos;
    m_trace.Printf("r;%09u;%09u;%u;;create\n", tc, tc, hasSsrc ? info.ssrc : 0);
  } else {
    const uint32_t taken = Ars_MergeInfo(&r->info, info);
    if (taken) {
      // The counter holds records, not fields, so a record already waiting is not counted twice.
      if (r->changed == 0) ++m_pendingInfos;
      r->changed |= taken;
      r->lastChange = tc;
    }
  }
  CheckDue(tc);
}

bool tArsReporter::OnTick(void* x, uint32_t tc) {
  if (uint32_t(m_due - tc) < 500) return false;
  // Set before the threshold test, so a failed test is not repeated on the following ticks unless
  // CheckDue steps in.
  m_due = tc + 500;
  const uint32_t since = tc - m_lastReport;
  // A gap over 2000 passes even with nothing pending, which lets the send passes drop idle streams
  // and records.
  if (since <= 2000 && uint64_t(since) * (m_pendingPackets + m_pendingInfos) < 2501) return false;
  uint32_t size = m_sender ? m_sender->GetMaxArsPayload() : 0;
  if (size == 0) size = 1280;
  if (size < 128) size = 128;
  std::vector<uint8_t> buffer(size);
  bool sent = SendPacketReports(x, tc, buffer.data(), size);
  // The |= form runs this pass even when packet reports were already sent.
  sent |= SendInfoReports(x, tc, buffer.data(), size);
  m_lastReport = tc;
  return sent;
}

bool tArsReporter::SendPacketReports(void* x, uint32_t tc, uint8_t* buffer, size_t size) {
  bool sent = false;
  for (auto it = m_streams.begin(); it != m_streams.end();) {
    tStream& s = *it;
    if (!s.entries.empty()) {
      if (m_trace.IsHealthy()) {
        for (const tsArsPacketId& e : s.entries) {
          const uint32_t kind = ArsKind(e.flags);
          const int err = (e.flags & ARS_FLAG_ERROR) ? -int(e.flags & ARS_ERROR_MASK) : int(e.flags & ARS_ERROR_MASK);
          m_trace.Printf("s;%09u;%09u;%u;%u;%u;%d;%d;%u;%u;%u\n", e.time, tc, s.ssrc, s.type, kind, err,
                         int(tc - e.time), e.hash, kind == ARS_KIND_RTP ? e.sn : 0u, unsigned(e.size));
        }
      }
      while (!s.entries.empty()) {
        size_t used = 0;
        const size_t n = Ars_EncodePacketReport(uint16_t(s.counter + 1), s.type, s.ssrc, s.entries, &used, buffer, size);
        // Without this exit, an encoder that consumes nothing would keep the loop running forever.
        if (n == 0 || used == 0) break;
        ++s.counter;
        s.lastReport = tc;
        // Ids leave the queue before the send, so a failed send does not repeat them; ids not yet
        // encoded wait for the next pass.
        s.entries.erase(s.entries.begin(), s.entries.begin() + long(used));
        m_pendingPackets = m_pendingPackets >= used ? m_pendingPackets - uint32_t(used) : 0;
        if (!m_sender || !m_sender->SendArs(x, tc, 4, buffer, n)) break;
        sent = true;
      }
    } else if (tc - s.lastPacket > 30000) {
      m_trace.Printf("s;%09u;%09u;%u;%u;free\n", tc, tc, s.ssrc, s.type);
      if (m_streamCache == &s) m_streamCache = nullptr;
      it = m_streams.erase(it);
      continue;
    }
    ++it;
  }
  return sent;
}

bool tArsReporter::SendInfoReports(void* x, uint32_t tc, uint8_t* buffer, size_t size) {
  bool sent = false;
  for (auto it = m_infos.begin(); it != m_infos.end();) {
    tInfoRecord& r = *it;
    const uint32_t ssrc = (r.info.mask & ARS_INFO_SSRC) ? r.info.ssrc : 0;
    if (r.changed) {
      if (m_trace.IsHealthy()) {
        char text[512];
        Ars_InfoText(r.info, r.changed, text, sizeof text);
        m_trace.Printf("r;%09u;%09u;%u;;%s\n", r.info.time, tc, ssrc, text);
      }
      const size_t n = Ars_EncodeInfo(r.info, r.changed, buffer, size);
      if (n && m_sender && m_sender->SendArs(x, tc, 5, buffer, n)) {
        // Changes are cleared only after a successful send; otherwise the same fields go out on a
        // later pass.
        r.changed = 0;
        r.lastSent = tc;
        if (m_pendingInfos) --m_pendingInfos;
        sent = true;
      }
    } else if (tc - r.lastChange > 30000) {
      // Only a record with nothing unsent gets here. A later info for the same SSRC creates a new
      // record with every field in its mask marked changed.
      m_trace.Printf("r;%09u;%09u;%u;;free\n", tc, tc, ssrc);
      if (m_infoCache == &r) m_infoCache = nullptr;
      it = m_infos.erase(it);
      continue;
    }
    ++it;
  }
  return sent;
}
