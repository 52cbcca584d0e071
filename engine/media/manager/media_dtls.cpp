/*
 * Makes the key and certificate that identify the engine in DTLS, with the certificate's SHA-256
 * as text, and parses such text back into bytes. Ensure runs under a lock and does the work once;
 * the getters take no lock, so call them after it has returned true. The parser stands apart and
 * keeps no state.
 */
#include "engine/media/manager/media_dtls.h"

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <strings.h>

#include "engine/media/core/hx.h"

namespace Norvan {

namespace {

// An unreadable certificate gives an empty text, which Ensure takes as failure. 32 bytes give 64
// digits and 31 colons, 95 characters.
std::string Sha256Text(const std::string& pem) {
    std::string text;
    BIO* bio = BIO_new_mem_buf(pem.data(), int(pem.size()));
    X509* certificate = bio ? PEM_read_bio_X509(bio, nullptr, nullptr, nullptr) : nullptr;
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (certificate && X509_digest(certificate, EVP_sha256(), digest, &length) == 1) {
        char hex[4];
        for (unsigned i = 0; i < length; ++i) {
            std::snprintf(hex, sizeof hex, i ? ":%02X" : "%02X", digest[i]);
            text += hex;
        }
    }
    X509_free(certificate);
    BIO_free(bio);
    return text;
}

}  // namespace

bool tDtlsIdentity::Ensure() {
    std::lock_guard<std::mutex> hold(lock_);
    if (made_) return true;
    std::vector<char> key(8192), certificate(8192);
    uint32_t keyLength = 0, certificateLength = 0;
    if (HX_MakePrivateKey(key.data(), int32_t(key.size()), &keyLength) != HX_OK || !keyLength) return false;
    if (HX_MakeCertificate(key.data(), int32_t(keyLength), 3, certificate.data(), int32_t(certificate.size()),
                           &certificateLength) != HX_OK ||
        !certificateLength)
        return false;
    certificate_.assign(certificate.data(), certificateLength);
    privateKey_.assign(key.data(), keyLength);
    std::memset(key.data(), 0, key.size());
    fingerprint_ = Sha256Text(certificate_);
    // Set last, so a failed attempt leaves made_ false and the next call starts again with a new
    // key.
    made_ = !fingerprint_.empty();
    return made_;
}

bool ParseSha256Fingerprint(const char* text, std::vector<uint8_t>& out) {
    out.clear();
    if (!text) return false;
    while (*text == ' ') ++text;
    const char* space = std::strchr(text, ' ');
    if (space) {
        // The digest name may be in either case: "SHA-256 AB:..." passes, "sha-1 AB:..." fails.
        if (size_t(space - text) != 7 || strncasecmp(text, "sha-256", 7) != 0) return false;
        text = space + 1;
    }
    // 32 pairs of hexadecimal digits with a colon between each two.
    std::vector<uint8_t> bytes;
    for (const char* p = text;; p += 3) {
        if (!std::isxdigit(static_cast<unsigned char>(p[0])) || !std::isxdigit(static_cast<unsigned char>(p[1])))
            return false;
        char byte[3] = {p[0], p[1], 0};
        bytes.push_back(uint8_t(std::strtoul(byte, nullptr, 16)));
        if (p[2] == 0) break;
        // A colon after the 32nd byte fails here, before a 33rd is read.
        if (p[2] != ':' || bytes.size() == 32) return false;
    }
    if (bytes.size() != 32) return false;
    out = bytes;
    return true;
}

}  // namespace Norvan
