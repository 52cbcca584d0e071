// The X server's idle time on an Xvfb of the test's own: it grows while
// nothing happens and starts again at input; no display, no clock.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/idle/x_idle_clock.h"
#include "tests/platform/coregraphics/x_session.h"

TEST(XIdleClock, ReadsTheServersIdleTimeAndInputResetsIt) {
  XSession x;
  ASSERT_TRUE(x.Start(false, "320x240x24")) << x.why();
  XIdleClock clock(x.name());
  ASSERT_TRUE(clock.available());
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  const int64_t before = clock.idleMs();
  EXPECT_GE(before, 500);
  int status = -1;
  x.Run("xdotool mousemove 10 10 mousemove 20 30", &status);
  ASSERT_EQ(status, 0);
  const int64_t after = clock.idleMs();
  EXPECT_GE(after, 0);
  EXPECT_LT(after, before);
  EXPECT_LT(after, 400);
}

TEST(XIdleClock, WithoutADisplayThereIsNoClock) {
  XIdleClock clock(":987654");
  EXPECT_FALSE(clock.available());
  EXPECT_EQ(clock.idleMs(), -1);
}
