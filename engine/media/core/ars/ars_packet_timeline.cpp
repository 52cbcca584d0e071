/*
 * Sorts packet records into fixed-width buckets of send time and writes one CSV row per bucket
 * once it has gone quiet. Add finds or creates the bucket and updates its counters, Flush writes
 * and drops old buckets from the front, and OpenTrace empties the queue before it switches files.
 * Buckets stay contiguous and in time order, so an index is a plain division from the front
 * bucket's start.
 */
#include "engine/media/core/ars/ars_packet_timeline.h"

const char* const tArsPacketTimeline::kHeader =
    "time;lasttime;?.count;?.bytes;total.count;total.bytes;main.count;main.bytes;confirm.count;confirm.bytes;"
    "loss.count;loss.bytes;unconfirm.count;unconfirm.bytes;jitter.avg;jitter.max;rtt.avg;rtt.max;rtt.acc;"
    "rtt.acc2;responce.avg;responce.max;delay.avg;delay.max;rtime.avg;rtime.min;rtime.max;\n";

void tArsPacketTimeline::tMoments::Add(uint32_t v) {
  if (count == 0 || v < min) min = v;
  if (count == 0 || v > max) max = v;
  ++count;
  sum += v;
  // Widening comes before the multiply: 70000 squared is 4900000000, past 32 bits.
  sq += uint64_t(v) * v;
}

void tArsPacketTimeline::Add(uint32_t tc, const tsArsRecord& r) {
  if (!m_trace.IsHealthy()) return;
  const uint32_t time = r.sendDelay > 0 ? r.sendTime + uint32_t(r.sendDelay) : r.sendTime;
  tBucket* b = nullptr;
  if (m_buckets.empty()) {
    m_buckets.emplace_back();
    m_buckets.back().start = time / m_bucketSize * m_bucketSize;
  }
  const uint32_t base = m_buckets.front().start;
  // The signed difference holds across clock wrap.
  if (int32_t(time - base) < 0) return;  // no bucket old enough
  const uint32_t index = (time - base) / m_bucketSize;
  if (index >= m_buckets.size()) {
    // Gaps are filled with empty buckets to keep the division valid: with width 100 and base
    // 12300, time 12650 gives index 3. A jump needing over 10000 new buckets is refused.
    if (index - (m_buckets.size() - 1) > 10000) return;
    while (m_buckets.size() <= index) {
      tBucket next;
      next.start = m_buckets.back().start + m_bucketSize;
      next.lastUpdate = tc;
      m_buckets.push_back(next);
    }
  }
  b = &m_buckets[index];
  b->lastUpdate = tc;
  const uint32_t size = r.pid.size;
  if (r.sendCount == 0) {
    b->unknown.count++;
    b->unknown.bytes += size;
  } else if (r.pass == 1) {
    b->total.count++;
    b->total.bytes += size;
    if ((r.pid.flags & ARS_FLAG_MAIN) && !(r.pid.flags & ARS_FLAG_FEC)) {
      b->main.count++;
      b->main.bytes += size;
    }
    // Loss is tested first, so a first-pass record lands in exactly one of loss, confirm and
    // unconfirm, and the three add up to total.
    if (r.pid.flags & ARS_FLAG_LOST) {
      b->loss.count++;
      b->loss.bytes += size;
    } else if (r.reported) {
      b->confirm.count++;
      b->confirm.bytes += size;
      b->rtime.Add(r.recvTime);
    } else {
      b->unconfirm.count++;
      b->unconfirm.bytes += size;
    }
  }
  if (r.jitter != INT32_MIN && r.jitter > 0) b->jitter.Add(uint32_t(r.jitter));
  if (r.rtt > 0) b->rtt.Add(uint32_t(r.rtt));
  const int32_t delay = int32_t(tc - r.pid.time);
  if (delay > 0) b->delay.Add(uint32_t(delay));
  if (r.response > 0) b->response.Add(uint32_t(r.response));
}

void tArsPacketTimeline::WriteBucket(const tBucket& b) {
  m_trace.Printf(
      "%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u\n", b.start, b.lastUpdate,
      b.unknown.count, uint32_t(b.unknown.bytes), b.total.count, uint32_t(b.total.bytes), b.main.count,
      uint32_t(b.main.bytes), b.confirm.count, uint32_t(b.confirm.bytes), b.loss.count, uint32_t(b.loss.bytes),
      b.unconfirm.count, uint32_t(b.unconfirm.bytes), b.jitter.Mean(), b.jitter.max, b.rtt.Mean(), b.rtt.max,
      uint32_t(b.rtt.sum), uint32_t(b.rtt.sq), b.response.Mean(), b.response.max, b.delay.Mean(), b.delay.max,
      b.rtime.Mean(), b.rtime.min, b.rtime.max);
}

void tArsPacketTimeline::Flush(uint32_t tc, uint32_t horizon) {
  m_horizon = horizon;
  while (m_trace.IsHealthy() && !m_buckets.empty()) {
    const tBucket& b = m_buckets.front();
    // Age counts from the last update: width 100 and horizon 500 hold a bucket for 1500. Stopping
    // at the first young bucket keeps rows in time order.
    if (int64_t(int32_t(tc - b.lastUpdate)) < int64_t(10) * m_bucketSize + horizon) break;
    WriteBucket(b);
    m_buckets.pop_front();
  }
}

bool tArsPacketTimeline::OpenTrace(tTraceFileManager* logObjects, const char* path, bool wait) {
  // Queued rows belong to the old file, so they go out before Close.
  for (const tBucket& b : m_buckets) WriteBucket(b);
  m_buckets.clear();
  m_trace.Close(wait);
  if (!path || !*path) return true;
  return m_trace.Open(logObjects, path, kHeader);
}
