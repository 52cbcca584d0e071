#pragma once
// SRTP and SRTCP packet transforms on OpenSSL's EVP: AES counter mode with
// HMAC-SHA1, the null cipher, and AES-GCM. Session keys are derived once
// per master key; the cipher and MAC contexts are reused for every packet.

#include <openssl/types.h>

#include <cstdint>

#include "engine/transport/dtls/srtp_policy.h"

// Result codes of a transform or a stream check.
enum tSrtpStatus : int {
    kSrtpOk = 0,
    kSrtpFail = 1,
    kSrtpBadParam = 2,
    kSrtpAllocFail = 3,
    kSrtpAuthFail = 7,
    kSrtpCipherFail = 8,
    kSrtpReplayFail = 9,
    kSrtpReplayOld = 10,
    kSrtpKeyExpired = 15,
    kSrtpParseError = 21,
};

// A session key (or salt) of n bytes from a 128-bit master key and a
// 14-byte master salt, for a derivation label, without a key derivation rate.
bool SrtpDeriveKey(const uint8_t masterKey[16], const uint8_t masterSalt[14], uint8_t label, uint8_t* out, uint32_t n);

class tSrtpTransform {
public:
    enum class tCipher { kNull, kAesCm, kAesGcm };

    tSrtpTransform() = default;
    ~tSrtpTransform();
    tSrtpTransform(const tSrtpTransform&) = delete;
    tSrtpTransform& operator=(const tSrtpTransform&) = delete;

    // Session keys for RTP (rtcp false) or SRTCP from the template's master
    // key and salt and the services word of that kind. A tag of 128 bits with
    // encryption and authentication selects AES-GCM.
    int Init(const tSrtpPolicyTemplate& t, bool rtcp);
    // The same from session keys: key 16 bytes, salt 14 (12 for AES-GCM).
    int InitSession(tCipher cipher, const uint8_t* key, const uint8_t* salt, const uint8_t* authKey,
                    uint32_t authKeyBytes, uint32_t tagBytes, bool rtcp);
    bool Ready() const { return ready_; }
    // Drops the keys; Init keys it again.
    void Reset() { Free(); }
    tCipher Cipher() const { return cipher_; }
    // Bytes a protected packet grows by (tag, and for SRTCP the index word).
    uint32_t Overhead() const { return tagBytes_ + (rtcp_ ? 4 : 0); }

    // RTP in place: header of headerBytes, payload up to length; the tag is
    // appended. index is the 48-bit packet index (ROC and sequence number).
    int ProtectRtp(uint8_t* p, uint32_t headerBytes, uint32_t length, uint64_t index, uint32_t* outLength);
    // Checks the tag and decrypts; length includes the tag.
    int UnprotectRtp(uint8_t* p, uint32_t headerBytes, uint32_t length, uint64_t index, uint32_t* outLength);
    // SRTCP in place: appends E and index, then the tag.
    int ProtectRtcp(uint8_t* p, uint32_t length, uint32_t index, uint32_t* outLength);
    // Checks the tag and decrypts; length includes the index word and the tag.
    int UnprotectRtcp(uint8_t* p, uint32_t length, uint32_t* outLength);
    // The SRTCP index word of a protected packet, or false when it is too short.
    bool PeekRtcpIndex(const uint8_t* p, uint32_t length, uint32_t* index, bool* encrypted) const;

private:
    void Free();
    bool Keystream(const uint8_t iv[16], uint8_t* data, uint32_t n);
    bool Mac(const uint8_t* data, uint32_t n, const uint8_t* tail, uint32_t tailBytes, uint8_t tag[20]);
    bool GcmSeal(const uint8_t iv[12], const uint8_t* aad, uint32_t aadBytes, uint8_t* data, uint32_t n, uint8_t* tag);
    bool GcmOpen(const uint8_t iv[12], const uint8_t* aad, uint32_t aadBytes, uint8_t* data, uint32_t n,
                 const uint8_t* tag);

    bool ready_ = false, rtcp_ = false, encrypt_ = false, auth_ = false;
    tCipher cipher_ = tCipher::kNull;
    uint32_t tagBytes_ = 0;
    uint8_t salt_[14] = {};
    EVP_CIPHER_CTX* cipher_ctx_ = nullptr;
    EVP_MD_CTX* inner_ = nullptr;  // HMAC's inner and outer hashes, keyed
    EVP_MD_CTX* outer_ = nullptr;
    EVP_MD_CTX* work_ = nullptr;
};
