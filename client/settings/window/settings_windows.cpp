/*
 * Ties the settings window and the hardware wizard to the window registry through two factories,
 * which build a new window on each call; the settings window creates its SetupMain view and hands
 * it to the base class.
 */
#include "client/settings/window/settings_windows.h"

#include "client/app/shell/devices/media_device_state.h"
#include "client/app/shell/windows/windows_controller.h"
#include "client/settings/window/setup_main.h"
#include "client/settings/wizard/hardware_wizard_window.h"

SettingsWindow::SettingsWindow() : main_(new SetupMain) {
  // The scenes' device switches exist before any call scene.
  MediaDeviceState::instance();
  setView(main_);
}

void registerSettingsWindows() {
  WindowsController::setFactory(WindowsController::Setup, [] { return new SettingsWindow; });
  WindowsController::setFactory(WindowsController::HardwareWizard, [] { return new HardwareWizardWindow; });
}
