// The conference time rules read on a fake clock: the edges of online,
// enter and finished, the 16-hour reminder rule, the length texts and the
// UTC offset under several time zones, across a daylight-saving change too.
#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>

#include "client/conferences/time/conference_time_rules.h"
#include "client/conferences/time/fake_conference_clock.h"
#include "tests/client/conferences/time_zone_scope.h"

namespace {

using namespace conference_time;

// Gives a local time on one fixed day in May, so its UTC offset depends on the time zone in force.
// The string needs its milliseconds: without them the format doesn't match, and QDateTime turns
// the invalid time into midnight.
QDateTime at(const char* hms) {
  return QDateTime(QDate(2026, 5, 14), QTime::fromString(hms, "hh:mm:ss.zzz"));
}

TEST(ConferenceTimeRules, TenToElevenOnTheClock) {
  FakeConferenceClock clock;
  const QDateTime start = at("10:00:00.000"), stop = at("11:00:00.000");
  // Online begins 60 seconds before the start and entering 15 minutes before it. Both still hold
  // at exactly 11:00:00.000 and end one millisecond later, but finished waits for a whole second:
  // at 11:00:00.999 all three are false.
  struct Case {
    const char* now;
    bool online, enterForAll, finished;
  } cases[] = {
      {"09:44:59.999", false, false, false}, {"09:45:00.000", false, true, false},
      {"09:58:59.999", false, true, false},  {"09:59:00.000", true, true, false},
      {"10:30:00.000", true, true, false},   {"11:00:00.000", true, true, false},
      {"11:00:00.001", false, false, false}, {"11:00:00.500", false, false, false},
      {"11:00:00.999", false, false, false}, {"11:00:01.000", false, false, true},
  };
  for (const Case& c : cases) {
    clock.set(at(c.now));
    const QDateTime now = ConferenceClock::current()->now();
    EXPECT_EQ(c.online, isOnline(start, stop, now)) << c.now;
    EXPECT_EQ(c.enterForAll, allowEnter(start, stop, now, false, false)) << c.now;
    EXPECT_EQ(c.finished, isFinished(stop, now)) << c.now;
    EXPECT_EQ(c.finished, isOver(stop, now, false)) << c.now;
    // With the last argument true the conference isn't over at any of these times, not even at
    // 11:00:01.000, where isFinished is true.
    EXPECT_FALSE(isOver(stop, now, true)) << c.now;
  }
  // The owner may enter early, and late only when it was online at the
  // last update; others not.
  struct Late {
    // At 08:00, two hours early, being the owner is enough. At 12:00, an hour past the stop, both
    // flags must be set.
    const char* now;
    bool onlineAtUpdate, mine, enter;
  } late[] = {
      {"08:00:00.000", false, true, true},  {"08:00:00.000", false, false, false},
      {"12:00:00.000", false, true, false}, {"12:00:00.000", true, true, true},
      {"12:00:00.000", true, false, false},
  };
  for (const Late& c : late)
    EXPECT_EQ(c.enter, allowEnter(start, stop, at(c.now), c.onlineAtUpdate, c.mine))
        << c.now << " " << c.onlineAtUpdate << c.mine;
}

TEST(ConferenceTimeRules, SixteenHoursAndMoreNeverRemind) {
  const QDateTime start = at("08:00:00.000");
  // 57600 seconds is exactly 16 hours, and the limit is inclusive: the result is true although the
  // stored flag is false. One second less and the flag alone decides.
  EXPECT_TRUE(wasReminded(false, start, start.addSecs(57600)));
  EXPECT_TRUE(wasReminded(false, start, start.addSecs(100000)));
  EXPECT_FALSE(wasReminded(false, start, start.addSecs(57599)));
  EXPECT_TRUE(wasReminded(true, start, start.addSecs(57599)));
}

TEST(ConferenceTimeRules, LengthTexts) {
  struct {
    // A length is rounded up to the next text, so 3601 seconds already reads as 2 hours and 7201
    // as 4. Zero and negative lengths get the shortest text.
    int seconds;
    const char* text;
  } cases[] = {{-5, "15 minutes"}, {0, "15 minutes"},  {900, "15 minutes"}, {901, "30 minutes"},
               {1800, "30 minutes"}, {1801, "45 minutes"}, {2700, "45 minutes"}, {2701, "1 hour"},
               {3600, "1 hour"}, {3601, "2 hours"}, {7200, "2 hours"}, {7201, "4 hours"}};
  for (auto& c : cases) EXPECT_EQ(QString(c.text), durationText(c.seconds)) << c.seconds;
  EXPECT_EQ(5400, duration(at("10:00:00.000"), at("11:30:00.000")));
}

TEST(ConferenceTimeRules, UtcOffsetUnderTimeZones) {
  struct {
    const char* tz;
    const char* text;
  } cases[] = {{"UTC", "0"},
               {"Asia/Kolkata", "+ 5:30"},
               {"Asia/Kathmandu", "+ 5:45"},
               {"America/St_Johns", "- 2:30"},  // summer time in May
               {"Europe/Moscow", "+ 3"},
               {"America/New_York", "- 4"}};
  for (auto& c : cases) {
    // Must come before at(), whose local time is read in this zone.
    Zone zone(c.tz);
    EXPECT_EQ(QString(c.text), utcOffsetString(at("10:00:00.000"))) << c.tz;
  }
  Zone stJohns("America/St_Johns");
  EXPECT_EQ("- 3:30", utcOffsetString(QDateTime(QDate(2026, 1, 14), QTime(10, 0))));
  // Start and stop on either side of the spring change carry two offsets.
  Zone berlin("Europe/Berlin");
  // Clocks jump from 02:00 to 03:00 that night, so 7200 elapsed seconds after 01:30 is 04:30 local
  // time.
  const QDateTime start(QDate(2026, 3, 29), QTime(1, 30));
  EXPECT_EQ("+ 1", utcOffsetString(start));
  EXPECT_EQ("+ 2", utcOffsetString(start.addSecs(7200)));
}

}  // namespace
