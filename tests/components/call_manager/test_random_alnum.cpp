/*
 * Checks generated strings for their exact length, the empty one included, and for an alphabet of
 * digits and letters that is used in full.
 */
#include "components/call_manager/random_alnum.h"

#include <gtest/gtest.h>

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
    // 10 digits and 26 letters in each case make 62; 20000 characters give each about 320 chances
    // to appear.
    EXPECT_EQ(62u, seen.size());
    EXPECT_NE(s, Norvan::GenerateRandomAlphaNumericString(20000));
}

}  // namespace
