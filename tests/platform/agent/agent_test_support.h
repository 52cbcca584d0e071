#pragma once
// The application object of the agent tests and their event-loop waits.

#include <QApplication>
#include <QElapsedTimer>
#include <QThread>
#include <functional>

#include "client/app/agent/gui_metatypes.h"

// One application object per test program, with the agent's record types registered.
inline QApplication* app() {
  static int argc = 1;
  static char name[] = "agent_test";
  static char* argv[] = {name, nullptr};
  static QApplication* a = new QApplication(argc, argv);
  gui::registerMetaTypes();
  return a;
}

// Runs the event loop until done() holds; false after ms without it.
inline bool waitFor(const std::function<bool()>& done, int ms = 10000) {
  QElapsedTimer t;
  t.start();
  while (!done()) {
    if (t.elapsed() > ms) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    QThread::msleep(2);
  }
  return true;
}

// A few turns of the loop for what is already queued.
inline void settle() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}
