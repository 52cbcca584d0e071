#include "client/conferences/time/conference_clock.h"

#include <QtGlobal>

namespace {

// For the whole-client tests: PARLAVO_TEST_CLOCK_SHIFT moves the conference
// clock by that many seconds (read once, only when set).
qint64 shiftMs() {
  static const qint64 shift = [] {
    bool ok = false;
    const double seconds = qEnvironmentVariable("PARLAVO_TEST_CLOCK_SHIFT").toDouble(&ok);
    return ok ? qint64(seconds * 1000) : qint64(0);
  }();
  return shift;
}

class SystemClock : public ConferenceClock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime().addMSecs(shiftMs()); }
};

SystemClock systemClock;
ConferenceClock* installed = nullptr;

}  // namespace

ConferenceClock* ConferenceClock::current() { return installed ? installed : &systemClock; }

void ConferenceClock::install(ConferenceClock* clock) { installed = clock; }
