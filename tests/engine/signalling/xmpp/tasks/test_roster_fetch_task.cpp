// The roster request after sign-in and the room roles seen in presences.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/signalling/xmpp/tasks/custom_data_tasks.h"
#include "engine/signalling/xmpp/tasks/roster_fetch_task.h"
#include "tests/engine/signalling/xmpp/xmpp_harness.h"

using namespace xmpp_test;

TEST(RosterFetch, AsksOnceAndEndsWithTheAnswer) {
  for (const char* answer : {"result", "error"}) {
    XmppHarness h;
    h.LoginPlain();
    auto* task = new xmpp::RosterFetchTask(h.client());
    task->Start();
    h.Run();
    std::string sent = h.socket()->Take();
    EXPECT_NE(std::string::npos, sent.find("type=\"get\"")) << sent;
    EXPECT_NE(std::string::npos, sent.find("<query xmlns=\"jabber:iq:roster\"/>")) << sent;
    // An answer with another id is not ours.
    h.Feed("<iq type='result' id='other'/>");
    EXPECT_FALSE(task->IsDone());
    h.Feed(std::string("<iq type='") + answer + "' id='" + LastId(sent) + "'/>");
    // The finished task has been deleted by its runner; nothing more is sent.
    EXPECT_EQ("", h.socket()->Take()) << answer;
  }
}

namespace {

struct RosterRecorder : public sigs::has_slots {
  std::vector<std::string> items;
  bool ended = false;
  void Item(const xmpp::RosterItem& i) {
    items.push_back(i.jid.Str() + "|" + i.name + "|" + i.subscription + (i.asking ? "|asking" : ""));
  }
  void End() { ended = true; }
};

}  // namespace

// The answer's entries, each once with its name, subscription and pending
// request; entries without a user's address are left out.
TEST(RosterFetch, TheResultGivesEachEntryThenTheEnd) {
  XmppHarness h;
  h.LoginPlain();
  RosterRecorder r;
  auto* task = new xmpp::RosterFetchTask(h.client());
  task->SignalRosterItem.connect(&r, &RosterRecorder::Item);
  task->SignalRosterEnd.connect(&r, &RosterRecorder::End);
  task->Start();
  h.Run();
  const std::string id = LastId(h.socket()->Take());
  h.Feed("<iq type='result' id='" + id + "'><query xmlns='jabber:iq:roster'>"
         "<item jid='bob@example.com' name='Bob' subscription='both'/>"
         "<item jid='Carol@Example.com/phone' ask='subscribe'/>"  // no subscription: none; the resource dropped
         "<item jid='example.com' subscription='from'/>"           // a server, no user
         "<item jid='@@bad' subscription='to'/>"
         "</query></iq>");
  EXPECT_EQ((std::vector<std::string>{"bob@example.com|Bob|both", "carol@example.com||none|asking"}), r.items);
  EXPECT_TRUE(r.ended);
}

// Pushes from the own account give their entries and are answered once:
// by the answer task, or by nobody when a waiting contact task takes the
// push; pushes from anyone else give nothing.
TEST(RosterPush, OwnPushesGiveTheirEntriesAndAreAnsweredOnce) {
  XmppHarness h;
  h.LoginPlain();
  RosterRecorder r;
  auto* pushes = new xmpp::RosterPushTask(h.client());
  pushes->SignalRosterItem.connect(&r, &RosterRecorder::Item);
  pushes->Start();
  (new xmpp::RosterPushAnswerTask(h.client()))->Start();
  h.Run();
  h.socket()->Take();
  const std::string push = "<query xmlns='jabber:iq:roster'><item jid='dave@example.com' subscription='remove'/></query>";
  struct {
    const char* from;
    bool own;
  } const cases[] = {{"", true}, {" from='alice@example.com'", true}, {" from='example.com'", true},
                     {" from='mallory@example.com/x'", false}, {" from='alice@example.com/other'", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.from);
    r.items.clear();
    h.Feed(std::string("<iq type='set' id='p1'") + c.from + ">" + push + "</iq>");
    const std::string sent = h.socket()->Take();
    if (c.own) {
      EXPECT_EQ((std::vector<std::string>{"dave@example.com||remove"}), r.items);
      EXPECT_NE(std::string::npos, sent.find("type=\"result\"")) << sent;
      EXPECT_EQ(std::string::npos, sent.find("error")) << sent;
    } else {
      EXPECT_TRUE(r.items.empty());
      EXPECT_NE(std::string::npos, sent.find("feature-not-implemented")) << sent;
    }
  }
  // A contact task waiting for its push takes it; the entry is still given.
  auto* contact = new xmpp::ContactTask(h.client());
  contact->AddContact(xmpp::Jid("erin@example.com"));
  contact->Start();
  h.Run();
  h.socket()->Take();
  r.items.clear();
  h.Feed("<iq type='set' id='p2'><query xmlns='jabber:iq:roster'><item jid='erin@example.com' subscription='none' "
         "ask='subscribe'/></query></iq>");
  EXPECT_EQ((std::vector<std::string>{"erin@example.com||none|asking"}), r.items);
  // No answer went out: the contact task took the push (one nobody takes is
  // answered, above) and, done with it, was deleted by the runner.
  EXPECT_EQ("", h.socket()->Take());
}

TEST(RoomRoles, ModeratorsAreThoseWhoseLatestPresenceSaysSo) {
  XmppHarness h;
  h.LoginPlain();
  auto* roles = new xmpp::RoomRoleTask(h.client());
  roles->Start();
  auto presence = [&](const std::string& from, const std::string& role, const std::string& type = "") {
    h.Feed("<presence from='" + from + "'" + (type.empty() ? "" : " type='" + type + "'") +
           "><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='none' role='" + role +
           "'/></x></presence>");
  };
  const xmpp::Jid owner("room@conf.example.com/owner"), guest("room@conf.example.com/guest");
  roles->Join(xmpp::Jid("room@conf.example.com/me"));
  presence(owner.Str(), "moderator");
  presence(guest.Str(), "participant");
  EXPECT_TRUE(roles->IsModerator(owner));
  EXPECT_FALSE(roles->IsModerator(guest));
  EXPECT_FALSE(roles->IsModerator(xmpp::Jid("room@conf.example.com/nobody")));
  // Leaving or losing the role takes it away.
  presence(owner.Str(), "moderator", "unavailable");
  EXPECT_FALSE(roles->IsModerator(owner));
  presence(guest.Str(), "moderator");
  EXPECT_TRUE(roles->IsModerator(guest));
  // A presence without the room element says nothing about roles.
  h.Feed("<presence from='" + guest.Str() + "'/>");
  EXPECT_TRUE(roles->IsModerator(guest));
}

// Roles count only in rooms this client joined, from the rooms' own
// occupant addresses, and go when it leaves.
TEST(RoomRoles, OnlyOccupantsOfJoinedRoomsAreModerators) {
  XmppHarness h;
  h.LoginPlain();
  auto* roles = new xmpp::RoomRoleTask(h.client());
  roles->Start();
  roles->Join(xmpp::Jid("room@conf.example.com/me"));
  struct {
    const char* from;
    bool moderator;
  } const cases[] = {
      {"room@conf.example.com/owner", true},
      {"other@conf.example.com/owner", false},   // a room not joined
      {"room@conf.example.com", false},          // the room itself, no occupant
      {"mallory@example.com/owner", false},      // any other address
      {"room@conf.example.org/owner", false},    // a look-alike service
  };
  for (const auto& c : cases) {
    h.Feed(std::string("<presence from='") + c.from +
           "'><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='owner' role='moderator'/></x>"
           "</presence>");
    EXPECT_EQ(c.moderator, roles->IsModerator(xmpp::Jid(c.from))) << c.from;
  }
  roles->Leave(xmpp::Jid("room@conf.example.com/me"));
  EXPECT_FALSE(roles->IsModerator(xmpp::Jid("room@conf.example.com/owner")));
  // Joined again: the old role is not remembered.
  roles->Join(xmpp::Jid("room@conf.example.com/me"));
  EXPECT_FALSE(roles->IsModerator(xmpp::Jid("room@conf.example.com/owner")));
}

namespace {
std::string WriterOf(const xmpp::RoomRoleTask& roles, const std::string& stanza) {
  std::unique_ptr<xmpp::XmlElement> e(xmpp::XmlElement::ForStr(stanza));
  return e ? roles.RealSender(e.get()).Str() : "(unparsed)";
}
std::string Message(const std::string& nick, const std::string& inner) {
  return "<message xmlns='jabber:client' type='groupchat' from='room@conf.example.com" +
         (nick.empty() ? "" : "/" + nick) + "'><body>hi</body>" + inner + "</message>";
}
}  // namespace

// A message's writer: for live text the occupant who holds the nickname, as
// its presence gave the real address; for the history given on entry only
// what the stanza itself carries; nothing a nickname alone suggests.
TEST(RoomRoles, AMessagesWriterIsTheRealAddressTheRoomGave) {
  XmppHarness h;
  h.LoginPlain();
  auto* roles = new xmpp::RoomRoleTask(h.client());
  roles->Start();
  roles->Join(xmpp::Jid("room@conf.example.com/me"));
  auto presence = [&](const std::string& nick, const std::string& jid, const std::string& id,
                      const std::string& extra = "") {
    h.Feed("<presence from='room@conf.example.com/" + nick + "'" + extra +
           "><x xmlns='http://jabber.org/protocol/muc#user'><item affiliation='member' "
           "role='participant'" +
           (jid.empty() ? "" : " jid='" + jid + "'") + "/></x>" +
           (id.empty() ? "" : "<occupant-id xmlns='urn:xmpp:occupant-id:0' id='" + id + "'/>") +
           "</presence>");
  };
  presence("alice", "alice@example.com/desk", "A");
  presence("bob", "Bob@Example.com/x", "B");
  presence("veiled", "", "V");
  // Two real addresses behind one id: the id names neither.
  presence("carol", "carol@example.com/c", "C");
  presence("dave", "dave@example.com/d", "C");
  presence("dave", "", "", " type='unavailable'");
  const std::string delay = "<delay xmlns='urn:xmpp:delay' stamp='2026-01-01T00:00:00Z'/>";
  auto ofrom = [](const std::string& jid) {
    return "<addresses xmlns='http://jabber.org/protocol/address'><address type='ofrom' jid='" +
           jid + "'/></addresses>";
  };
  struct {
    const char* what;
    std::string stanza;
    const char* writer;
  } const history[] = {
      {"ofrom", Message("dave", delay + ofrom("erin@example.com/r")), "erin@example.com"},
      {"old delay form",
       Message("dave", "<x xmlns='jabber:x:delay' stamp='20260101T00:00:00'/>" +
                           ofrom("erin@example.com/r")),
       "erin@example.com"},
      {"nickname's holder now", Message("alice", delay), ""},
      {"two ofrom writers",
       Message("alice", delay + ofrom("alice@example.com/desk") + ofrom("bob@example.com/x")), ""},
      {"ofrom without user", Message("alice", delay + ofrom("example.com")), ""},
      {"occupant id",
       Message("zed", delay + "<occupant-id xmlns='urn:xmpp:occupant-id:0' id='B'/>"),
       "bob@example.com"},
      {"shared occupant id",
       Message("carol", delay + "<occupant-id xmlns='urn:xmpp:occupant-id:0' id='C'/>"), ""},
      {"id of a veiled occupant",
       Message("veiled", delay + "<occupant-id xmlns='urn:xmpp:occupant-id:0' id='V'/>"), ""},
      // The room's id stands over an ofrom the writer put in its own text.
      {"occupant id beside a writer's ofrom",
       Message("zed", delay + ofrom("alice@example.com/desk") +
                          "<occupant-id xmlns='urn:xmpp:occupant-id:0' id='B'/>"),
       "bob@example.com"},
      {"unknown occupant id beside an ofrom",
       Message("zed", delay + ofrom("alice@example.com/desk") +
                          "<occupant-id xmlns='urn:xmpp:occupant-id:0' id='Z'/>"),
       ""},
  };
  for (const auto& c : history) EXPECT_EQ(c.writer, WriterOf(*roles, c.stanza)) << c.what;

  // The subject ends the history: from here a delay is the writer's own.
  h.Feed("<message type='groupchat' from='room@conf.example.com'><subject/></message>");
  struct {
    const char* what;
    std::string stanza;
    const char* writer;
  } const live[] = {
      {"occupant", Message("alice", ""), "alice@example.com"},
      {"occupant's letter case", Message("bob", ""), "bob@example.com"},
      {"a delay and ofrom of its own", Message("alice", delay + ofrom("bob@example.com/x")),
       "alice@example.com"},
      {"occupant gone", Message("dave", ""), ""},
      {"no real address given", Message("veiled", ""), ""},
      {"no occupant there", Message("erin", ""), ""},
      {"the room itself", Message("", ""), ""},
      {"a room not joined",
       "<message xmlns='jabber:client' type='groupchat' "
       "from='other@conf.example.com/alice'><body>x</body>"
       "</message>",
       ""},
  };
  for (const auto& c : live) EXPECT_EQ(c.writer, WriterOf(*roles, c.stanza)) << c.what;

  // A new nickname: the old one's leaving, then the new one's entry.
  presence("alice", "alice@example.com/desk", "A", " type='unavailable'");
  EXPECT_EQ("", WriterOf(*roles, Message("alice", "")));
  presence("alicia", "alice@example.com/desk", "A");
  EXPECT_EQ("alice@example.com", WriterOf(*roles, Message("alicia", "")));
  // Left and entered again: nothing of the last stay is kept.
  roles->Leave(xmpp::Jid("room@conf.example.com/me"));
  roles->Join(xmpp::Jid("room@conf.example.com/me"));
  EXPECT_EQ("", WriterOf(*roles, Message("alicia", "")));
}

// Two entries into one room before its answer (a conference's chat and its
// call): the room gives the history once for each, and a text in the second
// is still its writer's, not the one who holds the nickname now. A refused
// entry brings no history; once the last history ends, text is live.
TEST(RoomRoles, AHistoryGivenAgainForASecondEntryKeepsItsWriters) {
  XmppHarness h;
  h.LoginPlain();
  auto* roles = new xmpp::RoomRoleTask(h.client());
  roles->Start();
  const std::string delay = "<delay xmlns='urn:xmpp:delay' stamp='2026-01-01T00:00:00Z'/>";
  const std::string history =
      Message("me", delay +
                        "<addresses xmlns='http://jabber.org/protocol/address'>"
                        "<address type='ofrom' jid='carol@example.com/c'/></addresses>");
  auto entryAnswer = [&] {
    h.Feed("<presence from='room@conf.example.com/me'><x xmlns='http://jabber.org/protocol/muc#user'>"
           "<item affiliation='member' role='participant' jid='me@example.com/r'/>"
           "<status code='110'/></x></presence>");
    EXPECT_EQ("carol@example.com", WriterOf(*roles, history));
    h.Feed("<message type='groupchat' from='room@conf.example.com'><subject/></message>");
  };
  const xmpp::Jid me("room@conf.example.com/me");
  roles->Join(me);
  roles->Join(me);
  entryAnswer();
  entryAnswer();
  EXPECT_EQ("me@example.com", WriterOf(*roles, history)) << "live after the last subject";

  // Entered again once live: one history, as on a first entry.
  roles->Join(me);
  entryAnswer();
  EXPECT_EQ("me@example.com", WriterOf(*roles, history));

  // The second entry refused: the first one's history is the only one.
  roles->Leave(me);
  roles->Join(me);
  roles->Join(me);
  h.Feed("<presence type='error' from='room@conf.example.com/me'><error type='cancel'>"
         "<conflict xmlns='urn:ietf:params:xml:ns:xmpp-stanzas'/></error></presence>");
  entryAnswer();
  EXPECT_EQ("me@example.com", WriterOf(*roles, history));
  // Another's refusal is not ours.
  roles->Leave(me);
  roles->Join(me);
  h.Feed("<presence type='error' from='room@conf.example.com/other'/>");
  EXPECT_EQ("carol@example.com", WriterOf(*roles, history));
}
