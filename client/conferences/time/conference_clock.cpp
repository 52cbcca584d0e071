#include "client/conferences/time/conference_clock.h"

#include <QElapsedTimer>
#include <QFile>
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

// PARLAVO_TEST_CLOCK_SHIFT_FILE names a file holding a shift in seconds that
// the test may change while the client runs (read again after 200 ms).
qint64 fileShiftMs() {
  static const QString path = qEnvironmentVariable("PARLAVO_TEST_CLOCK_SHIFT_FILE");
  if (path.isEmpty()) return 0;
  static QElapsedTimer read;
  static qint64 shift = 0;
  if (read.isValid() && read.elapsed() < 200) return shift;
  read.start();
  QFile file(path);
  if (file.open(QIODevice::ReadOnly)) {
    bool ok = false;
    const double seconds = file.readAll().trimmed().toDouble(&ok);
    if (ok) shift = qint64(seconds * 1000);
  }
  return shift;
}

class SystemClock : public ConferenceClock {
 public:
  QDateTime now() const override { return QDateTime::currentDateTime().addMSecs(shiftMs() + fileShiftMs()); }
};

SystemClock systemClock;
ConferenceClock* installed = nullptr;

}  // namespace

ConferenceClock* ConferenceClock::current() { return installed ? installed : &systemClock; }

void ConferenceClock::install(ConferenceClock* clock) { installed = clock; }
