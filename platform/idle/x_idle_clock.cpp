#include "platform/idle/x_idle_clock.h"

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

XIdleClock::XIdleClock(const std::string& display) {
  Display* d = XOpenDisplay(display.empty() ? nullptr : display.c_str());
  if (!d) return;
  int event = 0, error = 0;
  if (!XScreenSaverQueryExtension(d, &event, &error)) {
    XCloseDisplay(d);
    return;
  }
  info_ = XScreenSaverAllocInfo();
  if (!info_) {
    XCloseDisplay(d);
    return;
  }
  display_ = d;
}

XIdleClock::~XIdleClock() {
  if (info_) XFree(info_);
  if (display_) XCloseDisplay(display_);
}

int64_t XIdleClock::idleMs() {
  if (!display_) return -1;
  auto* info = static_cast<XScreenSaverInfo*>(info_);
  if (!XScreenSaverQueryInfo(display_, DefaultRootWindow(display_), info)) return -1;
  return int64_t(info->idle);
}

std::unique_ptr<IdleClock> makeSystemIdleClock() {
  auto clock = std::make_unique<XIdleClock>();
  if (!clock->available()) return nullptr;
  return clock;
}
