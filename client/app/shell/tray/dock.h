#pragma once
// The program's attention request and badge. This platform has no dock
// tile: the attention request goes to the window manager for the client's
// windows, and the badge text is shown in the tray icon's tool tip.

#include <QString>

class MacDock {
 public:
  static void startBounce();
  static void stopBounce();
  static void overlay(const QString& text);

  static bool isBouncing();
  static QString badge();
};
