#include "client/app/shell/tray/dock.h"

#include <QGuiApplication>
#include <QWindow>

#include "client/app/shell/tray/tray_icon.h"

namespace {
bool g_attention_requested = false;
QString g_badge;
}  // namespace

void MacDock::startBounce() {
  // Until the application is activated.
  for (QWindow* window : QGuiApplication::topLevelWindows()) {
    if (window->isVisible()) window->alert(0);
  }
  g_attention_requested = true;
}

void MacDock::stopBounce() {
  if (!g_attention_requested) return;
  g_attention_requested = false;
}

void MacDock::overlay(const QString& text) {
  g_badge = text;
  SystemTrayControl::instance()->refreshToolTip();
}

bool MacDock::isBouncing() { return g_attention_requested; }

QString MacDock::badge() { return g_badge; }
