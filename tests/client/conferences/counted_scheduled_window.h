#pragma once

// A scheduled window that only counts how often it was shown.

#include <QWindow>

#include "client/conferences/scheduled/conference_scheduled_controller.h"

class CountedScheduledWindow : public ScheduledWindowBase {
 public:
  QWindow* getWidget() override { return nullptr; }
  void showActivate() override { ++shows; }
  void closeView() override {}
  void update() override {}
  int shows = 0;
};
