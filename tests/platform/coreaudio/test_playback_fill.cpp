/*
 * Feeds tPlaybackFill invented wait lengths and times and checks how many periods it wants queued
 * and whether it reports a dropout. Time is an argument, so minutes of calm pass without sleeping.
 * The object remembers earlier waits, so the steps of a case only hold in their order.
 */
#include "platform/coreaudio/playback_fill.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using Clock = tPlaybackFill::Clock;
using std::chrono::milliseconds;

// A run of waits for room, each `gapMs` after the last, and the queue and
// dropout expected after each.
struct tStep {
  // The gap moves the clock on before the call; the wait is only the length reported to it, so
  // {8000, 60} is a 60 ms wait ending 8 s after the last.
  int gapMs, waitMs;
  uint32_t periods;
  bool dry;
};
struct tCase {
  const char* name;
  std::vector<tStep> steps;
};

TEST(PlaybackFill, QueueFollowsTheServersLateness) {
  const tCase cases[] = {
      {"in time: the least queue",
       {{10, 10, 3, false}, {10, 9, 3, false}, {10, 10, 3, false}}},
      {"a 25 ms take: grown to cover it with a period to spare, no dropout",
       {{10, 10, 3, false}, {25, 25, 4, false}, {10, 10, 4, false}}},
      {"a 60 ms hold: dry at three periods, then eight ride out the next",
       {{10, 10, 3, false}, {60, 60, 8, true}, {8000, 60, 8, false}, {8000, 60, 8, false}}},
      {"a half-second stall: dry, the room's most",
       {{10, 500, 8, true}, {10, 10, 8, false}}},
      {"a calm spell gives back a period at a time, down to the least",
       {{10, 70, 8, true}, {20000, 10, 7, false}, {20000, 10, 6, false}, {20000, 10, 5, false},
        {20000, 10, 4, false}, {20000, 10, 3, false}, {20000, 10, 3, false}}},
      {"no period back while the spell held a wait that needed the queue",
       {{10, 50, 7, true}, {10000, 50, 7, false}, {10000, 10, 7, false}, {20000, 10, 6, false}}},
  };
  for (const tCase& c : cases) {
    // Least 3 periods, most 8, 10 ms each, 20 s of calm. A 50 ms wait outlasts 3 periods (30 ms),
    // so it is dry and the queue grows to 7.
    tPlaybackFill fill(3, 8, milliseconds(10), std::chrono::seconds(20));
    Clock::time_point now{};
    now += std::chrono::hours(1);
    for (size_t i = 0; i < c.steps.size(); ++i) {
      const tStep& s = c.steps[i];
      now += milliseconds(s.gapMs);
      EXPECT_EQ(fill.OnWait(milliseconds(s.waitMs), now), s.dry) << c.name << ", step " << i;
      EXPECT_EQ(fill.Periods(), s.periods) << c.name << ", step " << i;
    }
  }
}

// A dropout the server reported, unseen in the waits: all the room at once,
// and a calm spell brings it back.
TEST(PlaybackFill, ADropoutTheServerReportsTakesAllTheRoom) {
  tPlaybackFill fill(3, 8, milliseconds(10), std::chrono::seconds(20));
  Clock::time_point now = Clock::time_point{} + std::chrono::hours(1);
  EXPECT_FALSE(fill.OnWait(milliseconds(10), now));
  fill.OnDry(now);
  EXPECT_EQ(fill.Periods(), 8u);
  // 19 s is short of the calm spell; the next step makes it 21 s and frees one period.
  now += std::chrono::seconds(19);
  fill.OnWait(milliseconds(10), now);
  EXPECT_EQ(fill.Periods(), 8u);
  now += std::chrono::seconds(2);
  fill.OnWait(milliseconds(10), now);
  EXPECT_EQ(fill.Periods(), 7u);
}

}  // namespace
