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
