#pragma once
// The one GUI application of a client fuzz target, on the offscreen
// platform, made on the first input.

#include <QByteArray>
#include <QGuiApplication>

inline void ensureFuzzApplication() {
  static int argc = 1;
  static char name[] = "fuzz";
  static char* argv[] = {name, nullptr};
  static QGuiApplication* app = [] {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    return new QGuiApplication(argc, argv);
  }();
  (void)app;
}
