#pragma once
// The window layer's start-up steps, run once the option cache has loaded.

class AgentApplication;

// Hot keys follow the option cache, the status presets start from the
// loaded table, "Restore" of the tray menus and the application's show-up
// and exit requests reach the windows.
void createActions(AgentApplication& app);
// Registers the shell's window types and builds the start-up windows.
void buildWindows();
// Brings the client to the front: the signed-in contact list, a running
// hardware wizard, else the sign-in window.
void showUpClient();
