#pragma once

// The tracker's packet timeline: resolved packets counted per 100-ms bucket
// of send time, written to "ch-%lu-stat-ars-tl.csv" once a bucket is old.

#include <stdint.h>

#include <deque>

#include "engine/media/core/ars/ars_trace.h"
#include "engine/media/core/ars/ars_types.h"

class tTraceFileManager;

class tArsPacketTimeline {
 public:
  explicit tArsPacketTimeline(uint32_t bucketSize = 100) : m_bucketSize(bucketSize) {}
  ~tArsPacketTimeline() { OpenTrace(nullptr, nullptr); }

  void Add(uint32_t tc, const tsArsRecord& record);
  void Flush(uint32_t tc, uint32_t horizon);
  // An empty path writes every bucket and closes the trace.
  bool OpenTrace(tTraceFileManager* logObjects, const char* path, bool wait = false);
  size_t GetBucketCount() const { return m_buckets.size(); }

  static const char* const kHeader;

 private:
  struct tMoments {
    uint64_t count = 0, sum = 0, sq = 0;
    uint32_t min = 0, max = 0;
    void Add(uint32_t v);
    uint32_t Mean() const { return count ? uint32_t(sum / count) : 0; }
  };
  struct tClass {
    uint32_t count = 0;
    uint64_t bytes = 0;
  };
  struct tBucket {
    uint32_t start = 0, lastUpdate = 0;
    tClass unknown, total, main, confirm, loss, unconfirm;
    tMoments jitter, rtt, delay, response, rtime;
  };
  void WriteBucket(const tBucket& b);

  const uint32_t m_bucketSize;
  uint32_t m_horizon = 0;
  std::deque<tBucket> m_buckets;
  tArsTrace m_trace;
};
