/*
 * Builds P-256 keys and X.509 certificates in memory and can store them as PEM files. MakeCert
 * fills a holder, calls AddExtension for each extension and signs last, so the signature covers
 * all that was set before. An issuer's holder must be filled first, because its subject name and
 * key are read.
 */
#pragma once

// Test certificates made with the OpenSSL API: a CA, and server
// certificates signed by it (or self-signed) for given names and validity.

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <cstdio>
#include <string>

namespace transport_test {

// Owns both objects and frees them, so hand it on by reference: a copied holder would free them a
// second time.
struct TestKeyCert {
    EVP_PKEY* key = nullptr;
    X509* cert = nullptr;
    ~TestKeyCert() {
        X509_free(cert);
        EVP_PKEY_free(key);
    }
    void Write(const std::string& keyPath, const std::string& certPath) const {
        FILE* f = std::fopen(keyPath.c_str(), "w");
        PEM_write_PrivateKey(f, key, nullptr, nullptr, 0, nullptr, nullptr);
        std::fclose(f);
        f = std::fopen(certPath.c_str(), "w");
        PEM_write_X509(f, cert);
        std::fclose(f);
    }
};

inline void AddExtension(X509* cert, X509* issuer, int nid, const char* value) {
    X509V3_CTX ctx;
    X509V3_set_ctx_nodb(&ctx);
    X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
    X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
    // -1 appends. The certificate takes its own copy, which is why ext is freed here.
    X509_add_ext(cert, ext, -1);
    X509_EXTENSION_free(ext);
}

// Signed by `issuer` (self-signed when null). dnsName empty: a CA.
// Valid from now + fromSeconds to now + toSeconds.
inline void MakeCert(TestKeyCert& out, const TestKeyCert* issuer, const char* commonName, const std::string& dnsName,
                     long fromSeconds, long toSeconds, long serial) {
    out.key = EVP_EC_gen("P-256");
    out.cert = X509_new();
    // Versions count from zero: 2 means v3, which extensions require.
    X509_set_version(out.cert, 2);
    ASN1_INTEGER_set(X509_get_serialNumber(out.cert), serial);
    // Offsets in seconds from now; -3600 makes the certificate valid since an hour ago.
    X509_gmtime_adj(X509_getm_notBefore(out.cert), fromSeconds);
    X509_gmtime_adj(X509_getm_notAfter(out.cert), toSeconds);
    X509_set_pubkey(out.cert, out.key);
    X509_NAME* name = X509_get_subject_name(out.cert);
    X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_ASC, reinterpret_cast<const unsigned char*>(commonName), -1, -1, 0);
    X509* issuerCert = issuer ? issuer->cert : out.cert;
    // The subject must be complete by now: a self-signed certificate copies its own name here.
    X509_set_issuer_name(out.cert, X509_get_subject_name(issuerCert));
    if (dnsName.empty()) {
        AddExtension(out.cert, issuerCert, NID_basic_constraints, "critical,CA:TRUE");
        AddExtension(out.cert, issuerCert, NID_key_usage, "critical,keyCertSign,cRLSign");
    } else {
        AddExtension(out.cert, issuerCert, NID_basic_constraints, "CA:FALSE");
        AddExtension(out.cert, issuerCert, NID_subject_alt_name, ("DNS:" + dnsName).c_str());
    }
    // "hash" is computed from the subject's public key, so X509_set_pubkey has to come earlier.
    AddExtension(out.cert, issuerCert, NID_subject_key_identifier, "hash");
    X509_sign(out.cert, issuer ? issuer->key : out.key, EVP_sha256());
}

}  // namespace transport_test
