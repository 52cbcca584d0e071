/*
 * Turns a share of the group's bitrate into what the video can use: a payload rate, a frame rate
 * and, where the size adapts, a picture size. Fit and Apply both refresh the send budget, then run
 * Compute, which takes off overhead and asks the rate model what the rest buys. Apply also sets
 * the queue rate, offers the result to the owner and stores it; that stored state steers the next
 * call. Times are milliseconds, compared by unsigned difference so that they may wrap.
 */
#include "engine/media/core/ars/ars_video_profile.h"

#include <algorithm>

#include "engine/media/rtp/packet/rtp_packet_desc.h"

namespace {

constexpr uint32_t kLowRate = 256000;

bool IsLayered(uint32_t type) { return type == CT_VIDEO_ZSVC_H264 || type == CT_VIDEO_ZSVC_VP8; }

}  // namespace

tArsVideoProfile::tArsVideoProfile(tiArsVideoOwner* owner) : tArsProfile(true), m_owner(owner) {
  m_min = m_params.minBitrate;
  m_max = m_params.maxBitrate;
}

// Layered types keep the model's size even with flags set, and Apply then leaves width and height
// at 0.
bool tArsVideoProfile::Adapts() const { return m_params.flags != 0 && !IsLayered(m_params.codecType); }

// The codec step comes first because it alone can fail: a refusal returns before m_params takes
// any new value.
bool tArsVideoProfile::SetParams(const tsArsVideoProfileParams& p, bool* changed) {
  bool any = false;
  if (p.codecType != m_params.codecType || p.width != m_params.width || p.height != m_params.height ||
      p.encoderProfile != m_params.encoderProfile) {
    if (!m_model.SetCodec(p.codecType, p.encoderProfile, {p.width, p.height})) {
      if (changed) *changed = false;
      return false;
    }
    m_params.codecType = p.codecType;
    m_params.width = p.width;
    m_params.height = p.height;
    m_params.encoderProfile = p.encoderProfile;
    // With no current size, the next adapting Compute takes its candidate at once, without the
    // waiting times.
    m_current = m_candidate = tsArsVideoSize();
    m_currentTimed = m_lowRateSeen = false;
    any = true;
  }
  if (p.minBitrate != m_params.minBitrate || p.maxBitrate != m_params.maxBitrate) {
    m_params.minBitrate = p.minBitrate;
    m_params.maxBitrate = p.maxBitrate;
    SetRange(p.maxBitrate, p.minBitrate);
    any = true;
  }
  if (p.minFps != m_params.minFps || p.maxFps != m_params.maxFps) {
    m_params.minFps = p.minFps;
    m_params.maxFps = p.maxFps;
    any = true;
  }
  if (p.flags != m_params.flags) {
    m_params.flags = p.flags;
    // The next computation may change the size at once.
    if (Adapts()) m_currentTimed = false;
    any = true;
  }
  if (changed) *changed = any;
  return true;
}

uint32_t tArsVideoProfile::Compute(uint32_t tc, const tsArsDecision& decision, uint32_t share, uint32_t* outPayload,
                                   uint32_t* outFps, tsArsVideoSize* outSize) {
  if (!m_model.HasTable()) return 0;
  uint32_t cap = m_params.maxBitrate;
  if (m_owner) m_owner->LimitBitrate(tc, decision, this, m_params.maxBitrate, &cap);
  uint32_t q2 = 0, q1 = 0;
  if (!m_owner || !m_owner->GetQueueRates(&q2, &q1)) q2 = q1 = 0;

  uint32_t payload = cap;
  // m_overhead counts in 1024ths: at 64, a queue rate of 1088 holds 1024 of payload and 64 of
  // overhead.
  const uint64_t q2Overhead = q2 ? q2 - uint64_t(q2) * 1024 / (1024 + m_overhead) : 0;
  // A capped stream claims what it sends, not the whole share.
  uint64_t total = q2Overhead + cap + q1;
  if (total > share) {
    uint64_t base = q1 < share ? share - q1 : m_params.minBitrate;
    // The share holds what goes on the wire, not only the encoder's rate.
    if (m_budgeted) {
      // 0 means that headers and extra packets fill the share, so the minimum rate stands in;
      // otherwise the budget can only lower the base.
      const uint32_t left = m_budget.Payload(share, q1);
      base = left ? std::min<uint64_t>(base, left) : m_params.minBitrate;
    }
    payload = uint32_t(base * 1024 / (1024 + m_overhead));
    total = share;
  }

  const tsArsVideoSize full = m_model.GetSize();
  tsArsVideoSize size = full;
  uint32_t usable = 0, fps = 0;
  if (!Adapts()) {
    fps = m_model.FrameRateFor(payload, &usable);
  } else {
    tsArsVideoSize candidate = full;
    fps = m_model.ChooseSize(payload, &candidate, &usable);
    m_candidate = candidate;
    if (payload <= kLowRate) {
      m_lowRateTime = tc;
      m_lowRateSeen = true;
    }
    if (m_current.Empty() || !m_currentTimed) {
      size = candidate;
    } else {
      // The smaller the size change, the longer it waits. From 640x480 to 320x240, (a - b) / b is
      // 3, so the shrink passes at the 3000 ms floor. The way back gives -0.75, enough after 5334
      // ms, but growth also needs 6000.
      const uint32_t el = tc - m_currentTime;
      bool accept = false;
      if (el >= 3000) {
        const double a = m_current.Area(), b = candidate.Area();
        const int64_t f = b > 0 ? int64_t(double(el) * ((a - b) / b)) : 0;
        if (b < a)
          accept = f > 1999;
        else if (b > a)
          accept = f < -3999 && el > 5999;
      }
      bool kept = !accept;
      if (accept) {
        const bool recentLow = m_lowRateSeen && tc - m_lowRateTime <= 3000;
        size = candidate;
        if (payload <= kLowRate || recentLow) {
          tsArsVideoSize snapped = candidate;
          if (SnapSmallSize(&snapped)) {
            tArsVideoModel::FitFrameSizeToCodec(m_model.GetCodecType(), snapped, &snapped, false);
            // The figures so far belong to the unsnapped candidate. If the snapped size gets no
            // frame rate, the current size stays.
            fps = m_model.FrameRateFor(payload, snapped, &usable);
            if (fps == 0)
              kept = true;
            else
              size = snapped;
          }
        }
      }
      if (kept) {
        size = m_current;
        fps = m_model.FrameRateFor(payload, size, &usable);
      }
    }
  }
  if (fps == 0 || usable == 0) return 0;
  *outPayload = usable;
  *outFps = fps;
  *outSize = size;
  // A payload the table cannot spend shrinks the total in proportion: 1000000 with 800000 payload
  // and 600000 usable returns 750000.
  return payload <= usable ? uint32_t(total) : uint32_t(total * usable / payload);
}

// Must run before m_applied is replaced, since its payload is what the encoder was asked for since
// the last call. A second call at the same tc adds no asked bits.
void tArsVideoProfile::UpdateBudget(uint32_t tc) {
  tsArsVideoSendCounts counts;
  m_budgeted = m_owner && m_owner->GetSendCounts(&counts);
  if (m_budgeted) m_budget.Update(tc, counts, m_applied.payload);
}

bool tArsVideoProfile::Fit(uint32_t tc, const tsArsDecision& decision, uint32_t* lo, uint32_t* hi) {
  // The figures Apply will use at tc, so that both compute the same payload
  // (a payload only Fit saw must not count as a low rate).
  UpdateBudget(tc);
  uint32_t r, f;
  tsArsVideoSize s;
  const bool same = *lo == *hi;
  *lo = Compute(tc, decision, *lo, &r, &f, &s);
  *hi = same ? *lo : Compute(tc, decision, *hi, &r, &f, &s);
  return *lo != 0 && *hi != 0;
}

// Returns the total itself at the start, on a negative dir and for 5000 ms after. Later the rate
// may reach four times the total, up to the request: 300000 against 2000000 requested gives
// 1200000.
uint32_t tArsVideoProfile::QueueRate(uint32_t tc, const tsArsDecision& d, uint32_t c, uint32_t requested) {
  if (!m_smoothing || d.dir < 0) {
    m_smoothing = true;
    m_smoothTime = m_riseTime = tc;
    return c;
  }
  if (tc - m_smoothTime < 5000) {
    m_riseTime = tc;
    return c;
  }
  // Holds the elapsed time near 5000, so that a long steady run cannot wrap back into the wait.
  m_smoothTime = tc - 5000;
  uint32_t oq = c >= requested ? c : uint32_t(std::min<uint64_t>(4ull * c, requested));
  const uint32_t last = m_applied.queueRate;
  if (d.bound) {
    m_riseTime = tc;
    if (oq < d.bound) oq = uint32_t((uint64_t(oq) + d.bound) / 2);
  } else if (tc - m_riseTime >= 2000) {
    if (last < oq) {
      m_riseTime = tc;
    } else {
      m_riseTime = tc - 2000;
      // After 2000 ms without a bound, a rate not above the last one climbs by 1/64 per call:
      // 640000 becomes 650000.
      const uint64_t w = uint64_t(last) + last / 64;
      if (oq < w) oq = uint32_t(std::min<uint64_t>(4ull * c, w));
    }
  }
  return oq;
}

bool tArsVideoProfile::Apply(uint32_t tc, const tsArsDecision& decision, uint32_t* rate) {
  UpdateBudget(tc);
  uint32_t r = 0, fps = 0;
  tsArsVideoSize size;
  const uint32_t c = Compute(tc, decision, *rate, &r, &fps, &size);
  if (c == 0) return false;
  tsArsVideoParams p;
  p.codecType = m_params.codecType;
  p.total = c;
  p.payload = std::max<uint32_t>(r, 2000);
  p.fps = std::min(std::max(fps, m_params.minFps), m_params.maxFps);
  p.keyInterval = 0;
  if (Adapts()) {
    p.width = size.width;
    p.height = size.height;
  }
  if (m_fecA && m_fecB) {
    p.fecK = m_fecA;
    p.fecM = m_fecB;
  }
  // The queue's smoothing state moves only when the decision is applied.
  const bool smoothing = m_smoothing;
  const uint32_t smoothTime = m_smoothTime, riseTime = m_riseTime;
  p.queueRate = QueueRate(tc, decision, c, *rate);
  // Unchanged parameters skip the owner and count as accepted.
  if (p != m_applied && m_owner && !m_owner->ApplyArsDecision(tc, decision, p, this)) {
    m_smoothing = smoothing;
    m_smoothTime = smoothTime;
    m_riseTime = riseTime;
    return false;
  }
  m_applied = p;
  m_lastTc = tc;
  m_lastRequested = *rate;
  m_lastEntry = r;
  m_lastApplied = c;
  m_lastDecision = decision;
  // The clock restarts while candidate and current size agree, so Compute measures how long they
  // have differed.
  if (size == m_current) {
    if (size == m_candidate) m_currentTime = tc;
  } else {
    m_current = size;
    m_currentTime = tc;
  }
  m_currentTimed = true;
  *rate = c;
  return true;
}
