// Two real agents in a conference's chat on run.sh's local server with its
// conference service; demo1 reaches the server through a TCP relay this
// test runs, which cuts its stream and keeps it out for a while. demo1
// reconnects and is in the room again: what demo2 wrote meanwhile comes
// once, in order, nothing from before comes twice, and its own text written
// while away is reported not sent while its next one reaches demo2.
#include <gtest/gtest.h>

#include "tests/platform/agent/conferences/room_drop_fixture.h"

namespace {

using agent_test::Texts;

// What the whiteboard writes to the room when its page changed: the others'
// boards reload, and it is no text of the chat's transcript.
const QString kMarker = QString::fromUtf8("\xC2\xA4\xC2\xA6");

Texts withoutMarkers(const Texts& texts) {
  Texts out;
  for (const auto& t : texts)
    if (t.second != kMarker) out.push_back(t);
  return out;
}

using ConferenceRoomReentry = agent_test::RoomDropTest;

// Two drops in one conference: the first with demo2 writing while demo1 is
// away (one of the texts the same as one demo1 already has, and a change of
// the whiteboard, which demo1's board is told of once), the second with
// nothing written, where the whole history is what demo1 was given before.
TEST_F(ConferenceRoomReentry, TextsWrittenWhileAwayComeOnceInOrderAndNothingTwice) {
  for (BridgeAgent* a : {away_.get(), other_.get()}) ASSERT_NO_FATAL_FAILURE(signInSavedLogin(a));
  QStringList popups;
  QObject::connect(away_.get(), &AgentApi::showPopup,
                   [&](const QString& t, const QString&) { popups << t; });
  ASSERT_NO_FATAL_FAILURE(enterConference("Drops"));
  auto& heard = heard_;
  auto& statuses = statuses_;
  send(away_.get(), "demo1@localhost", "ready?");
  ASSERT_TRUE(
      waitFor([&] { return !heard[away_.get()].empty() && !heard[other_.get()].empty(); }, 10000));
  send(other_.get(), "demo2@localhost", "before-1");
  ASSERT_TRUE(waitFor([&] { return heard[away_.get()].size() == 2; }, 10000));
  send(away_.get(), "demo1@localhost", "before-2");
  ASSERT_TRUE(waitFor(
      [&] { return heard[away_.get()].size() == 3 && heard[other_.get()].size() == 3; }, 10000));
  settle();
  ASSERT_EQ(heard[away_.get()], heard[other_.get()]);

  struct Drop {
    const char* what;
    QStringList meanwhile;  // demo2's texts while demo1 is away
  };
  const Drop drops[] = {
      {"texts written while away", {"gap-1", kMarker, "before-1", "gap-2"}},
      {"nothing written while away", {}},
  };
  int round = 0;
  for (const Drop& drop : drops) {
    SCOPED_TRACE(drop.what);
    ++round;
    const size_t awayHad = heard[away_.get()].size(), otherHad = heard[other_.get()].size();
    statuses.clear();
    popups.clear();
    relay_->cut();
    ASSERT_TRUE(
        waitFor([&] { return !statuses.empty() && statuses.back() == gui::StatusOffline; }, 20000))
        << "the cut stream is noticed";
    // The server has taken demo1 out of the room before demo2 writes.
    waitFor([] { return false; }, 1000);
    const QString lost = QString("lost-%1").arg(round);
    send(away_.get(), "demo1@localhost", lost);
    Texts expected;
    for (const QString& t : drop.meanwhile) {
      send(other_.get(), "demo2@localhost", t);
      expected.emplace_back("demo2@localhost", t);
    }
    const size_t written = withoutMarkers(expected).size();
    ASSERT_TRUE(waitFor([&] { return heard[other_.get()].size() == otherHad + written; }, 10000));
    relay_->open();
    ASSERT_TRUE(
        waitFor([&] { return !statuses.empty() && statuses.back() == gui::StatusOnline; }, 30000))
        << "demo1 reconnects";
    // demo1's first text after it is back goes after its entry, so once
    // demo2 has it demo1 is in the room.
    const QString back = QString("back-%1").arg(round), after = QString("after-%1").arg(round);
    send(away_.get(), "demo1@localhost", back);
    expected.emplace_back("demo1@localhost", back);
    ASSERT_TRUE(waitFor(
        [&] { return !heard[other_.get()].empty() && heard[other_.get()].back().second == back; },
        15000));
    send(other_.get(), "demo2@localhost", after);
    expected.emplace_back("demo2@localhost", after);
    ASSERT_TRUE(
        waitFor([&] { return heard[away_.get()].size() >= awayHad + expected.size(); }, 15000));
    settle();
    waitFor([] { return false; }, 500);
    EXPECT_EQ(expected, Texts(heard[away_.get()].begin() + awayHad, heard[away_.get()].end()));
    EXPECT_EQ(withoutMarkers(expected),
              Texts(heard[other_.get()].begin() + otherHad, heard[other_.get()].end()))
        << "demo1's text written while away never reaches demo2";
    EXPECT_TRUE(popups.contains("The message was not sent: you are not signed in."))
        << popups.join(" | ").toStdString();
    EXPECT_EQ(withoutMarkers(heard[away_.get()]), heard[other_.get()])
        << "both have the room's one order";
  }

  // demo1's transcript keeps each text once, as it was shown.
  QList<gui::ChatMessageInfo> kept;
  bool got = false;
  QObject::connect(away_.get(), &AgentApi::notifyHistory,
                   [&](const QString&, const QList<gui::ChatMessageInfo>& h) {
                     kept = h;
                     got = true;
                   });
  away_->requestHistory(plan_.jid);
  ASSERT_TRUE(waitFor([&] { return got; }, 5000));
  Texts transcript;
  for (const gui::ChatMessageInfo& m : kept) transcript.emplace_back(m.from, m.text);
  EXPECT_EQ(withoutMarkers(heard[away_.get()]), transcript);
}

}  // namespace
