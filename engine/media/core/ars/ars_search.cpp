/*
 * Runs a state machine that sets the total send rate of a group. Sent and reported records flow
 * into m_stats; Step draws an interval from it at most every 200 ms, and Decide sends troubled
 * intervals to Lower and calm ones to IncreasePath. The outcome is applied to the group and
 * appended to m_history, which later steps scan backwards to learn how a run of holds and
 * decreases began and what the path carried. The bound estimate counts only while m_w is above
 * zero.
 */
#include "engine/media/core/ars/ars_search.h"

#include <math.h>
#include <stdio.h>
#include <stdarg.h>
#include <stdlib.h>

#include <algorithm>
#include <new>

#include "engine/base/log/engine_log.h"

namespace {

bool AnyState(uint32_t s, uint32_t a, uint32_t b, uint32_t c) { return s == a || s == b || s == c; }

// Mean receive time minus mean send time of a window. The two clocks need not agree, so one result
// means nothing alone; the difference between two windows is the change in delay. Needs sCount
// above zero, as it divides by it.
double Offset(const tsArsWindow& w) {
  return (w.sy / w.sCount + w.sy0) - (w.sx / w.sCount + w.sx0);
}

bool Usable(const tsArsWindow& w) { return w.sCount > 0 && w.sTime != 0 && w.rr != 0; }

}  // namespace

// Buckets of 100 ms, a closing horizon of at least 200 ms and 20000 ms of retention.
tArsSearch::tArsSearch(tiArsTarget* group, tLog* log) : m_group(group), m_log(log), m_stats(100, 200, 20000) {}

tArsSearch::~tArsSearch() = default;

// Checks the level before formatting, so disabled messages cost little. Text beyond 511 characters
// is cut off.
void tArsSearch::Log(int level, const char* format, ...) {
  if (!m_log || !m_log->IsEnabled(level)) return;
  char line[512];
  va_list arguments;
  va_start(arguments, format);
  vsnprintf(line, sizeof line, format, arguments);
  va_end(arguments);
  m_log->Print(level, "ARS(%p): %s", static_cast<void*>(this), line);
}

bool tArsSearch::SetMaxOverdraftFactor(double x) {
  // Written as a negated comparison so that NaN is refused along with values below 1.
  if (!(x >= 1.0)) return false;
  m_maxOverdraft = x;
  Log(LOG_LEVEL_WARNINGS, "MaxOverdraftFactor=%f", x);
  return true;
}

// Returns to IDLE, so the next step takes FirstStep again. m_bound and m_zone keep their old
// values; setting m_w to zero is what puts them out of use. The overdraft factor survives too.
void tArsSearch::Reset(uint32_t tc) {
  m_lastTc = tc;
  m_state = ARS_STATE_IDLE;
  m_stats.Reset();
  m_history.clear();
  m_holdStart = m_decreaseStart = m_troubleTime = 0;
  m_w = 0;
  m_overshoot = 0;
  m_candidate = tCandidate();
  m_verifyStart = m_longestProbe = m_probeTime = m_idleTime = 0;
  m_highLoss = m_lowLoss = 1.0;
  Log(LOG_LEVEL_FULL, "reset, tc=%u", tc);
}

// The weight is capped at 8 because Grow sizes its arrays by it, and the zone must be renewed
// together with the bound.
void tArsSearch::SetBound(uint32_t bound, uint32_t w, uint32_t tc) {
  m_bound = bound;
  m_w = std::min(w, 8u);
  m_zone = ZoneOf(bound);
  m_boundChange = tc;
}

// Width of the region around the bound in which growth slows down. A bound of 800000 gives 200000
// + 400000 / 4 = 300000; the cap of 600000 is reached at a bound of 2000000.
uint32_t tArsSearch::ZoneOf(uint32_t bound) {
  if (bound <= 400000) return 200000;
  return std::min<uint32_t>(200000 + (bound - 400000) / 4, 600000);
}

// Cuts a share of base that depends on the flags. With base 500000, a fast severe cut takes a
// fifth and gives 400000, while a slow one without trouble takes 1/200 and gives 497500. The slow
// step is also limited to 100000.
uint32_t tArsSearch::LowerRate(uint32_t base, bool fast, bool severe, bool trouble) {
  uint32_t step;
  if (fast) {
    step = std::max<uint32_t>(base / (severe ? 5 : trouble ? 10 : 20), 2000);
  } else {
    step = std::min<uint32_t>(std::max<uint32_t>(base / (severe ? 50 : trouble ? 100 : 200), 500), 100000);
  }
  // Halving applies only to a base below 4000 (fast) or 1000 (slow), where the minimum step could
  // make the unsigned subtraction wrap. The floor of 10000 then decides the result.
  uint32_t rate = uint64_t(step) * 2 > base ? base / 2 : base - step;
  return std::max<uint32_t>(rate, 10000);
}

void tArsSearch::OnArsSent(uint32_t tc, uint32_t count, const tsArsRecord* const* records) {
  if (!records) return;
  for (uint32_t i = 0; i < count; ++i)
    if (records[i]) m_stats.AddSent(tc, *records[i]);
}

// tc has to be the time the report arrived, since the statistics measure response times against
// it.
void tArsSearch::OnArsReport(uint32_t tc, uint32_t, uint32_t count, const tsArsRecord* const* records) {
  if (!records) return;
  for (uint32_t i = 0; i < count; ++i)
    if (records[i]) m_stats.AddReport(tc, *records[i]);
}

void tArsSearch::AppendHistory(const tsArsInterval& r) {
  // The new record goes in first, so the size test in the trimming loop always leaves at least
  // this one for Previous().
  m_history.push_back(r);
  while (m_history.size() > 1 && m_history.back().tc - m_history.front().tc >= 30000) m_history.pop_front();
}

// Starts from the rates the group already has. They are stored in the first record, and later
// decisions carry them on through Previous().
int tArsSearch::FirstStep(uint32_t tc) {
  m_lastTc = tc;
  m_holdStart = m_troubleTime = m_longestProbe = 0;
  m_state = ARS_STATE_STARTUP;
  tsArsInterval r;
  r.tc = tc;
  r.state = ARS_STATE_STARTUP;
  if (m_group) m_group->GetState(&r.tc, &r.decision, &r.dRate, &r.pRate);
  // GetState was given the address of r.tc, so the caller's time is put back; ages in the history
  // are measured on that clock.
  r.tc = tc;
  r.decision.dir = 0;
  r.decision.rs = 0;
  if (m_group) m_group->Apply(tc, r.decision, &r.pRate);
  AppendHistory(r);
  return 1;
}

int tArsSearch::Step(uint32_t tc) {
  // No memory for a record: nothing is decided and the state stays.
  try {
    return DoStep(tc);
  } catch (const std::bad_alloc&) {
    return 0;
  }
}

int tArsSearch::DoStep(uint32_t tc) {
  if (m_state == ARS_STATE_IDLE) return FirstStep(tc);
  if (tc == m_lastTc) return 0;
  // The difference is unsigned, so a clock that steps backwards looks like a huge gap and resets
  // as well. The state is then IDLE and the next call starts over.
  if (tc - m_lastTc > 10000) {
    Reset(tc);
    return 0;
  }
  // Runs before the 200 ms check, so buckets are closed on time even by calls that come too early
  // to decide anything.
  m_stats.Advance(tc);
  if (tc - m_lastTc < 200) return 0;
  m_lastTc = tc;
  tsArsInterval r;
  // In these states the statistics must not shorten the short window for age, which would change
  // the measure in the middle of an episode.
  const bool holding = AnyState(m_state, ARS_STATE_HOLD, ARS_STATE_VERIFY, ARS_STATE_DECREASE);
  if (!m_stats.GetInterval(tc, r.stat, holding)) return 1;
  r.tc = tc;
  r.state = m_state;
  r.dRate = r.pRate = 0;
  const uint32_t old = m_state;
  // False comes only from STARTUP while it still waits, and such steps leave no record in the
  // history.
  if (!Decide(r)) return 1;
  if (m_state != old) Log(LOG_LEVEL_FULL, "state=%u (%u), tc=%u", m_state, old, tc);
  r.state = m_state;
  AppendHistory(r);
  m_stats.WriteStep(tc, r.stat, r.decision, r.dRate, r.pRate);
  return 1;
}

// Fills in the decision for one interval and moves the state. Rates are copied from the previous
// record first, so a branch that leaves dRate alone keeps the current rate.
bool tArsSearch::Decide(tsArsInterval& r) {
  const tsArsWindow& sw = r.stat.shortWin;
  tsArsWindow& lw = r.stat.longWin;
  if (m_state == ARS_STATE_STARTUP) {
    // During STARTUP m_holdStart marks the first interval with a confirmed packet; zero means
    // there was none yet.
    if (m_holdStart == 0) {
      if (lw.confP != 0) m_holdStart = r.tc;
      return false;
    }
    const uint32_t elapsed = r.tc - m_holdStart;
    const uint32_t limit = sw.sTime + 100;
    if (elapsed <= limit) return false;
    // With windows of 500 and 2000 ms, startup can end once more than 600 ms have passed, if the
    // picture is clear either way: definite trouble or none at all. An unclear picture is waited
    // out until more than 2600 ms have passed.
    const bool now = (sw.trouble & (ARS_TROUBLE_L | ARS_TROUBLE_T)) ||
                     (lw.trouble & (ARS_TROUBLE_R | ARS_TROUBLE_L | ARS_TROUBLE_T)) || r.stat.t ||
                     (sw.trouble == 0 && lw.trouble == 0 && r.stat.h == 0);
    if (!now && elapsed <= limit + lw.sTime) return false;
    m_state = ARS_STATE_HOLD;
  }
  tsArsDecision& d = r.decision;
  d = tsArsDecision();
  d.dir = 0;
  d.rs = 2;
  // A receive rate of zero means the window had no usable trend, so the short window stands in for
  // the long one.
  d.sendRate = uint32_t(lw.rr != 0 ? lw.sr : sw.sr);
  d.recvRate = uint32_t(lw.rr != 0 ? lw.rr : sw.rr);
  d.roundTrip = sw.RttMean();
  d.response = sw.RespMean();
  // Parts per million: a loss factor of 0.75 gives 250000.
  d.loss = uint32_t((1.0 - lw.lossFactor) * 1000000.0);
  const tsArsInterval* prev = Previous();
  r.dRate = prev ? prev->dRate : 0;
  r.pRate = prev ? prev->pRate : 0;
  d.bound = m_w > 0 ? m_bound : 0;

  bool trouble;
  if (m_state == ARS_STATE_VERIFY) {
    // The loss factor is the delivered share, so lower is worse. With m_highLoss 1.0 and m_lowLoss
    // 0.8, the window counts as troubled until it recovers to 0.95, a quarter of the drop. lw
    // refers into r, so the added flag also reaches the history.
    m_lowLoss = std::min(m_lowLoss, lw.lossFactor);
    if (!(lw.trouble & ARS_TROUBLE_L) && m_highLoss - m_lowLoss > 0.02 &&
        m_highLoss - lw.lossFactor > 0.25 * (m_highLoss - m_lowLoss))
      lw.trouble |= ARS_TROUBLE_L;
  }
  // Short-window trouble alone does not lower the rate from HOLD or INCREASE. IncreasePath looks
  // at it instead and answers with a hold.
  if (m_state == ARS_STATE_HOLD || m_state == ARS_STATE_INCREASE)
    trouble = r.stat.t || lw.trouble;
  else
    trouble = sw.trouble || lw.trouble || r.stat.t;
  if (trouble)
    Lower(r);
  else
    IncreasePath(r);
  // Preset for the case without a group; Apply gets the address and can put the granted rate
  // there.
  r.pRate = r.dRate;
  if (m_group) m_group->Apply(r.tc, d, &r.pRate);
  return true;
}

// Lowers the rate, unless Verify asks to wait for more evidence first. The cut starts from what
// the path delivered, not from what was sent.
void tArsSearch::Lower(tsArsInterval& r) {
  const tsArsWindow& sw = r.stat.shortWin;
  const tsArsWindow& lw = r.stat.longWin;
  tsArsDecision& d = r.decision;
  const tsArsInterval* prev = Previous();
  bool fast = !prev || prev->state == ARS_STATE_INCREASE;
  bool severe = true;
  // With at least half delivered, only a mean round trip above 3000 ms is severe. Without samples,
  // or with heavier loss, severe stays true and verifying is skipped.
  if (lw.sCount > 0 && lw.lossFactor >= 0.5) severe = lw.RttMean() > 3000;
  bool trouble = r.stat.t || lw.trouble;
  if (m_state != ARS_STATE_DECREASE) {
    const bool wasVerify = m_state == ARS_STATE_VERIFY;
    if (!Verify(r, severe)) return;
    if (wasVerify) fast = trouble = true;
  }
  uint32_t base;
  // A falling receive rate shows as a short window below the long one; 800000 and 600000 give a
  // base of 700000.
  if (lw.rr > sw.rr)
    base = uint32_t((lw.rr + sw.rr) / 2);
  else
    base = d.recvRate;
  if (base == 0) base = d.sendRate / 2;
  if (prev) {
    // Never cut from above the previous target, or a cut could end up higher than the rate already
    // set. Steps in a row therefore add up.
    if (prev->dRate != 0 && prev->dRate < base) {
      base = prev->dRate;
      trouble = true;
    }
    if (fast && prev->pRate != 0 && prev->pRate < base) {
      base = prev->pRate;
      trouble = true;
    }
  }
  // A base slightly above a known bound snaps to it. With bound 1000000 the zone is 350000, so a
  // base up to 43750 above it, such as 1030000, becomes 1000000.
  if (m_w > 0 && base > m_bound && base < m_bound + m_zone / 8) base = m_bound;
  m_overshoot = 0;
  const uint32_t rate = LowerRate(base, fast, severe, trouble);
  // Adds the nominal step, not the time really passed. The sum is later compared with the long
  // window to tell a strong episode from a weak one. It tests the measured flags because the local
  // one may have been forced.
  if (r.stat.t || lw.trouble) m_troubleTime += 200;
  r.dRate = rate;
  d.dir = -1;
  d.rs = 1;
  if (m_state != ARS_STATE_DECREASE) {
    m_state = ARS_STATE_DECREASE;
    m_decreaseStart = r.tc;
  }
}

// Returns true when the rate may be lowered now, with the state already set to DECREASE. False
// means the trouble is still being watched in VERIFY.
bool tArsSearch::Verify(tsArsInterval& r, bool severe) {
  const tsArsWindow& lw = r.stat.longWin;
  if (severe) {
    if (m_state == ARS_STATE_VERIFY) m_troubleTime += m_probeTime;
    m_probeTime = m_idleTime = 0;
    m_state = ARS_STATE_DECREASE;
    m_decreaseStart = r.tc;
    return true;
  }
  // Each troubled step adds 200 to m_probeTime, and calm steps drain it in MayIncrease. The rate
  // is meanwhile kept to 95% of a known bound or to the receive rate, whichever is higher.
  if (m_state == ARS_STATE_VERIFY) {
    m_idleTime = 0;
    m_probeTime += 200;
    m_longestProbe = std::max(m_longestProbe, m_probeTime);
    if (m_w > 0) {
      const uint32_t limit = m_bound - m_bound / 20;
      if (r.dRate > limit) {
        const uint32_t nr = std::max(limit, uint32_t(lw.rr));
        if (nr < r.dRate) {
          r.dRate = nr;
          r.decision.dir = -1;
        }
      }
    }
    // For a long window of 2000 ms and a mean round trip of 200 ms the threshold is 2200. Lowering
    // starts when the probe time reaches that, or 6600 ms after verifying began, so trouble that
    // comes and goes cannot stay in VERIFY for ever.
    const uint32_t threshold = uint32_t(lw.sTime + 100 + lw.RttMean() / 2.0);
    if (m_probeTime < threshold && r.tc - m_verifyStart < 3 * threshold) return false;
    m_troubleTime += m_probeTime;
    m_probeTime = m_idleTime = 0;
    m_state = ARS_STATE_DECREASE;
    m_decreaseStart = r.tc;
    return true;
  }
  // Looks past holds and verifies for the step that led here. Only an INCREASE earns a verify
  // phase; after a decrease or startup the rate is lowered at once.
  for (size_t i = m_history.size(); i-- > 0;) {
    const tsArsInterval& h = m_history[i];
    if (h.state == ARS_STATE_HOLD || h.state == ARS_STATE_VERIFY) continue;
    if (h.state == ARS_STATE_INCREASE) {
      EnterVerify(r, h, i);
      return false;
    }
    break;
  }
  m_probeTime = m_idleTime = 0;
  m_state = ARS_STATE_DECREASE;
  m_decreaseStart = r.tc;
  return true;
}

void tArsSearch::EnterVerify(tsArsInterval& r, const tsArsInterval& inc, size_t incIndex) {
  m_verifyStart = r.tc;
  m_probeTime = 200;
  m_idleTime = 0;
  // Remembers the loss factor of the last increase as the good level and the present one as the
  // bad level. The swap guard keeps the spread from being negative.
  m_highLoss = inc.stat.longWin.lossFactor;
  m_lowLoss = r.stat.longWin.lossFactor;
  if (m_lowLoss > m_highLoss) m_highLoss = m_lowLoss;
  if (m_w > 0 && m_overshoot != 0) {
    double sum = 0;
    uint32_t n = 0;
    // Averages the receive rate over up to ten increase records ending at incIndex. At least five
    // are needed before a rate carried above the bound is allowed to raise it.
    for (size_t i = incIndex + 1; i-- > 0 && n < 10;) {
      if (m_history[i].state != ARS_STATE_INCREASE) break;
      sum += m_history[i].stat.longWin.rr;
      ++n;
    }
    if (n >= 5 && sum / n > m_bound) {
      const uint32_t g = uint32_t(sum / n - m_bound);
      // A small excess also confirms the bound: at 1600000 and a mean of 1650000, 50000 is under
      // 100000, so the weight grows and the ageing starts anew. A larger excess only moves the
      // bound.
      if (g < m_bound / 16) {
        m_w = std::min(m_w + 1, 8u);
        m_boundChange = r.tc;
      }
      m_bound += g;
      Log(LOG_LEVEL_FULL, "bound grow (%u); w=%u; tc=%u", m_bound, m_w, r.tc);
    }
  }
  // Without a bound the limit is the mean of receive and send rate plus 4%: 700000 and 900000 give
  // 832000. The rate falls towards the lowest of the measured and earlier rates, but not below
  // this limit.
  const uint32_t limit = m_w > 0 ? m_bound - m_bound / 20
                                 : uint32_t(0.52 * (inc.stat.longWin.rr + inc.stat.longWin.sr));
  if (r.dRate > limit) {
    uint32_t x = uint32_t(r.stat.longWin.rr);
    if (inc.dRate && inc.dRate < x) x = inc.dRate;
    if (inc.pRate && inc.pRate < x) x = inc.pRate;
    x = std::max(x, limit);
    if (r.dRate > x) {
      r.dRate = x;
      r.decision.dir = -1;
    }
  }
  m_overshoot = 0;
  m_state = ARS_STATE_VERIFY;
}

// Decides whether a calm step may start raising. When it returns false it has still moved the
// timers, or turned a decrease into a hold.
bool tArsSearch::MayIncrease(tsArsInterval& r) {
  const tsArsWindow& lw = r.stat.longWin;
  const tsArsInterval* prev = Previous();
  if (m_state == ARS_STATE_VERIFY && prev) {
    if (m_probeTime != 0) {
      const double spread = m_highLoss - m_lowLoss;
      // Probe time drains twice as fast once loss is within a tenth of full recovery, or when the
      // spread was too small to matter.
      const uint32_t dec = (spread < 0.02 || 0.1 * spread > m_highLoss - lw.lossFactor) ? 400 : 200;
      m_probeTime = m_probeTime > dec ? m_probeTime - dec : 0;
      return false;
    }
    m_idleTime += 200;
    // Quiet time asked for after the probe time is used up: the mean response time, kept within
    // 1000 to 4000 ms. Up to three times that, the raise still waits while loss factor or trend
    // are rising or the trend exceeds 1.02; after that it goes ahead.
    uint32_t e = lw.respCount ? std::min(std::max(lw.RespMean(), 1000u), 4000u) : 1000;
    if (m_idleTime <= e) return false;
    if (m_idleTime <= 3 * e && (lw.lossFactor > prev->stat.longWin.lossFactor || lw.rTrend > 1.02 ||
                                lw.rTrend > prev->stat.longWin.rTrend))
      return false;
    m_probeTime = m_idleTime = 0;
    m_state = ARS_STATE_INCREASE;
    return true;
  }
  if (m_state == ARS_STATE_HOLD) {
    if (!prev || prev->state != ARS_STATE_HOLD) return false;
    // With windows of 500 and 2000 ms and a response of 100 ms, a hold must last more than 600 ms,
    // or more than 2700 ms after long trouble. In the second case it also waits for the values to
    // settle, up to three times the limit.
    uint32_t limit = r.stat.shortWin.sTime + 100;
    if (m_troubleTime > lw.sTime) limit += lw.sTime + r.decision.response;
    const uint32_t held = r.tc - m_holdStart;
    if (held <= limit) return false;
    if (held > 3 * limit || m_troubleTime <= lw.sTime) {
      m_state = ARS_STATE_INCREASE;
      return true;
    }
    if (lw.lossFactor > prev->stat.longWin.lossFactor || lw.rTrend > 1.02 || lw.rTrend > prev->stat.longWin.rTrend)
      return false;
    m_state = ARS_STATE_INCREASE;
    return true;
  }
  // The first calm step after a decrease only enters HOLD; raising needs a later step.
  r.decision.rs = 1;
  m_state = ARS_STATE_HOLD;
  m_holdStart = r.tc;
  return false;
}

// Raises the rate on a calm path. The first raise after an episode also evaluates that episode, so
// m_troubleTime and m_longestProbe must stay set until UpdateBound and the return to the old rate
// have used them.
void tArsSearch::IncreasePath(tsArsInterval& r) {
  const tsArsWindow& lw = r.stat.longWin;
  tsArsDecision& d = r.decision;
  if (m_state != ARS_STATE_INCREASE && !MayIncrease(r)) return;
  if (r.stat.h || r.stat.shortWin.trouble) {
    d.rs = 1;
    m_state = ARS_STATE_HOLD;
    m_holdStart = r.tc;
    return;
  }
  bool found = false;
  if (m_troubleTime || m_longestProbe) {
    found = UpdateBound(r, m_troubleTime > lw.sTime);
    d.bound = m_w > 0 ? m_bound : 0;
  }
  // A bound not renewed for 10000 ms loses one weight, then another every 2500 ms. With weight 4
  // it expires soon after 17500 ms of raising. Clearing the candidate keeps an old estimate from
  // supporting a new one.
  if (m_w > 0 && r.tc - m_boundChange > 10000) {
    m_w -= 1;
    if (m_w == 0) m_candidate.weight = 0;
    m_boundChange += 2500;
    Log(LOG_LEVEL_FULL, "bound decrease weight (%u); w=%u; tc=%u", m_bound, m_w, r.tc);
  }
  uint32_t rate = Grow(r);
  const bool hadTrouble = m_troubleTime != 0;
  if (hadTrouble) {
    if (!found || m_w == 0) {
      uint32_t m = 0;
      for (size_t i = m_history.size(); i-- > 0;) {
        // Takes the maximum before testing the state, so the record just ahead of the run,
        // normally the last increase, counts too.
        m = std::max(m, m_history[i].dRate);
        if (!AnyState(m_history[i].state, ARS_STATE_HOLD, ARS_STATE_VERIFY, ARS_STATE_DECREASE)) break;
      }
      // Back to m only when the path still carried close to it. Far below,
      // the link narrowed: what it carried becomes the bound instead.
      if (d.recvRate != 0 && uint64_t(d.recvRate) * 4 < uint64_t(m) * 3) {
        // Reached, for example, when m is 1000000 and only 700000 arrives, since 2800000 is less
        // than 3000000.
        SetBound(CarriedRate(r), 4, r.tc);
        m_overshoot = 0;
        d.bound = m_bound;
        Log(LOG_LEVEL_FULL, "bound carried (%u); m=%u; w=%u; tc=%u", m_bound, m, m_w, r.tc);
      } else if (m_w > 0 && rate < m && rate < m_bound && m_bound < m) {
        // The bound lies between the present rate and the old one, so go only half way: 600000 and
        // 1000000 give 800000.
        rate = uint32_t((uint64_t(m) + rate) / 2);
      } else {
        rate = std::max(rate, m);
      }
    }
    m_troubleTime = 0;
  }
  m_longestProbe = 0;
  bool raised = hadTrouble;
  const tsArsInterval* prev = Previous();
  // The group may have granted more than was asked for; raising must not fall below that.
  if (prev && rate < prev->pRate) {
    rate = prev->pRate;
    raised = true;
  }
  if (m_w > 0 && rate < m_bound / 2) {
    rate = m_bound / 2;
    raised = true;
  }
  bool holds = false;
  if (rate < 10000) {
    r.dRate = 10000;
  } else if (raised) {
    r.dRate = rate;
  } else {
    // Keeps the target from running away when little is being sent: with 400000 sent and a factor
    // of 2.0 it stops at 800000. A rate already at or above the cap is held, not pulled down.
    // Raised rates skip this limit.
    const uint32_t cap = std::max(uint32_t(d.sendRate * m_maxOverdraft), 300000u);
    if (rate <= cap)
      r.dRate = rate;
    else if (cap <= r.dRate)
      holds = true;
    else
      r.dRate = cap;
  }
  d.dir = 1;
  d.rs = holds ? 2 : 1;
}

// Finds what the path really carried during the trouble, to serve as the new bound. The current
// receive rate is the least it can return.
uint32_t tArsSearch::CarriedRate(const tsArsInterval& r) const {
  // The run of holds, verifies and decreases, from the step before it on.
  size_t first = m_history.size();
  while (first > 0 && AnyState(m_history[first - 1].state, ARS_STATE_HOLD, ARS_STATE_VERIFY, ARS_STATE_DECREASE))
    --first;
  const uint32_t start = first > 0 ? m_history[first - 1].tc : first < m_history.size() ? m_history[first].tc : r.tc;
  // The highest receive rate of a long window that lies inside the run.
  uint32_t rate = r.decision.recvRate;
  for (size_t i = first; i < m_history.size(); ++i) {
    const tsArsWindow& w = m_history[i].stat.longWin;
    // A window longer than the time since start would include traffic from before the run. With
    // start 10000 and a window of 2000 ms, records count from 12000 on.
    if (m_history[i].tc - start >= w.sTime) rate = std::max(rate, uint32_t(w.rr));
  }
  return rate;
}

// Returns the next target for one 200 ms step. Far from the bound growth is linear; near it the
// growth slows by the weight, so a well-confirmed bound is passed slowly.
uint32_t tArsSearch::Grow(tsArsInterval& r) {
  const tsArsWindow& lw = r.stat.longWin;
  double tr = r.stat.shortWin.sTime + m_stats.GetResponseMean() + 2 * m_stats.GetResponseDeviation();
  // Time until a change of rate shows in the measurements. Slower feedback gives smaller steps:
  // without a bound, 800 ms adds 25000 per step and 4000 ms adds 5000.
  const uint32_t reaction = std::min(std::max(uint32_t(tr), 800u), 4000u);
  if (m_w == 0) return r.dRate + 20000000u / reaction;
  if (r.pRate > m_bound && lw.sr > m_bound && lw.rr > m_bound) {
    // Sums up the excess over the bound, limited to one zone per step. With zone 200000 and
    // reaction 1000, a step adds at most 40000 and the bound is dropped above 800000, provided the
    // target is more than a zone past it.
    m_overshoot += uint64_t(std::min<uint32_t>(uint32_t(lw.rr - m_bound), m_zone)) * 200 / 1000;
    if (r.dRate > uint64_t(m_bound) + m_zone && m_overshoot > uint64_t(m_zone * 4ull / 1000) * reaction) {
      Log(LOG_LEVEL_FULL, "bound reset (%u); w=%u; tc=%u", m_bound, m_w, r.tc);
      m_w = 0;
      m_overshoot = 0;
      m_candidate.weight = 0;
      r.decision.bound = 0;
      return r.dRate + 20000000u / reaction;
    }
  }
  const int64_t d1 = int64_t(r.decision.sendRate) - m_bound;
  const int64_t d2 = int64_t(r.dRate) - m_bound;
  int64_t h = 0;
  // Uses whichever of send rate and target is nearer to the bound. On opposite sides, or exactly
  // on it, the distance is zero, where growth is slowest.
  if (d1 != 0 && d2 != 0 && ((d1 > 0) == (d2 > 0))) h = llabs(d1) < llabs(d2) ? d1 : d2;
  const double zone = m_zone ? double(m_zone) : 1.0;
  const double x = double(h) / zone;
  if (x >= 1) return r.dRate + std::min<uint32_t>(m_zone, 100000) * 200 / reaction;
  // Speed profile around the bound: levels at 0.6, 0.36, ... of the zone.
  const uint32_t levels = (m_w + 1) / 2;
  double bounds[8];
  double b = 1.0;
  for (uint32_t k = 0; k < levels; ++k) bounds[k] = (b *= 0.6);
  // Each level that contains the distance multiplies the speed by 0.3; for an odd weight the
  // innermost uses 0.5. Weight 3 has levels 0.6 and 0.36, so the speed is 0.3 at distance 0.5 and
  // 0.15 at the bound.
  auto speed = [&](double dist) {
    double u = 1.0;
    for (uint32_t k = 0; k < levels; ++k)
      if (dist < bounds[k]) u *= (k + 1 == levels && (m_w & 1)) ? 0.5 : 0.3;
    return u;
  };
  double marks[16];
  uint32_t nm = 0;
  for (uint32_t k = levels; k-- > 0;) marks[nm++] = -bounds[k];
  for (uint32_t k = 0; k < levels; ++k) marks[nm++] = bounds[levels - 1 - k];
  std::sort(marks, marks + nm);
  double pos = x;
  double budget = 200.0 / reaction;
  // Walks from mark to mark, as the speed is constant between them. With weight 2, x = -0.7 and
  // budget 0.2, half the budget reaches -0.6 at full speed and the rest covers 0.03, a move of
  // 0.13 or about 26000 for zone 200000.
  for (;;) {
    double next = 1e300;
    // The small margin keeps a mark just reached from being picked again, which would stop the
    // walk from advancing.
    for (uint32_t k = 0; k < nm; ++k)
      if (marks[k] > pos + 1e-12) {
        next = marks[k];
        break;
      }
    const double mid = next < 1e299 ? (pos + next) / 2 : pos + 1.0;
    const double u = speed(fabs(mid));
    if (pos + u * budget <= next) {
      pos += u * budget;
      break;
    }
    budget -= (next - pos) / u;
    pos = next;
  }
  return r.dRate + std::max<uint32_t>(10, uint32_t((pos - x) * zone));
}

// Looks for the mark of a full queue in the run of holds, verifies and decreases that just ended:
// the trend dips, delay rises, then the queue drains. Returns 0 and fills found, or a code naming
// the check that failed, which is only logged.
int tArsSearch::SearchBound(tsArsInterval& r, bool strong, tCandidate& found) {
  const size_t n = m_history.size();
  if (n == 0 || m_history[n - 1].stat.longWin.sCount == 0) return 1;
  if (n == 1) return 2;
  auto rise = [&](size_t i, double* out) {
    if (i == 0) return false;
    const tsArsWindow& a = m_history[i].stat.longWin;
    const tsArsWindow& p = m_history[i - 1].stat.longWin;
    if (a.sCount == 0 || p.sCount == 0) return false;
    *out = Offset(a) - Offset(p);
    return true;
  };
  long tmax = -1, tmin = -1, lmin = -1, dmax = -1;
  double ds = 0;
  size_t i = n - 1;
  for (;; --i) {
    const tsArsInterval& h = m_history[i];
    if (i == 0 || !AnyState(h.state, ARS_STATE_HOLD, ARS_STATE_VERIFY, ARS_STATE_DECREASE)) break;
    const tsArsWindow& w = h.stat.longWin;
    if (!Usable(w)) continue;
    if (w.rTrend > 1 && (tmax < 0 || w.rTrend > m_history[tmax].stat.longWin.rTrend)) tmax = long(i);
    if (w.rTrend < 1 && (tmin < 0 || w.rTrend < m_history[tmin].stat.longWin.rTrend)) tmin = long(i);
    if (w.lossFactor < 1 && (lmin < 0 || w.lossFactor < m_history[lmin].stat.longWin.lossFactor)) lmin = long(i);
    double rs;
    if (rise(i, &rs) && (dmax < 0 || rs > ds)) {
      dmax = long(i);
      ds = rs;
    }
  }
  // Index of the record ahead of the run, or 0; it supplies the level from before the trouble.
  const size_t stop = i;
  long start = -1;
  for (size_t j = stop; j + 1 < n; ++j) {
    const tsArsInterval& h = m_history[j];
    if (h.stat.longWin.sCount > 0 && h.stat.longWin.rr != 0 && h.state > ARS_STATE_STARTUP) {
      start = long(j);
      break;
    }
  }
  if (start < 0) return 2;
  if (tmin < 0 || tmax < 0 || dmax < 0) return 3;
  // The trend must bottom out no later than the largest rise in delay. That rise must be at least
  // 10 ms, and the change at the start must be clearly smaller, or the delay was already moving.
  if (tmin > dmax) return 7;
  if (ds < 10) return 8;
  double dB = 0;
  rise(size_t(start), &dB);
  if (2 * dB > ds) return 9;
  if (-dB > ds) return 10;
  const uint32_t tcMin = m_history[tmin].tc;
  // Skips the first half of the time from lowest to highest trend: with 10000 and 13000, records
  // count from 11500 on. If the highest came first, half is negative and nothing is skipped.
  const int32_t half = int32_t(m_history[tmax].tc - tcMin) / 2;
  long best = -1;
  for (size_t j = size_t(tmin); j < n; ++j) {
    const tsArsInterval& h = m_history[j];
    if (int32_t(h.tc - tcMin) < half) continue;
    if (h.stat.longWin.sCount == 0 || h.stat.longWin.rr == 0) continue;
    if (best < 0 || h.stat.longWin.rr > m_history[best].stat.longWin.rr) best = long(j);
  }
  if (best < 0) return 11;
  const uint32_t rate = uint32_t(m_history[best].stat.longWin.rr);
  double l = m_history[tmin].stat.longWin.rTrend;
  if (lmin >= 0) l *= m_history[lmin].stat.longWin.lossFactor;
  // A deeper dip makes a heavier estimate: trend 0.9 with loss factor 0.9 gives 0.81 and weight 3.
  const uint32_t cls = l >= 0.9 ? 1 : l >= 0.85 ? 2 : l >= 0.8 ? 3 : l >= 0.7 ? 4 : 5;
  found = tCandidate();
  found.start = m_history[start].tc;
  found.age = m_history[n - 1].tc - found.start;
  found.weight = cls;
  found.rate = rate;
  // Bits per second times milliseconds, divided by 8000, gives the bytes queued by the added
  // delay: 1000000 and 40 ms make 5000.
  found.spread = rate * ds * 0.000125;
  found.loss = lmin >= 0;
  found.confirmed = strong;
  Log(LOG_LEVEL_FULL,
      "bound [%u] founded: r=%u; b=%u; t=%u; d=%u; w=%u; tc=%u;   t.min[%u]=%f; t.max[%u]=%f; d.max[%u]=%d; "
      "l.min[%u]=%f; ds=%f/%f",
      unsigned(strong), rate, uint32_t(found.spread), found.start, found.age, cls, r.tc, m_history[tmin].tc,
      m_history[tmin].stat.longWin.rTrend, m_history[tmax].tc, m_history[tmax].stat.longWin.rTrend,
      m_history[dmax].tc, int(ds), lmin >= 0 ? m_history[lmin].tc : 0,
      lmin >= 0 ? m_history[lmin].stat.longWin.lossFactor : 1.0, ds, dB);
  return 0;
}

// Merges a new estimate into the bound. It returns true whenever an estimate was found, even if
// the bound stays; the estimate is then kept as the candidate, so the next one can confirm it.
bool tArsSearch::UpdateBound(tsArsInterval& r, bool strong) {
  tCandidate found;
  const int code = SearchBound(r, strong, found);
  if (code != 0 || found.rate == 0) {
    Log(LOG_LEVEL_FULL, "search bound failed cond=%u; tc=%u", unsigned(code), r.tc);
    return false;
  }
  const uint32_t e = found.rate, c = found.weight;
  const uint32_t p = m_candidate.rate, q = m_candidate.weight;
  const uint32_t oldBound = m_bound, oldW = m_w;
  const uint32_t m = e > m_bound ? e - m_bound : m_bound - e;
  const uint32_t lim = m_bound / 10 + 5000;
  const uint32_t pe = p > e ? p - e : e - p;
  tCandidate next = found;
  unsigned cond = 0;
  if (m_w == 0) {
    cond = 1;
    m_bound = e;
    m_w = strong ? c + 2 : c;
    m_boundChange = r.tc;
  } else if (q && p && pe < m / 2 && pe < (uint64_t(p) + e) / 10 + 5000) {
    // The new estimate agrees with the candidate rather than with the bound. Two weak ones only
    // merge into a heavier candidate, which counts as confirmed at weight 8; if either is
    // confirmed, the bound moves to their mean.
    if (!strong && !m_candidate.confirmed) {
      cond = 2;
      next.rate = uint32_t((uint64_t(p) + e) / 2);
      next.weight = q + c;
      if (next.weight >= 8) {
        next.weight = 8;
        next.confirmed = true;
      }
    } else {
      cond = 3;
      m_bound = uint32_t((uint64_t(p) + e) / 2);
      uint32_t nw = q + c + 2;
      if (m < (uint64_t(p) + e) / 10 + 5000) nw += m_w;
      m_w = nw;
      m_boundChange = r.tc;
    }
  } else if (e > m_bound) {
    // With bound 1000000, lim is 105000. An estimate more than 210000 above replaces the bound, as
    // does one above it when the candidate was above too. Nearer ones shift it by a fraction, and
    // add weight if within lim.
    if (m > 2 * lim || (q && m_bound < p)) {
      cond = 4;
      m_bound = e;
      m_w = strong ? c + 4 : 4;
      m_boundChange = r.tc;
    } else if (m < lim) {
      cond = 5;
      m_bound += strong ? m / 8 : m / 32;
      m_w += c;
      m_boundChange = r.tc;
    } else {
      cond = 6;
      m_bound += strong ? m / 4 : m / 16;
      m_w = m_w <= 6 ? 4 : m_w - 2;
    }
  } else {
    if (m < lim) {
      cond = 7;
      m_bound -= strong ? m / 8 : m / 16;
      m_w += c + 2;
      m_boundChange = r.tc;
    } else if (strong) {
      cond = 8;
      m_bound = e;
      m_w = 4;
      m_boundChange = r.tc;
      // Keeps the old bound as a confirmed candidate, so that a single later estimate close to it
      // can bring it back.
      next = found;
      next.rate = oldBound;
      next.weight = oldW;
      next.confirmed = true;
    } else {
      cond = 0;
    }
  }
  // The branches above may exceed 8; Grow depends on the cap.
  m_w = std::min(m_w, 8u);
  m_zone = ZoneOf(m_bound);
  m_overshoot = 0;
  m_candidate = next;
  Log(LOG_LEVEL_FULL, "bound=%u (%u); w=%u (%u); zone=%u; cond=%u; tc=%u", m_bound, oldBound, m_w, oldW, m_zone,
      cond, r.tc);
  return true;
}
