#include "client/app/shell/windows/shell_windows.h"

#include <QOffscreenSurface>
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

QString chooseSceneGraphBackend() {
  static QString chosen;
  if (!chosen.isEmpty()) return chosen;
  const QString asked = qEnvironmentVariable("QT_QUICK_BACKEND");
  if (!asked.isEmpty()) return chosen = asked + " (QT_QUICK_BACKEND)";
  // Without a working OpenGL (headless or remote displays without GLX) scenes
  // are drawn by the software renderer instead of failing when the first
  // view shows. A context that cannot be made current counts as none.
  QOpenGLContext probe;
  bool usable = probe.create();
  if (usable) {
    QOffscreenSurface surface;
    surface.setFormat(probe.format());
    surface.create();
    usable = surface.isValid() && probe.makeCurrent(&surface);
    if (usable) probe.doneCurrent();
  }
  if (usable) return chosen = QStringLiteral("opengl");
  QQuickWindow::setSceneGraphBackend(QSGRendererInterface::Software);
  return chosen = QStringLiteral("software (no OpenGL context)");
}

void registerShellWindows() {
  initShellResources();
  WindowsController::setFactory(WindowsController::About, [] { return new AboutWindow; });
  WindowsController::setFactory(WindowsController::ConnectionSetup,
                                [] { return new ConnectionSetupWindow; });
  WindowsController::setFactory(WindowsController::Login, [] { return new LoginWindow; });
  if (!WindowsController::hasFactory(WindowsController::Setup))
    WindowsController::setFactory(WindowsController::Setup, [] { return new SetupWindow; });
}
