#pragma once
// The settings window object of window type 12 with SetupMain as its view,
// and the registration of its factory with the window registry.

#include "client/app/shell/windows/setup_window.h"

class SetupMain;

class SettingsWindow : public SetupWindow {
  Q_OBJECT

 public:
  SettingsWindow();
  SetupMain* setupMain() const { return main_; }

 private:
  SetupMain* main_;
};

// Installs the factories of window types 12 and 15; before the windows are
// built.
void registerSettingsWindows();
