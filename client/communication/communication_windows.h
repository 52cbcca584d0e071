#pragma once
// Registers the call router (type 5) and the communication window (type 11)
// and installs the message window as the shell's question presenter.

void registerCommunicationWindows();
