#include "engine/base/text/random_string.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

namespace {

using Norvan::tRandomString;

TEST(RandomString, KnownSequenceFromSeedOne) {
    tRandomString g;
    g.SetRandomSeed(1);
    EXPECT_EQ(41u, g.GetRandom());
    EXPECT_EQ(18467u, g.GetRandom());
    EXPECT_EQ(6334u, g.GetRandom());
}

TEST(RandomString, StringsUseTheAlphabetAndLeaveRoomForTheTerminator) {
    tRandomString g;
    char buf[16];
    std::memset(buf, '#', sizeof(buf));
    EXPECT_TRUE(g.GenerateString(buf, 1));
    EXPECT_EQ('\0', buf[0]);
    EXPECT_TRUE(g.GenerateString(buf, 9));
    EXPECT_EQ(8u, std::strlen(buf));
    for (int i = 0; i < 8; ++i) EXPECT_NE(nullptr, std::strchr(tRandomString::kAlphabet, buf[i]));
    EXPECT_EQ('#', buf[9]);
    EXPECT_FALSE(g.GenerateString(nullptr, 5));
    EXPECT_FALSE(g.GenerateString(buf, 0));

    // Each character is bits 16-21 of one step.
    tRandomString a, b;
    a.SetRandomSeed(77);
    b.SetRandomSeed(77);
    a.GenerateString(buf, 5);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(tRandomString::kAlphabet[b.GetRandom() & 0x3F], buf[i]);
}

TEST(RandomString, IntegersTakeOneByteFromEachOfFourSteps) {
    tRandomString a, b;
    a.SetRandomSeed(12345);
    b.SetRandomSeed(12345);
    uint32_t want = 0;
    for (int i = 0; i < 4; ++i) want |= (b.GetRandom() & 0xFFu) << (8 * i);
    EXPECT_EQ(want, a.GenerateInt());
    EXPECT_EQ(a.GetRandomSeed(), b.GetRandomSeed());
}

TEST(RandomString, GeneratorsFromTheSameTextInTheSameMillisecondAgree) {
    const char text[] = "user@example";
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::unique_ptr<Norvan::tiRandomString> a(Norvan::CreateNorvanRandomStringGenerator(text, sizeof(text) - 1));
        std::unique_ptr<Norvan::tiRandomString> b(Norvan::CreateNorvanRandomStringGenerator(text, sizeof(text) - 1));
        if (a->GetRandomSeed() != b->GetRandomSeed()) continue;  // a millisecond passed between them
        char sa[33], sb[33];
        a->GenerateString(sa, sizeof(sa));
        b->GenerateString(sb, sizeof(sb));
        EXPECT_STREQ(sa, sb);
        EXPECT_EQ(a->GenerateInt(), b->GenerateInt());
        return;
    }
    FAIL() << "never made two generators within one millisecond";
}

TEST(RandomString, SeedMixesTheTextBytesAsSignedCharactersWithTheClock) {
    // h = h * 5 + byte over the text, then exclusive-or the millisecond clock.
    const char x[] = "\xFF" "a";
    const uint32_t h = uint32_t(-1) * 5u + uint32_t('a');
    for (int attempt = 0; attempt < 50; ++attempt) {
        std::unique_ptr<Norvan::tiRandomString> before(Norvan::CreateNorvanRandomStringGenerator(nullptr, 0));
        std::unique_ptr<Norvan::tiRandomString> g(Norvan::CreateNorvanRandomStringGenerator(x, 2));
        std::unique_ptr<Norvan::tiRandomString> after(Norvan::CreateNorvanRandomStringGenerator(nullptr, 0));
        if (before->GetRandomSeed() != after->GetRandomSeed()) continue;  // the clock moved meanwhile
        EXPECT_EQ(h, uint32_t(g->GetRandomSeed() ^ before->GetRandomSeed()));
        Norvan::tiRandomString::InitSingleTime();
        Norvan::tiRandomString::InitSingleTime();
        return;
    }
    FAIL() << "the clock never held still for three generators";
}

}  // namespace
