// Two XMPP signalling engines signed in to a real prosody server.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "tests/engine/signalling/xmpp/engine/engine_peer.h"
#include "tests/engine/signalling/xmpp/engine/slixmpp_stranger.h"
#include "tests/engine/signalling/xmpp/jingle/jingle_harness.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"

using namespace xmpp_test;
using Norvan::NorvanXmppWrapper;

namespace {

// Each test keeps its peers as locals, so the engines are gone before the server and the manager
// they run on. The server, declared last, is destroyed before the manager.
class EngineProsodyTest : public ::testing::Test {
 protected:
  RunningManager tm;
  ProsodyServer server;
};

// Hands the engine one list per AddCodecs call. The lambda holds the local lists by reference, so
// it relies on Do returning only after it has run; the tests below count on the same when they
// read results right after a Do.
void AddDefaultCodecs(EnginePeer& peer) {
  jingle::Codecs lists[4];
  jingle_test::DefaultCodecs(lists);
  peer.Do([&](NorvanXmppWrapper* e) {
    for (auto& list : lists) e->AddCodecs(list.data(), static_cast<uint32_t>(list.size()), false);
    return 0;
  });
}

// Counts the keep-alive failures the engine reports to the transport; they
// come on the XMPP thread.
class PingNotify : public Norvan::tiTransportNotify {
 public:
  void OnPingTimeout() override { ++timeouts; }
  void OnTransportRoute(Norvan::tTransportChannelPtr, const char*) override {}
  void OnMediaTransportRoute(Norvan::tiMediaChannel*, const char*) override {}
  // Atomic because the test body polls it while the XMPP thread adds to it.
  std::atomic<int> timeouts{0};
};

}  // namespace

TEST_F(EngineProsodyTest, SignInReportsStartingThenRegisteredAndStopReportsNone) {
  ASSERT_TRUE(server.Start({{"alice", "pw"}}));
  EnginePeer alice(tm.get(), server.ca_file());
  EXPECT_EQ(Norvan::kSignWrongState, alice.Do([](NorvanXmppWrapper* e) { return e->AddContact("bob@localhost"); }));
  ASSERT_TRUE(alice.SignIn("alice", server.port())) << alice.Lines() << server.dir();
  // A position of 0 means the log begins with these two lines in this order, so the AddContact
  // refused above left no line before them.
  EXPECT_EQ(0u, alice.Lines().find("reg 0 0\nreg 1 0\n")) << alice.Lines();
  // A second start while registered is refused.
  EXPECT_EQ(Norvan::kSignWrongState, alice.Do([](NorvanXmppWrapper* e) { return e->Start(&e->configuration()); }));
  char uri[64];
  uint64_t length = sizeof uri;
  alice.Do([&](NorvanXmppWrapper* e) { return e->GetLocalUri(uri, &length); });
  // The address is the bare one: user and domain, without a resource.
  EXPECT_STREQ("xmpp:alice@localhost", uri);
  alice.Do([](NorvanXmppWrapper* e) { return e->Stop(); });
  EXPECT_TRUE(alice.Wait("reg 2 0"));
}

TEST_F(EngineProsodyTest, UnansweredPingsTellTheTransportAndLeaveTheRegistration) {
  ASSERT_TRUE(server.Start({{"alice", "pw"}}));
  // Declared before the peer, so that it outlives the engine that holds its address.
  PingNotify notify;
  EnginePeer alice(tm.get(), server.ca_file());
  alice.server = "localhost";
  alice.transport_notify = &notify;
  alice.ping_ms = 300;
  // Counts the registration lines whatever their state, by looking for "reg " again from one past
  // the last hit. Comparing two counts then shows that nothing at all was reported in between.
  auto reports = [&] {
    std::string lines = alice.Lines();
    size_t n = 0;
    for (size_t at = lines.find("reg "); at != std::string::npos; at = lines.find("reg ", at + 1)) ++n;
    return n;
  };
  ASSERT_TRUE(alice.SignIn("alice", server.port()));
  // Taken before the server is paused, so the lines of the sign-in itself are not counted as a
  // change.
  size_t signedIn = reports();
  server.Pause(true);
  bool told = false;
  // Polls for at most 300 times 100 ms, about 30 seconds, and stops as soon as the count is
  // reached.
  for (int i = 0; i < 300 && !told; ++i) {
    // Two time-outs are asked for because a single one would not show that pinging goes on after a
    // failure.
    told = notify.timeouts >= 2;
    if (!told) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // Resume the server before the checks, so that the engine's teardown meets a running server even
  // when the wait ran out.
  server.Pause(false);
  EXPECT_TRUE(told) << notify.timeouts;
  // A new ping follows each time-out; no registration report is sent.
  EXPECT_EQ(signedIn, reports()) << alice.Lines();
}

TEST_F(EngineProsodyTest, WrongPasswordReportsUnauthorizedAndStopReportsNothingMore) {
  ASSERT_TRUE(server.Start({{"alice", "pw"}}));
  EnginePeer alice(tm.get(), server.ca_file());
  alice.Start("alice", "wrong", server.port());
  ASSERT_TRUE(alice.Wait("reg 3 2")) << alice.Lines();
  alice.Do([](NorvanXmppWrapper* e) { return e->Stop(); });
  // A line that must not come cannot be waited for, so the test gives it a fixed time to appear
  // and then searches the log.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_EQ(std::string::npos, alice.Lines().find("reg 2 0")) << alice.Lines();
}

TEST_F(EngineProsodyTest, ContactsPresenceTextsAndCustomDataBothWays) {
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}}));
  EnginePeer alice(tm.get(), server.ca_file()), bob(tm.get(), server.ca_file());
  ASSERT_TRUE(alice.SignIn("alice", server.port()));
  ASSERT_TRUE(bob.SignIn("bob", server.port()));

  // Add and authorise, as the call manager answers a request.
  alice.Do([](NorvanXmppWrapper* e) { return e->AddContact("XMPP:bob@localhost"); });
  // The trailing blank is part of the line: the last field is empty in a request and holds
  // "norvan" in the presence lines further down.
  ASSERT_TRUE(bob.Wait("user 4 alice@localhost ")) << bob.Lines();
  bob.Do([](NorvanXmppWrapper* e) { return e->AuthorizeContact("alice@localhost", true); });
  // alice first learns that her request was granted and only then sees bob's presence, which the
  // next wait looks for.
  ASSERT_TRUE(alice.Wait("user 5 bob@localhost ")) << alice.Lines();
  ASSERT_TRUE(alice.Wait("user 0 bob@localhost norvan")) << alice.Lines();
  // bob asked back; alice's engine answers it the same way.
  ASSERT_TRUE(alice.Wait("user 4 bob@localhost "));
  alice.Do([](NorvanXmppWrapper* e) { return e->AuthorizeContact("bob@localhost", true); });
  ASSERT_TRUE(bob.Wait("user 0 alice@localhost norvan")) << bob.Lines();

  // Presence with a status text.
  bob.Do([](NorvanXmppWrapper* e) { return e->SetMyPresence(Norvan::eus_BUSY, "in a meeting"); });
  ASSERT_TRUE(alice.Wait("user 1 bob@localhost norvan"));
  char text[64];
  // The length is read as the room available and overwritten with the length of the value, so it
  // is set afresh before each later query.
  uint64_t length = sizeof text - 1;
  EXPECT_EQ(0, alice.Do([&](NorvanXmppWrapper* e) {
    return e->GetContactInfo("bob@localhost", "presence_text", text, &length);
  }));
  EXPECT_STREQ("in a meeting", text);
  EXPECT_EQ(Norvan::kSignBadArgument,
            alice.Do([](NorvanXmppWrapper* e) { return e->SetMyPresence(4, nullptr); }));

  // Texts both ways.
  alice.Do([](NorvanXmppWrapper* e) { return e->SendTextMessage("bob@localhost/norvan", "hello & <bob>"); });
  // The ampersand and angle brackets must survive the trip through XML unchanged. The sender shows
  // as a bare address, although the text went to a full one.
  ASSERT_TRUE(bob.Wait("text alice display|hello & <bob>|alice@localhost")) << bob.Lines();
  bob.Do([](NorvanXmppWrapper* e) { return e->SendTextMessage("alice@localhost", "hi"); });
  ASSERT_TRUE(alice.Wait("text bob display|hi|bob@localhost")) << alice.Lines();

  // Custom data with a NUL inside, fetched whole; delivery reported.
  const char blob[] = {'a', 0, 'b', 'c'};
  // The size is passed as sizeof, 4, since a string length would stop at the NUL after the first
  // byte.
  alice.Do([&](NorvanXmppWrapper* e) { return e->SendCustomData("bob@localhost", "blob", blob, sizeof blob); });
  ASSERT_TRUE(bob.Wait("user 8 alice@localhost norvan")) << bob.Lines();
  // Custom data is reported on both sides: 8 tells the receiver that something waits to be
  // fetched, 9 tells the sender that it arrived.
  ASSERT_TRUE(alice.Wait("user 9 bob@localhost norvan")) << alice.Lines();
  // The type fits its buffer but two bytes are too few for the data, which forces the refusal
  // below.
  char type[8], data[2];
  uint64_t type_length = sizeof type, data_length = sizeof data;
  // A buffer that is too small does not use up the data: the call reports the sizes needed, and
  // the same item can be fetched again with more room.
  EXPECT_EQ(Norvan::kSignBufferTooSmall, bob.Do([&](NorvanXmppWrapper* e) {
    return e->RecvCustomData("alice@localhost", type, &type_length, data, &data_length);
  }));
  EXPECT_EQ(4u, type_length);
  // Four bytes fill two Base64 groups of up to three bytes, each written as four characters, which
  // makes 8. The successful fetch below reports the true 4.
  EXPECT_EQ(8u, data_length);  // the Base64 length, an upper bound
  char big[16];
  // Both lengths were overwritten by the refused call, so they must be set to the buffer sizes
  // again.
  type_length = sizeof type;
  data_length = sizeof big;
  EXPECT_EQ(0, bob.Do([&](NorvanXmppWrapper* e) {
    return e->RecvCustomData("alice@localhost", type, &type_length, big, &data_length);
  }));
  EXPECT_STREQ("blob", type);
  ASSERT_EQ(4u, data_length);
  EXPECT_EQ(0, std::memcmp(blob, big, 4));
  // The successful fetch took the item away, so asking once more finds nothing and is refused.
  EXPECT_EQ(Norvan::kSignWrongState, bob.Do([&](NorvanXmppWrapper* e) {
    return e->RecvCustomData("alice@localhost", type, &type_length, big, &data_length);
  }));

  // Removing keeps the record and raises nothing.
  alice.Do([](NorvanXmppWrapper* e) { return e->RemoveContact("bob@localhost"); });
  length = sizeof text - 1;
  // An empty value still succeeds, with length 0, while the CLIENT_OS query below is refused. A
  // caller must therefore look at the return code before the length.
  EXPECT_EQ(0, alice.Do([&](NorvanXmppWrapper* e) {
    return e->GetContactInfo("bob@localhost", "CLIENT_NAME", text, &length);
  }));
  EXPECT_EQ(0u, length);
  length = sizeof text - 1;
  EXPECT_EQ(Norvan::kSignWrongState, alice.Do([&](NorvanXmppWrapper* e) {
    return e->GetContactInfo("bob@localhost", "CLIENT_OS", text, &length);
  }));
}

TEST_F(EngineProsodyTest, CallRingsIsAnsweredCarriesPortsAndCodecsAndEnds) {
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}}));
  EnginePeer alice(tm.get(), server.ca_file()), bob(tm.get(), server.ca_file());
  // The codecs go in before the sign-in, so they are in place when the first call is made or
  // received.
  AddDefaultCodecs(alice);
  AddDefaultCodecs(bob);
  ASSERT_TRUE(alice.SignIn("alice", server.port()));
  ASSERT_TRUE(bob.SignIn("bob", server.port()));
  // Round 0 lets the caller hang up, round 1 the callee. Both rounds use the same signed-in
  // engines, so the second also shows that a new call works after one has ended.
  for (int ender = 0; ender < 2; ++ender) {
    uint32_t out = 0;
    EXPECT_EQ(0, alice.Do([&](NorvanXmppWrapper* e) {
      return e->InitiateCall("xmpp:bob@localhost", &out, true, false, false, nullptr);
    }));
    ASSERT_TRUE(alice.Wait("call 1 " + std::to_string(out))) << alice.Lines();
    // Only the start of the line can be waited for, since the test does not yet know which id
    // bob's engine gave the call.
    ASSERT_TRUE(bob.WaitPrefix("call 0 ")) << bob.Lines();
    uint32_t in = 0;
    // bob's id is looked up by the caller's address, as the two engines' ids for one call need not
    // match. It starts at 0, so a lookup that found nothing is caught by the next check.
    bob.Do([&](NorvanXmppWrapper* e) { return e->GetCallIdByUri("alice@localhost", &in); });
    ASSERT_NE(0u, in);
    EXPECT_TRUE(alice.Do([&](NorvanXmppWrapper* e) { return e->IsInitiator(out); }));
    bob.Do([&](NorvanXmppWrapper* e) { return e->AcceptIncomingCall(in, true, false, false, nullptr); });
    // Both sides must report the answered call before ports are sent, each under its own id.
    ASSERT_TRUE(alice.Wait("call 2 " + std::to_string(out))) << alice.Lines();
    ASSERT_TRUE(bob.Wait("call 2 " + std::to_string(in))) << bob.Lines();
    EXPECT_FALSE(bob.Do([&](NorvanXmppWrapper* e) { return e->IsInitiator(in); }));

    // Local ports on 127.0.0.1 reach the other side as remote ports.
    alice.Do([&](NorvanXmppWrapper* e) {
      auto audio = jingle_test::Port(0, 0x7F000001, 8000), video = jingle_test::Port(1, 0x7F000001, 9000);
      e->SetLocalMediaPorts(out, &audio);
      e->SetLocalMediaPorts(out, &video);
      // Completion is declared for each of the two kinds separately, after its ports have been
      // handed over.
      e->SetLocalMediaPortsComplete(out, 0);
      return e->SetLocalMediaPortsComplete(out, 1);
    });
    ASSERT_TRUE(bob.Wait("port+ 0 127.0.0.1:8000 " + std::to_string(in))) << bob.Lines();
    ASSERT_TRUE(bob.Wait("port+ 1 127.0.0.1:9000 " + std::to_string(in))) << bob.Lines();

    // Codec lists: the negotiated group is what the peer answered.
    uint32_t count = 0;
    // With a null array the call only fills in the count. The last argument picks the list: list 0
    // holds two codecs, list 1 below holds H264 alone.
    EXPECT_EQ(0, alice.Do([&](NorvanXmppWrapper* e) {
      return e->GetCodecs(out, nullptr, &count, Norvan::ecg_NEGOTIATED, 0);
    }));
    EXPECT_EQ(2u, count);
    Norvan::tsSignCodecDescription codecs[4];
    // On the way in the count is the room in the array, on the way out the number of entries
    // written: 4 becomes 1.
    count = 4;
    EXPECT_EQ(0, alice.Do([&](NorvanXmppWrapper* e) {
      return e->GetCodecs(out, codecs, &count, Norvan::ecg_NEGOTIATED, 1);
    }));
    ASSERT_EQ(1u, count);
    EXPECT_STREQ("H264", codecs[0].name);

    if (ender == 0)
      alice.Do([&](NorvanXmppWrapper* e) { return e->TerminateCall(out); });
    else
      bob.Do([&](NorvanXmppWrapper* e) { return e->TerminateCall(in); });
    // Each side logs the end line twice. Waiting for both keeps a late second one from landing in
    // the next round, after the logs were cleared.
    ASSERT_TRUE(WaitFor(tm.get(), [&] { return alice.sink.Count("call 5 " + std::to_string(out)) == 2; }))
        << alice.Lines();
    ASSERT_TRUE(WaitFor(tm.get(), [&] { return bob.sink.Count("call 5 " + std::to_string(in)) == 2; }))
        << bob.Lines();
    // The removal of the remote port is looked for only in the round that bob ends himself.
    if (ender == 1) EXPECT_TRUE(bob.Wait("port- 0 127.0.0.1:8000 " + std::to_string(in))) << bob.Lines();
    // Old lines would satisfy the next round's waits at once; "call 0 " from round 0, for example,
    // would pass for the new incoming call. They are cleared on the manager's thread rather than
    // from the test body.
    RunOn(tm.get(), [&] {
      alice.sink.lines.clear();
      bob.sink.lines.clear();
    });
  }
}

TEST_F(EngineProsodyTest, RejectedOfflineAndUnansweredCallsEnd) {
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}, {"carol", "pw"}}));
  EnginePeer alice(tm.get(), server.ca_file()), bob(tm.get(), server.ca_file());
  AddDefaultCodecs(alice);
  AddDefaultCodecs(bob);
  // The last argument is the ring time-out in milliseconds. It is set for alice alone, since she
  // makes all the calls here.
  ASSERT_TRUE(alice.SignIn("alice", server.port(), 1500));
  ASSERT_TRUE(bob.SignIn("bob", server.port()));

  uint32_t out = 0;
  alice.Do([&](NorvanXmppWrapper* e) { return e->InitiateCall("bob@localhost", &out, false, false, false, nullptr); });
  ASSERT_TRUE(bob.WaitPrefix("call 0 "));
  // last_call is read inside the lambda, so on the thread the engine's work runs on and not in the
  // test body.
  bob.Do([&](NorvanXmppWrapper* e) { return e->RejectIncomingCall(bob.sink.last_call, "busy"); });
  // A rejection is logged as its own line, 4, in addition to the end, 5; the offline and
  // unanswered calls below are checked for the end only.
  ASSERT_TRUE(alice.Wait("call 4 " + std::to_string(out))) << alice.Lines();
  ASSERT_TRUE(alice.Wait("call 5 " + std::to_string(out))) << alice.Lines();

  // carol never signs in.
  uint32_t offline = 0;
  // The account exists but has no client online. The call still gets an id, and its end is then
  // reported under that id.
  alice.Do([&](NorvanXmppWrapper* e) {
    return e->InitiateCall("carol@localhost", &offline, false, false, false, nullptr);
  });
  ASSERT_TRUE(alice.Wait("call 5 " + std::to_string(offline))) << alice.Lines();

  // Unanswered: the 1500 ms ring time-out ends it.
  RunOn(tm.get(), [&] { bob.sink.lines.clear(); });
  uint32_t unanswered = 0;
  alice.Do([&](NorvanXmppWrapper* e) {
    return e->InitiateCall("bob@localhost", &unanswered, false, false, false, nullptr);
  });
  // This relies on bob's log having been cleared above; otherwise the line of the rejected call
  // would match straight away.
  ASSERT_TRUE(bob.WaitPrefix("call 0 "));
  // The limit of 5000 ms leaves 3500 ms beyond the ring time-out for the report to come.
  ASSERT_TRUE(alice.Wait("call 5 " + std::to_string(unanswered), 5000)) << alice.Lines();
  // The caller's time-out has to reach the other side too, so that bob's engine does not go on
  // ringing.
  ASSERT_TRUE(bob.WaitPrefix("call 5 ")) << bob.Lines();
}

TEST_F(EngineProsodyTest, ChatRoomIsEnteredMessagedAndLeftByBoth) {
  // Set before Start, so that the server comes up with rooms. With true each occupant sees the
  // others' addresses; the next test passes false.
  server.EnableRooms(true);
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}}));
  EnginePeer alice(tm.get(), server.ca_file()), bob(tm.get(), server.ca_file());
  ASSERT_TRUE(alice.SignIn("alice", server.port()));
  ASSERT_TRUE(bob.SignIn("bob", server.port()));
  const char room[] = "talk@conference.localhost";
  EXPECT_EQ(0, alice.Do([&](NorvanXmppWrapper* e) { return e->EnterChatRoom(&alice.sink, room, 0); }));
  // A second, different sink is refused; the same one is accepted.
  RecordingSink other;
  EXPECT_EQ(Norvan::kSignBadArgument,
            alice.Do([&](NorvanXmppWrapper* e) { return e->EnterChatRoom(&other, room, 0); }));
  // Entering leaves no line to wait for, so a fixed pause lets alice get in first. The order
  // matters: whoever creates the room moderates it, which the checks further down depend on.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(0, bob.Do([&](NorvanXmppWrapper* e) { return e->EnterChatRoom(&bob.sink, room, 3); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  alice.Do([&](NorvanXmppWrapper* e) { return e->SendChatMessage(room, "hello room"); });
  // The fields are room, display name, address and text.
  ASSERT_TRUE(bob.Wait(std::string("chat ") + room + "|alice display|alice@localhost|hello room"))
      << bob.Lines();
  // The room sends a text back to its writer as well, so alice's own log shows it in the same
  // form.
  ASSERT_TRUE(alice.Wait(std::string("chat ") + room + "|alice display|alice@localhost|hello room"))
      << alice.Lines();
  bob.Do([&](NorvanXmppWrapper* e) { return e->SendChatMessage(room, "hi all"); });
  ASSERT_TRUE(alice.Wait(std::string("chat ") + room + "|bob display|bob@localhost|hi all"))
      << alice.Lines();

  // alice made the room and moderates it; bob does not.
  alice.Do([&](NorvanXmppWrapper* e) { return e->SendChatModerationMessage(room, "layout", "grid"); });
  ASSERT_TRUE(
      bob.Wait(std::string("moderation ") + room + "|alice display|alice@localhost|layout|grid"))
      << bob.Lines();
  bob.Do([&](NorvanXmppWrapper* e) { return e->SendChatModerationMessage(room, "layout", "mine"); });
  // Time for a wrongly accepted message to arrive before the log is searched for it.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(std::string::npos, alice.Lines().find("|layout|mine")) << alice.Lines();

  EXPECT_EQ(0, bob.Do([&](NorvanXmppWrapper* e) { return e->LeaveChatRoom(room); }));
  EXPECT_EQ(0, alice.Do([&](NorvanXmppWrapper* e) { return e->LeaveChatRoom(room); }));
  // Lets a late error stanza reach the server's log before that is searched.
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  // No stanza of ours was refused by the room.
  EXPECT_EQ(std::string::npos, server.Log().find("type='error'")) << server.dir();
}

// A room that shows its occupants' addresses to moderators only: the owner
// sees who wrote, the others its nickname alone, never a user's address.
TEST_F(EngineProsodyTest, ChatRoomTextWhoseWriterTheRoomHidesComesUnderItsNicknameOnly) {
  server.EnableRooms(false);
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}, {"carol", "pw"}}));
  EnginePeer alice(tm.get(), server.ca_file()), bob(tm.get(), server.ca_file());
  ASSERT_TRUE(alice.SignIn("alice", server.port()));
  ASSERT_TRUE(bob.SignIn("bob", server.port()));
  const char room[] = "veiled@conference.localhost";
  EXPECT_EQ(0,
            alice.Do([&](NorvanXmppWrapper* e) { return e->EnterChatRoom(&alice.sink, room, 0); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(0, bob.Do([&](NorvanXmppWrapper* e) { return e->EnterChatRoom(&bob.sink, room, 0); }));
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  bob.Do([&](NorvanXmppWrapper* e) { return e->SendChatMessage(room, "hi all"); });
  // alice created this room and so sees the writer's address.
  ASSERT_TRUE(alice.Wait(std::string("chat ") + room + "|bob display|bob@localhost|hi all"))
      << alice.Lines();
  // bob's own text comes back to him under his own address, even though the room hides writers
  // from him.
  ASSERT_TRUE(bob.Wait(std::string("chat ") + room + "|bob display|bob@localhost|hi all"))
      << bob.Lines();
  alice.Do([&](NorvanXmppWrapper* e) { return e->SendChatMessage(room, "hello room"); });
  ASSERT_TRUE(alice.Wait(std::string("chat ") + room + "|alice display|alice@localhost|hello room"))
      << alice.Lines();
  // The third field holds the nickname "alice" where the owner's log has "alice@localhost". The
  // search after this wait then makes sure that no line with the full address came along as well.
  ASSERT_TRUE(bob.Wait(std::string("chat ") + room + "|alice display|alice|hello room")) << bob.Lines();
  EXPECT_EQ(std::string::npos, bob.Lines().find("alice@localhost|hello room")) << bob.Lines();

  // A nickname that reads as an address names nobody: carol as
  // "alice@localhost" reaches the owner as herself and bob not at all.
  xmpp_test::Stranger carol;
  // carol is driven by a separate client, not by an engine, which lets her enter under a nickname
  // of the test's choosing.
  ASSERT_TRUE(carol.Start(server.dir(), server.port(), server.ca_file()));
  ASSERT_TRUE(carol.Do(std::string("as ") + room + " alice@localhost")) << carol.Output();
  ASSERT_TRUE(carol.Do(std::string("groupsay ") + room + " it is alice")) << carol.Output();
  // Searches for part of a line, because the display name in front of the address is not what this
  // check is about.
  ASSERT_TRUE(WaitFor(tm.get(), [&] { return alice.sink.All().find("|carol@localhost|it is alice") != std::string::npos; }))
      << alice.Lines();
  // A marker: the room passes messages on in order, so once bob has "after", a report of carol's
  // earlier text would already be in his log.
  bob.Do([&](NorvanXmppWrapper* e) { return e->SendChatMessage(room, "after"); });
  ASSERT_TRUE(bob.Wait(std::string("chat ") + room + "|bob display|bob@localhost|after")) << bob.Lines();
  EXPECT_EQ(std::string::npos, bob.Lines().find("it is alice")) << bob.Lines();
}

namespace {
// Chat states and profile answers, as lines; they arrive on the task
// manager's thread.
class ExtrasSink : public Norvan::tiChatStateNotify, public Norvan::tiProfileNotify {
 public:
  void OnChatState(const char* from, int32_t state) override {
    Add("state " + std::string(from) + " " + std::to_string(state));
  }
  // A null profile stands for a refusal and ends the line early. An account without a card gives a
  // profile with no fields and "photo 0 ", whose last blank stays because the photo type is empty.
  void OnProfile(uint32_t request, const char* jid, const Norvan::tsProfile* p) override {
    std::string line = "profile " + std::to_string(request) + " " + jid + (p ? "" : " refused");
    if (p) {
      // Fields appear in the container's own order. The test below fills in FN first and still
      // expects EMAIL/USERID at the front.
      for (const auto& f : p->fields) line += " " + f.first + "=" + f.second;
      line += " photo " + std::to_string(p->photo.size()) + " " + p->photoType;
    }
    Add(line);
  }
  void OnProfileStored(uint32_t request, bool ok) override {
    Add("stored " + std::to_string(request) + (ok ? " ok" : " refused"));
  }
  // Matches whole lines only, so each blank in an expected line counts, including trailing ones.
  bool Has(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    for (const auto& l : lines_)
      if (l == line) return true;
    return false;
  }
  std::string All() {
    std::lock_guard<std::mutex> guard(lock_);
    std::string s;
    for (const auto& l : lines_) s += l + "\n";
    return s;
  }

 private:
  void Add(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock_);
    lines_.push_back(line);
  }
  // Guards the lines, which are added on the task manager's thread and read by the test body.
  std::mutex lock_;
  std::vector<std::string> lines_;
};
}  // namespace

// Chat states go alone to the contact and come back as reports; a card
// stored by one is read by the other, and an account without a card reads
// as an empty one.
TEST_F(EngineProsodyTest, ChatStatesAndProfilesBetweenEngines) {
  // Called before Start, so that the server comes up with support for cards.
  server.EnableVCards();
  ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}}));
  // The sinks outlive the engines that report to them.
  ExtrasSink a, b;
  EnginePeer alice(tm.get(), server.ca_file()), bob(tm.get(), server.ca_file());
  alice.Do(
      [&](NorvanXmppWrapper* e) { return e->SetChatStateNotify(&a) + e->SetProfileNotify(&a); });
  bob.Do([&](NorvanXmppWrapper* e) { return e->SetChatStateNotify(&b) + e->SetProfileNotify(&b); });
  // A sink is already set, so this refusal is due to the missing sign-in alone.
  EXPECT_EQ(Norvan::kSignWrongState, alice.Do([](NorvanXmppWrapper* e) {
    return e->SendChatState("bob@localhost", Norvan::kChatStateComposing);
  }));
  ASSERT_TRUE(alice.SignIn("alice", server.port()));
  ASSERT_TRUE(bob.SignIn("bob", server.port()));
  void* control = nullptr;
  EXPECT_EQ(0, alice.Do([&](NorvanXmppWrapper* e) {
    return e->GetSignalingControl(Norvan::kSignControlChatStates, &control);
  }));
  // Cast to the engine class first and then to the control base, so that the address compared is
  // that of the base part within the engine.
  EXPECT_EQ(
      static_cast<Norvan::tiChatStateControl*>(static_cast<NorvanXmppWrapper*>(alice.engine())),
      control);

  auto wait = [&](ExtrasSink& s, const std::string& line) {
    return WaitFor(
        tm.get(), [&] { return s.Has(line); }, 10000);
  };
  alice.Do([](NorvanXmppWrapper* e) {
    return e->SendChatState("bob@localhost", Norvan::kChatStateComposing);
  });
  ASSERT_TRUE(wait(b, "state alice@localhost 2")) << b.All();
  // The scheme in capitals and the resource are both accepted in the address; the report still
  // names the sender by its bare address.
  alice.Do([](NorvanXmppWrapper* e) {
    return e->SendChatState("XMPP:bob@localhost/norvan", Norvan::kChatStatePaused);
  });
  ASSERT_TRUE(wait(b, "state alice@localhost 3")) << b.All();
  EXPECT_EQ(Norvan::kSignBadArgument,
            alice.Do([](NorvanXmppWrapper* e) { return e->SendChatState("bob@localhost", 9); }));
  // This address has no user part in front of the domain, so it names no contact.
  EXPECT_EQ(Norvan::kSignBadArgument,
            alice.Do([](NorvanXmppWrapper* e) { return e->SendChatState("localhost", 2); }));
  // A text carries no state report.
  alice.Do([](NorvanXmppWrapper* e) { return e->SendTextMessage("bob@localhost", "typed"); });
  ASSERT_TRUE(bob.Wait("text alice display|typed|alice@localhost")) << bob.Lines();
  // Compares the whole log, so a third state report that came with the text would fail here.
  EXPECT_EQ("state alice@localhost 2\nstate alice@localhost 3\n", b.All());

  // No card yet: empty, not refused.
  bob.Do([](NorvanXmppWrapper* e) { return e->RequestProfile("alice@localhost", 1); });
  ASSERT_TRUE(wait(b, "profile 1 alice@localhost photo 0 ")) << b.All();
  Norvan::tsProfile card;
  card.fields = {{"FN", "Alice A."}, {"N/GIVEN", "Alice"}, {"EMAIL/USERID", "alice@mail.example"}};
  // The length is given because the data ends in two NUL bytes; without it the string would stop
  // at the first one. The 10 returns as "photo 10" in the expected line.
  card.photo = std::string("\x89PNG\r\n\x1a\n\0\0", 10);
  card.photoType = "image/png";
  alice.Do([&](NorvanXmppWrapper* e) { return e->StoreProfile(card, 7); });
  ASSERT_TRUE(wait(a, "stored 7 ok")) << a.All();
  const std::string expected =
      " EMAIL/USERID=alice@mail.example FN=Alice A. N/GIVEN=Alice photo 10 image/png";
  // The resource is dropped from the request: the answer names the bare address.
  bob.Do([](NorvanXmppWrapper* e) { return e->RequestProfile("alice@localhost/any", 2); });
  ASSERT_TRUE(wait(b, "profile 2 alice@localhost" + expected)) << b.All();
  // The own card: asked without an address.
  alice.Do([](NorvanXmppWrapper* e) { return e->RequestProfile(nullptr, 3); });
  // The address is empty in this answer, so two blanks follow the 3: one from the line's own
  // format and one that starts the expected fields.
  ASSERT_TRUE(wait(a, "profile 3 " + expected)) << a.All();
  Norvan::tsProfile huge;
  // One byte over the limit, the smallest photo that must be refused.
  huge.photo.assign(Norvan::kMaxProfilePhotoBytes + 1, 'x');
  EXPECT_EQ(Norvan::kSignBadArgument,
            alice.Do([&](NorvanXmppWrapper* e) { return e->StoreProfile(huge, 8); }));
  // Detach the sinks while the engines are still running, so that nothing is reported to them
  // during teardown.
  alice.Do([](NorvanXmppWrapper* e) {
    return e->SetChatStateNotify(nullptr) + e->SetProfileNotify(nullptr);
  });
  bob.Do([](NorvanXmppWrapper* e) {
    return e->SetChatStateNotify(nullptr) + e->SetProfileNotify(nullptr);
  });
}
