#pragma once

// Interval statistics of one rate search: sent and resolved packets sorted
// into 100-ms buckets by send time; closed buckets are summed into a short
// and a long window with their rates, trends, loss figures and trouble
// flags. Also writes the search's rate timeline.

#include <stdint.h>

#include <deque>

#include "engine/media/core/ars/ars_trace.h"
#include "engine/media/core/ars/ars_types.h"

class tArsStatistics {
 public:
  tArsStatistics(uint32_t bucketSize = 100, uint32_t minHorizon = 200, uint32_t retention = 20000);

  bool AddSent(uint32_t tc, const tsArsRecord& record);
  bool AddReport(uint32_t tc, const tsArsRecord& record);
  // Returns the number of buckets closed.
  uint32_t Advance(uint32_t tc, uint32_t value = 0);
  bool GetInterval(uint32_t tc, tsArsStat& out, bool holding);
  void Reset();

  bool OpenTrace(tTraceFileManager* logObjects, const char* path);
  void CloseTrace(bool wait = false) { m_trace.Close(wait); }
  bool IsTraceOpen() const { return m_trace.IsOpen(); }
  void WriteStep(uint32_t tc, const tsArsStat& stat, const tsArsDecision& decision, uint32_t dRate,
                 uint32_t pRate);

  // Response-time moments (ms).
  uint32_t GetResponseCount() const { return uint32_t(m_respCount); }
  double GetResponseMean() const;
  double GetResponseDeviation() const;
  uint32_t GetHorizon() const;
  uint32_t GetProcessed() const { return m_processed; }
  uint32_t GetMissed() const { return m_missed; }
  uint32_t GetShortLength() const { return m_shortLen; }
  uint32_t GetLongLength() const { return m_longLen; }
  size_t GetBucketCount() const { return m_buckets.size(); }
  uint32_t GetFirstBucketStart() const { return m_buckets.empty() ? 0 : m_buckets.front().start; }
  double GetStaticTrend() const { return m_staticTrend; }

  static const char* const kTimelineHeader;

 private:
  struct tBucket {
    uint32_t start = 0;
    uint32_t lastUpdate = 0;
    uint32_t reports = 0;
    uint32_t late = 0;
    bool closed = false;
    tsArsWindow payload;
  };

  tBucket* FindBucket(uint32_t time, bool create);
  // The static loss mean lifts the LossFactor only once the static values
  // are known, as the static trend is used only then.
  bool BuildWindow(uint32_t length, tsArsWindow& out, bool staticKnown) const;
  void Derive(tsArsWindow& w, bool staticKnown) const;
  double StaticLossMean() const;
  bool StaticKnown(uint32_t tc) const;

  const uint32_t m_bucketSize;
  const uint32_t m_minHorizon;
  const uint32_t m_retention;
  std::deque<tBucket> m_buckets;
  size_t m_closedCount = 0;  // closed buckets form a prefix of the chain
  int64_t m_horizonAtHalving = -1;
  double m_respCount = 0, m_respSum = 0, m_respSq = 0;
  uint32_t m_respMax = 0, m_respMin = 0;
  uint32_t m_processed = 0;
  uint32_t m_missed = 0;
  uint32_t m_value = 0;

  uint32_t m_shortLen = 0;
  uint32_t m_longLen = 0;
  uint32_t m_shortStart = 0;
  double m_staticLossSum = 0, m_staticLossCount = 0;
  uint32_t m_staticStart = 0;
  bool m_staticStarted = false;
  double m_staticTrend = 1.0;
  uint32_t m_firstCall = 0;
  bool m_called = false;
  uint32_t m_newestSeen = 0;
  bool m_seenAny = false;
  tArsTrace m_trace;
};
