#pragma once
// Puts the conferences into the running client: the agent's list feeds the
// conference list, the contact list's scene gets it as
// "conferenceListModel", and its create button opens the planning window;
// invitations join the list; the contact list's showConferenceScheduled
// opens the scheduled-conference window.
// The program calls it once, after the windows are built.

class ConferencePlanningWindow;

void installConferenceWindows();
// The open planning window, or null.
ConferencePlanningWindow* conferencePlanningWindow();
