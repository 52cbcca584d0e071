/*
 * Keeps one pointer to the installed clock and falls back to a static system clock while it is
 * null.
 */
#include "client/conferences/time/conference_clock.h"

namespace {

class SystemClock : public ConferenceClock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime(); }
};

SystemClock systemClock;
ConferenceClock* installed = nullptr;

}  // namespace

ConferenceClock* ConferenceClock::current() { return installed ? installed : &systemClock; }

void ConferenceClock::install(ConferenceClock* clock) { installed = clock; }
