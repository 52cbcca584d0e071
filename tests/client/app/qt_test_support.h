#pragma once
// Small helpers shared by the client shell's tests.

#include <QApplication>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QString>
#include <QTemporaryDir>
#include <functional>

#include "client/app/agent_loader.h"
#include "client/app/singletons.h"

// One application object per test program (created on first use).
inline QApplication* testApp() {
  static int argc = 1;
  static char name[] = "client_shell_test";
  static char* argv[] = {name, nullptr};
  static QApplication* app = new QApplication(argc, argv);
  return app;
}

// Runs the event loop until `done` answers true or `ms` pass (long enough
// for a program to start on a loaded machine).
inline bool waitUntil(const std::function<bool()>& done, int ms = 20000) {
  QElapsedTimer timer;
  timer.start();
  while (!done()) {
    if (timer.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  }
  return true;
}

inline QString readFile(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QString();
  return QString::fromUtf8(file.readAll());
}

// Ends a test case: the process-wide objects go, and with them every
// connection to the agent, which is unset.
inline void dropClientState() {
  dropSingletons();
  setAgentApi(nullptr);
}
