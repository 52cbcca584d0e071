/*
 * Sorts sent packets and their reports into fixed time buckets by send time, and sums them into a
 * short and a long window. AddSent and AddReport fill the buckets, Advance closes those whose
 * reports have had time to arrive, and GetInterval reads closed buckets only, so Advance must run
 * first. Derive turns the sums into rates, trend and loss factor. Slow averages of loss and trend
 * serve as the normal level for the trouble flags, once 60000 ms have passed since the first
 * GetInterval.
 */
#include "engine/media/core/ars/ars_statistics.h"

#include <math.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>

// The columns must keep the order of the format string in WriteStep; the last five come from its
// suffix.
const char* const tArsStatistics::kTimelineHeader =
    "T;W;SR;RR;RTrend;LossFactor;Delay;Miss;Proc;Send.B;Send.P;Loss.B;Loss.P;Unconf.B;Unconf.P;Miss.P;Rtt.A;"
    "Rtt.X;Rtt.D;Resp.A;Resp.X;S.Time;S.Count;S.X0;S.Y0;S.X;S.Y;S.XX;S.XY;S.YY;StaticLoss;StaticTrend;"
    "Trouble;Dir;DRate;PRate;Bound\n";

namespace {

// Limits how many empty buckets one record with a far-off time can create.
const uint32_t kMaxBucketsAhead = 10000;

// Both AddSent and AddReport file a record by this time, so its outcome is counted beside its
// sending. Only a positive delay is added.
uint32_t RecordTime(const tsArsRecord& r) {
  return r.sendDelay > 0 ? r.sendTime + uint32_t(r.sendDelay) : r.sendTime;
}

// The count test lets the first value set both limits, whatever mn and mx held before.
void AddMoment(uint32_t& count, uint32_t& mn, uint32_t& mx, double& sum, double& sq, uint32_t v) {
  if (count == 0 || v < mn) mn = v;
  if (count == 0 || v > mx) mx = v;
  ++count;
  sum += v;
  sq += double(v) * v;
}

void MergeMoments(uint32_t& count, uint32_t& mn, uint32_t& mx, double& sum, double& sq, uint32_t c2,
                  uint32_t mn2, uint32_t mx2, double sum2, double sq2) {
  // An empty source has to be skipped, or its minimum of zero would win.
  if (c2 == 0) return;
  if (count == 0 || mn2 < mn) mn = mn2;
  if (count == 0 || mx2 > mx) mx = mx2;
  count += c2;
  sum += sum2;
  sq += sq2;
}

}  // namespace

tArsStatistics::tArsStatistics(uint32_t bucketSize, uint32_t minHorizon, uint32_t retention)
    : m_bucketSize(bucketSize ? bucketSize : 100), m_minHorizon(minHorizon), m_retention(retention) {}

void tArsStatistics::Reset() {
  m_buckets.clear();
  m_closedCount = 0;
  m_horizonAtHalving = -1;
  m_respCount = m_respSum = m_respSq = 0;
  m_respMax = m_respMin = 0;
  m_processed = m_missed = 0;
  m_value = 0;
  m_shortLen = m_longLen = 0;
  m_shortStart = 0;
  m_staticLossSum = m_staticLossCount = 0;
  m_staticStart = 0;
  m_staticStarted = false;
  m_staticTrend = 1.0;
  m_firstCall = 0;
  m_called = false;
  m_newestSeen = 0;
  m_seenAny = false;
}

// Returns the bucket for a time, or null if the record cannot be counted. Buckets are contiguous,
// so bucket i starts at the front's start plus i times the size and is found by division.
tArsStatistics::tBucket* tArsStatistics::FindBucket(uint32_t time, bool create) {
  if (m_buckets.empty()) {
    if (create) {
      tBucket first;
      // Starts at the next boundary, so the first bucket covers its full span: time 1234 with size
      // 100 gives 1300. The record that triggers it is not counted.
      first.start = (time / m_bucketSize + 1) * m_bucketSize;
      first.lastUpdate = time;
      m_buckets.push_back(first);
    }
    return nullptr;  // the record is older than the first bucket
  }
  uint32_t base = m_buckets.front().start;
  // The signed difference keeps the comparison right when the 32-bit clock wraps.
  if (int32_t(time - base) < 0) return nullptr;
  uint32_t index = (time - base) / m_bucketSize;
  if (index < m_buckets.size()) return &m_buckets[index];
  if (index - (m_buckets.size() - 1) > kMaxBucketsAhead) return nullptr;
  while (m_buckets.size() <= index) {
    tBucket next;
    next.start = m_buckets.back().start + m_bucketSize;
    next.lastUpdate = time;
    m_buckets.push_back(next);
  }
  return &m_buckets[index];
}

bool tArsStatistics::AddSent(uint32_t tc, const tsArsRecord& record) {
  (void)tc;
  tBucket* b = FindBucket(RecordTime(record), true);
  if (!b) return false;
  tsArsWindow& w = b->payload;
  w.sendP++;
  w.sendB += record.pid.size;
  if (record.pid.flags & ARS_FLAG_MAIN) {
    w.mainP++;
    w.mainB += record.pid.size;
  }
  return true;
}

// Books the outcome of one packet. Returns false if it has no bucket; a report cannot start the
// timeline, only a sent packet can.
bool tArsStatistics::AddReport(uint32_t tc, const tsArsRecord& record) {
  m_processed++;
  uint32_t time = RecordTime(record);
  tBucket* b = m_buckets.empty() ? nullptr : FindBucket(time, true);
  if (!b) {
    m_missed++;
    return false;
  }
  // Measured from the start of the bucket, so it includes the packet's position within it. These
  // samples set the horizon.
  int32_t sample = int32_t(tc - b->start);
  if (sample > 0) {
    m_respCount += 1;
    m_respSum += sample;
    m_respSq += double(sample) * sample;
    if (m_respCount <= 1 || uint32_t(sample) > m_respMax) m_respMax = uint32_t(sample);
    if (m_respCount <= 1 || uint32_t(sample) < m_respMin) m_respMin = uint32_t(sample);
  }
  b->lastUpdate = tc;
  b->reports++;
  // A late report counts as missed but is still added below, so windows built afterwards do
  // include it.
  if (b->closed) {
    b->late++;
    m_missed++;
  }
  tsArsWindow& w = b->payload;
  const uint32_t size = record.pid.size;
  const bool lost = (record.pid.flags & ARS_FLAG_LOST) != 0;
  const bool upgrade = record.pass > 1 && !record.passReported && record.reported && !lost && !record.passLost;
  // A packet counted as unconfirmed in an earlier pass has now been confirmed, so it moves from
  // one total to the other instead of being counted twice.
  if (upgrade) {
    if (w.unconfP && w.unconfB >= size) {
      w.unconfP--;
      w.unconfB -= size;
    }
    w.confP++;
    w.confB += size;
  } else {
    const bool firstReport = record.reported && !(record.pass > 1 && record.passReported);
    // Only the first report of a packet sent once enters the regression; after a resend it is
    // unclear which sending the receive time belongs to.
    if (firstReport && record.sendCount == 1) {
      if (w.sCount == 0) {
        // Rounding down to whole seconds keeps the sums of squares small: 1234567 gives base
        // 1234000 and x = 567.
        w.sx0 = record.sendTime / 1000 * 1000;
        w.sy0 = record.recvTime / 1000 * 1000;
      }
      double x = double(int32_t(record.sendTime - w.sx0));
      double y = double(int32_t(record.recvTime - w.sy0));
      w.sCount++;
      w.sx += x;
      w.sy += y;
      w.sxx += x * x;
      w.sxy += x * y;
      w.syy += y * y;
    }
    if (lost) {
      w.lossP++;
      w.lossB += size;
    } else if (record.reported) {
      w.confP++;
      w.confB += size;
      // A negative round trip or response marks a missing value and is left out.
      if (record.rtt >= 0) AddMoment(w.rttCount, w.rttMin, w.rttMax, w.rttSum, w.rttSq, uint32_t(record.rtt));
      if (record.response >= 0)
        AddMoment(w.respCount, w.respMin, w.respMax, w.respSum, w.respSq, uint32_t(record.response));
    } else {
      w.unconfP++;
      w.unconfB += size;
    }
  }
  if (uint64_t(w.unconfP) + w.lossP + w.confP > w.sendP) {
    w.sendB += size;
    w.sendP += 2;
  }
  return true;
}

double tArsStatistics::GetResponseMean() const { return m_respCount > 0 ? m_respSum / m_respCount : 0.0; }

double tArsStatistics::GetResponseDeviation() const {
  if (m_respCount <= 0) return 0.0;
  double mean = m_respSum / m_respCount;
  // Rounding can push the variance slightly below zero, which the next line catches before the
  // root.
  double var = m_respSq / m_respCount - mean * mean;
  return var > 0 ? sqrt(var) : 0.0;
}

// How long to wait for reports after a bucket ends. Mean 150, deviation 20 and maximum 190 give
// 210, cut to 190, plus one bucket of 100: 290 ms. The result is at most 3000.
uint32_t tArsStatistics::GetHorizon() const {
  double h = 0;
  if (m_respCount > 0) {
    h = GetResponseMean() + 3 * GetResponseDeviation();
    if (h > m_respMax) h = m_respMax;
    h += m_bucketSize;
  }
  if (h < m_minHorizon) h = m_minHorizon;
  if (h > 3000) h = 3000;
  return uint32_t(h);
}

uint32_t tArsStatistics::Advance(uint32_t tc, uint32_t value) {
  m_value = value;
  const uint32_t horizon = GetHorizon();
  const bool known = StaticKnown(tc);
  uint32_t closed = 0;
  while (m_closedCount < m_buckets.size()) {
    tBucket& b = m_buckets[m_closedCount];
    // Time since the end of the bucket. With horizon 290 the bucket starting at 1300 closes once
    // tc passes 1690. The loop stops at the first open one, so closed buckets always form the
    // front of the deque.
    if (int64_t(int32_t(tc - b.start)) - int64_t(m_bucketSize) <= int64_t(horizon)) break;
    b.closed = true;
    Derive(b.payload, known);
    m_closedCount++;
    closed++;
  }
  // m_closedCount is an index into the deque and must shrink with each bucket removed. One closed
  // bucket always stays.
  while (m_closedCount > 1 && int32_t(tc - m_buckets.front().lastUpdate) > int32_t(m_retention)) {
    m_buckets.pop_front();
    m_closedCount--;
  }
  // Halving the count and the sum lets new samples weigh more, so the horizon can follow a change
  // in the path.
  if (m_respCount > 200) {
    m_horizonAtHalving = horizon;
    double mean = m_respSum / m_respCount;
    double var = m_respSq / m_respCount - mean * mean;
    if (var < 0) var = 0;
    m_respMax = uint32_t((m_respMax + mean) / 2);
    m_respCount = floor(m_respCount / 2);
    m_respSum /= 2;
    double newMean = m_respCount > 0 ? m_respSum / m_respCount : 0;
    m_respSq = m_respCount * (newMean * newMean + var / 2);
  }
  return closed;
}

double tArsStatistics::StaticLossMean() const {
  return m_staticLossCount > 0 ? m_staticLossSum / m_staticLossCount : 0.0;
}

bool tArsStatistics::StaticKnown(uint32_t tc) const { return m_called && uint32_t(tc - m_firstCall) >= 60000; }

// Computes the rates from the sums. The trend is the time span of sending over that of receiving:
// packets sent over 500 ms that arrive over 625 ms give 0.8, a sign of a growing queue.
void tArsStatistics::Derive(tsArsWindow& w, bool staticKnown) const {
  w.sr = w.sTime ? double(w.sendB) * 8000.0 / w.sTime : 0.0;
  w.rTrend = 0.0;
  const double n = w.sCount;
  const double den = n * w.sxy - w.sx * w.sy;
  // Too few samples or no usable slope leave the trend at zero, which makes rr zero, and callers
  // take that as unknown.
  if (w.sCount > 5 && den > 0.001) w.rTrend = (n * w.sxx - w.sx * w.sx) / den;
  w.lossFactor = 1.0;
  if (uint64_t(w.lossP) + w.confP > 0) {
    double total = double(w.confB) + w.lossB;
    const double s = staticKnown ? StaticLossMean() : 0.0;
    // Normal loss is forgiven with a margin: for s = 0.02 the margin is 0.01, so a delivered share
    // of 0.95 counts as 0.98.
    double lf = (total > 0 ? w.confB / total : (w.lossP ? 0.0 : 1.0)) + s + sqrt(0.005 * s);
    w.lossFactor = lf > 1.0 ? 1.0 : lf;
  }
  w.rr = (w.rTrend > 0.1 && w.rTrend < 10) ? w.sr * w.rTrend * w.lossFactor : 0.0;
}

// Sums closed buckets from the newest backwards until length is covered. It returns false if they
// do not reach that far, and out then holds only partial sums.
bool tArsStatistics::BuildWindow(uint32_t length, tsArsWindow& out, bool staticKnown) const {
  out = tsArsWindow();
  if (m_closedCount == 0) return false;
  uint32_t total = 0;
  bool based = false;
  for (size_t i = m_closedCount; i-- > 0 && total < length;) {
    const tsArsWindow& b = m_buckets[i].payload;
    if (total == 0) out.t = m_buckets[i].start;
    total += m_bucketSize;
    out.sendP += b.sendP;
    out.sendB += b.sendB;
    out.mainP += b.mainP;
    out.mainB += b.mainB;
    out.lossP += b.lossP;
    out.lossB += b.lossB;
    out.confP += b.confP;
    out.confB += b.confB;
    out.unconfP += b.unconfP;
    out.unconfB += b.unconfB;
    MergeMoments(out.rttCount, out.rttMin, out.rttMax, out.rttSum, out.rttSq, b.rttCount, b.rttMin, b.rttMax,
                 b.rttSum, b.rttSq);
    MergeMoments(out.respCount, out.respMin, out.respMax, out.respSum, out.respSq, b.respCount, b.respMin,
                 b.respMax, b.respSum, b.respSq);
    out.trouble |= b.trouble;
    if (b.sCount == 0) continue;
    if (!based) {
      based = true;
      out.sx0 = b.sx0;
      out.sy0 = b.sy0;
      out.sx = b.sx;
      out.sy = b.sy;
      out.sxx = b.sxx;
      out.sxy = b.sxy;
      out.syy = b.syy;
    } else {
      // Moves the bucket's sums to the base of the window. For x values 1 and 3 with dx = -1000,
      // sx becomes -1996 and sxx 1992010, the same as summing -999 and -997 directly.
      const double n = b.sCount;
      const double dx = double(int32_t(b.sx0 - out.sx0));
      const double dy = double(int32_t(b.sy0 - out.sy0));
      out.sx += b.sx + n * dx;
      out.sy += b.sy + n * dy;
      out.sxx += b.sxx + 2 * dx * b.sx + n * dx * dx;
      out.sxy += b.sxy + dx * b.sy + dy * b.sx + n * dx * dy;
      out.syy += b.syy + 2 * dy * b.sy + n * dy * dy;
    }
    out.sCount += b.sCount;
  }
  if (total < length) return false;
  out.sTime = total;
  Derive(out, staticKnown);
  return true;
}

// Chooses the window lengths, builds both windows and sets the trouble flags. Returns false when
// there is nothing new to decide on.
bool tArsStatistics::GetInterval(uint32_t tc, tsArsStat& out, bool holding) {
  if (!m_called) {
    m_called = true;
    m_firstCall = tc;
  }
  const bool known = StaticKnown(tc);
  if (m_closedCount == 0) return false;
  const uint32_t newest = m_buckets[m_closedCount - 1].start;
  // Without a newly closed bucket the windows would cover the same data again.
  if (m_seenAny && newest == m_newestSeen) return false;
  out = tsArsStat();
  tsArsWindow& s = out.shortWin;
  if (m_shortLen == 0) {
    // The first request starts from 500 and 2000 ms.
    m_shortLen = 500;
    m_longLen = 2000;
    m_shortStart = tc;
    if (!BuildWindow(m_shortLen, s, known)) return false;
  } else if (m_shortLen > 300 && !holding && uint32_t(tc - m_shortStart) > 4000) {
    // After 4000 ms without need for its length, the window shrinks by 100 per call down to 300.
    // m_shortStart stays, so the next call can shrink it further.
    m_shortLen = (m_shortLen >= 100 && m_shortLen <= 400) ? 300 : m_shortLen - 100;
    if (!BuildWindow(m_shortLen, s, known)) return false;
  } else {
    if (!BuildWindow(m_shortLen, s, known)) return false;
    uint32_t f = 299;
    if (s.respCount > 0) {
      double n = s.respCount;
      double v = n * s.respSq - s.respSum * s.respSum;
      // Sizes the window by the spread of the response times: a deviation of 60 gives 539 and so
      // 500 ms. This branch can only lengthen the window.
      f = uint32_t(v > 0 ? sqrt(v) / n : 0.0) * 4 + 299;
    }
    f /= 100;
    uint32_t candidate = f < 4 ? 300 : f < 10 ? f * 100 : 1000;
    // With 30 packets or fewer the window grows by 100 at a time, up to 1000 ms, to gather enough
    // for a judgement.
    if (s.sendP <= 30) candidate = std::min(std::max(candidate, m_shortLen + 100), 1000u);
    if (candidate >= m_shortLen) m_shortStart = tc;
    if (candidate > m_shortLen) {
      m_shortLen = candidate;
      if (!BuildWindow(m_shortLen, s, known)) return false;
    }
  }
  m_newestSeen = newest;
  m_seenAny = true;
  if (m_shortLen <= 300) {
    m_longLen = 1500;
  } else {
    // Scales the long window with the short one: 500 gives 2000 and 1000 gives 3000 ms.
    uint32_t q = ((m_shortLen * 1500 - 450000) / 700 + 1599) / 100;
    m_longLen = q < 30 ? q * 100 : 3000;
  }
  if (uint64_t(s.lossP) + s.confP > 0) {
    m_staticLossSum += double(s.lossP) / (double(s.lossP) + s.confP);
    m_staticLossCount += 1;
    m_staticTrend = 0.99 * m_staticTrend + 0.01 * s.rTrend;
    if (!m_staticStarted) {
      m_staticStarted = true;
      m_staticStart = tc;
    } else if (uint32_t(tc - m_staticStart) >= 30000) {
      // Fading count and sum together keeps the mean but gives new intervals more weight. The
      // start moves by a fifth of the elapsed time, so after 30000 ms the next fade is due about
      // 6000 ms later.
      m_staticLossCount *= 0.8;
      m_staticLossSum *= 0.8;
      m_staticStart += uint32_t((tc - m_staticStart) / 5);
    }
  }
  // Short-window trouble.
  if (known && m_staticTrend > 0 && s.rTrend < 0.8 * m_staticTrend && s.rr != 0) s.trouble |= ARS_TROUBLE_R;
  // The fewer packets, the worse the loss must be: 60 packets need a factor below 0.7, 35 below
  // 0.6 and 20 below 0.4. With 15 or fewer the flag is not set.
  if (s.lossFactor < 0.7 && (s.sendP > 50 || (s.sendP > 30 && s.lossFactor < 0.6) ||
                             (s.sendP > 15 && s.lossFactor < 0.4)))
    s.trouble |= ARS_TROUBLE_L;
  if (s.rttCount > 0 && (s.RttMean() > 2000 || s.rttMax > 3000)) s.trouble |= ARS_TROUBLE_T;
  if (uint64_t(s.sendP) * 3 + 2 < uint64_t(s.unconfP) * 4) s.trouble |= ARS_TROUBLE_U;

  tsArsWindow& l = out.longWin;
  if (!BuildWindow(m_longLen, l, known)) {
    // The short window is still valid, so the interval counts. An empty long window has rr zero,
    // and the search then falls back on the short rates.
    l = tsArsWindow();
    return true;
  }
  if (known && m_staticTrend * 0.96 > l.rTrend) l.trouble |= ARS_TROUBLE_R;
  if (l.lossFactor < 0.5 || (l.lossFactor < 0.7 && l.sendP > 60)) l.trouble |= ARS_TROUBLE_L;
  // More than half of the packets have no outcome, with a little slack: of 100 sent, 52 must be
  // open.
  if (int64_t(l.sendP) + 2 < 2 * (int64_t(l.sendP) - l.confP - l.lossP)) l.trouble |= ARS_TROUBLE_U;

  out.t = 0;
  if (s.lossP > 0) {
    // More than half of the long window's losses lie in its newest part: 5 of 6 gives 9 < 10. The
    // added 3 means that fewer than four losses are never enough.
    if (uint64_t(l.lossP) + 3 < 2 * uint64_t(s.lossP)) {
      out.t = 2;
    } else if (known && l.rTrend < 0.98 * m_staticTrend && s.lossFactor < 0.9 && l.lossFactor < 0.95) {
      const double srs = s.sr, lfs = s.lossFactor, srl = l.sr, lfl = l.lossFactor;
      // Both a and b are zero when the two windows deliver the same rate despite different send
      // rates, as with 1000000 at 0.8 and 800000 delivered in the long one. That points to a fixed
      // limit on the path. The loss factor tests above keep 1 - lfs and 1 - lfl from being zero.
      const double a = 1 - (srs - srl * lfl) / (srs - srs * lfs);
      const double b = 1 - (srl - srs * lfs) / (srl - srl * lfl);
      const double k = a * a + b * b;
      if (k <= 0.02) out.t = 1;
    }
  }
  // A milder sign than trouble: with a normal trend of 1.0, a long trend of 0.965 sets h, while
  // below 0.96 it is trouble. It makes the search hold instead of raise.
  if (s.trouble == 0 && l.trouble == 0 && out.t == 0) out.h = (known && m_staticTrend * 0.97 > l.rTrend) ? 1 : 0;
  return true;
}

bool tArsStatistics::OpenTrace(tTraceFileManager* logObjects, const char* path) {
  // Calling without a path closes the trace and succeeds; opening a second one over an open trace
  // is refused.
  if (!path || !*path) {
    m_trace.Close();
    return true;
  }
  if (m_trace.IsOpen()) return false;
  return m_trace.Open(logObjects, path, kTimelineHeader);
}

namespace {

// Writes the letter, one character per set bit from bit 0 up, and a plus sign; a value of 2 under
// 't' gives "tL+". Nothing is written for zero.
void AppendFlags(char*& p, char* end, char letter, uint32_t flags) {
  if (!flags) return;
  const char* bits = "RLTU";
  if (p < end) *p++ = letter;
  for (int i = 0; i < 4; ++i)
    if ((flags & (1u << i)) && p < end) *p++ = bits[i];
  if (p < end) *p++ = '+';
}

}  // namespace

// Writes one trace line for the long window. Steps without a complete long window are left out.
void tArsStatistics::WriteStep(uint32_t tc, const tsArsStat& stat, const tsArsDecision& decision,
                               uint32_t dRate, uint32_t pRate) {
  const tsArsWindow& w = stat.longWin;
  if (!m_trace.IsHealthy() || w.sTime == 0) return;
  char trouble[32];
  char* p = trouble;
  // Leaves one byte for the terminating zero.
  char* end = trouble + sizeof trouble - 1;
  AppendFlags(p, end, 's', stat.shortWin.trouble);
  AppendFlags(p, end, 'm', w.trouble);
  AppendFlags(p, end, 't', stat.t);
  AppendFlags(p, end, 'h', stat.h);
  *p = 0;
  char suffix[96];
  // Rates are shifted down by 10 bits, so they appear in units of 1024.
  snprintf(suffix, sizeof suffix, ";%s;%d;%u;%u;%u", trouble, decision.dir, dRate >> 10, pRate >> 10,
           decision.bound >> 10);
  double rttDev = 0;
  if (w.rttCount) {
    double n = w.rttCount;
    double v = n * w.rttSq - w.rttSum * w.rttSum;
    rttDev = v > 0 ? sqrt(v) / n : 0;
  }
  const uint32_t missP = w.sendP - w.lossP - w.unconfP - w.confP;
  const double staticLoss = m_staticLossSum / (m_staticLossCount > 0 ? m_staticLossCount : 1.0);
  // -1 shows that the normal trend is not yet in use.
  const double staticTrend = StaticKnown(tc) ? m_staticTrend : -1.0;
  m_trace.Printf(
      "%u;%u;%u;%u;%f;%f;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%f;%f;%f;%f;%f;%f;%f%s\n", w.t,
      2u, uint32_t(uint64_t(w.sr)) >> 10, uint32_t(uint64_t(w.rr)) >> 10, w.rTrend, w.lossFactor, tc - w.t,
      m_missed, m_processed, w.sendB, w.sendP, w.lossB, w.lossP, w.unconfB, w.unconfP, missP, w.RttMean(),
      w.rttMax, uint32_t(rttDev), w.RespMean(), w.respMax, w.sTime, w.sCount, w.sx0, w.sy0, w.sx, w.sy, w.sxx,
      w.sxy, w.syy, staticLoss, staticTrend, suffix);
}
