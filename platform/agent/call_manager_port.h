#pragma once
// The engine port served by the call manager of liblinkcore.so, loaded at
// run time. Its tiCallEvents implementation hands every event, copied, to
// the agent's EngineEvents.

#include <memory>

#include "platform/agent/engine_port.h"

// Loads liblinkcore.so from `folders` (the first that has it) and creates
// the call manager with its log folder `logFolder`. Null, with the reason
// in `error`, when the library, its factory or the call manager is missing.
std::unique_ptr<EnginePort> openCallManagerPort(EngineEvents* events, const QStringList& folders,
                                                const QString& logFolder, QString* error);
