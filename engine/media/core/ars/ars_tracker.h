/*
 * Declares a tracker that keeps one tStream per SSRC and type, holding the records of sent
 * packets, and a response estimator that sets how long a record may wait. Sent packets come in
 * through OnPacketSent, the peer's reports through OnArsPacket and time through OnTick. Streams,
 * counters, estimator, trace and timeline are plain members without a lock in this class, so
 * callers have to serialize their calls.
 */
#pragma once

// Sending side of the ARS feedback: records every packet sent, matches the
// peer's packet reports to them and resolves each as confirmed, lost or
// unknown; the results go to the rate search, the packet timeline and the
// packet trace.

#include <stddef.h>
#include <stdint.h>

#include <list>
#include <memory>
#include <vector>

#include "engine/media/core/ars/ars_packet_timeline.h"
#include "engine/media/core/ars/ars_trace.h"
#include "engine/media/core/ars/ars_types.h"

class tTraceFileManager;
struct tsArsReportEntry;

// Peak of the response times (the tracker's time-out follows it).
class tArsResponseEstimator {
 public:
  void Add(uint32_t now, uint32_t response);
  uint32_t GetPeak() const { return m_peak; }
  uint32_t GetRecentMax() const { return m_max; }
  // The floor of 40 applies only while there is no peak. With no samples the result is 40 + 20 =
  // 60 ms, while a peak of 15 gives 35 ms.
  uint32_t GetTimeout() const { return (m_peak ? m_peak : (m_max > 40 ? m_max : 40)) + 20; }
  uint32_t GetShownPeak() const { return m_peak ? m_peak : m_max; }

 private:
  uint32_t m_peak = 0, m_max = 0, m_t0 = 0;
  bool m_started = false;
};

class tArsTracker {
 public:
  explicit tArsTracker(tiArsClient* client);
  virtual int OnPacketSent(uint32_t tc, uint32_t id, const tsArsPacketEvent& event);
  virtual void Reset();
  virtual ~tArsTracker();
  virtual int OnArsPacket(uint32_t tc, uint32_t type, const uint8_t* payload, size_t length, uint32_t reporter,
                          uint32_t reportTime, uint32_t reportRtpSn);
  void OnTick(uint32_t tc);
  bool OpenTrace(tTraceFileManager* logObjects, const char* path);
  bool OpenTimelineTrace(tTraceFileManager* logObjects, const char* path, bool wait = false) {
    return m_timeline.OpenTrace(logObjects, path, wait);
  }
  void CloseTrace(bool wait = false) { m_trace.Close(wait); }
  // A plain store without a lock: a caller on another thread must keep it apart from calls that
  // use m_client.
  void SetClient(tiArsClient* client) { m_client = client; }

  // Accounting since creation or Reset.
  struct tCounts {
    uint64_t sent = 0, confirmed = 0, lost = 0, unconfirmed = 0, fromReport = 0, lateConfirmed = 0;
  };
  const tCounts& GetCounts() const { return m_counts; }
  uint32_t GetTimeout() const { return m_response.GetTimeout(); }
  const tArsResponseEstimator& GetResponseEstimator() const { return m_response; }
  uint32_t GetOverheadRatio() const { return m_overhead; }
  double GetByteRate() const { return m_rate[0][0]; }
  double GetMainByteRate() const { return m_rate[1][0]; }
  size_t GetStreamCount() const { return m_streams.size(); }
  size_t GetRecordCount() const;

  static const char* const kTraceHeader;

 private:
  // Deriving from tsArsRecord lets a record go to the client as a const tsArsRecord pointer
  // without a copy, while these flags stay private to the tracker.
  struct tRec : tsArsRecord {
    bool handedSent = false;
    bool waiting = true;
    bool ready = false;
    bool counted = false;
  };
  struct tStream {
    uint32_t ssrc = 0, type = 0, cls = 0;
    std::list<std::unique_ptr<tRec>> records;  // by packet id
    // Held by pointer so that a record's address survives growth of the vector.
    std::vector<std::unique_ptr<tRec>> orphans;
    bool window = false;
    uint32_t lastReporter = 0;
    uint16_t lastSn = 0;
    uint64_t bitmap = 0;
    bool haveSeenSn = false;
    uint16_t seenSn = 0;
    uint32_t lastActive = 0;
  };
  struct tInfoRec {
    tsArsInfo info;
    uint32_t reporter = 0, stamp = 0, rtpSn = 0, arrival = 0, lastChange = 0;
    bool changed = false;
  };

  tStream* FindStream(uint32_t ssrc, uint32_t type);
  int OnPacketReport(uint32_t tc, const uint8_t* payload, size_t length, uint32_t reporter, uint32_t reportTime);
  int OnInfoReport(uint32_t tc, const uint8_t* payload, size_t length, uint32_t reporter, uint32_t reportTime,
                   uint32_t reportRtpSn);
  bool AcceptReportSn(tStream& s, uint32_t reporter, uint16_t r);
  void ApplyEntry(uint32_t tc, tStream& s, const tsArsReportEntry& e, uint32_t reporter, uint32_t reportTime,
                  uint16_t reportSn);
  void Resolve(uint32_t tc, tStream& s, uint32_t timeout);
  void ResolveOne(tStream& s, tRec& r);
  void RingRule(tStream& s, tRec& r);
  void HandOn(uint32_t tc, tStream& s, tRec& r);
  void TraceRecord(uint32_t tc, const tStream& s, const tRec& r);

  tiArsClient* m_client;
  // The first index is the class and the second the unit; GetByteRate and GetMainByteRate read
  // m_rate by the same layout, so the two arrays must change together.
  uint32_t m_count[4][2] = {};  // all, main, FEC, third: bytes, packets
  double m_rate[4][2] = {};
  uint32_t m_overhead = 0;
  uint32_t m_lastStep = 0;
  bool m_stepped = false;
  uint32_t m_periodFirst = 0;
  tArsResponseEstimator m_response;
  std::list<tStream> m_streams;
  // Points into m_streams. List elements keep their address when others are added, but erasing the
  // cached stream must also clear this pointer.
  tStream* m_cache = nullptr;
  std::list<tInfoRec> m_infos;
  tArsTrace m_trace;
  tArsPacketTimeline m_timeline;
  tCounts m_counts;
};
