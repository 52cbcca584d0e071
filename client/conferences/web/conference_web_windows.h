#pragma once
// The service's web pages as the client's windows: the whiteboard (window
// type 18) and the conference appointment page (type 19). The program calls
// registerConferenceWebWindows() before the windows are built.

void registerConferenceWebWindows();
// The contact list's showConferenceAppointmentWindow.
void showConferenceAppointmentWindow();
// The sharing menu's "Show whiteboard".
void showWhiteBoardWindow();
