#include "engine/base/text/base64.h"
#include "engine/base/text/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

using Norvan::base64::Base64;

struct Vector {
    const char* plain;
    const char* encoded;
};

// RFC 4648 section 10.
const Vector kBase64Vectors[] = {
    {"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},         {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"},
};

TEST(Base64, Rfc4648VectorsBothWays) {
    for (const auto& v : kBase64Vectors) {
        EXPECT_EQ(v.encoded, Base64::encode(v.plain)) << v.plain;
        EXPECT_EQ(v.plain, Base64::decode(v.encoded)) << v.encoded;
    }
}

TEST(Base64, BinaryRoundTripAndAppend) {
    std::string bytes;
    for (int i = 0; i < 256; ++i) bytes += char(i);
    std::string text = Base64::encodeFromArray(bytes.data(), bytes.size());
    EXPECT_EQ(std::string::npos, text.find('\n'));
    EXPECT_EQ(bytes, Base64::decode(text));
    std::vector<char> out = {'x'};
    Base64::decodeArray("Zm9v", out);
    EXPECT_EQ((std::vector<char>{'x', 'f', 'o', 'o'}), out);
}

TEST(Base64, DecodingSkipsForeignCharactersAndStopsAtPadding) {
    struct {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"Zm9v YmFy", "foobar"},    // blank between groups
        {"Zm 9vYm\r\nFy", "foobar"},  // blank and line break inside groups
        {"Zm8=Zm9v", "fo"},         // "=" fourth in a group ends the text
        {"Zg==Zm9v", "f"},          // "=" third in a group
        {"Zm9vY", "foo"},           // a lone character completes no byte
        {"*Zm9v*", "foo"},
    };
    for (const auto& c : cases) EXPECT_EQ(c.bytes, Base64::decode(c.text)) << c.text;
}

std::string Md5Hex(const std::string& text, size_t chunk) {
    NorvanMD5Context ctx;
    NorvanMD5Init(&ctx);
    for (size_t i = 0; i < text.size(); i += chunk)
        NorvanMD5Update(&ctx, text.data() + i, uint32_t(std::min(chunk, text.size() - i)));
    unsigned char digest[16];
    NorvanMD5Final(digest, &ctx);
    char hex[33];
    std::memset(hex, 'X', sizeof hex);
    NorvanMD5toString(digest, hex);
    EXPECT_EQ('\0', hex[32]);
    return hex;
}

TEST(Md5, Rfc1321TestSuiteInOneAndManyPieces) {
    const Vector kSuite[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& v : kSuite)
        for (size_t chunk : {size_t(1), size_t(7), size_t(64), size_t(1000)})
            EXPECT_EQ(v.encoded, Md5Hex(v.plain, chunk)) << v.plain << " in pieces of " << chunk;
}

TEST(Md5, LengthsAroundThePaddingBoundary) {
    // 55, 56 and 64 bytes need one or two padding blocks; piecewise and whole agree.
    for (size_t n : {55u, 56u, 63u, 64u, 65u, 119u, 120u}) {
        std::string s(n, 'q');
        EXPECT_EQ(Md5Hex(s, n + 1), Md5Hex(s, 3)) << n;
    }
    EXPECT_EQ("7707d6ae4e027c70eea2a935c2296f21", Md5Hex(std::string(1000000, 'a'), 4096));
}

TEST(Md5, FinalClearsTheContext) {
    NorvanMD5Context ctx;
    NorvanMD5Init(&ctx);
    NorvanMD5Update(&ctx, "abc", 3);
    unsigned char digest[16];
    NorvanMD5Final(digest, &ctx);
    NorvanMD5Context zero;
    std::memset(&zero, 0, sizeof zero);
    EXPECT_EQ(0, std::memcmp(&zero, &ctx, sizeof ctx));
}

}  // namespace
