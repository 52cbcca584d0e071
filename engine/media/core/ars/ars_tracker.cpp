/*
 * Matches sent packets with the reports that come back and decides whether each was confirmed,
 * lost or left unconfirmed. OnPacketSent files a record under its stream, and OnArsPacket attaches
 * reception data to it or stores an info report. The client hears nothing until OnTick, which
 * works at most every 500 ms: it resolves records older than the response timeout, hands them to
 * the client, the timeline and the trace, and drops old ones. A late report can cause a record to
 * be handed on again. Packet reports count only for streams that have already sent.
 */
#include "engine/media/core/ars/ars_tracker.h"

#include <stdio.h>

#include <algorithm>
#include <new>

#include "engine/media/core/ars/ars_wire.h"

// The columns follow the format string in TraceRecord, so both must change together. Rows starting
// with s or r mark streams and infos and leave many columns empty.
const char* const tArsTracker::kTraceHeader =
    "T;ID;SendTime;ReportTime;RecvTime;Reporter;ReportSN;SSRC;PT;Info;Err;Delay;Hash;SN;Size;RTT;Jitter;Response;"
    "ResponsePeak;Pass\n";

// Follows the peak of the response time. It first learns for the largest sample plus 4200 ms, with
// m_peak still 0. Then a sample at or above the peak replaces it at once, while a fall has to wait
// until m_max + 4200 ms have passed since m_t0.
void tArsResponseEstimator::Add(uint32_t now, uint32_t response) {
  const uint32_t s = std::min<uint32_t>(response, 4000);
  if (m_peak == 0) {
    if (!m_started) {
      m_started = true;
      m_t0 = now;
    }
    m_max = std::max(m_max, s);
    if (now - m_t0 < m_max + 4200) return;
    m_t0 = now;
    m_peak = std::max<uint32_t>(m_max, 40);
  }
  if (s < m_peak) {
    m_max = std::max(m_max, s);
  } else {
    m_t0 = now;
    m_peak = s;
    m_max = s / 4;
  }
  if (now - m_t0 > m_max + 4200) {
    // Lowers the peak by 1/32, for example from 320 to 310. While m_max stays below it, m_t0 is
    // set so that the next step can follow after little more than 200 ms; otherwise the peak
    // settles on m_max and the full wait starts again.
    m_peak = std::max<uint32_t>(m_peak - m_peak / 32, 40);
    if (m_max < m_peak) {
      m_t0 = now - (m_max + 4000);
    } else {
      m_peak = m_max;
      m_max = std::max(m_max / 4, s);
      m_t0 = now;
    }
  }
}

tArsTracker::tArsTracker(tiArsClient* client) : m_client(client), m_timeline(100) {}

tArsTracker::~tArsTracker() = default;

// Keeps the response estimate, the smoothed rates, the overhead and the trace. m_cache points into
// m_streams and must be cleared with it.
void tArsTracker::Reset() {
  m_streams.clear();
  m_infos.clear();
  m_cache = nullptr;
  for (auto& c : m_count) c[0] = c[1] = 0;
  m_stepped = false;
  m_counts = tCounts();
}

size_t tArsTracker::GetRecordCount() const {
  size_t n = 0;
  for (const tStream& s : m_streams) n += s.records.size();
  return n;
}

bool tArsTracker::OpenTrace(tTraceFileManager* logObjects, const char* path) {
  if (!path || !*path) {
    m_trace.Close();
    return true;
  }
  return m_trace.Open(logObjects, path, kTraceHeader);
}

tArsTracker::tStream* tArsTracker::FindStream(uint32_t ssrc, uint32_t type) {
  if (m_cache && m_cache->ssrc == ssrc && m_cache->type == type) return m_cache;
  for (tStream& s : m_streams)
    if (s.ssrc == ssrc && s.type == type) return m_cache = &s;
  return nullptr;
}

// Counts bytes and packets before looking for the id, so a resend counts again. A packet with the
// error flag enters only the total, m_count[0].
int tArsTracker::OnPacketSent(uint32_t tc, uint32_t id, const tsArsPacketEvent& ev) {
  if (id == 0) return 0;
  tsArsPacketId pid;
  uint32_t ssrc, type;
  if (!Ars_ExtractId(ev, &pid, &ssrc, &type)) return 0;
  m_count[0][0] += uint32_t(ev.payloadLength);
  m_count[0][1]++;
  if (!(ev.flags & ARS_FLAG_ERROR)) {
    if (ev.flags & ARS_FLAG_FEC) {
      m_count[2][0] += uint32_t(ev.payloadLength);
      m_count[2][1]++;
    } else if (ev.flags & ARS_FLAG_MAIN) {
      m_count[1][0] += ev.mediaLength;
      m_count[1][1]++;
    } else if (ev.flags & ARS_FLAG_THIRD) {
      m_count[3][0] += uint32_t(ev.payloadLength);
      m_count[3][1]++;
    }
  }
  tStream* s = FindStream(ssrc, type);
  if (!s) {
    m_streams.emplace_back();
    s = m_cache = &m_streams.back();
    s->ssrc = ssrc;
    s->type = type;
    s->cls = Ars_StreamClass(type);
    m_trace.Printf("s;;%09u;%09u;;;;%u;%u;create\n", tc, tc, ssrc, type);
  }
  s->lastActive = tc;
  if (s->records.empty()) m_periodFirst = tc - 1;
  // Records stay sorted by id, so a rising id ends this backward search at once. A known id is a
  // resend: it gets the new send time, and its raised sendCount later excludes it from response
  // and jitter.
  auto it = s->records.end();
  while (it != s->records.begin()) {
    auto prev = std::prev(it);
    if ((*prev)->id == id) {
      (*prev)->sendTime = tc;
      (*prev)->sendCount++;
      return 1;
    }
    if ((*prev)->id < id) break;
    it = prev;
  }
  std::unique_ptr<tRec> r(new (std::nothrow) tRec);
  if (!r) return 0;
  r->id = id;
  r->sendTime = tc;
  r->sendDelay = ev.sendDelay;
  r->pid = pid;
  r->groupSn = ev.groupSn;
  r->sendCount = 1;
  s->records.insert(it, std::move(r));
  return 1;
}

int tArsTracker::OnArsPacket(uint32_t tc, uint32_t type, const uint8_t* payload, size_t length, uint32_t reporter,
                             uint32_t reportTime, uint32_t reportRtpSn) {
  if (type == ARS_PAYLOAD_PACKETS) return OnPacketReport(tc, payload, length, reporter, reportTime);
  if (type == ARS_PAYLOAD_INFO) return OnInfoReport(tc, payload, length, reporter, reportTime, reportRtpSn);
  return 0;
}

// Refuses reports already taken. Bit k-1 of the bitmap says that serial lastSn - k was seen.
bool tArsTracker::AcceptReportSn(tStream& s, uint32_t reporter, uint16_t r) {
  if (!s.window) {
    s.window = true;
    s.lastReporter = reporter;
    s.lastSn = r;
    s.bitmap = 0;
    return true;
  }
  // The casts keep the distance right across the wrap: from 65535 to 2 gives 3.
  int d = int16_t(uint16_t(r - s.lastSn));
  if (reporter != s.lastReporter) {
    s.lastReporter = reporter;
    // Another reporter may use its own numbering, so a jump of more than 16 either way restarts
    // the window; a closer serial continues it.
    if (d > 16 || d < -16) {
      s.lastSn = r;
      s.bitmap = 0;
      return true;
    }
  }
  if (d == 0) return false;
  if (d < 0) {
    const int behind = -d;
    if (behind <= 64) {
      const uint64_t bit = 1ull << (behind - 1);
      if (s.bitmap & bit) return false;
      s.bitmap |= bit;
      return true;
    }
    // Serials 65 to 129 behind are beyond the bitmap and refused as old; any further behind is
    // taken as a restart.
    if (behind <= 129) return false;
    s.bitmap = 0;
    s.lastSn = r;
    return true;
  }
  if (d <= 64) {
    // Moves the seen bits by d and marks the old lastSn: with lastSn 10 and bitmap 1 (9 seen),
    // serial 12 gives binary 110, so 11 is still open. A distance of 64 is split off because
    // shifting a 64-bit value by 64 is undefined.
    s.bitmap = (d == 64 ? 0 : s.bitmap << d) | (1ull << (d - 1));
  } else {
    s.bitmap = 0;
  }
  s.lastSn = r;
  return true;
}

int tArsTracker::OnPacketReport(uint32_t tc, const uint8_t* payload, size_t length, uint32_t reporter,
                                uint32_t reportTime) {
  tsArsReportHeader header;
  size_t offset = 0;
  if (!Ars_DecodeReportHeader(payload, length, &header, &offset)) return 0;
  const uint32_t cls = Ars_StreamClass(header.type);
  if (header.hasSsrc != ((cls & ARS_CLASS_IDENTIFIED) != 0)) return 0;
  tStream* s = FindStream(header.hasSsrc ? header.ssrc : 0, header.type);
  if (!s) return 0;
  if ((s->cls & ARS_CLASS_OTHER) && !header.hasZero) return 0;
  if (!AcceptReportSn(*s, reporter, header.sn)) return 0;
  std::vector<tsArsReportEntry> entries;
  // Whatever entries the decoder delivered are applied even if it fails; only the return value
  // shows the failure.
  const bool ok = Ars_DecodePacketReport(payload, length, &header, &entries);
  for (const tsArsReportEntry& e : entries) ApplyEntry(tc, *s, e, reporter, reportTime, header.sn);
  return ok ? 1 : 0;
}

void tArsTracker::ApplyEntry(uint32_t tc, tStream& s, const tsArsReportEntry& e, uint32_t reporter,
                             uint32_t reportTime, uint16_t reportSn) {
  tRec* r = nullptr;
  tRec* before = nullptr;
  const bool rtp = (s.cls & ARS_CLASS_RTP) != 0;
  // RTP takes the newest record with the sequence number. Others may have several records of equal
  // hash and size, so the walk goes on to the oldest unreported one; if all are reported, the
  // newest match is kept and treated as a repeat.
  if (rtp || e.hasHash) {
    for (auto it = s.records.rbegin(); it != s.records.rend(); ++it) {
      tRec& c = **it;
      const bool match = rtp ? c.pid.sn == e.sn : (c.pid.hash == e.hash && c.pid.size == e.size);
      if (!match) continue;
      if (!r || !c.reported) r = &c;  // the oldest unreported match
      if (rtp) break;
    }
  }
  // e.time has only 16 bits, and d is the wait between reception and report. A reportTime of 65546
  // (low bits 10) and e.time 65526 give d = 20 and recvTime 65526. A negative d falls back to
  // reportTime.
  const int16_t d = int16_t(uint16_t(uint16_t(reportTime) - e.time));
  const uint32_t recvTime = d >= 0 ? reportTime - uint32_t(d) : reportTime;
  if (!r) {
    // No sent record fits, so the entry gets its own record with sendCount 0. The next Resolve
    // hands it on once and discards it.
    std::unique_ptr<tRec> o(new (std::nothrow) tRec);
    if (!o) return;
    o->pid.time = recvTime;
    o->pid.flags = (s.type == 128 ? 0u : (rtp ? ARS_KIND_RTP : s.type == 130 ? ARS_KIND_UNPARSED : ARS_KIND_RTCP))
                       << ARS_KIND_SHIFT |
                   Ars_FlagsFromInfo(e.info);
    o->pid.sn = rtp ? e.sn : 0;
    o->pid.hash = e.hash;
    o->pid.size = e.size;
    o->sendTime = recvTime;
    o->sendCount = 0;
    o->reported = true;
    o->reporter = reporter;
    o->arrival = tc;
    o->reportSn = reportSn;
    o->recvTime = recvTime;
    o->reportCount = 1;
    o->waiting = false;
    o->ready = true;
    o->handedSent = true;
    s.orphans.push_back(std::move(o));
    return;
  }
  const uint32_t info = Ars_FlagsFromInfo(e.info);
  uint32_t flags = (r->pid.flags & 0xFF000000u) | (info & 0xFFFFFFu);
  if (!(info & ARS_FLAG_ERROR)) flags |= r->pid.flags & 0x3F0000u;
  r->pid.flags = flags;
  r->reportCount++;
  // A repeated report updates only the flags and the count; times and response come from the first
  // one.
  if (r->reportCount > 1) return;
  r->reporter = reporter;
  r->arrival = tc;
  r->reportSn = reportSn;
  r->pid.flags &= ~(ARS_FLAG_LOST | ARS_FLAG_FINAL);
  r->recvTime = recvTime;
  // After a resend it is unclear which copy the report answers, so only packets sent once are
  // measured. Sent at 1000, reported at 1080 after a wait of 30: response 80, rtt 50.
  if (r->sendCount == 1) {
    const int32_t response = int32_t(tc - r->sendTime);
    if (response > 0) {
      r->response = response;
      m_response.Add(tc, uint32_t(response));
      r->rtt = std::max<int32_t>(response - d, 0);
    }
    for (auto it = s.records.begin(); it != s.records.end(); ++it) {
      if (it->get() != r) {
        before = it->get();
        continue;
      }
      // Receive spacing minus send spacing to the record before it, so any offset between the two
      // clocks cancels out: sent 20 ms apart and received 26 ms apart gives 6.
      if (before && before->reported && before->sendCount == 1)
        r->jitter = int32_t(int16_t(uint16_t(r->recvTime - before->recvTime))) -
                    int32_t(int16_t(uint16_t(r->sendTime - before->sendTime)));
      break;
    }
  }
  r->reported = true;
  // A record already resolved is marked ready again so that the next Resolve passes on the late
  // confirmation. A waiting one goes through ResolveOne first.
  if (!r->waiting) r->ready = true;
}

// Ties a main RTP packet to the FEC records whose groupSn is its sequence number. If the main
// packet was reported, their losses stop being final; if not, and none of them has a higher id,
// the losses of the whole ring become final. Changed records that were already resolved are handed
// on again.
void tArsTracker::RingRule(tStream& s, tRec& r) {
  if (!(r.pid.flags & ARS_FLAG_MAIN) || !(s.cls & ARS_CLASS_RTP)) return;
  std::vector<tRec*> ring;
  bool highest = true;
  for (auto& p : s.records) {
    tRec& c = *p;
    if (&c == &r || !(c.pid.flags & ARS_FLAG_FEC) || c.groupSn != r.pid.sn) continue;
    ring.push_back(&c);
    if (c.id > r.id) highest = false;
  }
  if (ring.empty()) return;
  if (r.reported) {
    for (tRec* c : ring) {
      if (!(c->pid.flags & ARS_FLAG_FINAL)) continue;
      c->pid.flags &= ~ARS_FLAG_FINAL;
      if (!c->waiting) c->ready = true;
    }
  } else if (highest) {
    for (tRec* c : ring) {
      if (!(c->pid.flags & ARS_FLAG_LOST) || (c->pid.flags & ARS_FLAG_FINAL)) continue;
      c->pid.flags |= ARS_FLAG_FINAL;
      if (!c->waiting) c->ready = true;
    }
    if (r.pid.flags & ARS_FLAG_LOST) r.pid.flags |= ARS_FLAG_FINAL;
  }
}

void tArsTracker::ResolveOne(tStream& s, tRec& r) {
  r.waiting = false;
  if (r.reported) {
    // seenSn keeps the newest report serial among resolved records; Resolve measures gaps in the
    // reports against it.
    const uint16_t sn = uint16_t(r.reportSn);
    if (!s.haveSeenSn || int16_t(uint16_t(sn - s.seenSn)) > 0) {
      s.haveSeenSn = true;
      s.seenSn = sn;
    }
  }
  RingRule(s, r);
  r.ready = true;
}

void tArsTracker::Resolve(uint32_t tc, tStream& s, uint32_t timeout) {
  for (auto& p : s.records) {
    if (p->handedSent) continue;
    p->handedSent = true;
    const tsArsRecord* one = p.get();
    if (m_client) m_client->OnArsSent(tc, 1, &one);
  }
  std::vector<tRec*> run;
  for (auto& p : s.records) {
    if (!p->waiting) continue;
    // Younger records may still be reported in time, so the run ends at the first of them.
    if (int32_t(tc - p->sendTime) < int32_t(timeout)) break;
    run.push_back(p.get());
  }
  for (size_t i = 0; i < run.size(); ++i) {
    tRec& r = *run[i];
    if (r.reported) {
      ResolveOne(s, r);
      continue;
    }
    size_t j = i + 1;
    while (j < run.size() && !run[j]->reported) ++j;
    if (j < run.size()) {
      // A missing entry proves a loss only if no report is missing as well. With seenSn 7, a next
      // serial of 8 gives gap 1 and the packet is lost; 9 gives gap 2, so report 8 may have held
      // it and it stays unconfirmed.
      const int gap = s.haveSeenSn ? int16_t(uint16_t(uint16_t(run[j]->reportSn) - s.seenSn)) : 1;
      if (gap < 2) {
        r.pid.flags |= ARS_FLAG_LOST;
        bool ring = false;
        if (s.cls & ARS_CLASS_RTP) {
          for (auto& p : s.records) {
            tRec& c = *p;
            if (&c == &r) continue;
            if ((r.pid.flags & ARS_FLAG_FEC) ? ((c.pid.flags & ARS_FLAG_MAIN) && c.pid.sn == r.groupSn) ||
                                                   ((c.pid.flags & ARS_FLAG_FEC) && c.groupSn == r.groupSn)
                                             : ((c.pid.flags & ARS_FLAG_FEC) && c.groupSn == r.pid.sn)) {
              ring = true;
              break;
            }
          }
        }
        // A lost main packet with FEC records is not final yet; RingRule, called from ResolveOne,
        // may make it so.
        if (!(r.pid.flags & ARS_FLAG_MAIN) || !ring) r.pid.flags |= ARS_FLAG_FINAL;
      }
      ResolveOne(s, r);
    } else if (int32_t(tc - r.sendTime) >= int32_t(timeout + 500)) {
      ResolveOne(s, r);
    } else {
      break;
    }
  }
  // Handing on starts after the whole run is resolved, so flags that RingRule changed on other
  // records are already included.
  for (auto& p : s.records)
    if (p->ready) HandOn(tc, s, *p);
  for (auto& o : s.orphans) HandOn(tc, s, *o);
  s.orphans.clear();
  for (auto it = s.records.begin(); it != s.records.end();) {
    tRec& r = **it;
    // Resolved records stay for another 4000 ms so that late reports still find them.
    if (!r.waiting && !r.ready && int32_t(tc - r.sendTime) > int32_t(timeout + 4000)) {
      it = s.records.erase(it);
    } else {
      ++it;
    }
  }
}

void tArsTracker::HandOn(uint32_t tc, tStream& s, tRec& r) {
  r.ready = false;
  r.pass++;
  const bool lost = (r.pid.flags & ARS_FLAG_LOST) != 0;
  if (r.sendCount == 0) {
    m_counts.fromReport++;
  } else if (r.pass == 1) {
    m_counts.sent++;
    if (lost)
      m_counts.lost++;
    else if (r.reported)
      m_counts.confirmed++;
    else
      m_counts.unconfirmed++;
  } else if (r.reported && !r.passReported && !r.passLost && !lost) {
    m_counts.lateConfirmed++;
  }
  const tsArsRecord* one = &r;
  if (m_client) m_client->OnArsReport(tc, r.reporter, 1, &one);
  m_timeline.Add(tc, r);
  TraceRecord(tc, s, r);
  r.passReported = r.reported;
  r.passLost = lost;
}

void tArsTracker::TraceRecord(uint32_t tc, const tStream& s, const tRec& r) {
  if (!m_trace.IsHealthy()) return;
  // "?" was never sent from here, "+" is reported, "-" lost and "~" unconfirmed.
  const char* t = r.sendCount == 0 ? "?" : r.reported ? "+" : (r.pid.flags & ARS_FLAG_LOST) ? "-" : "~";
  char err[40];
  const uint32_t f = r.pid.flags;
  if (f & ARS_FLAG_ERROR) {
    snprintf(err, sizeof err, "%d", -int(f & ARS_ERROR_MASK));
  } else {
    static const char* const kLetters[] = {"r+", "d+", "o+", "l+", "m+", "i+", "p+", "x+", "f+"};
    static const uint32_t kBits[] = {1, 2, 4, 8, 0x10000, 0x20000, 0x40000, 0x80000, 0x200000};
    size_t n = 0;
    err[0] = 0;
    // Each set bit adds its letter, so 0x10001 prints "r+m+"; all nine take 18 characters and fit
    // into err.
    for (size_t i = 0; i < 9; ++i)
      if (f & kBits[i]) n += size_t(snprintf(err + n, sizeof err - n, "%s", kLetters[i]));
  }
  const uint32_t kind = ArsKind(f);
  m_trace.Printf("%s;%u;%09u;%09u;%09u;%u;%u;%u;%u;%u;%s;%d;%u;%u;%u;%d;%d;%u;%u;%u\n", t, r.id, r.sendTime, tc,
                 r.recvTime, r.reporter, r.reportSn, s.ssrc, s.type, kind, err, int(tc - r.pid.time), r.pid.hash,
                 kind == ARS_KIND_RTP ? unsigned(r.pid.sn) : 0u, unsigned(r.pid.size), r.rtt > 0 ? r.rtt : 0,
                 r.jitter == INT32_MIN ? 0 : r.jitter, r.response > 0 ? uint32_t(r.response) : 0u,
                 m_response.GetShownPeak(), r.pass);
}

// Keeps one record per SSRC and one for infos without an SSRC. Changes are only stored here;
// OnTick delivers them, so several within one step reach the client as one.
int tArsTracker::OnInfoReport(uint32_t tc, const uint8_t* payload, size_t length, uint32_t reporter,
                              uint32_t reportTime, uint32_t reportRtpSn) {
  tsArsInfo info;
  if (!Ars_DecodeInfo(payload, length, &info)) return 0;
  const bool hasSsrc = (info.mask & ARS_INFO_SSRC) != 0;
  tInfoRec* rec = nullptr;
  for (tInfoRec& r : m_infos) {
    const bool rs = (r.info.mask & ARS_INFO_SSRC) != 0;
    if (rs == hasSsrc && (!hasSsrc || r.info.ssrc == info.ssrc)) {
      rec = &r;
      break;
    }
  }
  bool changed = false;
  if (!rec) {
    m_infos.emplace_back();
    rec = &m_infos.back();
    rec->info = info;
    changed = true;
    m_trace.Printf("r;;%09u;%09u;;;%u;%u;;create\n", tc, tc, reporter, hasSsrc ? info.ssrc : 0);
  } else {
    // Infos that are not newer are ignored but still return 1. The signed difference keeps the
    // order across a clock wrap.
    if (int32_t(info.time - rec->info.time) <= 0) return 1;
    changed = Ars_MergeInfo(&rec->info, info) != 0;
  }
  if (changed) {
    rec->reporter = reporter;
    rec->stamp = reportTime;
    rec->rtpSn = reportRtpSn;
    rec->arrival = tc;
    rec->lastChange = tc;
    rec->changed = true;
  }
  return 1;
}

void tArsTracker::OnTick(uint32_t tc) {
  if (!m_stepped) {
    m_stepped = true;
    m_lastStep = tc;
  }
  const uint32_t elapsed = tc - m_lastStep;
  if (elapsed < 500) return;
  // After a long pause the counts are divided by 5 s at most.
  const uint32_t period = std::min<uint32_t>(elapsed, 5000);
  m_lastStep = tc;
  for (int c = 0; c < 4; ++c)
    for (int k = 0; k < 2; ++k) {
      // Per-second rate averaged with the previous value: 50000 bytes in 500 ms make 100000, and
      // with 80000 before the result is 90000.
      m_rate[c][k] = (m_count[c][k] * 1000.0 / period + m_rate[c][k]) / 2;
      m_count[c][k] = 0;
    }
  uint32_t ratio = 0;
  const double total = m_rate[0][0], main = m_rate[1][0];
  // Share of non-media bytes relative to media in 1/1024: a total of 125000 with 100000 media
  // gives 256.
  if (main > 0 && main < total) ratio = uint32_t(std::min((total - main) * 1024 / main, 65536.0));
  // Small changes are ignored to keep the value steady: from 256 it moves at 258 or above and at
  // 239 or below.
  if (ratio + 16 < m_overhead || ratio > m_overhead + 1) m_overhead = ratio;
  const uint32_t timeout = m_response.GetTimeout();
  for (auto it = m_streams.begin(); it != m_streams.end();) {
    Resolve(tc, *it, timeout);
    if (it->records.empty() && int32_t(tc - it->lastActive) > 30000) {
      m_trace.Printf("s;;%09u;%09u;;;;%u;%u;free\n", tc, tc, it->ssrc, it->type);
      // The cached pointer would dangle after the erase.
      if (m_cache == &*it) m_cache = nullptr;
      it = m_streams.erase(it);
    } else {
      ++it;
    }
  }
  // Flushing comes after all streams are resolved, so the records handed on in this step are
  // already in the timeline.
  m_timeline.Flush(tc, timeout);
  for (auto it = m_infos.begin(); it != m_infos.end();) {
    tInfoRec& r = *it;
    const uint32_t ssrc = (r.info.mask & ARS_INFO_SSRC) ? r.info.ssrc : 0;
    if (r.changed) {
      r.changed = false;
      if (m_trace.IsHealthy()) {
        char text[512];
        Ars_InfoText(r.info, 0, text, sizeof text);
        m_trace.Printf("r;;%09u;%09u;%09u;%u;;%u;;%s\n", r.arrival, tc, r.info.time, r.reporter, ssrc, text);
      }
      if (m_client) m_client->OnArsInfo(tc, r.reporter, r.arrival, r.rtpSn, r.info);
    } else if (int32_t(tc - r.lastChange) > 30000) {
      m_trace.Printf("r;;%09u;%09u;;;;%u;;free\n", tc, tc, ssrc);
      it = m_infos.erase(it);
      continue;
    }
    ++it;
  }
}
