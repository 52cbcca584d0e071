// Our engine against an independent client (slixmpp, driven line by line by
// slixmpp_stranger.py) that need not be a contact: stanzas over our limits,
// alone and during a call, pings, bounces, message ids and every presence
// show, both ways.

#include <gtest/gtest.h>

#include <regex>

#include "tests/engine/signalling/xmpp/engine/engine_peer.h"
#include "tests/engine/signalling/xmpp/engine/media_phone_side.h"
#include "tests/engine/signalling/xmpp/engine/slixmpp_stranger.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/engine/transport/stun/coturn_fixture.h"

using namespace xmpp_test;
using Norvan::NorvanXmppWrapper;

namespace {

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

// A call between two of our engines goes on through the stanzas over our
// limits that the stranger sends to one of them: sound both ways after each,
// the message sent right after it arrives, nobody is signed out.
TEST(EngineStrangerTest, ACallGoesOnThroughBadStanzas) {
  transport_test::Coturn coturn;
  ASSERT_TRUE(coturn.Ready()) << "coturn (turnserver) did not start";
  RunningManager tm;
  ProsodyServer server;
  server.set_stanza_limit(8 * 1024 * 1024);
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}, {"carol", "pw"}}));
  MediaPhoneSide alice(tm.get(), server.ca_file(), coturn.Port()), bob(tm.get(), server.ca_file(), coturn.Port());
  ASSERT_TRUE(alice.SignIn("alice", server.port()));
  ASSERT_TRUE(bob.SignIn("bob", server.port()));
  Stranger carol;
  ASSERT_TRUE(carol.Start(server.dir(), server.port(), server.ca_file(), "alice@localhost/norvan"));
  ASSERT_TRUE(carol.WaitFor("session_start")) << carol.Output();

  tiPhoneCall* out = nullptr;
  RunOn(tm.get(), [&] {
    EXPECT_EQ(kSignOk,
              alice.termination->InitiateCall("xmpp:bob@localhost", &out, false, false, false, nullptr, nullptr));
  });
  ASSERT_NE(nullptr, out);
  ASSERT_TRUE(bob.WaitCallState(ecs_INCOMING)) << bob.States();
  tiPhoneCall* in = bob.LastCall();
  RunOn(tm.get(), [&] { EXPECT_EQ(kSignOk, in->Accept(false, false, false, nullptr, nullptr)); });
  ASSERT_TRUE(alice.WaitCallState(ecs_ESTABLISHED)) << alice.States();
  ASSERT_TRUE(bob.WaitCallState(ecs_ESTABLISHED)) << bob.States();
  for (MediaPhoneSide* side : {&alice, &bob})
    ASSERT_TRUE(WaitFor(tm.get(), [&] { return side->ChosenRouteIp() != 0; }, 30000));

  const int kPackets = 100;
  int tag = 0;
  auto sound_both_ways = [&](const std::string& when) {
    const int to_bob = ++tag, to_alice = ++tag;
    EXPECT_TRUE(Send(tm.get(), out, kPackets, to_bob)) << when;
    EXPECT_TRUE(Send(tm.get(), in, kPackets, to_alice)) << when;
    EXPECT_TRUE(bob.media.WaitReceived(to_bob, kPackets)) << when << ": bob heard " << bob.media.Received(to_bob);
    EXPECT_TRUE(alice.media.WaitReceived(to_alice, kPackets))
        << when << ": alice heard " << alice.media.Received(to_alice);
  };
  sound_both_ways("before");
  size_t alice_states = 0, bob_states = 0, alice_calls = 0, bob_calls = 0;
  RunOn(tm.get(), [&] {
    alice_states = alice.notify.engineStates.size();
    bob_states = bob.notify.engineStates.size();
    alice_calls = alice.notify.calls.size();
    bob_calls = bob.notify.calls.size();
  });

  int n = 0;
  for (const char* bad : {"deep 63", "big 2000000", "deep 63"}) {
    SCOPED_TRACE(bad);
    ASSERT_TRUE(carol.Do(bad)) << carol.Output();
    const std::string after = "after " + std::to_string(++n);
    ASSERT_TRUE(carol.Do("say " + after));
    EXPECT_TRUE(WaitFor(
        tm.get(),
        [&] {
          for (const auto& t : alice.notify.texts)
            if (t.size() >= after.size() && t.compare(t.size() - after.size(), after.size(), after) == 0) return true;
          return false;
        },
        20000))
        << "the message after it did not arrive";
    sound_both_ways(bad);
  }

  RunOn(tm.get(), [&] {
    // Neither engine changed state nor saw its call change.
    EXPECT_EQ(alice_states, alice.notify.engineStates.size());
    EXPECT_EQ(bob_states, bob.notify.engineStates.size());
    EXPECT_EQ(alice_calls, alice.notify.calls.size());
    EXPECT_EQ(bob_calls, bob.notify.calls.size());
    // The bad stanzas themselves were dropped.
    for (const auto& t : alice.notify.texts) {
      EXPECT_EQ(std::string::npos, t.find("deep")) << t;
      EXPECT_EQ(std::string::npos, t.find("xxxxxxxx")) << t.substr(0, 80);
    }
  });
  RunOn(tm.get(), [&] { out->Terminate(); });
  ASSERT_TRUE(alice.WaitCallState(ecs_TERMINATED)) << alice.States();
  ASSERT_TRUE(bob.WaitCallState(ecs_TERMINATED)) << bob.States();
  alice.ForgetChannels();
  bob.ForgetChannels();
}
