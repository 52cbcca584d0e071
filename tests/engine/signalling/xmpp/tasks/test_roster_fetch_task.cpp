// The roster request after sign-in and the room roles seen in presences.

#include <gtest/gtest.h>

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
