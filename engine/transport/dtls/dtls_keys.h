#pragma once

// Key material of DTLS-SRTP: private keys and self-signed certificates as
// PEM text, certificate fingerprints, and the digest table by index
// (0 md5, 1 sha-1, 2 sha-224, 3 sha-256, 4 sha-384, 5 sha-512).

#include <openssl/evp.h>
#include <openssl/x509.h>

#include <cstdint>

namespace Norvan {
namespace Dtls {

enum { kDigestCount = 6, kMinStrongDigest = 3, kMaxFingerprint = 1024 };

const char* DigestName(int index);  // null outside 0..5
int DigestIndex(const char* name);  // any case; -1 when unknown
const EVP_MD* Digest(int index);
// Fingerprints and signatures take sha-256 or stronger only.
inline bool StrongDigest(int index) { return index >= kMinStrongDigest && index < kDigestCount; }

X509* ReadCertificate(const char* pem, uint32_t length);
EVP_PKEY* ReadPrivateKey(const char* pem, uint32_t length);
// Each reports the PEM length in count and copies (terminated when there is
// room) only when it fits; answers whether it was copied.
bool WriteCertificate(X509* certificate, char* out, uint32_t capacity, uint32_t* count);
bool WritePrivateKey(EVP_PKEY* key, char* out, uint32_t capacity, uint32_t* count);
bool WritePublicKey(EVP_PKEY* key, char* out, uint32_t capacity, uint32_t* count);
// The raw digest of the DER certificate; false for an unknown or weak
// digest or a buffer smaller than the digest.
bool CertificateFingerprint(X509* certificate, const char* digestName, uint8_t* out, uint32_t capacity,
                            uint32_t* count);

}  // namespace Dtls

// An ECDSA P-256 private key as unencrypted PEM.
bool Dtls_MakePrivateKey(char* out, uint32_t capacity, uint32_t* count);
// A self-signed certificate (common name "Halcyra", valid from a day ago for
// 365 days) of the key, signed with the digest of the index.
bool Dtls_MakeCertificate(int digestIndex, const char* keyPem, uint32_t keyLength, char* out, uint32_t capacity,
                          uint32_t* count);

}  // namespace Norvan
