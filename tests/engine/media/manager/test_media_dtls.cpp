// The media engine's DTLS-SRTP identity and the fingerprint texts peers send.
#include "engine/media/manager/media_dtls.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace Norvan;

// A fingerprint text is accepted when it holds exactly 32 colon-separated hex bytes, with or
// without a sha-256 label in front, and the text an identity announces for itself has to pass the
// same parser. Ensure comes first, since it makes the certificate that the other calls read. The
// constant below is 95 characters long: 64 digits and 31 colons.
const char kFingerprint[] =
    "0A:F4:59:EC:6F:8A:95:5E:3A:F6:5F:37:F7:A0:35:D3:23:7D:EA:BC:18:93:95:7E:80:37:63:DA:A1:99:2B:F4";

TEST(MediaDtls, FingerprintTexts) {
    // Cutting at 92 characters leaves 31 whole bytes, 62 digits and 30 colons, so only the length
    // is wrong. Position 2 is the first colon and position 3 the digit after it.
    struct {
        std::string text;
        bool valid;
    } cases[] = {
        {kFingerprint, true},
        {std::string("sha-256 ") + kFingerprint, true},
        {std::string("SHA-256 ") + kFingerprint, true},
        {std::string("  sha-256 ") + kFingerprint, true},
        {std::string("sha-1 ") + kFingerprint, false},                       // another digest
        {std::string(kFingerprint).substr(0, 92), false},                   // 31 bytes
        {std::string(kFingerprint) + ":00", false},                          // 33 bytes
        {std::string(kFingerprint) + ":", false},
        {"0AF459EC6F8A955E3AF65F37F7A035D3237DEABC1893957E803763DAA1992BF4", false},  // no colons
        {std::string(kFingerprint).replace(3, 1, "G"), false},
        {std::string(kFingerprint).replace(2, 1, ";"), false},
        {"", false},
    };
    for (const auto& c : cases) {
        std::vector<uint8_t> bytes;
        EXPECT_EQ(c.valid, ParseSha256Fingerprint(c.text.c_str(), bytes)) << c.text;
        // A refused text must leave no partly parsed bytes behind.
        EXPECT_EQ(c.valid ? 32u : 0u, bytes.size()) << c.text;
        if (c.valid) {
            EXPECT_EQ(0x0A, bytes[0]);
            EXPECT_EQ(0xF4, bytes[31]);
        }
    }
    std::vector<uint8_t> bytes;
    EXPECT_FALSE(ParseSha256Fingerprint(nullptr, bytes));
}

TEST(MediaDtls, OneIdentityPerEngineAnnouncedByItsFingerprint) {
    tDtlsIdentity first, second;
    ASSERT_TRUE(first.Ensure());
    std::string fingerprint = first.Fingerprint();
    // A second Ensure must keep the certificate, or a fingerprint already sent to a peer would no
    // longer match.
    ASSERT_TRUE(first.Ensure());
    EXPECT_EQ(fingerprint, first.Fingerprint());  // made once
    EXPECT_EQ(95u, fingerprint.size());
    std::vector<uint8_t> bytes;
    EXPECT_TRUE(ParseSha256Fingerprint(fingerprint.c_str(), bytes));
    EXPECT_NE(std::string::npos, first.Certificate().find("BEGIN CERTIFICATE"));
    EXPECT_NE(std::string::npos, first.PrivateKey().find("PRIVATE KEY"));
    ASSERT_TRUE(second.Ensure());
    EXPECT_NE(fingerprint, second.Fingerprint());  // a fresh certificate each
}

}  // namespace
