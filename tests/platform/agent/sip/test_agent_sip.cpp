// The agent with the engine's call manager signs in to a SIP registrar
// (kamailio on loopback, started by the test) with its own SIP settings:
// the registrar's host, port and transport, whatever the XMPP port says.
#include <gtest/gtest.h>

#include <QTemporaryDir>

#include "client/app/agent/password_scrambling.h"
#include "platform/agent/bridge_agent.h"
#include "platform/agent/call_manager_port.h"
#include "tests/engine/signalling/sip/kamailio_fixture.h"
#include "tests/platform/agent/agent_test_support.h"

namespace {

// Taken from the environment on every call. With LC_BINARY_DIR unset the text is empty, and the
// directory handed to openCallManagerPort is plain "/bin".
QString binary() { return qEnvironmentVariable("LC_BINARY_DIR"); }

TEST(AgentSip, SignsInToTheRegistrarOnItsOwnPortAndTransport) {
  app();
  sip_test::Kamailio kamailio(true, false);
  ASSERT_TRUE(kamailio.Ready()) << kamailio.Log();
  // The setting and the transport kamailio sees (the engine's routes start with UDP).
  const std::pair<const char*, const char*> transports[] = {
      {"auto", "udp"}, {"udp", "udp"}, {"tcp", "tcp"}};
  for (const auto& [transport, seen] : transports) {
    // Each round gets a directory of its own, so no settings pass from one transport to the next.
    // It is declared before the agent and therefore removed after the agent is gone.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString logs = dir.path() + "/logs";
    BridgeAgent agent(dir.path() + "/parlavorc", [logs](EngineEvents* events) {
      QString error;
      auto port = openCallManagerPort(events, {binary() + "/bin"}, logs, &error);
      // EXPECT and not ASSERT: a failing ASSERT returns nothing, which a lambda that returns the
      // port cannot do. The hasEngine() check below stops the test instead.
      EXPECT_TRUE(port) << error.toStdString();
      return port;
    });
    ASSERT_TRUE(agent.hasEngine());
    // The key for the encoded password comes from the directory that holds the settings file, so
    // it differs in each round. Port 5222 stands beside the registrar's own port to show that the
    // SIP sign-in does not take it.
    agent.setOptions({{"log.path", logs},
                      {"engine.transport.sockets.localIps", "127.0.0.1"},
                      {"engine.signalling.sip.port", sip_test::FreePort()},
                      {"engine.signalling.sip.reg.timeout", 60},
                      {"connection.domain.port", 5222},
                      {"connection.sip.enable", true},
                      {"connection.sip.login", "alice"},
                      {"connection.sip.encodePassword",
                       encodePassword(sip_test::Kamailio::kPassword, sipPasswordKey(dir.path()))},
                      {"connection.sip.server", "127.0.0.1"},
                      {"connection.sip.server.port", kamailio.Port()},
                      {"connection.sip.transport", transport}});
    std::vector<gui::LoginResult> results;
    QObject::connect(&agent, &AgentApi::notifyLoginResult,
                     [&](gui::LoginResult r) { results.push_back(r); });
    agent.login("alice@127.0.0.1", encodePassword("unused", "alice@127.0.0.1"), false, false);
    ASSERT_TRUE(waitFor([&] { return !results.empty(); }, 30000)) << transport << "\n"
                                                                  << kamailio.Log();
    EXPECT_EQ(results[0], gui::LoginSuccess) << transport << "\n" << kamailio.Log();
    // One kamailio serves all the rounds, so its lines may still hold REGISTERs of earlier ones.
    // In the "tcp" round the first could read proto=udp; only the last belongs to this round.
    const std::vector<std::string> registers = kamailio.Lines("SEEN REGISTER");
    ASSERT_FALSE(registers.empty()) << transport;
    EXPECT_NE(std::string::npos, registers.back().find(std::string("proto=") + seen))
        << transport << ": " << registers.back();
  }
}

}  // namespace
