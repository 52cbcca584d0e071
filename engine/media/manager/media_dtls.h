#pragma once

// The media engine's DTLS-SRTP identity (one private key and self-signed
// certificate per engine, made on first use) and its fingerprint text.

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace Norvan {

class tDtlsIdentity {
public:
    // Makes the key and certificate the first time; false when that fails.
    bool Ensure();
    const std::string& Certificate() const { return certificate_; }
    const std::string& PrivateKey() const { return privateKey_; }
    // SHA-256 of the certificate as SDP writes it: "AB:CD:...", 95 characters.
    const std::string& Fingerprint() const { return fingerprint_; }

private:
    std::mutex lock_;
    bool made_ = false;
    std::string certificate_, privateKey_, fingerprint_;
};

// The bytes of a fingerprint text ("[sha-256 ]AB:CD:..."); false for another
// digest or text that is not 32 colon-separated hexadecimal bytes.
bool ParseSha256Fingerprint(const char* text, std::vector<uint8_t>& out);

}  // namespace Norvan
