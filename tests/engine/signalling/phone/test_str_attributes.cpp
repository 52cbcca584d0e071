#include "engine/signalling/phone/str_attributes.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Norvan::tiStrAttributes;
using Norvan::tStrAttributes;

std::vector<std::string> Pairs(const tiStrAttributes& map) {
    std::vector<std::string> out;
    map.Enum(
        [](void* ctx, const tiStrAttributes*, const char* n, const char* v) {
            static_cast<std::vector<std::string>*>(ctx)->push_back(std::string(n) + "=" + v);
        },
        &out);
    return out;
}

TEST(StrAttributes, SetReplaceRemoveKeepOrder) {
    tStrAttributes m;
    EXPECT_TRUE(m.IsEmpty());
    EXPECT_TRUE(m.Set("a", "1"));
    EXPECT_TRUE(m.Set("b", "2"));
    EXPECT_TRUE(m.Set("c", "3"));
    EXPECT_TRUE(m.Set("b", "20"));
    EXPECT_EQ((std::vector<std::string>{"a=1", "b=20", "c=3"}), Pairs(m));
    EXPECT_TRUE(m.Set("a", nullptr));  // the first pair
    EXPECT_EQ(nullptr, m.Get("a"));
    EXPECT_STREQ("20", m.Get("b"));
    EXPECT_TRUE(m.Set("a", "x"));  // appended at the end again
    EXPECT_EQ((std::vector<std::string>{"b=20", "c=3", "a=x"}), Pairs(m));
}

TEST(StrAttributes, NullsAndCase) {
    tStrAttributes m;
    EXPECT_FALSE(m.Set(nullptr, "v"));
    EXPECT_FALSE(m.Set("missing", nullptr));
    EXPECT_EQ(nullptr, m.Get(nullptr));
    EXPECT_TRUE(m.Set("a", "y"));
    EXPECT_TRUE(m.Set("A", "x"));
    EXPECT_EQ(2u, Pairs(m).size());
    EXPECT_STREQ("x", m.Get("A"));
    EXPECT_STREQ("y", m.Get("a"));
}

TEST(StrAttributes, EnumOnEmptyCallsNothing) {
    tStrAttributes m;
    int calls = 0;
    EXPECT_FALSE(m.Enum([](void* c, const tiStrAttributes*, const char*, const char*) { ++*static_cast<int*>(c); },
                        &calls));
    EXPECT_EQ(0, calls);
    m.Set("a", "1");
    EXPECT_FALSE(m.Enum(nullptr, nullptr));
}

TEST(StrAttributes, CreateCopyAndAssign) {
    tiStrAttributes* empty = Norvan::CreateStrAttributes(nullptr);
    EXPECT_TRUE(empty->IsEmpty());
    tStrAttributes src;
    src.Set("z", "1");
    src.Set("a", "2");
    tiStrAttributes* copy = Norvan::CreateStrAttributes(&src);
    EXPECT_EQ((std::vector<std::string>{"z=1", "a=2"}), Pairs(*copy));
    empty->Set("old", "gone");
    empty->Copy(src);
    EXPECT_EQ(Pairs(src), Pairs(*empty));
    empty->Copy(*empty);  // copying itself keeps the pairs
    EXPECT_EQ(Pairs(src), Pairs(*empty));
    tStrAttributes assigned;
    assigned = src;
    tStrAttributes constructed(src);
    EXPECT_EQ(Pairs(src), Pairs(assigned));
    EXPECT_EQ(Pairs(src), Pairs(constructed));
    copy->Destroy();
    empty->Destroy();
}

TEST(StrAttributes, PerStreamNames) {
    EXPECT_STREQ("cs-audio-ssrc", Norvan::ci_CS_SSRC[0]);
    EXPECT_STREQ("", Norvan::ci_CS_CRYPTO[2]);
    EXPECT_STREQ("cs-sharing-rtcpmix", Norvan::ci_CS_RTCP_MIX[3]);
    EXPECT_STREQ("cs-video-fingerprint", Norvan::ci_CS_FINGERPRINT[1]);
}

}  // namespace
