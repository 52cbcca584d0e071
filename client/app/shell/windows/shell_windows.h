#pragma once
// Installs the shell's own window classes in the window registry (about,
// connection setup, sign-in and the settings holder) and the compiled-in
// scenes. Called once at start-up before the windows are built.

void registerShellWindows();
// Registers the compiled-in QML scenes (safe to call more than once).
void initShellResources();
#include <QString>

// Falls back to the software scene graph when no OpenGL context can be made
// current (and none was chosen through QT_QUICK_BACKEND). Must run right
// after the application object, before anything touches Qt Quick; later
// calls answer the first decision. Answers what was chosen.
QString chooseSceneGraphBackend();
