#pragma once
// Puts the sharing side in: the shared-screen window as window type 17 and
// the communication window's share menu and sharing widget.

void registerSharingWindows();
