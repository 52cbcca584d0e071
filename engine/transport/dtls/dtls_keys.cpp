/*
 * Creates, reads and writes the PEM keys and certificates used for DTLS, and computes certificate
 * fingerprints. Digests are passed around as an index, which DigestIndex, DigestName and Digest
 * translate between names and OpenSSL objects. The writers share one route, from a memory BIO
 * through WritePem to CopyOut, and so treat buffer sizes alike. Objects returned by the readers
 * belong to the caller, who frees them.
 */
#include "engine/transport/dtls/dtls_keys.h"

#include <openssl/bn.h>
#include <openssl/pem.h>
#include <strings.h>

#include <cstring>

namespace Norvan {
namespace Dtls {

namespace {

// The position is the digest's index and must agree with the cases in Digest: "sha-256" is 3 in
// both.
const char* const kDigestNames[kDigestCount] = {"md5", "sha-1", "sha-224", "sha-256", "sha-384", "sha-512"};

// Copies the memory BIO's text out when it fits.
bool CopyOut(BIO* bio, char* out, uint32_t capacity, uint32_t* count) {
    char* text = nullptr;
    // The text still belongs to the BIO, so the BIO is freed after the copy. The count is stored
    // even if the text does not fit, telling the caller the size needed. Text of 300 bytes fits a
    // capacity of 300 without a terminator; from 301 on a zero byte follows that is not counted.
    long length = BIO_get_mem_data(bio, &text);
    bool copied = false;
    if (length > 0 && count) {
        *count = uint32_t(length);
        if (out && uint32_t(length) <= capacity) {
            std::memcpy(out, text, size_t(length));
            if (uint32_t(length) < capacity) out[length] = 0;
            copied = true;
        }
    }
    BIO_free(bio);
    return copied;
}

// Writes PEM text into a memory BIO and copies it out.
template <class Write>
bool WritePem(Write write, char* out, uint32_t capacity, uint32_t* count) {
    BIO* bio = count ? BIO_new(BIO_s_mem()) : nullptr;
    if (!bio) return false;
    if (write(bio) != 1) {
        BIO_free(bio);
        return false;
    }
    // CopyOut frees the BIO whether or not the copy succeeds, so it must not be touched after
    // this.
    return CopyOut(bio, out, capacity, count);
}

}  // namespace

const char* DigestName(int index) { return index >= 0 && index < kDigestCount ? kDigestNames[index] : nullptr; }

// Case is ignored but the hyphen matters: "SHA-256" gives 3, "sha256" gives -1.
int DigestIndex(const char* name) {
    if (!name) return -1;
    for (int i = 0; i < kDigestCount; ++i)
        if (strcasecmp(name, kDigestNames[i]) == 0) return i;
    return -1;
}

const EVP_MD* Digest(int index) {
    switch (index) {
        case 0: return EVP_md5();
        case 1: return EVP_sha1();
        case 2: return EVP_sha224();
        case 3: return EVP_sha256();
        case 4: return EVP_sha384();
        case 5: return EVP_sha512();
        default: return nullptr;
    }
}

X509* ReadCertificate(const char* pem, uint32_t length) {
    if (!pem || length == 0) return nullptr;
    // The BIO reads the caller's memory in place, and the explicit length means the text needs no
    // terminator.
    BIO* bio = BIO_new_mem_buf(pem, int(length));
    if (!bio) return nullptr;
    X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return certificate;
}

EVP_PKEY* ReadPrivateKey(const char* pem, uint32_t length) {
    if (!pem || length == 0) return nullptr;
    BIO* bio = BIO_new_mem_buf(pem, int(length));
    if (!bio) return nullptr;
    EVP_PKEY* key = PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr);
    BIO_free(bio);
    return key;
}

bool WriteCertificate(X509* certificate, char* out, uint32_t capacity, uint32_t* count) {
    return certificate && WritePem([&](BIO* bio) { return PEM_write_bio_X509(bio, certificate); }, out, capacity, count);
}

bool WritePrivateKey(EVP_PKEY* key, char* out, uint32_t capacity, uint32_t* count) {
    // No cipher is passed, so the key is written as unencrypted PEM.
    return key && WritePem([&](BIO* bio) { return PEM_write_bio_PrivateKey(bio, key, nullptr, nullptr, 0, nullptr, nullptr); },
                           out, capacity, count);
}

bool WritePublicKey(EVP_PKEY* key, char* out, uint32_t capacity, uint32_t* count) {
    return key && WritePem([&](BIO* bio) { return PEM_write_bio_PUBKEY(bio, key); }, out, capacity, count);
}

bool CertificateFingerprint(X509* certificate, const char* digestName, uint8_t* out, uint32_t capacity,
                            uint32_t* count) {
    int index = DigestIndex(digestName);
    if (!certificate || !out || !count || !StrongDigest(index)) return false;
    const EVP_MD* md = Digest(index);
    // X509_digest is not told the buffer's size, so room for the whole digest is checked
    // beforehand.
    if (uint32_t(EVP_MD_get_size(md)) > capacity) return false;
    unsigned int length = 0;
    if (X509_digest(certificate, md, out, &length) != 1) return false;
    *count = length;
    return true;
}

}  // namespace Dtls

bool Dtls_MakePrivateKey(char* out, uint32_t capacity, uint32_t* count) {
    if (!out || !count) return false;
    // Each call generates a new key on the P-256 curve; repeating the call with a larger buffer
    // gives another key, not the one that did not fit.
    EVP_PKEY* key = EVP_PKEY_Q_keygen(nullptr, nullptr, "EC", "P-256");
    if (!key) return false;
    bool copied = Dtls::WritePrivateKey(key, out, capacity, count);
    EVP_PKEY_free(key);
    return copied;
}

bool Dtls_MakeCertificate(int digestIndex, const char* keyPem, uint32_t keyLength, char* out, uint32_t capacity,
                          uint32_t* count) {
    if (!keyPem || keyLength == 0 || !count || !Dtls::StrongDigest(digestIndex)) return false;
    EVP_PKEY* key = Dtls::ReadPrivateKey(keyPem, keyLength);
    if (!key) return false;
    X509* certificate = X509_new();
    BIGNUM* serial = BN_new();
    // Version 0 is the encoding of X.509 v1. The serial is a random 64-bit number whose top bit is
    // set, so it cannot be zero. The chain stops at the first step that fails.
    bool ok = certificate && serial && X509_set_version(certificate, 0) == 1 &&
              BN_rand(serial, 64, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) == 1 &&
              BN_to_ASN1_INTEGER(serial, X509_get_serialNumber(certificate)) != nullptr &&
              X509_set_pubkey(certificate, key) == 1;
    if (ok) {
        // Subject and issuer are the same name, which makes the certificate self-signed. It is
        // valid from 86400 seconds, one day, in the past, which tolerates a peer whose clock is
        // behind, until 365 days ahead. Signing comes last because the signature covers the fields
        // set before it.
        X509_NAME* name = X509_get_subject_name(certificate);
        ok = X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8, reinterpret_cast<const unsigned char*>("Halcyra"),
                                        -1, -1, 0) == 1 &&
             X509_set_issuer_name(certificate, name) == 1 &&
             X509_gmtime_adj(X509_getm_notBefore(certificate), -86400) != nullptr &&
             X509_gmtime_adj(X509_getm_notAfter(certificate), 31536000) != nullptr &&
             X509_sign(certificate, key, Dtls::Digest(digestIndex)) > 0;
    }
    bool copied = ok && Dtls::WriteCertificate(certificate, out, capacity, count);
    // Reached on success and failure alike; the free functions accept null, so a failed allocation
    // needs no branch of its own.
    BN_free(serial);
    X509_free(certificate);
    EVP_PKEY_free(key);
    return copied;
}

}  // namespace Norvan
