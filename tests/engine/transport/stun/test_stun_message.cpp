/*
 * Checks STUN message reading, writing and authentication against fixed sample messages,
 * hand-built malformed ones and messages assembled from attributes. Samples go through Parse and
 * Written and must come back byte for byte, which also keeps their integrity and fingerprint
 * values valid. Those two values depend on order: integrity covers what precedes it and the
 * fingerprint covers everything before itself, so builders add them last and in that order. The
 * final test covers the helpers underneath: random ids, response types, the CRC and buffer growth.
 */
#include "engine/transport/stun/stun_message.h"

#include <gtest/gtest.h>
#include <openssl/md5.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace Norvan::Stun;

typedef std::vector<unsigned char> Bytes;

// With short-term credentials the password itself is the integrity key, without hashing. The three
// samples that carry a fingerprint all use it.
const char kShortTermPassword[] = "VOgYmcXo6WrTqBz/QlBxDz";

// Sample request with short-term credentials.
const Bytes kSampleRequest = {
    0x00, 0x01, 0x00, 0x58,  // Binding Request, length 88
    0x21, 0x12, 0xa4, 0x42,  // magic cookie
    0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae,  // transaction id
    0x80, 0x22, 0x00, 0x10,  // SOFTWARE, 16
    0x53, 0x54, 0x55, 0x4e, 0x20, 0x74, 0x65, 0x73, 0x74, 0x20, 0x63, 0x6c, 0x69, 0x65, 0x6e, 0x74,  // "STUN test client"
    0x00, 0x24, 0x00, 0x04,  // PRIORITY, 4
    0x6e, 0x00, 0x01, 0xff,  // 0x6e0001ff
    0x80, 0x29, 0x00, 0x08,  // ICE-CONTROLLED, 8
    0x93, 0x2f, 0xf9, 0xb1, 0x51, 0x26, 0x3b, 0x36,  // tie breaker
    0x00, 0x06, 0x00, 0x09,  // USERNAME, 9
    0x65, 0x76, 0x74, 0x6a, 0x3a, 0x68, 0x36, 0x76, 0x59, 0x20, 0x20, 0x20,  // "evtj:h6vY", padding of blanks
    0x00, 0x08, 0x00, 0x14,  // MESSAGE-INTEGRITY, 20
    0x9a, 0xea, 0xa7, 0x0c, 0xbf, 0xd8, 0xcb, 0x56, 0x78, 0x1e, 0xf2, 0xb5, 0xb2, 0xd3, 0xf2, 0x49, 0xc1, 0xb5,
    0x71, 0xa2,
    0x80, 0x28, 0x00, 0x04,  // FINGERPRINT, 4
    0xe5, 0x7a, 0x3b, 0xcf,
};

// Sample IPv4 response: 192.0.2.1 port 32853.
const Bytes kIpv4Response = {
    0x01, 0x01, 0x00, 0x3c,  // Binding Response, length 60
    0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae,
    0x80, 0x22, 0x00, 0x0b,  // SOFTWARE, 11
    0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20,  // "test vector", a blank of padding
    0x00, 0x20, 0x00, 0x08,  // XOR-MAPPED-ADDRESS, 8
    0x00, 0x01, 0xa1, 0x47,  // IPv4, port ^ 0x2112
    0xe1, 0x12, 0xa6, 0x43,  // address ^ cookie
    0x00, 0x08, 0x00, 0x14,  // MESSAGE-INTEGRITY
    0x2b, 0x91, 0xf5, 0x99, 0xfd, 0x9e, 0x90, 0xc3, 0x8c, 0x74, 0x89, 0xf9, 0x2a, 0xf9, 0xba, 0x53, 0xf0, 0x6b,
    0xe7, 0xd7,
    0x80, 0x28, 0x00, 0x04,  // FINGERPRINT
    0xc0, 0x7d, 0x4c, 0x96,
};

// Sample IPv6 response: 2001:db8:1234:5678:11:2233:4455:6677 port 32853.
const Bytes kIpv6Response = {
    0x01, 0x01, 0x00, 0x48,  // Binding Response, length 72
    0x21, 0x12, 0xa4, 0x42, 0xb7, 0xe7, 0xa7, 0x01, 0xbc, 0x34, 0xd6, 0x86, 0xfa, 0x87, 0xdf, 0xae,
    0x80, 0x22, 0x00, 0x0b,  // SOFTWARE, 11
    0x74, 0x65, 0x73, 0x74, 0x20, 0x76, 0x65, 0x63, 0x74, 0x6f, 0x72, 0x20,
    0x00, 0x20, 0x00, 0x14,  // XOR-MAPPED-ADDRESS, 20
    0x00, 0x02, 0xa1, 0x47,  // IPv6, port ^ 0x2112
    0x01, 0x13, 0xa9, 0xfa, 0xa5, 0xd3, 0xf1, 0x79, 0xbc, 0x25, 0xf4, 0xb5, 0xbe, 0xd2, 0xb9, 0xd9,  // ^ cookie+id
    0x00, 0x08, 0x00, 0x14,  // MESSAGE-INTEGRITY
    0xa3, 0x82, 0x95, 0x4e, 0x4b, 0xe6, 0x7b, 0xf1, 0x17, 0x84, 0xc9, 0x7c, 0x82, 0x92, 0xc2, 0x75, 0xbf, 0xe3,
    0xed, 0x41,
    0x80, 0x28, 0x00, 0x04,  // FINGERPRINT
    0xc8, 0xfb, 0x0b, 0x4c,
};

// Request with long-term credentials (user, realm, nonce; no fingerprint).
const Bytes kLongTermRequest = {
    0x00, 0x01, 0x00, 0x60,  // Binding Request, length 96
    0x21, 0x12, 0xa4, 0x42, 0x78, 0xad, 0x34, 0x33, 0xc6, 0xad, 0x72, 0xc0, 0x29, 0xda, 0x41, 0x2e,
    0x00, 0x06, 0x00, 0x12,  // USERNAME, 18 (six katakana in UTF-8)
    0xe3, 0x83, 0x9e, 0xe3, 0x83, 0x88, 0xe3, 0x83, 0xaa, 0xe3, 0x83, 0x83, 0xe3, 0x82, 0xaf, 0xe3, 0x82, 0xb9,
    0x00, 0x00,
    0x00, 0x15, 0x00, 0x1c,  // NONCE, 28: "f//499k954d6OL34oL9FSTvy64sA"
    0x66, 0x2f, 0x2f, 0x34, 0x39, 0x39, 0x6b, 0x39, 0x35, 0x34, 0x64, 0x36, 0x4f, 0x4c, 0x33, 0x34, 0x6f, 0x4c,
    0x39, 0x46, 0x53, 0x54, 0x76, 0x79, 0x36, 0x34, 0x73, 0x41,
    0x00, 0x14, 0x00, 0x0b,  // REALM, 11: "example.org"
    0x65, 0x78, 0x61, 0x6d, 0x70, 0x6c, 0x65, 0x2e, 0x6f, 0x72, 0x67, 0x00,
    0x00, 0x08, 0x00, 0x14,  // MESSAGE-INTEGRITY
    0xf6, 0x70, 0x24, 0x65, 0x6d, 0xd6, 0x4a, 0x3e, 0x02, 0xb8, 0xe0, 0x71, 0x2e, 0x85, 0xc9, 0xa2, 0x8c, 0xa8,
    0x96, 0x66,
};

// Returns a copy, because the buffer that owns the written bytes ends with this function.
Bytes Written(const StunMessage& m) {
    ByteBuffer b;
    m.Write(&b);
    return Bytes(b.Data(), b.Data() + b.Length());
}

// Only reports whether the read succeeded. Callers pass a fresh message each time, so nothing from
// an earlier read can affect the result.
bool Parse(const Bytes& bytes, StunMessage& m) {
    ByteBuffer b(bytes.data(), bytes.size());
    return m.Read(&b);
}

// With long-term credentials the key is the MD5 digest of "user:realm:password", where user and
// realm are the ones inside kLongTermRequest. The key is the 16 raw digest bytes, not hex text,
// and is built with an explicit length because a digest may contain a zero byte.
std::string LongTermKey() {
    const std::string text = "\xe3\x83\x9e\xe3\x83\x88\xe3\x83\xaa\xe3\x83\x83\xe3\x82\xaf\xe3\x82\xb9:example.org:TheMatrIX";
    unsigned char digest[MD5_DIGEST_LENGTH];
    MD5(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return std::string(reinterpret_cast<char*>(digest), sizeof digest);
}

TEST(StunMessage, VectorsReadAndWriteBackByteForByte) {
    struct Case {
        const char* name;
        const Bytes* bytes;
        std::string key;
        bool fingerprint;
    } cases[] = {
        {"request", &kSampleRequest, kShortTermPassword, true},
        {"ipv4 response", &kIpv4Response, kShortTermPassword, true},
        {"ipv6 response", &kIpv6Response, kShortTermPassword, true},
        {"long-term request", &kLongTermRequest, LongTermKey(), false},
    };
    for (const Case& c : cases) {
        StunMessage m;
        ASSERT_TRUE(Parse(*c.bytes, m)) << c.name;
        // Equality here includes the padding. The samples pad with blanks where the writer's
        // default is zero, so the reader has to keep the padding bytes it saw; otherwise the
        // integrity value, which covers them, would no longer match.
        EXPECT_EQ(*c.bytes, Written(m)) << c.name;
        EXPECT_TRUE(m.ValidateMessageIntegrity(c.key.data(), c.key.size())) << c.name;
        EXPECT_FALSE(m.ValidateMessageIntegrity("wrong", 5)) << c.name;
        // The long-term request has no fingerprint and still passes, since an absent fingerprint
        // counts as valid. The next check tells the two situations apart.
        EXPECT_TRUE(m.ValidateFingerprint()) << c.name;
        EXPECT_EQ(c.fingerprint, m.GetAttribute(STUN_ATTR_FINGERPRINT) != nullptr) << c.name;
    }
}

TEST(StunMessage, VectorFieldsDecode) {
    StunMessage request;
    ASSERT_TRUE(Parse(kSampleRequest, request));
    EXPECT_EQ(STUN_BINDING_REQUEST, request.Type());
    // TransactionID returns all 16 bytes after the length field, so it begins with the cookie and
    // not with the 12-byte id.
    EXPECT_EQ(0, std::memcmp(request.TransactionID().data(), szStunMagicCookie, 4));
    // The value is cut at its declared 9 bytes; the three blanks that pad it to 12 on the wire are
    // not part of it.
    EXPECT_EQ("evtj:h6vY", request.GetByteString(STUN_ATTR_USERNAME)->Bytes());
    EXPECT_EQ("STUN test client", request.GetByteString(STUN_ATTR_SOFTWARE)->Bytes());
    EXPECT_EQ(0x6e0001ffu, request.GetUInt32(STUN_ATTR_PRIORITY)->Value());
    EXPECT_EQ(0x932ff9b151263b36ull, request.GetUInt64(STUN_ATTR_ICE_CONTROLLED)->Value());

    StunMessage v4;
    ASSERT_TRUE(Parse(kIpv4Response, v4));
    const StunAddressAttribute* mapped = v4.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(STUN_ADDRESS_IPV4, mapped->Family());
    // Accessors give the plain values, with the XOR undone: port 0xA147 ^ 0x2112 = 0x8055 = 32853,
    // and address 0xE112A643 ^ 0x2112A442 = 0xC0000201, which is 192.0.2.1.
    EXPECT_EQ(32853, mapped->Port());
    EXPECT_EQ(0xC0000201u, mapped->Ip());

    StunMessage v6;
    ASSERT_TRUE(Parse(kIpv6Response, v6));
    mapped = v6.GetAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
    ASSERT_TRUE(mapped);
    EXPECT_EQ(STUN_ADDRESS_IPV6, mapped->Family());
    EXPECT_EQ(32853, mapped->Port());
    const unsigned char want6[16] = {0x20, 0x01, 0x0d, 0xb8, 0x12, 0x34, 0x56, 0x78,
                                     0x00, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77};
    // An IPv6 address is XORed with the cookie followed by the transaction id, so decoding it
    // needs the header of its own message. The first word shows the cookie part: 0x0113A9FA ^
    // 0x2112A442 = 0x20010DB8.
    EXPECT_EQ(0, std::memcmp(want6, mapped->Ip6(), 16));
}

TEST(StunMessage, BuiltMessageMatchesTheVectorsIntegrityAndFingerprint) {
    // The IPv4 response built from its fields comes out as the vector.
    StunMessage m;
    m.SetType(STUN_BINDING_RESPONSE);
    // Skips type and length and takes cookie plus id from the sample; another id would change both
    // the integrity value and the fingerprint.
    m.SetTransactionID(std::string(reinterpret_cast<const char*>(kIpv4Response.data()) + 4, 16));
    auto software = StunAttribute::CreateByteString(STUN_ATTR_SOFTWARE);
    software->CopyBytes("test vector", 11);
    // Eleven bytes need one byte of padding, and the sample has a blank there. The default zero
    // would give a different integrity value although the text is the same.
    software->SetPadding(" ");
    m.AddAttribute(std::move(software));
    auto mapped = StunAttribute::CreateAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
    mapped->SetPort(32853);
    mapped->SetIp(0xC0000201u);
    m.AddAttribute(std::move(mapped));
    // The integrity value is computed over a header length that already counts its own attribute
    // but nothing later: 16 + 12 + 24 = 52. Adding the fingerprint raises the length to the final
    // 60, so swapping these two calls would change both values.
    m.AddMessageIntegrity(kShortTermPassword, std::strlen(kShortTermPassword));
    m.AddFingerprint();
    EXPECT_EQ(kIpv4Response, Written(m));
}

TEST(StunMessage, WritingPadsAndCountsLengths) {
    StunMessage m;
    m.SetType(STUN_BINDING_REQUEST);
    auto user = StunAttribute::CreateByteString(STUN_ATTR_USERNAME);
    user->CopyBytes("123456789", 9);
    m.AddAttribute(std::move(user));
    // 4 bytes of attribute header, 9 of value and 3 of padding make 16. The message length leaves
    // out the 20-byte header, which is why 36 bytes are written.
    EXPECT_EQ(16, m.Length());
    Bytes out = Written(m);
    ASSERT_EQ(36u, out.size());
    EXPECT_EQ(Bytes({0, 0, 0}), Bytes(out.end() - 3, out.end()));
    StunMessage back;
    ASSERT_TRUE(Parse(out, back));
    // The attribute keeps its unpadded length of 9; only the message length counts the padding.
    EXPECT_EQ(9, back.GetByteString(STUN_ATTR_USERNAME)->Length());

    // ERROR-CODE 487 without a reason: the word 0x00000457.
    StunMessage e;
    e.SetType(STUN_BINDING_ERROR_RESPONSE);
    auto code = StunAttribute::CreateErrorCode();
    // The code is stored as class and number in separate bytes: 487 gives class 4 and number 87,
    // which is 0x57.
    code->SetCode(487);
    e.AddAttribute(std::move(code));
    out = Written(e);
    EXPECT_EQ(Bytes({0x00, 0x09, 0x00, 0x04, 0x00, 0x00, 0x04, 0x57}), Bytes(out.begin() + 20, out.end()));

    // XOR-MAPPED-ADDRESS on the wire.
    StunMessage x;
    auto mapped = StunAttribute::CreateAddress(STUN_ATTR_XOR_MAPPED_ADDRESS);
    // For IPv4 only the cookie takes part in the XOR, so no transaction id has to be set for a
    // predictable result. The port uses the cookie's upper half, 0x2112.
    mapped->SetPort(0x1234);
    mapped->SetIp(0x0A000001u);
    x.AddAttribute(std::move(mapped));
    out = Written(x);
    EXPECT_EQ(Bytes({0x00, 0x01, 0x12 ^ 0x21, 0x34 ^ 0x12, 0x0A ^ 0x21, 0x00 ^ 0x12, 0x00 ^ 0xA4, 0x01 ^ 0x42}),
              Bytes(out.begin() + 24, out.end()));
}

TEST(StunMessage, PriorityByAddressKind) {
    struct Case {
        uint32_t ip;
        uint32_t priority;
    } cases[] = {{0xAC1FFFFFu, 0x03FFFC08u}, {0xAC200001u, 0x00FFFF02u}, {0x0A0A0A0Au, 0x03FFFC08u},
                 {0xC0A80101u, 0x03FFFC08u}, {0xC0A90101u, 0x00FFFF02u}, {0x08080808u, 0x00FFFF02u}};
    for (const Case& c : cases) {
        StunMessage m;
        m.AddPriority(c.ip);
        EXPECT_EQ(c.priority, m.GetUInt32(STUN_ATTR_PRIORITY)->Value()) << std::hex << c.ip;
    }
}

// A header of the given type and declared length, then the body bytes.
Bytes Message(uint16_t type, uint16_t length, const Bytes& body) {
    // The length is written as given and never compared with the body, so a case can declare more
    // or less than it carries. Cookie and id come from the sample request.
    Bytes b = {uint8_t(type >> 8), uint8_t(type), uint8_t(length >> 8), uint8_t(length)};
    b.insert(b.end(), kSampleRequest.begin() + 4, kSampleRequest.begin() + 20);
    b.insert(b.end(), body.begin(), body.end());
    return b;
}

TEST(StunMessage, MalformedInputIsRefusedWhole) {
    // A well-formed USERNAME attribute of 4 + 5 + 3 = 12 bytes. Declaring 16 points past the end
    // of the data, declaring 8 leaves only 4 bytes for a value of 5, and declaring 9 without the
    // last three bytes leaves out the padding.
    const Bytes user = {0x00, 0x06, 0x00, 0x05, 'a', 'b', 'c', 'd', 'e', 0, 0, 0};
    // The few readable cases mark the limits of strictness: bytes after the declared length are
    // ignored, and an attribute of unknown type is kept rather than refused. A known attribute
    // with the wrong size makes the whole message unreadable.
    struct Case {
        const char* name;
        Bytes bytes;
        bool readable;
    } cases[] = {
        {"empty", {}, false},
        {"short header", Bytes(kSampleRequest.begin(), kSampleRequest.begin() + 19), false},
        {"declared past the datagram", Message(0x0001, 16, user), false},
        {"attribute past the declared length", Message(0x0001, 8, user), false},
        {"last attribute 4 bytes past the length", Message(0x0001, 12 - 4, user), false},
        {"trailing bytes after the length", [&] { Bytes b = Message(0x0001, 12, user); b.insert(b.end(), 4, 0xEE); return b; }(), true},
        {"attribute header cut", Message(0x0001, 2, {0x00, 0x06}), false},
        {"padding missing", Message(0x0001, 9, Bytes(user.begin(), user.begin() + 9)), false},
        {"indication type", Message(0x0011, 0, {}), false},
        {"error type 0x0115", Message(0x0115, 0, {}), true},
        {"type 0x0005", Message(0x0005, 0, {}), false},
        {"mapped address of 20 bytes, IPv4 family", Message(0x0001, 24, [] { Bytes b = {0, 1, 0, 20, 0, 1, 0, 1}; b.resize(24, 0); return b; }()), false},
        {"mapped address of 7 bytes", Message(0x0001, 12, {0, 1, 0, 7, 0, 1, 0, 1, 1, 2, 3, 0}), false},
        {"integrity of 19 bytes", Message(0x0001, 24, [] { Bytes b = {0, 8, 0, 19}; b.resize(24, 0); return b; }()), false},
        {"error code of 3 bytes", Message(0x0111, 8, {0, 9, 0, 3, 0, 0, 4, 0}), false},
        {"odd unknown-attributes", Message(0x0111, 8, {0, 0x0A, 0, 3, 0, 1, 2, 0}), false},
        {"transport prefs of 8", Message(0x0001, 12, {0, 0x0C, 0, 8, 0, 0, 0, 4, 0, 1, 0, 0}), false},
        {"transport prefs flag without address", Message(0x0001, 8, {0, 0x0C, 0, 4, 0, 0, 0, 4}), false},
        {"priority of 8", Message(0x0001, 12, {0, 0x24, 0, 8, 0, 0, 0, 0, 0, 0, 0, 0}), false},
        {"address family 3", Message(0x0101, 12, {0, 1, 0, 8, 0, 3, 0, 1, 1, 2, 3, 4}), false},
        {"attribute length 0xFFFF", Message(0x0001, 8, {0x80, 0x22, 0xFF, 0xFF, 1, 2, 3, 4}), false},
        {"unknown type kept", Message(0x0001, 8, {0x7F, 0x7F, 0, 3, 1, 2, 3, 9}), true},
    };
    for (const Case& c : cases) {
        StunMessage m;
        EXPECT_EQ(c.readable, Parse(c.bytes, m)) << c.name;
    }
}

TEST(StunMessage, IntegrityAndFingerprintCatchChanges) {
    StunMessage m;
    m.SetType(STUN_BINDING_REQUEST);
    // The id is the 4 cookie bytes plus 12 random characters, 16 in all, so the message differs
    // from run to run and the checks below cannot depend on one particular checksum.
    m.SetTransactionID(std::string("\x21\x12\xA4\x42", 4) + CreateRandomString(12));
    auto user = StunAttribute::CreateByteString(STUN_ATTR_USERNAME);
    user->CopyBytes("abcd:efgh", 9);
    m.AddAttribute(std::move(user));
    m.AddMessageIntegrity("pw", 2);
    m.AddPriority(0x0A000001u);  // after the integrity, not covered
    m.AddFingerprint();
    Bytes out = Written(m);
    StunMessage back;
    ASSERT_TRUE(Parse(out, back));
    EXPECT_TRUE(back.ValidateMessageIntegrity("pw", 2));
    EXPECT_TRUE(back.ValidateFingerprint());
    // A flipped bit up to the end of the integrity value breaks it; one
    // anywhere breaks the fingerprint, unless it renames the fingerprint
    // attribute itself (then there is none to check).
    const size_t integrityEnd = 20 + 16 + 24, fingerprintAt = out.size() - 8;
    // The layout is 20 bytes of header, 16 of user name, 24 of integrity (ending at 60), 8 of
    // priority and 8 of fingerprint, 76 in all. One bit is flipped in each byte in turn.
    for (size_t i = 0; i < out.size(); ++i) {
        Bytes bad = out;
        bad[i] ^= 0x01;
        StunMessage changed;
        // A change that makes the message unreadable is already caught, so only messages that
        // still read go on to the two checks.
        if (!Parse(bad, changed)) continue;
        if (i < integrityEnd) EXPECT_FALSE(changed.ValidateMessageIntegrity("pw", 2)) << i;
        if (i != fingerprintAt && i != fingerprintAt + 1) EXPECT_FALSE(changed.ValidateFingerprint()) << i;
    }
    StunMessage plain;
    plain.SetType(STUN_BINDING_REQUEST);
    // Absence is treated differently by the two checks: a message without integrity fails, one
    // without a fingerprint passes. That is also why a flip that renames the integrity attribute
    // above still counts as a failure.
    EXPECT_FALSE(plain.ValidateMessageIntegrity("pw", 2));
    EXPECT_TRUE(plain.ValidateFingerprint());
}

TEST(StunMessage, RandomIdsAndBufferGrowth) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        std::string s = CreateRandomString(16);
        ASSERT_EQ(16u, s.size());
        // The ids stay within the base64 alphabet, and 1000 draws of 16 characters must not
        // repeat, since a repeated id would let an answer match the wrong request.
        EXPECT_TRUE(IsBase64Encoded(s));
        seen.insert(s);
    }
    EXPECT_EQ(1000u, seen.size());
    EXPECT_EQ(0x0101, GetStunResponseType(1));
    EXPECT_EQ(0x0104, GetStunResponseType(4));
    EXPECT_EQ(0x0114, GetStunErrorResponseType(4));
    // Type 9 does not become 0x0119 by setting the error bits; it gets the Binding error type
    // 0x0111, whereas type 4 keeps its own method and gives 0x0114.
    EXPECT_EQ(0x0111, GetStunErrorResponseType(9));
    // 0xCBF43926 is the well-known CRC-32 check value for the digits 1 to 9, here reached with a
    // starting value of 0.
    EXPECT_EQ(0xCBF43926u, UpdateCrc32(0, "123456789", 9));

    ByteBuffer b;
    EXPECT_EQ(4096u, b.Capacity());
    // 4000 bytes fit into the first 4096. The next 200 need 4200, so capacity grows by half to
    // 6144. The last write needs 14200, more than the 9216 that another half would give, so
    // capacity becomes exactly what is needed.
    b.WriteBytes(std::string(4000, 'x').data(), 4000);
    b.WriteBytes(std::string(200, 'y').data(), 200);
    EXPECT_EQ(6144u, b.Capacity());
    b.WriteBytes(std::string(10000, 'z').data(), 10000);
    EXPECT_EQ(14200u, b.Capacity());
    uint32_t v;
    ByteBuffer small("abc");
    // Four bytes are wanted and three are there: the read fails and consumes nothing.
    EXPECT_FALSE(small.ReadUInt32(v));
    EXPECT_EQ(3u, small.Length());
}

}  // namespace
