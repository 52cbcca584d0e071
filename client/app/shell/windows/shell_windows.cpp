#include "client/app/shell/windows/shell_windows.h"

#include <QOpenGLContext>
#include <QQuickWindow>
#include <QtGlobal>

#include "client/app/shell/windows/about_window.h"
#include "client/app/shell/windows/connection_window.h"
#include "client/app/shell/windows/login_window.h"
#include "client/app/shell/windows/setup_window.h"
#include "client/app/shell/windows/windows_controller.h"

static void initQmlResource() { Q_INIT_RESOURCE(qml); }

void initShellResources() {
  static bool done = false;
  if (done) return;
  done = true;
  initQmlResource();
}

void chooseSceneGraphBackend() {
  if (!qEnvironmentVariableIsEmpty("QT_QUICK_BACKEND")) return;
  // Without a working OpenGL (headless or remote displays) scenes are drawn
  // by the software renderer instead of failing when the first view shows.
  QOpenGLContext probe;
  if (!probe.create()) QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
}

void registerShellWindows() {
  initShellResources();
  chooseSceneGraphBackend();
  WindowsController::setFactory(WindowsController::About, [] { return new AboutWindow; });
  WindowsController::setFactory(WindowsController::ConnectionSetup,
                                [] { return new ConnectionSetupWindow; });
  WindowsController::setFactory(WindowsController::Login, [] { return new LoginWindow; });
  if (!WindowsController::hasFactory(WindowsController::Setup))
    WindowsController::setFactory(WindowsController::Setup, [] { return new SetupWindow; });
}
