// A conference's chat room as the service makes it, on prosody (rooms locked
// until configured) and on ejabberd (its default chat rooms): the service's
// account makes it with alice as owner and bob and dave as members; three
// call managers chat through it, each text once at each member in the
// room's order from its writer; dave, entering late, is given the last ten
// texts written before; carol, a slixmpp client of no membership, finds it
// members-only, non-anonymous and hidden, and is refused. A member entering
// with an absent member's nickname writes under its own address.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "platform/conference_service/room_admin.h"
#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/ejabberd_fixture.h"
#include "tests/engine/signalling/xmpp/engine/slixmpp_stranger.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/platform/conference_service/qt_spin.h"
#include "tests/platform/conference_service/room_made.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

using service_test::QtApp;
using service_test::RoomMade;
using service_test::SpinUntil;

const char* const kRoom = "conf1@conference.localhost";

class ConferenceRoomServers : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const std::map<std::string, std::string> accounts = {
        {"alice", "pw"}, {"bob", "pw"}, {"carol", "pw"}, {"dave", "pw"}, {"service", "spw"}};
    if (GetParam() == "prosody") {
      prosody.EnableDefaultRooms();
      ASSERT_TRUE(prosody.Start(accounts));
      port = prosody.port();
      ca = prosody.ca_file();
    } else {
      ASSERT_TRUE(ejabberd.Start(accounts));
      port = ejabberd.port();
      ca = ejabberd.ca_file();
    }
  }
  void TearDown() override {
    for (auto& side : sides) side.reset();
    if (HasFailure())
      std::printf("%s\n", GetParam() == "prosody" ? prosody.Log().c_str() : ejabberd.Log().c_str());
  }
  // The room's messages a side has had, as "address text" (a room's sender
  // is the writer's real address, as the room gives it).
  std::vector<std::string> Heard(Side& side) {
    std::vector<std::string> out;
    for (const std::string& line : side.events.Matching("Message [^ ]+@localhost .*"))
      out.push_back(line.substr(8));
    return out;
  }
  // The service makes the room with alice as owner, leaves it configured.
  void MakeRoom(const char* room, const QStringList& members) {
    confd::RoomAdmin::Account account;
    account.port = port;
    account.domain = "localhost";
    account.user = "service";
    account.password = "spw";
    account.caFile = QString::fromStdString(ca);
    confd::RoomAdmin admin(account);
    ASSERT_TRUE(RoomMade(admin, room, "alice@localhost", members));
  }
  bool HeardAtLeast(Side& side, size_t n) {
    return WaitUntil([&] { return Heard(side).size() >= n; }, 15000);
  }

  TempFolder logs;
  xmpp_test::ProsodyServer prosody;
  xmpp_test::EjabberdServer ejabberd;
  uint16_t port = 0;
  std::string ca;
  std::unique_ptr<Side> sides[3];
};

TEST_P(ConferenceRoomServers, MembersChatThroughTheRoomAndAStrangerIsKeptOut) {
  QtApp();
  MakeRoom(kRoom, {"alice@localhost", "bob@localhost", "dave@localhost"});
  if (HasFatalFailure()) return;

  const char* names[3] = {"alice", "bob", "dave"};
  for (int i = 0; i < 3; ++i) {
    sides[i].reset(new Side(names[i], logs.path(), ca));
    ASSERT_TRUE(sides[i]->manager);
    ASSERT_TRUE(sides[i]->SignIn(port));
  }
  Side &alice = *sides[0], &bob = *sides[1], &dave = *sides[2];

  // alice is in once her own text comes back; bob is in once the room's
  // history gives it to him.
  ASSERT_EQ(0, alice.manager->EnterChatRoom(kRoom, 1));
  ASSERT_TRUE(WaitUntil(
      [&] {
        alice.manager->SendChatMessage(kRoom, "first");
        return WaitUntil([&] { return !Heard(alice).empty(); }, 1000);
      },
      15000))
      << alice.events.All();
  ASSERT_TRUE(HeardAtLeast(alice, 1));
  ASSERT_EQ(0, bob.manager->EnterChatRoom(kRoom, 1));
  ASSERT_TRUE(HeardAtLeast(bob, 1)) << bob.events.All();
  ASSERT_EQ(0, bob.manager->SendChatMessage(kRoom, "second"));
  ASSERT_EQ(0, alice.manager->SendChatMessage(kRoom, "third"));
  ASSERT_TRUE(HeardAtLeast(alice, 3) && HeardAtLeast(bob, 3))
      << alice.events.All() << bob.events.All();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<std::string> seen = Heard(alice);
  EXPECT_EQ(seen, Heard(bob));
  ASSERT_EQ(3u, seen.size());
  EXPECT_EQ("alice@localhost first", seen[0]);
  const std::set<std::string> then{seen[1], seen[2]};
  EXPECT_EQ((std::set<std::string>{"bob@localhost second", "alice@localhost third"}), then);

  // Nine more: twelve in all, of which a late one is given the last ten.
  for (int i = 4; i <= 12; ++i)
    ASSERT_EQ(0, alice.manager->SendChatMessage(kRoom, ("m" + std::to_string(i)).c_str()));
  ASSERT_TRUE(HeardAtLeast(alice, 12) && HeardAtLeast(bob, 12))
      << alice.events.All() << bob.events.All();
  const std::vector<std::string> all = Heard(alice);
  EXPECT_EQ(all, Heard(bob));
  EXPECT_EQ("alice@localhost m12", all.back());

  // dave, late: the last ten in the same order, then the next text once.
  ASSERT_EQ(0, dave.manager->EnterChatRoom(kRoom, 1));
  ASSERT_TRUE(HeardAtLeast(dave, 10)) << dave.events.All();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(std::vector<std::string>(all.end() - 10, all.end()), Heard(dave));
  ASSERT_EQ(0, dave.manager->SendChatMessage(kRoom, "last"));
  for (Side* s : {&alice, &bob}) ASSERT_TRUE(HeardAtLeast(*s, 13)) << s->events.All();
  ASSERT_TRUE(HeardAtLeast(dave, 11)) << dave.events.All();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  for (Side* s : {&alice, &bob, &dave}) {
    ASSERT_EQ(s == &dave ? 11u : 13u, Heard(*s).size()) << s->user;
    EXPECT_EQ("dave@localhost last", Heard(*s).back()) << s->user;
  }

  // carol, of no membership.
  xmpp_test::Stranger carol;
  ASSERT_TRUE(carol.Start(logs.path(), port, ca, "alice@localhost/norvan"));
  ASSERT_TRUE(carol.WaitFor("session_start")) << carol.Output();
  ASSERT_TRUE(carol.Do(std::string("roominfo ") + kRoom)) << carol.Output();
  const std::string info = carol.LastLine(std::string("roominfo ") + kRoom);
  for (const char* feature :
       {"muc_membersonly", "muc_nonanonymous", "muc_hidden", "muc_persistent"})
    EXPECT_NE(std::string::npos, info.find(feature)) << feature << ": " << info;
  ASSERT_TRUE(carol.Do("rooms conference.localhost")) << carol.Output();
  const std::string rooms = carol.LastLine("rooms conference.localhost");
  EXPECT_EQ(std::string::npos, rooms.find(" error")) << rooms;
  EXPECT_EQ(std::string::npos, rooms.find("conf1")) << rooms;
  ASSERT_TRUE(carol.Do(std::string("enter ") + kRoom)) << carol.Output();
  EXPECT_EQ(std::string("enter ") + kRoom + " refused registration-required",
            carol.LastLine(std::string("enter ") + kRoom));
  // Nothing of carol's reached the members.
  for (Side* s : {&alice, &bob, &dave})
    EXPECT_EQ(s == &dave ? 11u : 13u, Heard(*s).size()) << s->user;
}

// carol, a member, enters while dave is away under the nickname "dave": her
// text reaches the others as hers, and so does the room's history given to
// dave later, after she took her own nickname.
TEST_P(ConferenceRoomServers, AMemberUnderAnAbsentMembersNicknameWritesAsHerself) {
  QtApp();
  const std::string room = "conf2@conference.localhost";
  MakeRoom(room.c_str(), {"alice@localhost", "bob@localhost", "carol@localhost", "dave@localhost"});
  if (HasFatalFailure()) return;
  const char* names[3] = {"alice", "bob", "dave"};
  for (int i = 0; i < 3; ++i) {
    sides[i].reset(new Side(names[i], logs.path(), ca));
    ASSERT_TRUE(sides[i]->manager);
    ASSERT_TRUE(sides[i]->SignIn(port));
  }
  Side &alice = *sides[0], &bob = *sides[1], &dave = *sides[2];
  ASSERT_EQ(0, alice.manager->EnterChatRoom(room.c_str(), 1));
  ASSERT_TRUE(WaitUntil(
      [&] {
        alice.manager->SendChatMessage(room.c_str(), "first");
        return WaitUntil([&] { return !Heard(alice).empty(); }, 1000);
      },
      15000))
      << alice.events.All();
  ASSERT_EQ(0, bob.manager->EnterChatRoom(room.c_str(), 1));
  ASSERT_TRUE(HeardAtLeast(bob, 1)) << bob.events.All();

  xmpp_test::Stranger carol;
  ASSERT_TRUE(carol.Start(logs.path(), port, ca, "alice@localhost/norvan"));
  ASSERT_TRUE(carol.WaitFor("session_start")) << carol.Output();
  ASSERT_TRUE(carol.Do("as " + room + " dave")) << carol.Output();
  const std::string entered = carol.LastLine("as " + room + "/dave");
  ASSERT_EQ(std::string::npos, entered.find("refused")) << entered;
  ASSERT_EQ(std::string::npos, entered.find("timeout")) << entered;
  ASSERT_TRUE(carol.Do("groupsay " + room + " I am dave")) << carol.Output();
  for (Side* s : {&alice, &bob}) ASSERT_TRUE(HeardAtLeast(*s, 2)) << s->events.All();
  ASSERT_EQ(0, bob.manager->SendChatMessage(room.c_str(), "ordinary"));
  for (Side* s : {&alice, &bob}) ASSERT_TRUE(HeardAtLeast(*s, 3)) << s->events.All();
  // Her own nickname now, the same writer.
  ASSERT_TRUE(carol.Do("as " + room + " carol")) << carol.Output();
  ASSERT_EQ(std::string::npos, carol.LastLine("as " + room + "/carol").find("refused"))
      << carol.Output();
  ASSERT_TRUE(carol.Do("groupsay " + room + " now as carol")) << carol.Output();
  for (Side* s : {&alice, &bob}) ASSERT_TRUE(HeardAtLeast(*s, 4)) << s->events.All();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const std::vector<std::string> expected{"alice@localhost first", "carol@localhost I am dave",
                                          "bob@localhost ordinary", "carol@localhost now as carol"};
  EXPECT_EQ(expected, Heard(alice)) << alice.events.All();
  EXPECT_EQ(expected, Heard(bob)) << bob.events.All();

  // dave, back: the history names the same writers.
  ASSERT_EQ(0, dave.manager->EnterChatRoom(room.c_str(), 1));
  ASSERT_TRUE(HeardAtLeast(dave, 4)) << dave.events.All();
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  EXPECT_EQ(expected, Heard(dave)) << dave.events.All();
  for (Side* s : {&alice, &bob, &dave})
    EXPECT_TRUE(s->events.Matching("Message dave@localhost .*").empty()) << s->user;
}

INSTANTIATE_TEST_SUITE_P(Servers, ConferenceRoomServers, ::testing::Values("prosody", "ejabberd"),
                         [](const ::testing::TestParamInfo<std::string>& info) {
                           return info.param;
                         });

}  // namespace
