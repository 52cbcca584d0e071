// Automatic away on a virtual idle clock: the statuses page's minutes move
// the own status to away and to not available, input brings back what the
// user had, and a switched-off step does nothing.
#include <gtest/gtest.h>

#include <QMap>
#include <vector>

#include "platform/agent/auto_away.h"
#include "platform/idle/fake_idle_clock.h"

namespace {

using S = gui::AccountStatus;
// Idle time is passed in milliseconds while the settings hold minutes, so a setting of 10 is
// reached at 10 * 60000 = 600000.
constexpr int64_t kMin = 60000;

// Advances add up until an input step: 9 minutes and then 1 minute make the 10 idle minutes that
// set away.
struct Step {
  int64_t advanceMs;  // -1: input (the clock starts again)
  S expect;           // StatusOffline: no change
  const char* text;
};

struct Case {
  const char* name;
  AutoAwaySettings settings;
  AutoAway::Change start;
  std::vector<Step> steps;
};

AutoAwaySettings settings(bool away, int awayMin, bool na, int naMin) {
  AutoAwaySettings s;
  s.useAway = away;
  s.awayMinutes = awayMin;
  s.useNotAvailable = na;
  s.notAvailableMinutes = naMin;
  s.message = "Auto status";
  return s;
}

TEST(AutoAway, IdleMinutesSetAndInputRestoresTheStatus) {
  // In the first case the idle time runs through 9, 10, 15, 30 and 90 minutes. Away comes at 10
  // and not available at 30, each told once; input then restores both the status and the text of
  // the start, and the minutes count from zero again.
  const std::vector<Case> cases{
      {"away, then not available, then back",
       settings(true, 10, true, 30),
       {S::StatusOnline, "at my desk"},
       {{9 * kMin, S::StatusOffline, ""},
        {kMin, S::StatusAway, "Auto status"},
        {5 * kMin, S::StatusOffline, ""},
        {15 * kMin, S::StatusXa, "Auto status"},
        {60 * kMin, S::StatusOffline, ""},
        {-1, S::StatusOnline, "at my desk"},
        {kMin, S::StatusOffline, ""}}},
      {"input before the minutes: nothing",
       settings(true, 10, true, 30),
       {S::StatusOnline, ""},
       {{9 * kMin, S::StatusOffline, ""}, {-1, S::StatusOffline, ""}, {9 * kMin, S::StatusOffline, ""}}},
      {"away off: not available only",
       settings(false, 10, true, 30),
       {S::StatusChatty, "hi"},
       {{20 * kMin, S::StatusOffline, ""}, {10 * kMin, S::StatusXa, "Auto status"}, {-1, S::StatusChatty, "hi"}}},
      {"both off: never",
       settings(false, 10, false, 30),
       {S::StatusOnline, ""},
       {{120 * kMin, S::StatusOffline, ""}}},
      {"not available off: away stays",
       settings(true, 1, false, 30),
       {S::StatusOnline, ""},
       {{kMin, S::StatusAway, "Auto status"}, {120 * kMin, S::StatusOffline, ""}, {-1, S::StatusOnline, ""}}},
      {"a status the user chose as away or busy is kept",
       settings(true, 1, true, 2),
       {S::StatusDnd, "meeting"},
       {{5 * kMin, S::StatusOffline, ""}, {-1, S::StatusOffline, ""}}},
      {"zero minutes turn the step off",
       settings(true, 0, true, 3),
       {S::StatusOnline, ""},
       {{2 * kMin, S::StatusOffline, ""}, {kMin, S::StatusXa, "Auto status"}}},
  };
  // Every case has its own AutoAway, because the object remembers between calls what input has to
  // restore.
  for (const Case& c : cases) {
    AutoAway away;
    FakeIdleClock clock;
    AutoAway::Change now = c.start;
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const Step& step = c.steps[i];
      if (step.advanceMs < 0) clock.touch();
      else clock.advance(step.advanceMs);
      // The last argument is the status in force at this step. It decides too: a start with
      // StatusDnd gives no change at 5 minutes although both limits, 1 and 2, have passed.
      const auto change = away.idle(clock.idleMs(), c.settings, now);
      if (step.expect == S::StatusOffline) {
        EXPECT_FALSE(change) << c.name << " step " << i;
        continue;
      }
      ASSERT_TRUE(change) << c.name << " step " << i;
      EXPECT_EQ(change->status, step.expect) << c.name << " step " << i;
      EXPECT_EQ(change->text, step.text) << c.name << " step " << i;
      // The change is taken over as the new current status, so the next call sees the automatic
      // status in force.
      now = *change;
    }
  }
}

TEST(AutoAway, AStatusTheUserSetsEndsTheAutomaticOne) {
  AutoAway away;
  const auto s = settings(true, 10, true, 30);
  ASSERT_TRUE(away.idle(10 * kMin, s, {S::StatusOnline, ""}));
  // Without this call the object would still hold StatusOnline as the status to bring back, and
  // the idle(0) below would be the input that restores it.
  away.userChose();  // the user picked "Away" by hand while idle
  // 40 minutes are past the 30 of not available, so it is the status picked by hand that holds
  // this step back.
  EXPECT_FALSE(away.idle(40 * kMin, s, {S::StatusAway, "lunch"}));
  EXPECT_FALSE(away.idle(0, s, {S::StatusAway, "lunch"})) << "input does not undo the user's choice";
  EXPECT_FALSE(away.idle(-1, s, {S::StatusOnline, ""})) << "an unknown idle time changes nothing";
}

TEST(AutoAway, SettingsFromTheOptionsAsThePageStoresThem) {
  struct OptionCase {
    QMap<QString, QVariant> options;
    bool useAway;
    int awayMinutes;
    int notAvailableMinutes;
    QString message;
  };
  const std::vector<OptionCase> cases{
      {{}, true, 10, 30, "Auto status"},
      {{{"options.status.auto-away.away-after", QString(" 15 ")},
        {"options.status.auto-away.not-availible-after", 45},
        {"options.status.auto-away.message", QString("Gone")}},
       true, 15, 45, "Gone"},
      {{{"options.status.auto-away.away-after", QString("abc")},
        {"options.status.auto-away.use-away", false},
        {"options.status.auto-away.not-availible-after", QString("-5")}},
       false, 0, 0, "Auto status"},
  };
  for (const auto& c : cases) {
    // from() asks for its options by key and gets an invalid QVariant for a missing one, which
    // leads to the defaults 10 and 30. Text is trimmed and read as a number; "abc" and "-5" both
    // become 0, the value that turns a step off.
    const auto s = AutoAwaySettings::from([&](const QString& k) { return c.options.value(k); });
    EXPECT_EQ(s.useAway, c.useAway);
    EXPECT_EQ(s.awayMinutes, c.awayMinutes);
    EXPECT_EQ(s.notAvailableMinutes, c.notAvailableMinutes);
    EXPECT_EQ(s.message, c.message);
  }
}

}  // namespace
