#pragma once
// The option keys the client registers in its option cache at start-up so
// that one getOptions call of the agent brings all of them in.

#include <QStringList>

// Registrations in order (159; one key appears twice).
const QStringList& clientOptionKeys();
