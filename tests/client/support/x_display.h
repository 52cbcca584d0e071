#pragma once

// An X server of the test program's own, started before the Qt application
// (a global test environment registered at load time, before the Qt one)
// and outliving it: its tear-down, the last of the run, deletes the
// application; and a window as xwininfo reads it on that server.

#include <gtest/gtest.h>

#include <QByteArray>
#include <QCoreApplication>
#include <QRect>
#include <QRegularExpression>
#include <QString>

#include <string>

#include "tests/platform/coregraphics/x_session.h"

class XDisplay : public ::testing::Environment {
 public:
  // windowManager: openbox on the server too.
  explicit XDisplay(bool windowManager) : windowManager_(windowManager) {}
  void SetUp() override {
    started_ = x_.Start(windowManager_, "1280x800x24");
    if (!started_) return;
    qputenv("DISPLAY", QByteArray::fromStdString(x_.name()));
    qputenv("QT_QPA_PLATFORM", "xcb");
  }
  // The application's X connection has a thread of its own that reads the
  // server. The server and its window manager stop at the program's exit,
  // and their last events would wake that thread into Qt code while exit
  // destroys Qt's statics: the application, and with it the connection and
  // its thread, goes first.
  void TearDown() override { delete QCoreApplication::instance(); }
  // Registers the server; call from a namespace-scope initialiser.
  static bool Register(bool windowManager) {
    ::testing::AddGlobalTestEnvironment(new XDisplay(windowManager));
    return true;
  }
  static inline XSession x_;
  static inline bool started_ = false;

 private:
  bool windowManager_;
};

struct XWindowInfo {
  bool viewable = false;
  QRect absolute;  // on the screen
  QRect relative;  // in its parent
  QString name;
};

inline XWindowInfo xwininfo(quint64 window) {
  const QString out = QString::fromStdString(XDisplay::x_.Run("xwininfo -id " + std::to_string(window)));
  const auto number = [&](const QString& label) {
    const auto m = QRegularExpression(label + R"(:\s+(-?\d+))").match(out);
    return m.hasMatch() ? m.captured(1).toInt() : -1;
  };
  XWindowInfo w;
  w.viewable = out.contains("Map State: IsViewable");
  const int width = number("Width"), height = number("Height");
  w.absolute = QRect(number("Absolute upper-left X"), number("Absolute upper-left Y"), width, height);
  w.relative = QRect(number("Relative upper-left X"), number("Relative upper-left Y"), width, height);
  const auto name = QRegularExpression(R"re(Window id: \S+ "([^"]*)")re").match(out);
  w.name = name.hasMatch() ? name.captured(1) : QString();
  return w;
}
