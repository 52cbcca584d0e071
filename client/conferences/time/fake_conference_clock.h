#pragma once
// A clock that stands still where the test sets it; installed while it lives.

#include "client/conferences/time/conference_clock.h"

class FakeConferenceClock : public ConferenceClock {
 public:
  explicit FakeConferenceClock(const QDateTime& at = QDateTime()) : now_(at) { install(this); }
  ~FakeConferenceClock() override { install(nullptr); }
  QDateTime now() const override { return now_; }
  void set(const QDateTime& at) { now_ = at; }
  void advanceMs(qint64 ms) { now_ = now_.addMSecs(ms); }

 private:
  QDateTime now_;
};
