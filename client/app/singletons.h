#pragma once
// Process-wide objects made on first use register here. dropSingletons()
// deletes every one still alive, newest first, so the next use makes a
// fresh one; tests drop them between cases.

class QObject;

void registerSingleton(QObject* object);
void dropSingletons();
