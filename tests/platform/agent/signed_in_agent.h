#pragma once
// A BridgeAgent on a fake engine port of the test's kind, signed in as
// alice@example.org before the test starts.

#include <gtest/gtest.h>

#include <memory>

#include "client/app/agent/password_scrambling.h"
#include "platform/agent/bridge_agent.h"
#include "tests/platform/agent/agent_test_support.h"

// settingsFile: the agent's settings; port: set to the agent's port.
template <class Port>
std::unique_ptr<BridgeAgent> signedInAgent(const QString& settingsFile, Port** port) {
  app();
  auto agent = std::make_unique<BridgeAgent>(settingsFile, [port](EngineEvents* events) {
    auto made = std::make_unique<Port>(events);
    *port = made.get();
    return made;
  });
  bool heard = false;
  QObject::connect(agent.get(), &AgentApi::notifyLoginResult, [&](gui::LoginResult) { heard = true; });
  const QString alice = QStringLiteral("alice@example.org");
  agent->login(alice, encodePassword("secret", alice), true, false);
  (*port)->events()->onLoggedIn();
  EXPECT_TRUE(waitFor([&] { return heard; })) << "signed in";
  return agent;
}
