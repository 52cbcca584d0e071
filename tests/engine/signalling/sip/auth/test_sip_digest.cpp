#include "engine/signalling/sip/auth/sip_digest.h"

#include <gtest/gtest.h>

namespace {

using namespace Norvan;

TEST(SipDigest, Rfc2617WorkedExample) {
    tSipString value;
    createAuthHeader("Mufasa", "Circle Of Life", "GET", "/dir/index.html", nullptr, "testrealm@host.com",
                     "dcd98b7102dd2f0e8b11d0f600bfb0c093", "0a4f113b", "00000001", "5ccc069c403ebaf9f0171e9517f40e41",
                     "auth", value);
    EXPECT_EQ(
        "Digest username=\"Mufasa\",realm=\"testrealm@host.com\",qop=auth,cnonce=\"0a4f113b\",nc=00000001,"
        "uri=\"/dir/index.html\",nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\","
        "response=\"6629fae49393a05397450978507c4ef1\",algorithm=MD5,opaque=\"5ccc069c403ebaf9f0171e9517f40e41\"",
        value);
}

TEST(SipDigest, WithoutQopUsesTheShortForm) {
    tSipString value;
    createAuthHeader("Mufasa", "Circle Of Life", "GET", "/dir/index.html", "", "testrealm@host.com",
                     "dcd98b7102dd2f0e8b11d0f600bfb0c093", "0a4f113b", "00000001", nullptr, "", value);
    // MD5(HA1:nonce:HA2) of the same inputs (RFC 2069 form).
    EXPECT_EQ(
        "Digest username=\"Mufasa\",realm=\"testrealm@host.com\",uri=\"/dir/index.html\","
        "nonce=\"dcd98b7102dd2f0e8b11d0f600bfb0c093\",response=\"670fd8c2df070c60b045671b8b24ff02\",algorithm=MD5",
        value);
}

tSipMessageParser& Challenge(const std::string& text, std::string& keep, tSipMessageParser& p) {
    keep = text;
    EXPECT_TRUE(p.Parse(keep.data(), keep.size()));
    return p;
}

TEST(SipDigest, ChallengeRules) {
    const int32_t www[2] = {SF_WWW_AUTHENTICATE, SF_PROXY_AUTHENTICATE};
    const int32_t proxy[2] = {SF_PROXY_AUTHENTICATE, SF_WWW_AUTHENTICATE};
    struct {
        const char* header;
        bool ok;
        const char* qop;
        const char* opaque;
    } cases[] = {
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth,auth-int\"", true, "auth", ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int, auth\", opaque=\"o\"", true, "auth", "o"},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\"", true, "", ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=MD5", true, "", ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=md5, qop=\"auth\"", true, "auth", ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=SHA-256", false, "", ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", algorithm=MD5-sess", false, "", ""},
        {"WWW-Authenticate: Digest realm=\"r\", nonce=\"n\", qop=\"auth-int\"", false, "", ""},
        {"WWW-Authenticate: Digest realm=\"r\"", false, "", ""},
        {"WWW-Authenticate: Digest nonce=\"n\"", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string keep;
        tSipMessageParser p;
        Challenge(std::string("SIP/2.0 401 Unauthorized\r\n") + c.header + "\r\n\r\n", keep, p);
        tsSipChallenge ch;
        EXPECT_EQ(c.ok, FillSipChallenge(p, SP_401, www, www, ch)) << c.header;
        if (!c.ok) continue;
        EXPECT_EQ("n", ch.nonce);
        EXPECT_EQ("r", ch.realm);
        EXPECT_EQ(c.qop, ch.qop) << c.header;
        EXPECT_EQ(c.opaque, ch.opaque) << c.header;
        EXPECT_EQ("00000001", ch.nc);
    }
    std::string keep;
    tSipMessageParser p;
    Challenge("SIP/2.0 407 Proxy Authentication Required\r\n"
              "Proxy-Authenticate: Digest realm=\"proxy\", nonce=\"pn\"\r\n\r\n",
              keep, p);
    tsSipChallenge a, b;
    ASSERT_TRUE(FillSipChallenge(p, SP_407, proxy, proxy, a));
    ASSERT_TRUE(FillSipChallenge(p, SP_407, proxy, proxy, b));
    EXPECT_EQ("proxy", a.realm);
    EXPECT_EQ(SP_407, a.kind);
    EXPECT_NE(a.cnonce, b.cnonce);  // fresh from the random source
    EXPECT_LE(a.cnonce.size(), 8u);
}

}  // namespace
