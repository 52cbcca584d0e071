// Value syntaxes of the media options.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "engine/media/manager/option_values.h"

using namespace Norvan;

// Words count in any mix of case, as "TRUE" and "On" show. An empty text is accepted as false,
// while a leading blank is refused, unlike in the number syntax.
TEST(OptionValues, Booleans) {
    struct {
        const char* text;
        bool ok;
        bool value;
    } cases[] = {{"yes", true, true},  {"TRUE", true, true},   {"On", true, true},    {"1", true, true},
                 {"0", true, false},   {"off", true, false},   {"No", true, false},   {"false", true, false},
                 {"", true, false},    {"2", false, false},    {"enable", false, false}, {" 1", false, false}};
    for (auto& c : cases) {
        // Starts as the opposite of the expected value, so a call that reports success without
        // storing anything is caught.
        bool v = !c.value;
        EXPECT_EQ(options_set(c.text, v), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(v, c.value) << c.text;
        }
    }
    // "1" and its terminator need exactly two bytes, so a buffer of one is refused.
    char buf[2];
    EXPECT_TRUE(options_get(true, buf, 2));
    EXPECT_STREQ(buf, "1");
    EXPECT_FALSE(options_get(false, buf, 1));
}

TEST(OptionValues, Numbers) {
    uint32_t u = 0;
    // Reading stops at the first character that is not a digit: "123abc" gives 123, but a text
    // without a leading number is refused.
    EXPECT_TRUE(options_set("123abc", u));
    EXPECT_EQ(u, 123u);
    EXPECT_FALSE(options_set("abc", u));
    // A minus sign is accepted for an unsigned value and wraps around: -1 becomes 2^32 - 1.
    EXPECT_TRUE(options_set("-1", u));
    EXPECT_EQ(u, 0xFFFFFFFFu);
    EXPECT_TRUE(options_set("  42", u));
    EXPECT_EQ(u, 42u);
    int32_t s = 0;
    EXPECT_TRUE(options_set(" -5", s));
    EXPECT_EQ(s, -5);
    EXPECT_FALSE(options_set("-", s));
    float f = 0;
    EXPECT_TRUE(options_set("0.5625", f));
    EXPECT_FLOAT_EQ(f, 0.5625f);
    char buf[8];
    // Floats are written with two decimals, so 0.5625 does not survive a round trip: it comes back
    // as "0.56".
    EXPECT_TRUE(options_get(0.5625f, buf, sizeof buf));
    EXPECT_STREQ(buf, "0.56");
    EXPECT_TRUE(options_get(uint32_t(35), buf, 3));
    EXPECT_STREQ(buf, "35");
    EXPECT_FALSE(options_get(uint32_t(35), buf, 2));  // text must be shorter than the buffer
}

TEST(OptionValues, Enumerations) {
    int v = -1;
    EXPECT_TRUE(options_set_enum("FD", OPTIONS_ENUM_WX_MODE, v));
    EXPECT_EQ(v, 3);
    // The stored values need not be list positions: 2097152 is the single bit 0x200000.
    EXPECT_TRUE(options_set_enum("coreanimation", OPTIONS_ENUM_RENDER_MODE, v));
    EXPECT_EQ(v, 2097152);
    EXPECT_FALSE(options_set_enum("loud", OPTIONS_ENUM_LOG_LEVEL, v));
    // "warnings" has 8 characters, so 9 bytes just hold it with its terminator and the call with 8
    // fails.
    char buf[9];
    EXPECT_TRUE(options_get_enum(2, OPTIONS_ENUM_LOG_LEVEL, buf, sizeof buf));
    EXPECT_STREQ(buf, "warnings");
    EXPECT_FALSE(options_get_enum(2, OPTIONS_ENUM_LOG_LEVEL, buf, 8));
    // A number without a name in the table is refused, not written as digits.
    EXPECT_FALSE(options_get_enum(9, OPTIONS_ENUM_LOG_LEVEL, buf, sizeof buf));
}

// Blanks may stand before the brace and around the numbers, and text after the closing brace is
// ignored. The braces, the semicolon and both numbers are required.
TEST(OptionValues, Pairs) {
    struct {
        const char* text;
        bool ok;
        uint32_t a, b;
    } cases[] = {{"{21000;50000}", true, 21000, 50000},
                 {"  { 7 ;\t 9 } trailing", true, 7, 9},
                 {"{;5}", false, 0, 0},
                 {"{5 6}", false, 0, 0},
                 {"5;6", false, 0, 0},
                 {"{5;}", false, 0, 0},
                 {"{x;6}", false, 0, 0}};
    for (auto& c : cases) {
        // Both start at 1, which no row expects. For "{5;}" this shows that the 5 is not stored
        // before the second number has been checked.
        uint32_t a = 1, b = 1;
        EXPECT_EQ(options_set_pair(c.text, a, b), c.ok) << c.text;
        if (c.ok) {
            EXPECT_EQ(a, c.a);
            EXPECT_EQ(b, c.b);
        } else {
            EXPECT_EQ(a, 1u);  // a refused value changes nothing
        }
    }
    char buf[32];
    EXPECT_TRUE(options_get_pair(21000u, 50000u, buf, sizeof buf));
    EXPECT_STREQ(buf, "{21000; 50000}");
    // The text has 14 characters, yet 15 bytes are refused: a pair needs more room than its text
    // and terminator take.
    EXPECT_FALSE(options_get_pair(21000u, 50000u, buf, std::strlen("{21000; 50000}") + 1));
    EXPECT_TRUE(options_get_pair(10.f, 20.f, buf, sizeof buf));
    EXPECT_STREQ(buf, "{10.00; 20.00}");
    void* p1 = nullptr;
    void* p2 = nullptr;
    // Pointers are read with their 0x prefix, in hexadecimal.
    EXPECT_TRUE(options_set_pair("{0x10;0x20}", p1, p2));
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p1), 0x10u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(p2), 0x20u);
}

// The first number goes up to 15 and the second up to 8; 16 and 9 are refused. A first number of 0
// turns the whole value into "none", so "0+2" loses its 2. The ",i" must follow without a blank
// between comma and letter: "3+1, i" is accepted without the flag.
TEST(OptionValues, Fec) {
    struct {
        const char* text;
        bool ok;
        tFecParams v;
        const char* back;
    } cases[] = {{"3+1", true, {3, 1, 0}, "3+1"},     {"3+1,i", true, {3, 1, 1}, "3+1,i"},
                 {"3+1, i", true, {3, 1, 0}, "3+1"},  {" 15 +8 ,i", true, {15, 8, 1}, "15+8,i"}, {"1+ 2", false, {}, nullptr},
                 {"16+1", false, {}, nullptr},        {"1+9", false, {}, nullptr},
                 {"0+2", true, {0, 0, 0}, "none"},    {"NoNe", true, {0, 0, 0}, "none"},
                 {"", true, {0, 0, 0}, "none"},       {"3-1", false, {}, nullptr},
                 {"+1", false, {}, nullptr},          {"3+1x", true, {3, 1, 0}, "3+1"}};
    for (auto& c : cases) {
        // The nines match no row, so a field left unset would fail the comparison.
        tFecParams v{9, 9, 9};
        EXPECT_EQ(options_set(c.text, v), c.ok) << c.text;
        if (!c.ok) continue;
        EXPECT_TRUE(v == c.v) << c.text;
        char buf[16];
        EXPECT_TRUE(options_get(v, buf, sizeof buf));
        EXPECT_STREQ(buf, c.back);
    }
    // "none" and its terminator take five bytes, so four are refused.
    char small[5];
    EXPECT_TRUE(options_get(tFecParams{0, 0, 0}, small, 5));
    EXPECT_FALSE(options_get(tFecParams{0, 0, 0}, small, 4));
}

TEST(OptionValues, FontsAndNameLists) {
    tFontValue f;
    // Weight and size are the last two fields and what stands before them is the name, which may
    // therefore contain a semicolon itself.
    EXPECT_TRUE(options_set("Sans;Bold;700;12", f));
    EXPECT_EQ(f.name, "Sans;Bold");
    EXPECT_EQ(f.weight, 700);
    EXPECT_EQ(f.size, 12);
    EXPECT_FALSE(options_set(";700;12", f));
    EXPECT_FALSE(options_set("Sans;12", f));
    EXPECT_FALSE(options_set("Sans;x;12", f));
    // 70 digits are refused as a size, though they are nothing but digits.
    EXPECT_FALSE(options_set(("Sans;1;" + std::string(70, '1')).c_str(), f));
    char buf[32];
    EXPECT_TRUE(options_get(tFontValue{"Sans", 400, 10}, buf, sizeof buf));
    EXPECT_STREQ(buf, "Sans;400;10");

    char list[6];
    // Filled with x so that the zeros compared below must have been written by the call.
    std::memset(list, 'x', sizeof list);
    // Each name ends in a zero and one more zero ends the list: 2 + 3 + 1 = 6 bytes, so five are
    // refused and an empty list takes one.
    ASSERT_TRUE(options_get(std::vector<std::string>{"a", "bc"}, list, 6));
    EXPECT_EQ(0, std::memcmp(list, "a\0bc\0\0", 6));
    EXPECT_FALSE(options_get(std::vector<std::string>{"a", "bc"}, list, 5));
    EXPECT_TRUE(options_get(std::vector<std::string>{}, list, 1));
    EXPECT_EQ(list[0], 0);
    EXPECT_FALSE(options_get_text("abc", buf, 3));
}
