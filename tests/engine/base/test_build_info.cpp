/*
 * Pins the engine's version string to the exact, non-null text 7.0.0.
 */
#include "engine/base/build_info.h"

#include <gtest/gtest.h>

#include <cstring>

TEST(BuildInfo, VersionIsDottedTriple) {
  const char* v = Norvan::EngineVersion();
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(std::strcmp(v, "7.0.0"), 0);
}
