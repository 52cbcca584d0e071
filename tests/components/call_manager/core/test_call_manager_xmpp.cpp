// Two call managers signed in to prosody on loopback through the exported
// library: presence and status texts, text messages, custom data, chat
// rooms, a call from ringing to hang-up, and a server that stops mid-call.

#include <fstream>
#include <functional>
#include <memory>

#include "components/call_manager/calls/call_media.h"
#include "tests/components/call_manager/xmpp_side.h"
#include "engine/base/norvan_log.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;
using Tandemo::tiCallManager;

namespace {

class CallManagerXmpp : public TwoSidesXmpp {
 protected:
  void SetUp() override {
    server.EnableRooms();
    ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}, {"carol", "pw"}}));
    ASSERT_TRUE(WriteRosters(server, "alice", "bob"));
    MakeSides();
  }
  // Alice calls Bob without video; Bob answers; Alice's voice stream is up.
  void ConnectedAudioCall(unsigned* out, unsigned* in) {
    ASSERT_EQ(0, alice->manager->Call("bob@localhost", false));
    *out = alice->IdOf("CallCreated");
    *in = bob->IdOf("CallIncoming");
    ASSERT_NE(0u, *in) << bob->events.All();
    ASSERT_EQ(0, bob->manager->Accept(*in, false, false));
    ASSERT_TRUE(alice->events.Wait("CallAudioState " + std::to_string(*out) + " 1")) << alice->events.All();
  }
};

}  // namespace

TEST_F(CallManagerXmpp, PresenceStatusTextsMessagesAndData) {
  char name[128] = {};
  ASSERT_EQ(0, alice->manager->GetLoginName(name, sizeof name));
  EXPECT_STREQ("alice@localhost", name) << name;
  ASSERT_TRUE(WaitUntil([&] { return bob->PeerStatus("alice@localhost") == "online"; }))
      << bob->PeerStatus("alice@localhost");
  // A status with a text.
  ASSERT_EQ(0, alice->manager->SetSelfStatus("busy:in a meeting"));
  ASSERT_TRUE(alice->events.Wait("SelfStatus busy:in a meeting 0")) << alice->events.All();
  char self[128] = {};
  ASSERT_EQ(0, alice->manager->GetSelfStatus(self, sizeof self));
  EXPECT_STREQ("busy:in a meeting", self);
  ASSERT_TRUE(WaitUntil([&] { return bob->PeerStatus("alice@localhost") == "busy:in a meeting"; }))
      << bob->PeerStatus("alice@localhost");
  EXPECT_EQ("<8>", bob->PeerStatus("ALICE@localhost"));
  // The idle state asked for by its word arrives idle (no word) with the text.
  ASSERT_EQ(0, alice->manager->SetSelfStatus("idle:out for lunch"));
  ASSERT_TRUE(WaitUntil([&] { return bob->PeerStatus("alice@localhost") == ":out for lunch"; }))
      << bob->PeerStatus("alice@localhost");
  // Away and free for chat keep words of their own, apart from idle and online.
  for (const char* status : {"away:back soon", "chat:talk to me", "idle:gone home", "away"}) {
    const std::string expected = std::string(status).rfind("idle", 0) == 0 ? std::string(status).substr(4) : status;
    ASSERT_EQ(0, alice->manager->SetSelfStatus(status)) << status;
    ASSERT_TRUE(alice->events.Wait(std::string("SelfStatus ") + status + " 0")) << status << alice->events.All();
    EXPECT_TRUE(WaitUntil([&] { return bob->PeerStatus("alice@localhost") == expected; }))
        << status << ": " << bob->PeerStatus("alice@localhost");
  }

  // Text messages.
  EXPECT_EQ(4, alice->manager->SendTextMessage("alice@localhost", "to myself"));
  ASSERT_EQ(0, alice->manager->SendTextMessage("bob@localhost", "hello bob"));
  ASSERT_TRUE(alice->events.Wait("TextResult bob@localhost hello bob 0")) << alice->events.All();
  ASSERT_TRUE(bob->events.Wait("MessageEx xmpp:alice@localhost alice display hello bob")) << bob->events.All();
  auto lines = bob->events.Matching("Message(Ex)? xmpp:alice@localhost.*");
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(0u, lines[0].rfind("Message ", 0));
  EXPECT_EQ(0u, lines[1].rfind("MessageEx ", 0));

  // Custom data up to the limits.
  const std::string payload(65535, 'd');
  EXPECT_EQ(9, alice->manager->SendData("bob@localhost", "blob", payload.data(), payload.size() + 1));
  EXPECT_EQ(4, alice->manager->SendData("alice@localhost", "blob", "x", 1));
  ASSERT_EQ(0, alice->manager->SendData("bob@localhost", "small", "0123456789", 10));
  ASSERT_EQ(0, alice->manager->SendData("bob@localhost", "large", payload.data(), 4000));
  ASSERT_TRUE(bob->events.Wait("CustomData alice@localhost small 10 0123456789")) << bob->events.All();
  ASSERT_TRUE(bob->events.Wait("CustomData alice@localhost large 4000 d+")) << bob->events.All();
}

// Every immediate refusal while signed in, with its log line.
TEST_F(CallManagerXmpp, ImmediateResultsWhileSignedInWithTheirLogTexts) {
  Side carol("carol", logs.path(), server.ca_file(), 0);
  ASSERT_TRUE(carol.SignIn(server.port()));
  ASSERT_EQ(0, alice->manager->Call("carol@localhost", false));
  unsigned ringing = carol.IdOf("CallIncoming");
  ASSERT_NE(0u, ringing) << carol.events.All();
  tiCallManager* a = alice->manager;
  tiCallManager* c = carol.manager;
  struct Case {
    const char* what;
    std::function<int()> call;
    int expected;
    const char* log;
  } cases[] = {
      {"invalid peer", [&] { return a->Call("peer1 {a=1", false); }, 4, "CM: tCallManager::Call: fail, invalid peer URI"},
      {"attributes without a peer", [&] { return a->Call("{a=1}", false); }, 4, nullptr},
      {"calling myself", [&] { return a->Call("alice@localhost", false); }, 4, "CM: tCallManager::Call: fail, calling myself"},
      {"no call slot", [&] { return c->Call("bob@localhost", false); }, 9,
       "CM: tCallManager::Call: fail, too many running calls (>= 0)"},
      {"accept without a slot", [&] { return c->Accept(ringing, false, false); }, 9,
       "CM: tCallManager::Accept: fail, too many running calls (>=0)"},
      {"accept on hold needs no slot", [&] { return c->Accept(ringing, false, true); }, 0, nullptr},
      {"accept no call", [&] { return a->Accept(999, false, false); }, 8, "CM: tCallManager::Accept: fail, call not found"},
      {"close no call", [&] { return a->Close(999); }, 8, "CM: tCallManager::Close: fail, call not found"},
      {"hold no call", [&] { return a->Hold(999, true); }, 8,
       "CM: tCallManager::Hold: fail, call not found in calls list"},
      {"mute no call", [&] { return a->Mute(999, true); }, 8,
       "CM: tCallManager::Mute: fail, call not found in calls list"},
      {"data to myself", [&] { return a->SendData("alice@localhost", "n", "x", 1); }, 4,
       "CM: tCallManager::SendData: fail, sending to myself"},
      {"text to myself", [&] { return a->SendTextMessage("alice@localhost", "x"); }, 4,
       "CM: tCallManager::SendTextMessage: fail, sending to myself"},
      {"text too long", [&] { return a->SendTextMessage("bob@localhost", std::string(10001, 't').c_str()); }, 3, nullptr},
      {"data too large", [&] { return a->SendData("bob@localhost", "n", std::string(65536, 'd').data(), 65536); }, 9,
       nullptr},
      {"unknown peer status", [&] { char b[32]; return a->GetPeerStatus("nobody@localhost", b, sizeof b); }, 8, nullptr},
  };
  for (auto& k : cases) EXPECT_EQ(k.expected, k.call()) << k.what;
  ASSERT_TRUE(carol.events.Wait("AcceptResult " + std::to_string(ringing) + " 0 1 0")) << carol.events.All();
  EXPECT_EQ(4u, c->GetCallStatus(ringing));
  // Off-line callers place no calls.
  ASSERT_EQ(0, a->SetSelfStatus("offline"));
  ASSERT_TRUE(alice->events.Wait("SelfStatus offline 0")) << alice->events.All();
  EXPECT_EQ(6, a->Call("bob@localhost", false));
  Norvan::FlushNorvanLogs();
  std::string log;
  for (Side* s : {alice.get(), bob.get(), &carol}) {
    std::ifstream f(s->logFile);
    log += std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  }
  for (auto& k : cases) {
    if (k.log) {
      EXPECT_NE(std::string::npos, log.find(k.log)) << k.what << ": " << k.log;
    }
  }
  EXPECT_NE(std::string::npos, log.find("CM: tCallManager::Call: fail, user is off-line"));
}

TEST_F(CallManagerXmpp, ChatRoomEnterMessageLeave) {
  const char* room = "lobby@conference.localhost";
  // alice makes the room and owns it: the room shows her address to
  // moderators only, so bob gets her text under her nickname. She is in once
  // the room gives her own text back.
  ASSERT_EQ(0, alice->manager->EnterChatRoom(room, 0));
  ASSERT_TRUE(WaitUntil([&] {
    alice->manager->SendChatMessage(room, "am I in");
    return alice->events.Wait("Message .* am I in", nullptr, 500);
  })) << alice->events.All();
  ASSERT_EQ(0, bob->manager->EnterChatRoom(room, 0));
  // Messages sent before the join completed may be lost: repeat until one
  // arrives.
  ASSERT_TRUE(WaitUntil([&] {
    alice->manager->SendChatMessage(room, "hi room");
    return bob->events.Wait("Message .* hi room", nullptr, 500);
  })) << bob->events.All();
  ASSERT_TRUE(bob->events.Wait("MessageEx alice alice display hi room")) << bob->events.All();
  ASSERT_EQ(0, bob->manager->LeaveChatRoom(room));
  ASSERT_EQ(0, alice->manager->LeaveChatRoom(room));
}

TEST_F(CallManagerXmpp, AudioCallRingsConnectsHoldsMutesSendsDtmfAndEnds) {
  for (int ender = 0; ender < 2; ++ender) {
    SCOPED_TRACE(ender == 0 ? "caller hangs up" : "callee hangs up");
    alice->events.Clear();
    bob->events.Clear();
    EXPECT_EQ(4, alice->manager->Call("alice@localhost", false));
    ASSERT_EQ(0, alice->manager->Call("bob@localhost", false));
    unsigned out = alice->IdOf("CallCreated");
    unsigned in = bob->IdOf("CallIncoming");
    ASSERT_NE(0u, out) << alice->events.All();
    ASSERT_NE(0u, in) << bob->events.All();
    EXPECT_EQ(1u, alice->manager->GetCallStatus(out));
    EXPECT_EQ(2u, bob->manager->GetCallStatus(in));
    Tandemo::tCallInfo info;
    ASSERT_EQ(1, bob->manager->GetCallInfoById(in, info));
    EXPECT_STREQ("alice@localhost", info.peerId);
    ASSERT_EQ(0, bob->manager->Accept(in, false, false));
    ASSERT_TRUE(bob->events.Wait("AcceptResult " + std::to_string(in) + " 0 0 0")) << bob->events.All();
    ASSERT_TRUE(alice->events.Wait("CallConnected " + std::to_string(out))) << alice->events.All();
    ASSERT_TRUE(bob->events.Wait("CallConnected " + std::to_string(in))) << bob->events.All();
    ASSERT_TRUE(alice->events.Wait("CallAudioState " + std::to_string(out) + " 1")) << alice->events.All();
    EXPECT_EQ(3u, alice->manager->GetCallStatus(out));
    EXPECT_EQ(1u, alice->manager->GetActiveCallsCount());
    // Voice flows both ways: each side receives a stream with a bit rate.
    for (auto pair : {std::make_pair(alice.get(), out), std::make_pair(bob.get(), in)}) {
      Tandemo::tOutgoingVoiceStatistics sent;
      Tandemo::tIncomingVoiceStatistics received[2];
      unsigned long count = 0;
      EXPECT_TRUE(WaitUntil([&] {
        count = 2;
        return pair.first->manager->QueryStatistics(pair.second, &sent, received, &count, nullptr, nullptr,
                                                    nullptr) == 0 &&
               count > 0 && received[0].bitrate > 0;
      }, 10000)) << pair.first->user << " receives no voice";
      EXPECT_NE(nullptr, sent.codec) << pair.first->user;
    }

    ASSERT_EQ(0, alice->manager->Hold(out, true));
    ASSERT_TRUE(alice->events.Wait("HoldResult " + std::to_string(out) + " 1 0")) << alice->events.All();
    EXPECT_EQ(4u, alice->manager->GetCallStatus(out));
    EXPECT_EQ(0, alice->manager->Mute(out, true));  // held: nothing posted
    ASSERT_EQ(0, alice->manager->Hold(out, false));
    ASSERT_TRUE(alice->events.Wait("HoldResult " + std::to_string(out) + " 0 0")) << alice->events.All();
    ASSERT_EQ(0, alice->manager->Mute(out, true));
    ASSERT_TRUE(alice->events.Wait("MuteResult " + std::to_string(out) + " 1 0")) << alice->events.All();
    EXPECT_EQ(5u, alice->manager->GetCallStatus(out));
    ASSERT_EQ(0, alice->manager->Mute(out, false));
    ASSERT_TRUE(alice->events.Wait("MuteResult " + std::to_string(out) + " 0 0")) << alice->events.All();
    ASSERT_EQ(0, alice->manager->SendDTMF(out, "123#", 160));
    ASSERT_TRUE(alice->events.Wait("DtmfResult " + std::to_string(out) + " 123# 0")) << alice->events.All();
    // A second call to the same peer while the first runs does nothing.
    EXPECT_EQ(0, alice->manager->Call("bob@localhost", false));

    tiCallManager* hanger = ender == 0 ? alice->manager : bob->manager;
    ASSERT_EQ(0, hanger->Close(ender == 0 ? out : in));
    ASSERT_TRUE(alice->events.Wait("CallEnded " + std::to_string(out))) << alice->events.All();
    ASSERT_TRUE(bob->events.Wait("CallEnded " + std::to_string(in))) << bob->events.All();
    EXPECT_EQ(0u, alice->manager->GetCallStatus(out));
    EXPECT_EQ(0u, bob->manager->GetCallStatus(in));
    EXPECT_EQ(8, alice->manager->Close(out));
    // The caller's events in the order they are defined for a call.
    std::string o = std::to_string(out);
    auto order = alice->events.Matching("(CallCreated|CallConnected|CallAudioState|CallEnded|CallFailed) " + o + ".*");
    ASSERT_GE(order.size(), 4u) << alice->events.All();
    EXPECT_EQ("CallCreated " + o, order.front());
    EXPECT_EQ("CallConnected " + o, order[1]);
    EXPECT_EQ("CallAudioState " + o + " 1", order[2]);
    EXPECT_EQ("CallEnded " + o, order.back());
    EXPECT_EQ(0, alice->events.Count("CallFailed.*")) << alice->events.All();
  }
}

// Video rate-search reports handed to the call manager the way the media
// side delivers them lower the voice options of a running call and bring
// them back; the end of the call brings back what is still lowered. A
// freeze report reaches the peer.
TEST_F(CallManagerXmpp, VideoRateSearchReportsLowerAndRestoreTheVoiceOptionsOfACall) {
  auto* media = dynamic_cast<Tandemo::tiCallMediaEvents*>(alice->manager);
  ASSERT_NE(nullptr, media);
  // Media reports arrive on the call manager's signalling thread: run them
  // from the confirmation of an option, which is raised there.
  int runs = 0;
  auto onSignalling = [&](std::function<void()> fn) {
    const std::string mark = std::to_string(100 + ++runs);
    alice->events.SetHook([&, fn, mark](const std::string& line) {
      if (line != "OptionChanged 0 signalling.nomedia.timeout=" + mark + " 0") return;
      fn();
      alice->events.Add("Ran " + mark);
    });
    alice->manager->SetOption("signalling.nomedia.timeout", 0, mark.c_str());
    EXPECT_TRUE(alice->events.Wait("Ran " + mark)) << alice->events.All();
    alice->events.SetHook(nullptr);
  };
  auto report = [&](uint32_t code, uint32_t rate) {
    Norvan::tMessage m = {};
    m.category = 64;
    m.code = code;
    m.size = 16 + 268;
    std::snprintf(reinterpret_cast<char*>(m.payload), 256, "NORVAN H.264");
    std::memcpy(m.payload + 256, &rate, sizeof rate);
    onSignalling([&] { media->OnVVENotification(&m); });
  };
  auto option = [&](const char* key, unsigned id) {
    char value[256] = {};
    int r = alice->manager->GetOption(key, id, value, sizeof value);
    return r == 0 ? std::string(value) : "<" + std::to_string(r) + ">";
  };
  unsigned out = 0, in = 0;
  ASSERT_NO_FATAL_FAILURE(ConnectedAudioCall(&out, &in));
  const std::string bitrate = option("voice.bitrate", out), framelength = option("voice.encoder.framelength", out),
                    arsBitrate = option("voice.ars.bitrate", out), arsEnabled = option("voice.ars.enabled", out);
  ASSERT_EQ(std::string::npos, bitrate.find('<')) << bitrate;
  ASSERT_NE("7800", bitrate);

  // Off by default: the record is handed on, nothing is lowered.
  report(253, 63999);
  EXPECT_EQ(1, alice->events.Count("EngineNotification 64 253 288")) << alice->events.All();
  EXPECT_EQ(bitrate, option("voice.bitrate", out));

  ASSERT_EQ(0, alice->manager->SetOption("low-bitrate-enable", 0, "1"));
  report(253, 63999);
  EXPECT_EQ(2, alice->events.Count("EngineNotification 64 253 288"));
  EXPECT_EQ("7800", option("voice.bitrate", out));
  EXPECT_EQ("80", option("voice.encoder.framelength", out));
  // Recovered: the state before the lowering is back.
  report(252, 140001);
  EXPECT_EQ(1, alice->events.Count("EngineNotification 64 252 288"));
  EXPECT_EQ(bitrate, option("voice.bitrate", out));
  EXPECT_EQ(framelength, option("voice.encoder.framelength", out));
  EXPECT_EQ(arsBitrate, option("voice.ars.bitrate", out));

  // The low profile narrows the voice rate search; the call's end undoes it.
  report(253, 100000);
  EXPECT_EQ("{7800; 20000}", option("voice.ars.bitrate", out));
  EXPECT_NE(arsEnabled, option("voice.ars.enabled", out));
  // The user's video froze: the peer of the call hears of it.
  onSignalling([&] { media->OnFreezed(true); });
  EXPECT_TRUE(bob->events.Wait("CustomData alice@localhost\\S* cm.freezed 8 set=true")) << bob->events.All();
  ASSERT_EQ(0, alice->manager->Close(out));
  ASSERT_TRUE(alice->events.Wait("CallEnded " + std::to_string(out))) << alice->events.All();
  ASSERT_TRUE(bob->events.Wait("CallEnded " + std::to_string(in))) << bob->events.All();
  EXPECT_EQ(arsBitrate, option("voice.ars.bitrate", 0));
  EXPECT_EQ(arsEnabled, option("voice.ars.enabled", 0));
}

// An option asked of a call goes to the stream its key names; without that
// stream nothing is set and the answer says so, never 0, so that a caller
// that waits for the stream (a focus putting a party's voice in its mix)
// asks again.
TEST_F(CallManagerXmpp, ACallsOptionForAStreamItLacksIsNotFound) {
  unsigned out = 0, in = 0;
  ASSERT_NO_FATAL_FAILURE(ConnectedAudioCall(&out, &in));
  const std::string id = std::to_string(out);
  const struct {
    const char* key;
    const char* value;
    int result;
  } rows[] = {
      {"voice.mixer.group", "0", Tandemo::CM_OK},                   // the voice stream takes it
      {"video.forwarding.group", "0", Tandemo::CM_NOT_FOUND},      // no camera stream
      {"video.tmmbr", "128000", Tandemo::CM_NOT_FOUND},            // the camera's alone
      {"sharing.forwarding.group", "0", Tandemo::CM_FAIL},         // the sharing stream's own answer
  };
  for (const auto& row : rows) {
    ASSERT_EQ(0, alice->manager->SetOption(row.key, out, row.value));
    std::string line;
    ASSERT_TRUE(alice->events.Wait("OptionChanged " + id + " " + row.key + "=.*", &line)) << alice->events.All();
    EXPECT_EQ("OptionChanged " + id + " " + row.key + "=" + row.value + " " + std::to_string(row.result), line);
  }
  ASSERT_EQ(0, alice->manager->Close(out));
  ASSERT_TRUE(alice->events.Wait("CallEnded " + id)) << alice->events.All();
}

// Contacts: a request is allowed by the call manager itself unless its
// caller answers them; then it waits for AnswerSubscription, whose refusal
// reaches the asker as a rejection. The server's contact list reaches the
// caller: the sign-in's whole list, then each change.
TEST_F(CallManagerXmpp, ContactRequestsAnsweredByTheManagerOrByItsCaller) {
  Side carol("carol", logs.path(), server.ca_file());
  ASSERT_TRUE(carol.SignIn(server.port()));
  ASSERT_TRUE(carol.events.Wait("RosterReceived")) << carol.events.All();
  EXPECT_EQ(4, carol.manager->AddContact(""));
  EXPECT_EQ(4, carol.manager->AnswerSubscription(nullptr, true));

  ASSERT_EQ(0, carol.manager->AddContact("alice@localhost"));
  ASSERT_TRUE(alice->events.Wait("Subscription carol@localhost subscribe")) << alice->events.All();
  ASSERT_TRUE(carol.events.Wait("Subscription alice@localhost subscribed")) << carol.events.All();
  ASSERT_TRUE(WaitUntil([&] { return carol.PeerStatus("alice@localhost") == "online"; }))
      << carol.PeerStatus("alice@localhost");
  EXPECT_TRUE(carol.events.Wait("Roster alice@localhost none asking")) << carol.events.All();
  EXPECT_TRUE(carol.events.Wait("Roster alice@localhost (to|both)")) << carol.events.All();

  ASSERT_EQ(0, bob->manager->SetSubscriptionAnswering(true));
  ASSERT_EQ(0, carol.manager->AddContact("bob@localhost"));
  ASSERT_TRUE(bob->events.Wait("Subscription carol@localhost subscribe")) << bob->events.All();
  EXPECT_FALSE(carol.events.Wait("Subscription bob@localhost .*", nullptr, 1500)) << "answered without the caller";
  ASSERT_EQ(0, bob->manager->AnswerSubscription("carol@localhost", false));
  ASSERT_TRUE(carol.events.Wait("Subscription bob@localhost unsubscribe")) << carol.events.All();

  ASSERT_EQ(0, carol.manager->RemoveContact("alice@localhost"));
  EXPECT_TRUE(carol.events.Wait("Roster alice@localhost remove")) << carol.events.All();
  carol.manager->Logout("", Tandemo::elr_NORMAL);
  EXPECT_TRUE(carol.events.Wait("LoggedOut.*"));
  EXPECT_EQ(6, carol.manager->AddContact("alice@localhost"));
}

TEST_F(CallManagerXmpp, IncomingCallCancelledByTheCallerIsReportedOnce) {
  ASSERT_EQ(0, alice->manager->Call("bob@localhost", false));
  unsigned out = alice->IdOf("CallCreated");
  unsigned in = bob->IdOf("CallIncoming");
  ASSERT_NE(0u, out);
  ASSERT_NE(0u, in);
  ASSERT_EQ(0, alice->manager->Close(out));
  ASSERT_TRUE(bob->events.Wait("IncomingCallCancelled " + std::to_string(in))) << bob->events.All();
  ASSERT_TRUE(alice->events.Wait("CallFailed " + std::to_string(out) + " \\d")) << alice->events.All();
  ASSERT_TRUE(WaitUntil([&] { return bob->manager->GetCallStatus(in) == 0; }));
  EXPECT_EQ(1, bob->events.Count("IncomingCallCancelled.*"));
}

TEST_F(CallManagerXmpp, ServerStoppedMidCallEndsTheCallAndSignsOut) {
  ASSERT_EQ(0, alice->manager->Call("bob@localhost", false));
  unsigned out = alice->IdOf("CallCreated");
  unsigned in = bob->IdOf("CallIncoming");
  ASSERT_NE(0u, in);
  ASSERT_EQ(0, bob->manager->Accept(in, false, false));
  ASSERT_TRUE(alice->events.Wait("CallConnected " + std::to_string(out))) << alice->events.All();
  server.Stop();
  for (Side* side : {alice.get(), bob.get()}) {
    ASSERT_TRUE(side->events.Wait("LoggedOut [1-6]", nullptr, 60000)) << side->events.All();
    EXPECT_FALSE(side->manager->IsLoggedIn());
    EXPECT_EQ(0u, side->manager->GetActiveCallsCount());
  }
  ASSERT_TRUE(alice->events.Wait("CallEnded " + std::to_string(out))) << alice->events.All();
  ASSERT_TRUE(bob->events.Wait("CallEnded " + std::to_string(in))) << bob->events.All();
}

