// Conference parties over a real call through prosody: alice plays the
// conference server and sends "party-attributes" moderation texts to bob,
// whose party list, events and summaries follow; bob's attribute and
// priority requests reach alice as custom data. Both call managers write
// the one log of the process.

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <thread>

#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

class CallManagerParties : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(server.Start({{"alice", "pw"}, {"bob", "pw"}, {"carol", "pw"}}));
    // carol and bob see each other's presence, so carol's data can reach bob.
    ASSERT_TRUE(WriteRosters(server, "carol", "bob"));
    alice.reset(new Side("alice", logs.path(), server.ca_file()));
    bob.reset(new Side("bob", logs.path(), server.ca_file()));
    ASSERT_TRUE(alice->manager && bob->manager);
    ASSERT_TRUE(alice->SignIn(server.port()));
    ASSERT_TRUE(bob->SignIn(server.port()));
    BeforeCall();
    ASSERT_EQ(0, alice->manager->Call("bob@localhost", false));
    out = alice->IdOf("CallCreated");
    in = bob->IdOf("CallIncoming");
    ASSERT_NE(0u, in) << bob->events.All();
    ASSERT_EQ(0, bob->manager->Accept(in, false, false));
    ASSERT_TRUE(bob->events.Wait("CallConnected " + std::to_string(in))) << bob->events.All();
    ASSERT_TRUE(alice->events.Wait("CallConnected " + std::to_string(out))) << alice->events.All();
  }
  void TearDown() override {
    carol.reset();
    alice.reset();
    bob.reset();
  }
  // Everything that starts a media engine starts before the call's audio runs.
  virtual void BeforeCall() {}

  // Moderation text from alice to bob, as one piece of custom data.
  void Moderate(const std::string& text) {
    ASSERT_EQ(0, alice->manager->SendData("bob@localhost", "party-attributes", text.c_str(),
                                          (unsigned long)text.size() + 1));
  }
  std::vector<unsigned> Parties() {
    unsigned ids[16];
    unsigned long count = 16;
    EXPECT_EQ(0, bob->manager->ListParticipants(in, ids, &count));
    return std::vector<unsigned>(ids, ids + count);
  }
  Tandemo::tPartyInfo Party(unsigned id) {
    Tandemo::tPartyInfo info;
    EXPECT_EQ(0, bob->manager->GetParticipant(in, id, &info));
    return info;
  }
  // The party id of a name in bob's list, 0 when absent.
  unsigned IdOf(const std::string& jid) {
    for (unsigned id : Parties())
      if (Party(id).jid == jid) return id;
    return 0;
  }
  // The process's log: one call manager's file takes every line, the last
  // one to open its log, which need not be bob's; both files are read.
  // Read file by file: streaming an empty file's buffer into a shared
  // stream fails it, and the other file would then be lost.
  std::string Log() {
    std::string s;
    for (Side* side : {bob.get(), alice.get()}) {
      std::ifstream f(side->logFile);
      s.append(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
    }
    return s;
  }
  int LogCount(const std::string& text) {
    std::string log = Log();
    int n = 0;
    for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
    return n;
  }
  bool LogHas(const std::string& text) {
    return WaitUntil([&] { return Log().find(text) != std::string::npos; }, 20000);
  }

  TempFolder logs;
  xmpp_test::ProsodyServer server;
  std::unique_ptr<Side> alice, bob, carol;
  unsigned out = 0, in = 0;
};

// carol signed in as well, a stranger to the call.
class CallManagerModeration : public CallManagerParties {
 protected:
  void BeforeCall() override {
    carol.reset(new Side("carol", logs.path(), server.ca_file()));
    ASSERT_TRUE(carol->SignIn(server.port()));
    ASSERT_TRUE(WaitUntil([&] { return carol->PeerStatus("bob@localhost") == "online"; }));
  }
};

}  // namespace

TEST_F(CallManagerParties, ModerationBuildsAddsUpdatesAndRemovesParties) {
  const std::string call = std::to_string(in);
  // A list (re)built with the server version: silent adds, then list-ready.
  Moderate("[{\"conf_srv_ver\":\"5.0.0.31\"},{\"j\":\"carol@localhost\",\"n\":\"Carol\",\"a\":3296},"
           "{\"j\":\"dave@localhost\",\"a\":96}]");
  ASSERT_TRUE(bob->events.Wait("PartiesListReady " + call)) << bob->events.All();
  EXPECT_EQ(0, bob->events.Count("PartyJoin .*"));
  ASSERT_EQ(2u, Parties().size());
  unsigned carol = IdOf("carol@localhost"), dave = IdOf("dave@localhost");
  ASSERT_NE(0u, carol);
  ASSERT_NE(0u, dave);
  Tandemo::tPartyInfo c = Party(carol);
  EXPECT_STREQ("Carol", c.name);
  EXPECT_EQ(1u, c.present);
  EXPECT_EQ(0u, c.attr.banned);
  EXPECT_EQ(1, c.attr.speaker);
  EXPECT_EQ(1, c.attr.visible);
  EXPECT_EQ(1, c.attr.presenter);
  EXPECT_EQ(1, c.attr.writer);
  EXPECT_EQ(1, c.attr.reader);
  EXPECT_EQ(0, c.attr.hidden);
  EXPECT_EQ(0, c.attr.visible_for_cascade);
  EXPECT_STREQ("dave@localhost", Party(dave).name);

  // Room for fewer ids than parties: the first ones, the count kept.
  unsigned two[1];
  unsigned long count = 1;
  ASSERT_EQ(0, bob->manager->ListParticipants(in, two, &count));
  EXPECT_EQ(1u, count);
  EXPECT_EQ(carol, two[0]);
  Tandemo::tPartyInfo none;
  EXPECT_EQ(8, bob->manager->GetParticipant(in, 9999, &none));
  EXPECT_EQ(8, bob->manager->GetParticipant(in + 100, carol, &none));
  EXPECT_EQ(4, bob->manager->GetParticipant(in, carol, nullptr));

  // One new party on a non-empty list is announced, with only
  // visible_for_cascade set when it carries no attributes.
  Moderate("[{\"j\":\"erin@localhost\"}]");
  ASSERT_TRUE(bob->events.Wait("PartyJoin " + call + " \\d+")) << bob->events.All();
  unsigned erin = IdOf("erin@localhost");
  ASSERT_NE(0u, erin);
  EXPECT_EQ(1, Party(erin).attr.visible_for_cascade);
  EXPECT_EQ(0, Party(erin).attr.speaker);
  EXPECT_EQ(1, bob->events.Count("PartiesListReady .*"));

  // Changed attributes: one event each, and the summary of the message.
  Moderate("[{\"j\":\"carol@localhost\",\"a\":3297,\"n\":\"Carol B\"}]");
  std::string summary;
  ASSERT_TRUE(bob->events.Wait("ParticipantAttributes " + call + " [^]*", &summary)) << bob->events.All();
  EXPECT_EQ("ParticipantAttributes " + call +
                " [{\"party\":\"carol@localhost\",\"attribs\":{\"banned\":\"1\", \"display_name\":\"Carol B\"}\n}]",
            summary);
  EXPECT_EQ(1, bob->events.Count("ParticipantAttribute " + call + " " + std::to_string(carol) + " banned=1"));
  EXPECT_EQ(1, bob->events.Count("ParticipantAttribute " + call + " " + std::to_string(carol) +
                                 " display_name=Carol B"));
  EXPECT_EQ(2, bob->events.Count("ParticipantAttribute .*"));
  EXPECT_EQ(1u, Party(carol).attr.banned);
  EXPECT_STREQ("Carol B", Party(carol).name);

  // "r" as a number removes, false keeps.
  Moderate("[{\"j\":\"dave@localhost\",\"r\":0},{\"j\":\"erin@localhost\",\"r\":false}]");
  ASSERT_TRUE(bob->events.Wait("PartyLeave " + call + " " + std::to_string(dave))) << bob->events.All();
  EXPECT_EQ((std::vector<unsigned>{carol, erin}), Parties());

  // An array in three pieces is read once, when the last arrives.
  Moderate("[{\"j\":\"fr");
  Moderate("ank@localhost\",\"a\":");
  Moderate("32}]");
  ASSERT_TRUE(bob->events.Wait("PartyJoin " + call + " \\d+", nullptr, 20000));
  ASSERT_TRUE(WaitUntil([&] { return IdOf("frank@localhost") != 0; })) << bob->events.All();
  EXPECT_EQ(1, Party(IdOf("frank@localhost")).attr.speaker);
  EXPECT_EQ(3u, Parties().size());

  // A bare name completed with the call's domain replaces the record: new
  // id, no join event.
  int joins = bob->events.Count("PartyJoin .*");
  Moderate("[{\"j\":\"erin\",\"n\":\"Erin\"}]");
  ASSERT_TRUE(WaitUntil([&] { return IdOf("erin") != 0; })) << bob->events.All();
  EXPECT_EQ(0u, IdOf("erin@localhost"));
  EXPECT_NE(erin, IdOf("erin"));
  EXPECT_EQ(3u, Parties().size());
  EXPECT_EQ(joins, bob->events.Count("PartyJoin .*"));

  // Unparsable text changes nothing; the next '[' piece starts afresh.
  // The next text waits for the refusal: sent at once it can take the
  // unparsable one's place before the manager reads it.
  Moderate("[{\"j\":]");
  EXPECT_TRUE(LogHas("CM: tCallManager::set_moder_attributes() error before: ["));
  Moderate("[{\"j\":\"gina@localhost\"}]");
  ASSERT_TRUE(WaitUntil([&] { return IdOf("gina@localhost") != 0; })) << bob->events.All();
  EXPECT_EQ(4u, Parties().size());

  // The user's own party banned out of the conference ends the call.
  Moderate("[{\"j\":\"bob@localhost\",\"a\":2}]");
  // Closed by moderation: reported as a failure with reason 5.
  ASSERT_TRUE(bob->events.Wait("CallFailed " + call + " 5")) << bob->events.All();
  ASSERT_TRUE(alice->events.Wait("CallEnded " + std::to_string(out))) << alice->events.All();
}

// Moderation from a stranger (no call with bob) and from the call's peer
// once it is a one-to-one peer changes nothing; the conference's does.
TEST_F(CallManagerModeration, OnlyTheConferenceModerates) {
  const std::string call = std::to_string(in);
  Side& carol = *this->carol;
  const std::string list = "[{\"conf_srv_ver\":\"5.0.0.31\"},{\"j\":\"dave@localhost\",\"a\":96}]";
  ASSERT_EQ(0, carol.manager->SendData("bob@localhost", "party-attributes", list.c_str(),
                                       (unsigned long)list.size() + 1));
  // The process's log lines now go to carol's file.
  auto logged = [&](const std::string& text, int times) {
    return WaitUntil([&] {
      std::ifstream f(carol.logFile);
      std::string log((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      int n = 0;
      for (size_t at = log.find(text); at != std::string::npos; at = log.find(text, at + 1)) ++n;
      return n >= times;
    });
  };
  ASSERT_TRUE(logged("uri = xmpp:carol@localhost, data = [{\"conf_srv_ver\"", 1));
  ASSERT_TRUE(logged("set_moder_attributes(..) error: call not exists", 1));
  EXPECT_TRUE(Parties().empty());

  // The conference (the call's peer, not one-to-one) builds the list.
  Moderate(list);
  ASSERT_TRUE(bob->events.Wait("PartiesListReady " + call)) << bob->events.All();
  ASSERT_NE(0u, IdOf("dave@localhost"));

  // The peer announces itself as one-to-one: its own record is taken...
  Moderate("[{\"j\":\"alice@localhost\",\"n\":\"Alice\",\"a\":3296,\"s\":0,\"p2p\":true}]");
  ASSERT_TRUE(WaitUntil([&] { return IdOf("alice@localhost") != 0; })) << bob->events.All();
  // ... and from then on nothing about others, nor controls, nor bans.
  Moderate("[{\"j\":\"erin@localhost\"},{\"j\":\"dave@localhost\",\"r\":true},{\"conf_srv_ver\":\"6.0.0.1\"},"
           "{\"j\":\"bob@localhost\",\"a\":2}]");
  ASSERT_TRUE(logged("from the one-to-one peer alice@localhost ignored", 4));
  EXPECT_EQ(0u, IdOf("erin@localhost"));
  EXPECT_NE(0u, IdOf("dave@localhost"));
  EXPECT_EQ(3u, bob->manager->GetCallStatus(in));
  EXPECT_EQ(0, bob->events.Count("CallFailed .*"));
  // Its own display name still follows.
  Moderate("[{\"j\":\"alice@localhost\",\"n\":\"Alice B\"}]");
  ASSERT_TRUE(WaitUntil([&] { return std::string(Party(IdOf("alice@localhost")).name) == "Alice B"; }))
      << bob->events.All();
}

// Probes on a call without video: one retry loop, however many arrive.
TEST_F(CallManagerParties, ProbesOnACallWithoutVideoStartOneRetryLoop) {
  for (int i = 0; i < 20; ++i) Moderate("pid:alice@localhost;attr:ssrc;val:" + std::to_string(1000 + i));
  ASSERT_TRUE(LogHas("p2p probe waits for the video stream of call " + std::to_string(in))) << Log();
  // A probe that started a loop of its own would log its start.
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(1, LogCount("p2p probe waits for the video stream of call " + std::to_string(in)));
}

TEST_F(CallManagerParties, AttributeAndPriorityRequestsReachTheConference) {
  Moderate("[{\"conf_srv_ver\":\"5.0.0.31\"},{\"j\":\"carol@localhost\",\"a\":96}]");
  ASSERT_TRUE(bob->events.Wait("PartiesListReady " + std::to_string(in))) << bob->events.All();
  unsigned carol = IdOf("carol@localhost");
  ASSERT_NE(0u, carol);

  // Each value as the conference reads it; alice logs what arrives.
  struct Case {
    const char* name;
    const char* value;
    const char* sent;
  } const cases[] = {
      {"speaker", "Yes", "attr:speaker;val:1"},   {"speaker", "2", "attr:speaker;val:1"},
      {"visible", "off", "attr:visible;val:0"},   {"banned", "12ab", "attr:banned;val:12"},
      {"ra", "true", "attr:ra;val:0"},            {"nosuch", "5", "attr:nosuch;val:0"},
  };
  std::map<std::string, int> seen;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + "=" + c.value);
    std::string line = std::string("uri = xmpp:bob@localhost, data = pid:carol@localhost;") + c.sent + "\n";
    int want = ++seen[line];
    ASSERT_EQ(0, bob->manager->SendParticipantAttribute(in, carol, c.name, c.value));
    EXPECT_TRUE(WaitUntil([&] { return LogCount(line) >= want; })) << Log();
  }

  // Several attributes in one JSON request.
  ASSERT_EQ(0, bob->manager->SendParticipantAttribute2(
                   in, "[{\"party\":\"carol@localhost\",\"attribs\":{\"wantspeak\":true,\"ssrc\":4000000000}}]"));
  EXPECT_TRUE(LogHas("uri = xmpp:bob@localhost, data = pid:carol@localhost;attr:wantspeak;val:1")) << Log();

  // A priority already stored is not sent again.
  ASSERT_EQ(0, bob->manager->SetParticipantPriority(in, carol, 5));
  ASSERT_EQ(0, bob->manager->SetParticipantPriority(in, carol, 5));
  ASSERT_TRUE(alice->events.Wait("CustomData bob@localhost party-visibility 26 pid:carol@localhost;val:5[^]*"))
      << alice->events.All();
  ASSERT_EQ(0, bob->manager->SetParticipantPriority(in, carol, 7));
  ASSERT_TRUE(alice->events.Wait("CustomData bob@localhost party-visibility 26 pid:carol@localhost;val:7[^]*"))
      << alice->events.All();
  EXPECT_EQ(1, alice->events.Count("CustomData .* party-visibility .*val:5[^]*"));
  EXPECT_EQ(7u, Party(carol).priority);
}

TEST_F(CallManagerParties, OptimizationHintsAreReadAndPassedOn) {
  struct Case {
    const char* data;
    const char* logged;  // null: nothing logged of its own
  } const cases[] = {
      {"{\"mute_video\":true}", nullptr},
      {"{\"MUTE_VIDEO\":1}", "CM: HandleOptimizationHints invalid value of 'enable_video'"},
      {"[true]", "CM: HandleOptimizationHints invalid value: [[true]]"},
      {"{\"mute_video\":", "CM: HandleOptimizationHints failed: ["},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.data);
    std::string data = c.data;
    ASSERT_EQ(0, alice->manager->SendData("bob@localhost", "optimization_hints", data.c_str(),
                                          (unsigned long)data.size()));
    ++n;
    // Every hint is also handed on as custom data.
    EXPECT_TRUE(WaitUntil([&] { return bob->events.Count("CustomData alice@localhost optimization_hints .*") >= n; }))
        << bob->events.All();
    if (c.logged) {
      EXPECT_TRUE(LogHas(c.logged)) << Log();
    }
  }
}

// The media side has no video streams, so a mixer and a video option from
// the conference wait for one, retried until the call ends; a mixer request
// of the user's own has no stream to go out on.
TEST_F(CallManagerParties, MixerRequestsWithoutAVideoStreamWaitUntilTheCallEnds) {
  Moderate("[{\"conf_srv_ver\":\"7.0.0.34\"},{\"set_vmix\":4660,\"threshold\":5,"
           "\"codec_mime\":\"video/H264; br=512; fr=15; width=640; height=360\"},"
           "{\"set_vopt\":\"video.size:{320; 240}\"}]");
  ASSERT_TRUE(bob->events.Wait("PartiesListReady " + std::to_string(in))) << bob->events.All();
  const std::string call = std::to_string(in);
  ASSERT_EQ(0, bob->manager->SetOption("video.mixer", in, "{\"m\":1}"));
  ASSERT_TRUE(bob->events.Wait("OptionChanged " + call + " video.mixer=\\{\"m\":1\\} 0")) << bob->events.All();
  // Several retries pass; nothing reaches the media side meanwhile.
  std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  EXPECT_EQ(0, LogCount("CM: SetVideoMixer() failed")) << Log();
  ASSERT_EQ(0, bob->manager->Close(in));
  ASSERT_TRUE(bob->events.Wait("CallEnded " + call)) << bob->events.All();
  ASSERT_TRUE(alice->events.Wait("CallEnded " + std::to_string(out))) << alice->events.All();
}
