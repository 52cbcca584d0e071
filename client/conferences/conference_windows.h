#pragma once
// Puts the conferences into the running client: the agent's list feeds the
// conference list, the contact list's scene gets it as
// "conferenceListModel", and its create button opens the planning window;
// invitations open their windows (the list takes them once answered); the
// contact list's showConferenceScheduled opens the scheduled-conference
// window; the running conference is given to the communication window.
// The program calls it once, after the windows are built.

#include <functional>

class ConferencePlanningWindow;

void installConferenceWindows();
// The open planning window, or null.
ConferencePlanningWindow* conferencePlanningWindow();
// Called after each conference list from the agent has been taken in.
void setConferenceListObserver(std::function<void()> observer);
// What the contact list's showConferenceAppointmentWindow opens.
void setConferenceAppointmentOpener(std::function<void()> open);
