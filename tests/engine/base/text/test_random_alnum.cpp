#include "engine/base/text/random_alnum.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <set>

namespace {

TEST(RandomAlphaNumeric, LengthAndAlphabet) {
    const char* alphabet = "0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    for (unsigned len : {0u, 1u, 22u, 40u, 1000u}) {
        std::string s = Norvan::GenerateRandomAlphaNumericString(len);
        ASSERT_EQ(len, s.size());
        for (char ch : s) ASSERT_NE(nullptr, std::strchr(alphabet, ch)) << int(ch);
    }
}

TEST(RandomAlphaNumeric, UsesTheWholeAlphabet) {
    std::set<char> seen;
    std::string s = Norvan::GenerateRandomAlphaNumericString(20000);
    seen.insert(s.begin(), s.end());
    EXPECT_EQ(62u, seen.size());
    EXPECT_NE(s, Norvan::GenerateRandomAlphaNumericString(20000));
}

TEST(Guid, VersionVariantAndShape) {
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string g = Norvan::GenerateGUID();
        ASSERT_EQ(36u, g.size());
        for (int dash : {8, 13, 18, 23}) ASSERT_EQ('-', g[dash]) << g;
        EXPECT_EQ('4', g[14]) << g;
        EXPECT_NE(std::string::npos, std::string("89AB").find(g[19])) << g;
        for (char ch : g) {
            if (ch != '-') {
                EXPECT_TRUE(std::isxdigit((unsigned char)ch) && !std::islower((unsigned char)ch)) << g;
            }
        }
        seen.insert(g);
    }
    EXPECT_EQ(200u, seen.size());
}

}  // namespace
