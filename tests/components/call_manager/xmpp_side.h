#pragma once

// One call manager that signs in to the test's prosody over XMPP, trusting
// the server's test CA and binding media to 127.0.0.1.

#include <fstream>
#include <memory>
#include <string>

#include "tests/components/call_manager/cm_harness.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/support/temp_folder.h"

namespace cm_test {

struct Side {
  Side(const std::string& name, const std::string& logDir, const std::string& ca, short maxCalls = 2)
      : user(name), logFile(logDir + "/" + name + "/call_manager.log") {
    manager = Tandemo::CreateNorvanCallManager(&events, maxCalls, (logDir + "/" + name + "/cm.log").c_str());
    if (!manager) return;
    manager->SetOption("transport.tls.caFile", 0, ca.c_str());
    manager->SetOption("transport.sockets.localIps", 0, "127.0.0.1");
    manager->SetOption("log.level", 0, "full");
  }
  ~Side() {
    delete manager;
    // The call manager's own log, for a failed test.
    if (::testing::Test::HasFailure()) {
      std::ifstream f(logFile);
      std::string line;
      while (std::getline(f, line))
        if (line.find("CM: ") != std::string::npos || line.find("MM: ") != std::string::npos || line.find("tPhoneCall") != std::string::npos || getenv("CM_TEST_FULL_LOG")) std::printf("%s: %s\n", user.c_str(), line.c_str());
    }
  }
  ::testing::AssertionResult SignIn(uint16_t port, const char* status = "") {
    if (!manager) return ::testing::AssertionFailure() << "no call manager";
    manager->Login(XmppParams(user, "pw", port), status);
    if (!events.Wait("LoggedIn")) return ::testing::AssertionFailure() << user << " not signed in:\n" << events.All();
    return ::testing::AssertionSuccess();
  }
  std::string PeerStatus(const std::string& peer) {
    char buffer[256] = {};
    int r = manager->GetPeerStatus(peer.c_str(), buffer, sizeof buffer);
    return r == 0 ? buffer : "<" + std::to_string(r) + ">";
  }
  // The id of the first event line matching "<Event> (\d+).*".
  unsigned IdOf(const std::string& event) {
    std::string line;
    if (!events.Wait(event + " \\d+.*", &line)) return 0;
    return unsigned(std::stoul(line.substr(event.size() + 1)));
  }

  std::string user;
  std::string logFile;
  Recorder events;
  Tandemo::tiCallManager* manager = nullptr;
};

// Rosters on the test's prosody where two users see each other's presence.
inline ::testing::AssertionResult WriteRosters(const xmpp_test::ProsodyServer& server, const std::string& one,
                                               const std::string& other) {
  std::string dir = server.dir() + "/data/localhost/roster";
  if (std::system(("mkdir -p " + dir).c_str()) != 0) return ::testing::AssertionFailure() << "no " << dir;
  for (auto pair : {std::make_pair(one, other), std::make_pair(other, one)}) {
    std::ofstream f(dir + "/" + pair.first + ".dat");
    f << "return {\n\t[false] = { [\"version\"] = 1; };\n\t[\"" << pair.second
      << "@localhost\"] = { [\"subscription\"] = \"both\"; [\"groups\"] = {}; [\"name\"] = \"" << pair.second
      << "\"; };\n};\n";
  }
  return ::testing::AssertionSuccess();
}

// alice and bob as call managers on a prosody of the test's own, ended
// before the server.
class TwoSidesXmpp : public ::testing::Test {
 protected:
  // Both made, with the option turned on at each when one is named, and
  // signed in.
  void MakeSides(const char* option = nullptr) {
    alice.reset(new Side("alice", logs.path(), server.ca_file()));
    bob.reset(new Side("bob", logs.path(), server.ca_file()));
    ASSERT_TRUE(alice->manager && bob->manager);
    if (option) {
      for (Side* s : {alice.get(), bob.get()}) ASSERT_EQ(0, s->manager->SetOption(option, 0, "on"));
    }
    ASSERT_TRUE(alice->SignIn(server.port()));
    ASSERT_TRUE(bob->SignIn(server.port()));
  }
  void TearDown() override {
    alice.reset();
    bob.reset();
  }

  TempFolder logs;
  xmpp_test::ProsodyServer server;
  std::unique_ptr<Side> alice, bob;
};

}  // namespace cm_test
