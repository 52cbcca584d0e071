// A room entered again gives its recent history: the part the agent was
// given before is told from what was written since, by order alone, also
// where the same text comes more than once.
#include <gtest/gtest.h>

#include <QDateTime>
#include <QStringList>
#include <vector>

#include "platform/agent/bridge_agent.h"

namespace {

struct Case {
  const char* what;
  QStringList before;   // texts given before the drop, in order
  QStringList history;  // the history given on entering again
  std::vector<bool> repeated;
};

TEST(RoomReplay, TheHistorysPartGivenBeforeIsToldFromWhatCameSince) {
  const Case cases[] = {
      {"nothing given before", {}, {"x", "y"}, {false, false}},
      {"the whole history given before", {"a", "b", "c"}, {"a", "b", "c"}, {true, true, true}},
      {"its window moved on", {"a", "b", "c"}, {"b", "c", "d"}, {true, true, false}},
      {"none of it given before", {"a", "b", "c"}, {"d", "e"}, {false, false}},
      {"the last text written again", {"a", "b"}, {"a", "b", "b"}, {true, true, false}},
      {"a text given twice, the last one overlapping", {"a", "b", "a"}, {"a", "c"}, {true, false}},
      {"a pair given twice", {"a", "b", "a", "b"}, {"a", "b", "x"}, {true, true, false}},
      {"an earlier text written again",
       {"a", "b", "c"},
       {"b", "c", "a", "d"},
       {true, true, false, false}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RoomReplay replay;
    for (const QString& t : c.before) replay.given("demo2@localhost", t, false);
    replay.reenter();
    std::vector<bool> got;
    for (const QString& t : c.history) {
      const bool again = replay.repeated("demo2@localhost", t);
      got.push_back(again);
      if (!again) replay.given("demo2@localhost", t, true);
    }
    EXPECT_EQ(c.repeated, got) << c.history.join(',').toStdString();
  }
}

// The writer counts: the same text from another member is no repeat; and
// once a live text came the history is over, as on the first entry.
TEST(RoomReplay, AnotherWritersTextAndALiveTextEndTheMatch) {
  RoomReplay replay;
  replay.given("demo1@localhost", "hello", false);
  replay.given("demo2@localhost", "hello", false);
  replay.reenter();
  EXPECT_TRUE(replay.repeated("demo1@localhost", "hello"));
  EXPECT_FALSE(replay.repeated("demo1@localhost", "hello"));
  replay.given("demo1@localhost", "hello", true);
  replay.given("demo2@localhost", "live", false);
  EXPECT_FALSE(replay.replaying());
  EXPECT_FALSE(replay.repeated("demo1@localhost", "hello"));
  // Left and entered anew: nothing before counts.
  replay.clear();
  replay.reenter();
  EXPECT_FALSE(replay.repeated("demo2@localhost", "hello"));
}

// The history asked for on entering again reaches back a little before the
// last text given, live or from the history, whichever was written last;
// before any text, before the first entry.
TEST(RoomReplay, TheHistoryAskedForStartsALittleBeforeTheLastTextGiven) {
  RoomReplay replay;
  const QDateTime entered = QDateTime::currentDateTimeUtc();
  replay.clear();
  EXPECT_LE(qAbs(replay.since().secsTo(entered.addSecs(-RoomReplay::kSlackSeconds))), 1);
  // An older history text moves nothing.
  replay.given("demo2@localhost", "old", true, entered.addSecs(-3600));
  EXPECT_LE(qAbs(replay.since().secsTo(entered.addSecs(-RoomReplay::kSlackSeconds))), 1);
  const QDateTime later = entered.addSecs(120);
  replay.given("demo2@localhost", "live", false, later);
  EXPECT_EQ(later.addSecs(-RoomReplay::kSlackSeconds), replay.since());
  replay.reenter();
  replay.given("demo2@localhost", "gap", true, later.addSecs(30).toLocalTime());
  EXPECT_EQ(later.addSecs(30 - RoomReplay::kSlackSeconds), replay.since());
}

}  // namespace
