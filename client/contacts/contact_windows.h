#pragma once
// Installs the contact windows in the window registry: the contact list (4),
// contact search (8) and its results (9), add to group (10) and the user
// profile (13). Call before the windows are built.

void registerContactWindows();
