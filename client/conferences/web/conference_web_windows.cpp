/*
 * Connects the two web windows to the window controller: factories are installed by type, and the
 * show functions fetch a window by that same type.
 */
#include "client/conferences/web/conference_web_windows.h"

#include "client/app/shell/windows/windows_controller.h"
#include "client/conferences/web/conference_appointment_window.h"
#include "client/conferences/web/white_board_window.h"

void registerConferenceWebWindows() {
  WindowsController::setFactory(WindowsController::WhiteBoard, [] { return new WhiteBoardWindow; });
  // The appointment window is registered under WhiteBoardSecond, the type
  // showConferenceAppointmentWindow() asks for.
  WindowsController::setFactory(WindowsController::WhiteBoardSecond, [] { return new ConferenceAppointmentWindow; });
}

void showConferenceAppointmentWindow() {
  // The cast yields null for a missing window or another class, and the call then does nothing.
  if (auto* w = qobject_cast<ConferenceAppointmentWindow*>(
          WindowsController::instance()->getWindow(WindowsController::WhiteBoardSecond)))
    w->show();
}

void showWhiteBoardWindow() {
  if (auto* w =
          qobject_cast<WhiteBoardWindow*>(WindowsController::instance()->getWindow(WindowsController::WhiteBoard)))
    w->show();
}
