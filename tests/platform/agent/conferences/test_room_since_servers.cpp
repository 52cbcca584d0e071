// The history a conference's room gives on entering it again, asked since
// a moment, as the agent asks it after a dropped sign-in: on prosody and on
// ejabberd, with the room the service makes (members-only). Two call
// managers: bob writes before the moment and after it while alice is out;
// alice, back, is given every text written after it, in order, once, and
// none written before.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/conference_service/room_admin.h"
#include "tests/components/call_manager/xmpp_side.h"
#include "tests/engine/signalling/xmpp/ejabberd_fixture.h"
#include "tests/engine/signalling/xmpp/prosody_fixture.h"
#include "tests/platform/conference_service/qt_spin.h"
#include "tests/platform/conference_service/room_made.h"
#include "tests/support/temp_folder.h"

using namespace cm_test;

namespace {

using service_test::QtApp;
using service_test::RoomMade;
using service_test::SpinUntil;

const char* const kRoom = "gap1@conference.localhost";

class RoomSinceServers : public ::testing::TestWithParam<std::string> {
 protected:
  void SetUp() override {
    const std::map<std::string, std::string> accounts = {
        {"alice", "pw"}, {"bob", "pw"}, {"service", "spw"}};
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
    alice.reset();
    bob.reset();
    if (HasFailure())
      std::printf("%s\n", GetParam() == "prosody" ? prosody.Log().c_str() : ejabberd.Log().c_str());
  }
  // "address text" of each room message a side had, from the `from`th on.
  std::vector<std::string> Heard(Side& side, size_t from = 0) {
    std::vector<std::string> out;
    for (const std::string& line : side.events.Matching("Message [^ ]+@localhost .*"))
      out.push_back(line.substr(8));
    return from < out.size() ? std::vector<std::string>(out.begin() + long(from), out.end())
                             : std::vector<std::string>();
  }
  bool HeardAtLeast(Side& side, size_t n) {
    return WaitUntil([&] { return Heard(side).size() >= n; }, 15000);
  }
  void MakeRoom() {
    confd::RoomAdmin::Account account;
    account.port = port;
    account.domain = "localhost";
    account.user = "service";
    account.password = "spw";
    account.caFile = QString::fromStdString(ca);
    confd::RoomAdmin admin(account);
    ASSERT_TRUE(RoomMade(admin, kRoom, "alice@localhost", {"alice@localhost", "bob@localhost"}));
  }

  // Alice leaves, bob writes `after` texts, alice enters again asking
  // for those since she left.
  void GapOf(int after) {
    QtApp();
    ASSERT_NO_FATAL_FAILURE(MakeRoom());
    alice.reset(new Side("alice", logs.path(), ca));
    bob.reset(new Side("bob", logs.path(), ca));
    for (Side* s : {alice.get(), bob.get()}) {
      ASSERT_TRUE(s->manager);
      ASSERT_TRUE(s->SignIn(port));
    }
    ASSERT_EQ(0, alice->manager->EnterChatRoom(kRoom, 1));
    ASSERT_TRUE(WaitUntil(
        [&] {
          alice->manager->SendChatMessage(kRoom, "here");
          return WaitUntil([&] { return !Heard(*alice).empty(); }, 1000);
        },
        15000))
        << alice->events.All();
    ASSERT_EQ(0, bob->manager->EnterChatRoom(kRoom, 1));
    ASSERT_TRUE(HeardAtLeast(*bob, 1)) << bob->events.All();
    for (int i = 1; i <= 5; ++i)
      ASSERT_EQ(0, bob->manager->SendChatMessage(kRoom, ("before-" + std::to_string(i)).c_str()));
    ASSERT_TRUE(HeardAtLeast(*alice, 6)) << alice->events.All();
    ASSERT_EQ(0, alice->manager->LeaveChatRoom(kRoom));
    // Whole seconds both sides of the moment: the request's "since" has no
    // finer ones.
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    const std::time_t moment = std::time(nullptr);
    std::this_thread::sleep_for(std::chrono::milliseconds(2200));
    std::vector<std::string> written;
    for (int i = 1; i <= after; ++i) {
      const std::string t = "after-" + std::to_string(i);
      ASSERT_EQ(0, bob->manager->SendChatMessage(kRoom, t.c_str()));
      written.push_back("bob@localhost " + t);
    }
    ASSERT_TRUE(HeardAtLeast(*bob, 6 + after)) << bob->events.All();
    const size_t had = Heard(*alice).size();
    ASSERT_EQ(0, alice->manager->EnterChatRoom(kRoom, -int(std::time(nullptr) - moment)));
    ASSERT_TRUE(WaitUntil([&] { return Heard(*alice, had).size() >= written.size(); }, 15000))
        << alice->events.All();
    // Then a live text, after which no more history can come.
    ASSERT_EQ(0, bob->manager->SendChatMessage(kRoom, "live"));
    written.push_back("bob@localhost live");
    ASSERT_TRUE(WaitUntil([&] { return Heard(*alice, had).size() >= written.size(); }, 15000));
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    EXPECT_EQ(written, Heard(*alice, had));
  }

  TempFolder logs;
  xmpp_test::ProsodyServer prosody;
  xmpp_test::EjabberdServer ejabberd;
  uint16_t port = 0;
  std::string ca;
  std::unique_ptr<Side> alice, bob;
};

INSTANTIATE_TEST_SUITE_P(Servers, RoomSinceServers, ::testing::Values("prosody", "ejabberd"),
                         [](const ::testing::TestParamInfo<std::string>& i) { return i.param; });

// Eighteen texts after the moment: more than a first entry's ten, fewer
// than the twenty both servers keep by default.
TEST_P(RoomSinceServers, EnteredAgainSinceAMomentEveryTextAfterItComesOnceInOrder) {
  GapOf(18);
}

// Thirty: more than the servers' default twenty, fewer than the room as the
// service makes it keeps.
TEST_P(RoomSinceServers, EnteredAgainAfterThirtyTextsEveryOneComesOnceInOrder) { GapOf(30); }

}  // namespace
