#pragma once
// The agent on the build tree's real engine.

#include <gtest/gtest.h>

#include <QString>

#include <memory>

#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port.h"

// The build tree (LC_BINARY_DIR): bin/ holds the engine, share/parlavo the sounds.
inline QString engineBuildTree() { return qEnvironmentVariable("LC_BINARY_DIR"); }

// An agent on `settings`, its engine's logs under `logs`.
inline std::unique_ptr<BridgeAgent> makeEngineAgent(const QString& settings, const QString& logs) {
  return std::make_unique<BridgeAgent>(settings, [logs](EngineEvents* events) {
    QString error;
    auto port = openCallManagerPort(events, {engineBuildTree() + "/bin"}, logs, &error);
    EXPECT_TRUE(port) << error.toStdString();
    return port;
  });
}
