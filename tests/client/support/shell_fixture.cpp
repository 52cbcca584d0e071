/*
 * Ends window tests by deleting windows through their controller and draining Qt's deferred
 * deletions.
 */
#include "tests/client/support/shell_fixture.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QTimer>

#include "client/app/shell/windows/agent_window.h"
#include "client/app/shell/windows/windows_controller.h"

void closeWindows(std::initializer_list<int> types) {
  WindowsController* windows = WindowsController::instance();
  // Each lookup needs the controller alive, so it is deleted last.
  for (int type : types) delete windows->window(type);
  delete windows;
}

void settleDeletions() {
  // A destructor may schedule further deletions, which a later turn picks up.
  for (int i = 0; i < 3; ++i) {
    QEventLoop loop;
    QTimer::singleShot(0, &loop, &QEventLoop::quit);
    loop.exec();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  }
}
