// Our engine against a second, independent XMPP client (slixmpp, driven by
// slixmpp_peer.py): sign-in, subscription, presence and chat both ways, so
// our wire format is read by code we did not write.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>

#include "tests/engine/signalling/xmpp/engine/engine_peer.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"

using namespace xmpp_test;
using Norvan::NorvanXmppWrapper;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

class SlixmppPeer {
 public:
  ~SlixmppPeer() { peer_.Stop(5000); }
  ::testing::AssertionResult Start(const std::string& dir, uint16_t port, const std::string& ca) {
    if (access(kPython, X_OK) != 0) return ::testing::AssertionFailure() << "no " << kPython;
    if (std::system((std::string(kPython) + " -c 'import slixmpp' 2>/dev/null").c_str()) != 0)
      return ::testing::AssertionFailure() << "python3-slixmpp is not installed";
    out_ = dir + "/slixmpp.txt";
    std::string script = std::string(getenv("LC_SOURCE_DIR")) + "/tests/engine/signalling/xmpp/engine/slixmpp_peer.py";
    std::string port_text = std::to_string(port);
    PeerProcess::Io io;
    io.output = out_;
    io.errors = out_ + ".err";
    if (!peer_.Start({kPython, script, "carol@localhost/slix", "pw", port_text, ca, "alice@localhost"}, io))
      return ::testing::AssertionFailure() << "slixmpp_peer.py could not be started";
    return ::testing::AssertionSuccess();
  }
  std::string Output() const {
    std::ifstream f(out_);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  bool WaitFor(const std::string& text, int ms = 15000) const {
    for (int waited = 0; waited < ms; waited += 50) {
      if (Output().find(text) != std::string::npos) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  PeerProcess peer_;
  std::string out_;
};

}  // namespace

TEST(EngineSlixmppTest, SignInPresenceAndChatWithAnIndependentClient) {
  RunningManager tm;
  ProsodyServer server;
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"carol", "pw"}}));
  EnginePeer alice(tm.get(), server.ca_file());
  ASSERT_TRUE(alice.SignIn("alice", server.port())) << alice.Lines();
  SlixmppPeer carol;
  ASSERT_TRUE(carol.Start(server.dir(), server.port(), server.ca_file()));
  ASSERT_TRUE(carol.WaitFor("session_start")) << carol.Output();

  // carol asks to subscribe; the call manager would authorise, so do we.
  ASSERT_TRUE(alice.Wait("user 4 carol@localhost ")) << alice.Lines();
  alice.Do([](NorvanXmppWrapper* e) { return e->AuthorizeContact("carol@localhost", true); });
  // carol's busy presence reaches us; ours reaches carol, read by slixmpp.
  ASSERT_TRUE(alice.Wait("user 1 carol@localhost slix")) << alice.Lines();
  ASSERT_TRUE(carol.WaitFor("presence alice@localhost/norvan online")) << carol.Output();

  // Chat both ways: carol's greeting, our text, carol's echo of it.
  ASSERT_TRUE(alice.Wait("text |hello from slixmpp|carol@localhost")) << alice.Lines();
  alice.Do([](NorvanXmppWrapper* e) { return e->SendTextMessage("carol@localhost/slix", "caf\xc3\xa9 & <tea>"); });
  ASSERT_TRUE(carol.WaitFor("message alice@localhost caf\xc3\xa9 & <tea>")) << carol.Output();
  ASSERT_TRUE(alice.Wait("text |echo: caf\xc3\xa9 & <tea>|carol@localhost")) << alice.Lines();
}
