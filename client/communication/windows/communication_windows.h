#pragma once
// Registers the call router (type 5), the communication window (type 11),
// the history window (type 14) and the event log (type 16),
// and installs the message window as the shell's question presenter.

void registerCommunicationWindows();
