/*
 * Checks that a timer counts milliseconds from its construction, with wide upper limits so that a
 * busy machine does not fail the test.
 */
#include "engine/base/system/elapsed_timer.h"

#include <gtest/gtest.h>

#include "engine/base/system/system_layer.h"

namespace {

TEST(ElapsedTimer, CountsMillisecondsSinceCreation) {
  tElapsedTimer timer;
  ASSERT_TRUE(timer.IsValid());
  EXPECT_LT(timer.GetElapsedMs(), 1000u);
  Thread_Sleep(40);
  uint32_t elapsed = timer.GetElapsedMs();
  EXPECT_GE(elapsed, 40u);
  EXPECT_LT(elapsed, 5000u);
  EXPECT_GE(timer.GetElapsedMs(), elapsed);
}

}  // namespace
