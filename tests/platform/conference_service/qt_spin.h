#pragma once

// The Qt event loop for the conference-service tests: the application made
// on first use (before any Qt socket), and a wait that keeps it turning.

#include <QCoreApplication>
#include <QElapsedTimer>

#include <functional>

namespace service_test {

inline void QtApp() {
  static int argc = 1;
  static char name[] = "conference_service_test";
  static char* argv[] = {name, nullptr};
  if (!QCoreApplication::instance()) new QCoreApplication(argc, argv);
}

// Runs the Qt event loop until done() holds or ms pass.
inline bool SpinUntil(const std::function<bool()>& done, int ms) {
  QtApp();
  QElapsedTimer clock;
  clock.start();
  while (!done() && clock.elapsed() < ms) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  return done();
}

}  // namespace service_test
