// Hook of the conference service's test program (e2e-parlavo-confd):
// PARLAVO_TEST_CLOCK_SHIFT_FILE names a file holding seconds by which the
// records' clock runs ahead, read at every look.
#include <QCoreApplication>
#include <QDateTime>
#include <QFile>

#include "platform/conference_service/records_clock.h"

namespace {

void installHooks() {
  const QString path = qEnvironmentVariable("PARLAVO_TEST_CLOCK_SHIFT_FILE");
  if (path.isEmpty()) return;
  confd::RecordsClock() = [path] {
    QFile file(path);
    double seconds = 0;
    if (file.open(QIODevice::ReadOnly)) seconds = file.readAll().trimmed().toDouble();
    return int64_t(QDateTime::currentMSecsSinceEpoch()) + int64_t(seconds * 1000);
  };
}

}  // namespace

Q_COREAPP_STARTUP_FUNCTION(installHooks)
