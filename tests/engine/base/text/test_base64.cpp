#include "engine/base/text/base64.h"

#include <gtest/gtest.h>

#include <random>

using Norvan::base64::Base64;

TEST(Base64, EncodeFillsTheLastGroup) {
  EXPECT_EQ("", Base64::encode(""));
  EXPECT_EQ("YQ==", Base64::encode("a"));
  EXPECT_EQ("YWI=", Base64::encode("ab"));
  EXPECT_EQ("YWJj", Base64::encode("abc"));
  EXPECT_EQ("AGFsaWNlAHMzY3JldA==", Base64::encode(std::string("\0alice\0s3cret", 13)));
}

TEST(Base64, LenientDecoder) {
  struct Case {
    const char* text;
    std::string bytes;
  } cases[] = {
      {"YWJj", "abc"},
      {"YW\r\nJj", "abc"},  // line breaks ignored
      {"YQ==", "a"},
      {"YWI=", "ab"},
      {"YWI=YWJj", "ab"},  // stops at '=' in the fourth place
      {"YQ=x", "a"},       // and in the third
      {"Y", ""},           // a lone last character gives nothing
      {"YW", "a"},
      {"YWJ", "ab"},
      {"*Y*W*J*j*", "abc"},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bytes, Base64::decode(c.text)) << c.text;
  std::vector<char> out{'x'};
  Base64::decodeArray("YWJj", out);
  EXPECT_EQ((std::vector<char>{'x', 'a', 'b', 'c'}), out);
  std::mt19937 random(7);
  for (int len = 0; len < 200; ++len) {
    std::string bytes(len, '\0');
    for (char& b : bytes) b = static_cast<char>(random());
    ASSERT_EQ(bytes, Base64::decode(Base64::encode(bytes))) << len;
  }
}
