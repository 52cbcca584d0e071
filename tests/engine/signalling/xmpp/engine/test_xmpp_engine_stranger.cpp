// Our engine against an independent client (slixmpp, driven line by line by
// slixmpp_stranger.py) that need not be a contact: stanzas over our limits,
// pings, bounces, message ids and every presence show, both ways.

#include <gtest/gtest.h>
#include <fcntl.h>
#include <unistd.h>

#include <fstream>
#include <regex>

#include "tests/engine/signalling/xmpp/engine/engine_peer.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"

using namespace xmpp_test;
using Norvan::NorvanXmppWrapper;

namespace {

constexpr const char* kPython = "/usr/bin/python3";

class Stranger {
 public:
  ~Stranger() {
    if (in_ >= 0) close(in_);
    peer_.Stop(5000);
  }
  ::testing::AssertionResult Start(const std::string& dir, uint16_t port, const std::string& ca) {
    if (access(kPython, X_OK) != 0) return ::testing::AssertionFailure() << "no " << kPython;
    if (std::system((std::string(kPython) + " -c 'import slixmpp' 2>/dev/null").c_str()) != 0)
      return ::testing::AssertionFailure() << "python3-slixmpp is not installed";
    out_ = dir + "/stranger.txt";
    std::string script =
        std::string(getenv("LC_SOURCE_DIR")) + "/tests/engine/signalling/xmpp/engine/slixmpp_stranger.py";
    int pipe_fds[2];
    if (pipe2(pipe_fds, O_CLOEXEC) != 0) return ::testing::AssertionFailure() << "pipe";
    PeerProcess::Io io;
    io.output = out_;
    io.errors = out_ + ".err";
    io.in_fd = pipe_fds[0];
    bool started = peer_.Start({kPython, script, "carol@localhost/slix", "pw", std::to_string(port), ca,
                                "alice@localhost/norvan"},
                               io);
    close(pipe_fds[0]);
    in_ = pipe_fds[1];
    if (!started) return ::testing::AssertionFailure() << "slixmpp_stranger.py could not be started";
    return ::testing::AssertionSuccess();
  }
  // Sends one command and waits until the stranger has carried it out.
  bool Do(const std::string& command) {
    const std::string line = command + "\n";
    if (write(in_, line.data(), line.size()) != ssize_t(line.size())) return false;
    const std::string word = command.substr(0, command.find(' '));
    return WaitFor("did " + word, ++done_[word]);
  }
  std::string Output() const {
    std::ifstream f(out_);
    return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  int Count(const std::string& text) const {
    const std::string out = Output();
    int n = 0;
    for (size_t at = out.find(text); at != std::string::npos; at = out.find(text, at + 1)) ++n;
    return n;
  }
  // Waits until the text has been printed at least `times` times.
  bool WaitFor(const std::string& text, int times = 1, int ms = 20000) const {
    for (int waited = 0; waited < ms; waited += 50) {
      if (Count(text) >= times) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return false;
  }

 private:
  PeerProcess peer_;
  std::string out_;
  int in_ = -1;
  std::map<std::string, int> done_;
};

int RegLines(EnginePeer& peer) {
  int n = 0;
  const std::string lines = peer.Lines();
  for (size_t at = lines.find("reg "); at != std::string::npos; at = lines.find("reg ", at + 1))
    n += at == 0 || lines[at - 1] == '\n';
  return n;
}

}  // namespace

// Each bad stanza is dropped alone: we stay signed in, the stanzas after it
// arrive, and our answers and messages reach the stranger.
TEST(EngineStrangerTest, BadStanzasCostOnlyThemselves) {
  RunningManager tm;
  ProsodyServer server;
  server.set_stanza_limit(8 * 1024 * 1024);
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"carol", "pw"}}));
  EnginePeer alice(tm.get(), server.ca_file());
  ASSERT_TRUE(alice.SignIn("alice", server.port())) << alice.Lines();
  Stranger carol;
  ASSERT_TRUE(carol.Start(server.dir(), server.port(), server.ca_file()));
  ASSERT_TRUE(carol.WaitFor("session_start")) << carol.Output();
  ASSERT_TRUE(carol.Do("say first")) << carol.Output();
  ASSERT_TRUE(alice.Wait("text |first|carol@localhost")) << alice.Lines();
  const int signed_in = RegLines(alice);

  const struct {
    const char* bad;
    const char* dropped;  // the bad stanza's text as we would show it
  } cases[] = {
      {"deep 63", "text |deep|carol@localhost"},
      {"big 2000000", "text |xxxxxxxx"},
      {"deep 200", "text |deep|carol@localhost"},
      {"bounce bounced", "text |bounced|carol@localhost"},
      // Only the outer message is ours to show, from its real sender.
      {"forward original", "text |original|"},
  };
  int n = 0;
  for (const auto& c : cases) {
    ASSERT_TRUE(carol.Do(c.bad)) << c.bad << carol.Output();
    const std::string after = "after " + std::to_string(++n);
    ASSERT_TRUE(carol.Do("say " + after)) << c.bad;
    EXPECT_TRUE(alice.Wait("text |" + after + "|carol@localhost", 20000)) << c.bad << "\n" << alice.Lines();
    EXPECT_FALSE(alice.Do([&](NorvanXmppWrapper*) { return alice.sink.HasPrefix(c.dropped); })) << c.bad;
    EXPECT_EQ(signed_in, RegLines(alice)) << c.bad << "\n" << alice.Lines();
  }

  EXPECT_TRUE(alice.Do([&](NorvanXmppWrapper*) { return alice.sink.Has("text |see below|carol@localhost"); }))
      << alice.Lines();
  EXPECT_FALSE(alice.Do([&](NorvanXmppWrapper*) { return alice.sink.All().find("boss") != std::string::npos; }));

  // A ping to us is answered with a result.
  ASSERT_TRUE(carol.Do("ping"));
  EXPECT_TRUE(carol.WaitFor("pong ")) << carol.Output();
  EXPECT_EQ(1, carol.Count("pong result")) << carol.Output();

  // Our messages carry ids, each its own.
  for (const char* text : {"one", "two"})
    alice.Do([&](NorvanXmppWrapper* e) { return e->SendTextMessage("carol@localhost/slix", text); });
  ASSERT_TRUE(carol.WaitFor("message alice@localhost id=")) << carol.Output();
  ASSERT_TRUE(carol.WaitFor(" two")) << carol.Output();
  std::smatch m;
  const std::string out = carol.Output();
  const std::regex one("message alice@localhost id=(\\S+) one\n"), two("message alice@localhost id=(\\S+) two\n");
  ASSERT_TRUE(std::regex_search(out, m, one)) << out;
  const std::string first_id = m[1];
  ASSERT_TRUE(std::regex_search(out, m, two)) << out;
  EXPECT_NE(first_id, std::string(m[1]));
  EXPECT_EQ(signed_in, RegLines(alice)) << alice.Lines();
}

// Every show we send is read by slixmpp as itself, and every show it sends
// reaches us as a state of its own.
TEST(EngineStrangerTest, EachShowTravelsAsItselfBothWays) {
  RunningManager tm;
  ProsodyServer server;
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"carol", "pw"}}));
  EnginePeer alice(tm.get(), server.ca_file());
  ASSERT_TRUE(alice.SignIn("alice", server.port())) << alice.Lines();
  Stranger carol;
  ASSERT_TRUE(carol.Start(server.dir(), server.port(), server.ca_file()));
  ASSERT_TRUE(carol.WaitFor("session_start")) << carol.Output();
  ASSERT_TRUE(carol.Do("subscribe"));
  ASSERT_TRUE(alice.Wait("user 4 carol@localhost ")) << alice.Lines();
  alice.Do([](NorvanXmppWrapper* e) { return e->AuthorizeContact("carol@localhost", true); });
  ASSERT_TRUE(carol.WaitFor("presence alice@localhost/norvan online")) << carol.Output();
  // The capabilities list without a stray blank.
  EXPECT_TRUE(carol.WaitFor("caps alice@localhost/norvan 'voice-v1'")) << carol.Output();

  const struct {
    int32_t state;
    const char* show;
  } out[] = {{Norvan::kUserAway, "away"}, {Norvan::eus_IDLE, "xa"},       {Norvan::eus_BUSY, "dnd"},
             {Norvan::kUserChatty, "chat"}, {Norvan::eus_ONLINE, "online"}};
  for (const auto& c : out) {
    const std::string line = std::string("presence alice@localhost/norvan ") + c.show + "\n";
    const int before = carol.Count(line);
    EXPECT_EQ(0, alice.Do([&](NorvanXmppWrapper* e) { return e->SetMyPresence(c.state, "here"); })) << c.show;
    EXPECT_TRUE(carol.WaitFor(line, before + 1)) << c.show << "\n" << carol.Output();
  }

  const struct {
    const char* show;
    int32_t state;
  } in[] = {{"away", Norvan::kUserAway}, {"xa", Norvan::eus_IDLE},       {"dnd", Norvan::eus_BUSY},
            {"chat", Norvan::kUserChatty}, {"online", Norvan::eus_ONLINE}};
  for (const auto& c : in) {
    const std::string line = "user " + std::to_string(c.state) + " carol@localhost slix";
    int before = 0;
    alice.Do([&](NorvanXmppWrapper*) { return before = alice.sink.Count(line); });
    ASSERT_TRUE(carol.Do(std::string("show ") + c.show));
    EXPECT_TRUE(WaitFor(tm.get(), [&] { return alice.sink.Count(line) > before; })) << c.show << "\n"
                                                                                     << alice.Lines();
  }
}
