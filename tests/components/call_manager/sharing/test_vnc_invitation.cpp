// The sharing key, the invitation text both ways, the key hidden from logs
// and the viewer's options from their option texts.

#include <gtest/gtest.h>

#include <map>
#include <set>

#include "components/call_manager/sharing/vnc_invitation.h"

namespace {

using Norvan::tsSockAddress;

TEST(VncKey, TenThousandKeysSpreadEvenlyOverTheAlphabet) {
    const std::string alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::map<char, int> counts;
    std::set<std::string> keys;
    for (int i = 0; i < 10000; ++i) {
        const std::string key = Tandemo::MakeVncKey();
        ASSERT_EQ(key.size(), 7u);
        keys.insert(key);
        for (char c : key) {
            ASSERT_NE(alphabet.find(c), std::string::npos) << key;
            ++counts[c];
        }
    }
    EXPECT_GT(keys.size(), 9990u) << "keys repeat";
    const double expected = 70000.0 / 64;
    double chi = 0;
    for (char c : alphabet) chi += (counts[c] - expected) * (counts[c] - expected) / expected;
    // 63 degrees of freedom: above 125 has a chance of about one in a million.
    EXPECT_LT(chi, 125.0);
    EXPECT_EQ(counts.size(), 64u);
}

TEST(VncInvitation, BuiltWithLocalAddressesAndEveryInterfaceForAZeroEntry) {
    struct Case {
        tsSockAddress server;
        std::vector<tsSockAddress> locals;
        std::vector<uint32_t> interfaces;
        const char* text;
    } cases[] = {
        {{0x0a000001, 5900}, {}, {}, "ip=a000001, port=5900, key=Ab3dE9x"},
        {{0xc0a80102, 41000},
         {{0xc0a80102, 41000}, {0, 41001}},
         {0x0a000005, 0xac100001},
         // entry 1 (address 0) expands into two items with the same index
         "ip=c0a80102, port=41000, key=Ab3dE9x, local_ip0=c0a80102, local_port0=41000, local_ip1=a000005, "
         "local_port1=41001, local_ip1=ac100001, local_port1=41001"},
        {{0, 6000}, {{0, 6000}}, {}, "ip=0, port=6000, key=Ab3dE9x"},  // no interface: nothing to announce
    };
    for (const Case& c : cases)
        EXPECT_EQ(Tandemo::BuildVncInvitation(c.server, "Ab3dE9x", c.locals, c.interfaces), c.text);
    // Items that do not fit the 1023 characters are left out, whole.
    std::vector<tsSockAddress> many(40, tsSockAddress(0xc0a80101, 65535));
    const std::string text = Tandemo::BuildVncInvitation({0xc0a80101, 65535}, "Ab3dE9x", many, {});
    EXPECT_LE(text.size(), 1023u);
    EXPECT_EQ(text.size(), 1000u);  // 36 + 10 items of 39 + 14 of 41; the 25th does not fit
    EXPECT_EQ(text.substr(text.size() - 18), "local_port23=65535");
}

TEST(VncInvitation, ReadBackByNameWithTheFirstSevenLocalPairs) {
    std::string text = "ip=c0a80102, port=41000, key=Ab3dE9x";
    for (int i = 0; i < 9; ++i)
        text += ", local_ip" + std::to_string(i) + "=a00000" + std::to_string(i + 1) + ", local_port" +
                std::to_string(i) + "=" + std::to_string(5000 + i);
    Tandemo::tVncInvitation v = Tandemo::ParseVncInvitation(text.c_str());
    EXPECT_TRUE(v.Usable());
    EXPECT_EQ(v.server, tsSockAddress(0xc0a80102, 41000));
    EXPECT_EQ(v.key, "Ab3dE9x");
    ASSERT_EQ(v.locals.size(), 7u) << "indexes 0 to 6 only";
    EXPECT_EQ(v.locals[6], tsSockAddress(0x0a000007, 5006));

    struct Case {
        const char* text;
        bool usable;
    } cases[] = {
        {"ip=0, port=5900, key=abc", false},      {"ip=a000001, port=0, key=abc", false},
        {"ip=a000001, port=5900, key=", false},   {"ip=a000001,port=5900,key=abc", true},
        {"ip=zz, port=5900, key=abc", false},     {"", false},
        {"key=abc, ip=a000001, port=5900", true},
    };
    for (const Case& c : cases) EXPECT_EQ(Tandemo::ParseVncInvitation(c.text).Usable(), c.usable) << c.text;
    // A pair with a zero part is not kept.
    EXPECT_TRUE(
        Tandemo::ParseVncInvitation("ip=1, port=2, key=k, local_ip0=0, local_port0=9, local_ip1=5, local_port1=0")
            .locals.empty());
}

TEST(VncInvitation, LogsSeeEveryKeyAsStars) {
    EXPECT_EQ(Tandemo::MaskVncKey("ip=a000001, port=5900, key=Ab3dE9x, local_ip0=a000001"),
              "ip=a000001, port=5900, key=***, local_ip0=a000001");
    EXPECT_EQ(Tandemo::MaskVncKey("key=Ab3dE9x"), "key=***");
    EXPECT_EQ(Tandemo::MaskVncKey("key=a, key=b"), "key=***, key=***");
    EXPECT_EQ(Tandemo::MaskVncKey("no secret here"), "no secret here");
}

TEST(VncClientOptions, ScalingAndBackgroundTexts) {
    struct Case {
        const char* scaling;
        const char* background;
        int fit;
        float scale;
        int r, g, b;
    } cases[] = {
        {"fit", "", 1, 1.0f, 255, 255, 255},
        {"FIT", "10;20;30", 1, 1.0f, 10, 20, 30},
        {"50", "0;;128", 0, 0.5f, 0, 128, 255},  // empty pieces are skipped
        {"0.25", "x;7", 0, 0.25f, 7, 255, 255},  // an unreadable piece is skipped
        {"0", "256;-1", 0, 1.0f, 0, 255, 255},   // low 8 bits
        {"9000", "", 0, 50.0f, 255, 255, 255},   // capped at 50
        {"abc", "1;2;3;4", 0, 1.0f, 1, 2, 3},
        {"-.5", "99999999999999999999;5", 0, 1.0f, 5, 255, 255},  // overflow is skipped
    };
    for (const Case& c : cases) {
        Norvan::tsVncClientOptions o = Tandemo::MakeVncClientOptions(c.scaling, c.background, true);
        EXPECT_EQ(o.fit, c.fit) << c.scaling;
        EXPECT_FLOAT_EQ(o.scale, c.scale) << c.scaling;
        EXPECT_EQ(o.background[0], c.r) << c.background;
        EXPECT_EQ(o.background[1], c.g) << c.background;
        EXPECT_EQ(o.background[2], c.b) << c.background;
        EXPECT_EQ(o.viewOnly, 1);
        EXPECT_EQ(o.reserved1, 1);
        EXPECT_EQ(o.reserved2, 100);
        EXPECT_EQ(o.reserved3, 4);
    }
}

}  // namespace
