#pragma once

// Adaptive rate search of one rate group. Stepped every 200 ms or more with
// the caller's clock; decides to lower, hold or raise the group's total send
// rate from the interval statistics, and keeps an estimate of the path's
// capacity (the bound) with a confidence weight.

#include <stdint.h>

#include <deque>

#include "engine/media/core/ars/ars_statistics.h"
#include "engine/media/core/ars/ars_target.h"
#include "engine/media/core/ars/ars_types.h"

class tLog;

enum teArsState : uint32_t {
  ARS_STATE_IDLE = 0,
  ARS_STATE_STARTUP = 1,
  ARS_STATE_HOLD = 2,
  ARS_STATE_VERIFY = 3,
  ARS_STATE_DECREASE = 4,
  ARS_STATE_INCREASE = 5,
};

class tArsSearch : public tiArsClient {
 public:
  tArsSearch(tiArsTarget* group, tLog* log);
  ~tArsSearch() override;

  int Step(uint32_t tc);
  void Reset(uint32_t tc);
  bool SetMaxOverdraftFactor(double x);
  double GetMaxOverdraftFactor() const { return m_maxOverdraft; }

  // tiArsClient
  void OnArsSent(uint32_t tc, uint32_t count, const tsArsRecord* const* records) override;
  void OnArsReport(uint32_t tc, uint32_t reporter, uint32_t count, const tsArsRecord* const* records) override;
  void OnArsInfo(uint32_t, uint32_t, uint32_t, uint32_t, const tsArsInfo&) override {}

  tArsStatistics& GetStatistics() { return m_stats; }
  uint32_t GetState() const { return m_state; }
  uint32_t GetBound() const { return m_w > 0 ? m_bound : 0; }
  uint32_t GetWeight() const { return m_w; }
  uint32_t GetZone() const { return m_zone; }
  size_t GetHistorySize() const { return m_history.size(); }
  const tsArsInterval* GetLast() const { return m_history.empty() ? nullptr : &m_history.back(); }
  // A bound as if found at tc (also a test hook).
  void SetBound(uint32_t bound, uint32_t w, uint32_t tc);

  // Pure rules, public for their tables of cases.
  static uint32_t ZoneOf(uint32_t bound);
  static uint32_t LowerRate(uint32_t base, bool fast, bool severe, bool trouble);

 private:
  struct tCandidate {
    uint32_t start = 0, age = 0, weight = 0, rate = 0;
    double spread = 0;
    bool loss = false, confirmed = false;
  };

  int DoStep(uint32_t tc);
  int FirstStep(uint32_t tc);
  bool Decide(tsArsInterval& r);
  void Lower(tsArsInterval& r);
  bool Verify(tsArsInterval& r, bool severe);
  void EnterVerify(tsArsInterval& r, const tsArsInterval& inc, size_t incIndex);
  void IncreasePath(tsArsInterval& r);
  bool MayIncrease(tsArsInterval& r);
  uint32_t Grow(tsArsInterval& r);
  uint32_t CarriedRate(const tsArsInterval& r) const;
  bool UpdateBound(tsArsInterval& r, bool strong);
  int SearchBound(tsArsInterval& r, bool strong, tCandidate& found);
  void AppendHistory(const tsArsInterval& r);
  void SetState(uint32_t s) { m_state = s; }
  const tsArsInterval* Previous() const { return m_history.empty() ? nullptr : &m_history.back(); }
  void Log(int level, const char* format, ...) __attribute__((format(printf, 3, 4)));

  tiArsTarget* m_group;
  tLog* m_log;
  double m_maxOverdraft = 2.0;
  uint32_t m_lastTc = 0;
  uint32_t m_state = ARS_STATE_IDLE;
  tArsStatistics m_stats;
  std::deque<tsArsInterval> m_history;
  uint32_t m_holdStart = 0;
  uint32_t m_decreaseStart = 0;
  uint32_t m_troubleTime = 0;
  uint32_t m_boundChange = 0;
  uint32_t m_bound = 0;
  uint32_t m_zone = 0;
  uint32_t m_w = 0;
  uint64_t m_overshoot = 0;
  tCandidate m_candidate;
  uint32_t m_verifyStart = 0;
  uint32_t m_longestProbe = 0;
  uint32_t m_probeTime = 0;
  uint32_t m_idleTime = 0;
  double m_highLoss = 1.0;
  double m_lowLoss = 1.0;
};
