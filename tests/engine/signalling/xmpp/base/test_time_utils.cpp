/*
 * Checks tick arithmetic across the 32-bit wrap, the layout of the time stamp, and which random
 * helpers follow the seed.
 */
#include "engine/signalling/xmpp/base/time_utils.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/signalling/xmpp/tasks/disco_info_task.h"
#include "engine/signalling/xmpp/base/random.h"

TEST(TimeUtils, DifferencesSurviveTheWrap) {
  // 0xFFFFFFFB is 5 ticks before the wrap and 5 is 5 ticks after it, so the signed difference is
  // 10, not a huge number.
  EXPECT_EQ(10, xbase::TimeDiff(5u, 0xFFFFFFFBu));
  EXPECT_EQ(-10, xbase::TimeDiff(0xFFFFFFFBu, 5u));
  // The arguments are end, middle, start: 10 lies between 5 and 20, while 30 does not.
  EXPECT_TRUE(xbase::TimeIsBetween(20, 10, 5));
  EXPECT_FALSE(xbase::TimeIsBetween(20, 30, 5));
  EXPECT_TRUE(xbase::TimeIsBetween(5, 0xFFFFFFFEu, 0xFFFFFFF0u));  // wrapped between
  EXPECT_FALSE(xbase::TimeIsBetween(5, 100, 0xFFFFFFF0u));
  EXPECT_GE(xbase::ElapsedTime(), 0);
  char stamp[256];
  xmpp::get_time_stamp(stamp);
  EXPECT_EQ(17u, std::strlen(stamp));  // 20200529T14:03:07
  EXPECT_EQ('T', stamp[8]);
}

TEST(Random, SeededGeneratorAndSecureIds) {
  jingle::SetRandomSeed(1);
  EXPECT_EQ(41, jingle::GetRandom());
  EXPECT_TRUE(jingle::IsBase64Encoded(""));
  // The padding sign is not accepted as part of the alphabet.
  EXPECT_FALSE(jingle::IsBase64Encoded("ab="));
  std::string a = jingle::CreateRandomString(16), b = jingle::CreateRandomString(16);
  EXPECT_EQ(16u, a.size());
  EXPECT_TRUE(jingle::IsBase64Encoded(a));
  EXPECT_NE(a, b);
  // Ids do not follow from the seed.
  jingle::SetRandomSeed(1);
  uint32_t x = jingle::CreateRandomId();
  jingle::SetRandomSeed(1);
  EXPECT_NE(x, jingle::CreateRandomId());
  // 16 lower-case hex digits, that is 64 bits.
  std::string id = jingle::SecureRandomHexId();
  EXPECT_EQ(16u, id.size());
  EXPECT_EQ(std::string::npos, id.find_first_not_of("0123456789abcdef"));
}
