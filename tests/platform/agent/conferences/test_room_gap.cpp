// Two real agents in a conference's chat on run.sh's local server with its
// conference service; demo1 reaches the server through a TCP relay this
// test cuts. While demo1 is away demo2 writes more texts than a room's
// first entry asks for: back, demo1 is given every one of them once, in
// order, and nothing it had before the drop again.
#include <gtest/gtest.h>

#include "tests/platform/agent/conferences/room_drop_fixture.h"

namespace {

using agent_test::Texts;

class RoomGap : public agent_test::RoomDropTest {
 protected:
  // demo2 writes `gap` texts while demo1's stream is cut; demo1, back, is
  // given each once, in order.
  void Gap(int gap) {
    for (BridgeAgent* a : {away_.get(), other_.get()}) ASSERT_NO_FATAL_FAILURE(signInSavedLogin(a));
    ASSERT_NO_FATAL_FAILURE(enterConference("Gap"));
    auto& heard = heard_;
    auto& statuses = statuses_;
    // Texts before the drop, the last of them the same as the gap's first.
    for (const char* t : {"before-1", "before-2", "gap-1"}) {
      send(other_.get(), "demo2@localhost", t);
      const size_t had = heard[away_.get()].size();
      ASSERT_TRUE(waitFor([&] { return heard[away_.get()].size() == had + 1; }, 10000)) << t;
    }
    settle();
    const size_t awayHad = heard[away_.get()].size(), otherHad = heard[other_.get()].size();
    relay_->cut();
    ASSERT_TRUE(
        waitFor([&] { return !statuses.empty() && statuses.back() == gui::StatusOffline; }, 20000))
        << "the cut stream is noticed";
    // The server has taken demo1 out of the room before demo2 writes.
    waitFor([] { return false; }, 1000);
    Texts expected;
    for (int i = 1; i <= gap; ++i) {
      const QString t = QString("gap-%1").arg(i);
      send(other_.get(), "demo2@localhost", t);
      expected.emplace_back("demo2@localhost", t);
      ASSERT_TRUE(
          waitFor([&] { return heard[other_.get()].size() == otherHad + size_t(i); }, 10000));
    }
    relay_->open();
    ASSERT_TRUE(
        waitFor([&] { return !statuses.empty() && statuses.back() == gui::StatusOnline; }, 30000))
        << "demo1 reconnects";
    send(away_.get(), "demo1@localhost", "back");
    expected.emplace_back("demo1@localhost", "back");
    ASSERT_TRUE(
        waitFor([&] { return heard[away_.get()].size() >= awayHad + expected.size(); }, 15000));
    settle();
    waitFor([] { return false; }, 500);
    EXPECT_EQ(expected, Texts(heard[away_.get()].begin() + awayHad, heard[away_.get()].end()));
    EXPECT_EQ(heard[away_.get()], heard[other_.get()]) << "both have the room's one order";
  }
};

// A gap of eighteen: more than the first entry's ten, fewer than the twenty
// both servers keep by default.
TEST_F(RoomGap, EveryTextOfALongGapComesOnceInOrder) { Gap(18); }

// Thirty: more than the servers' default, fewer than the service's rooms
// keep.
TEST_F(RoomGap, ThirtyTextsOfOneGapComeOnceInOrder) { Gap(30); }

}  // namespace
