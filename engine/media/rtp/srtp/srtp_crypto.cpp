/*
 * Derives session keys from a template's master key and salt, then protects or unprotects single
 * packets in place. Init() picks the cipher and derives the keys, InitSession() loads them into
 * OpenSSL contexts, and the protect and unprotect methods refuse work until that has succeeded.
 * Each packet sets a new IV built from salt, SSRC and index, so an index must not be reused for
 * different data under one key. The contexts are working state too: calls on one transform must
 * not overlap.
 */
#include "engine/media/rtp/srtp/srtp_crypto.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <cstring>

namespace {

enum : uint8_t {
    kLabelRtpKey = 0,
    kLabelRtpAuth = 1,
    kLabelRtpSalt = 2,
    kLabelRtcpKey = 3,
    kLabelRtcpAuth = 4,
    kLabelRtcpSalt = 5,
};
// Top bit of the SRTCP index word, set when the body is encrypted; 31 bits remain for the index.
// 0x80000005 is encrypted packet 5.
constexpr uint32_t kSrtcpE = 0x80000000u;

void Put32(uint8_t* p, uint32_t v) {
    p[0] = uint8_t(v >> 24);
    p[1] = uint8_t(v >> 16);
    p[2] = uint8_t(v >> 8);
    p[3] = uint8_t(v);
}

uint32_t Get32(const uint8_t* p) { return (uint32_t(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3]; }

}  // namespace

// Encrypts n zero bytes in counter mode, so out receives the bare keystream. Different labels give
// different keys from one master key; the last two IV bytes start at zero because they count the
// blocks.
bool SrtpDeriveKey(const uint8_t masterKey[16], const uint8_t masterSalt[14], uint8_t label, uint8_t* out, uint32_t n) {
    uint8_t iv[16] = {};
    std::memcpy(iv, masterSalt, 14);
    iv[7] ^= label;  // key id = label || r, r = 0 (no key derivation rate)
    EVP_CIPHER_CTX* c = EVP_CIPHER_CTX_new();
    bool ok = c && EVP_EncryptInit_ex(c, EVP_aes_128_ctr(), nullptr, masterKey, iv) == 1;
    std::memset(out, 0, n);
    int len = 0;
    ok = ok && EVP_EncryptUpdate(c, out, &len, out, int(n)) == 1;
    EVP_CIPHER_CTX_free(c);
    return ok;
}

tSrtpTransform::~tSrtpTransform() { Free(); }

// May run repeatedly: the OpenSSL free calls accept null and the pointers are cleared. Clearing
// ready_ makes the protect and unprotect methods refuse packets.
void tSrtpTransform::Free() {
    EVP_CIPHER_CTX_free(cipher_ctx_);
    EVP_MD_CTX_free(inner_);
    EVP_MD_CTX_free(outer_);
    EVP_MD_CTX_free(work_);
    cipher_ctx_ = nullptr;
    inner_ = outer_ = work_ = nullptr;
    OPENSSL_cleanse(salt_, sizeof salt_);
    ready_ = false;
}

// Encryption and authentication with a 128-bit tag select AES-GCM; other encryption uses counter
// mode, with HMAC-SHA1 if authentication is on. An authKeyBits of 0 means 160, so 20 bytes;
// tagBits 80 gives a 10-byte tag.
int tSrtpTransform::Init(const tSrtpPolicyTemplate& t, bool rtcp) {
    uint16_t services = rtcp ? t.rtcpServices : t.rtpServices;
    bool enc = services & SRTP_SERVICE_ENCRYPT, auth = services & SRTP_SERVICE_AUTH;
    tCipher cipher = enc ? tCipher::kAesCm : tCipher::kNull;
    if (enc && auth && t.tagBits == 128) cipher = tCipher::kAesGcm;
    uint32_t authKeyBytes = auth && cipher != tCipher::kAesGcm ? (t.authKeyBits ? t.authKeyBits : 160) / 8 : 0;
    uint32_t tagBytes = auth ? t.tagBits / 8 : 0;
    if (authKeyBytes > 20 || (cipher != tCipher::kAesGcm && tagBytes > 20)) {
        Free();
        return kSrtpBadParam;
    }
    // The master salt is 14 bytes, 12 for AES-GCM (the rest taken as zero).
    uint8_t masterSalt[14] = {};
    std::memcpy(masterSalt, t.key + 16, cipher == tCipher::kAesGcm ? 12 : 14);
    uint8_t key[16], authKey[20], salt[14];
    bool ok = true;
    if (enc) {
        ok = SrtpDeriveKey(t.key, masterSalt, rtcp ? kLabelRtcpKey : kLabelRtpKey, key, 16) &&
             SrtpDeriveKey(t.key, masterSalt, rtcp ? kLabelRtcpSalt : kLabelRtpSalt, salt, 14);
    }
    if (ok && authKeyBytes)
        ok = SrtpDeriveKey(t.key, masterSalt, rtcp ? kLabelRtcpAuth : kLabelRtpAuth, authKey, authKeyBytes);
    int rc = ok ? InitSession(cipher, enc ? key : nullptr, enc ? salt : nullptr, auth ? authKey : nullptr, authKeyBytes,
                              tagBytes, rtcp)
                : kSrtpFail;
    OPENSSL_cleanse(key, sizeof key);
    OPENSSL_cleanse(authKey, sizeof authKey);
    OPENSSL_cleanse(salt, sizeof salt);
    OPENSSL_cleanse(masterSalt, sizeof masterSalt);
    return rc;
}

// Frees first, so every failure leaves the transform not ready. key and salt may be null for
// kNull, authKey when tagBytes is 0.
int tSrtpTransform::InitSession(tCipher cipher, const uint8_t* key, const uint8_t* salt, const uint8_t* authKey,
                                uint32_t authKeyBytes, uint32_t tagBytes, bool rtcp) {
    Free();
    cipher_ = cipher;
    rtcp_ = rtcp;
    encrypt_ = cipher != tCipher::kNull;
    auth_ = tagBytes != 0;
    tagBytes_ = tagBytes;
    if (encrypt_) std::memcpy(salt_, salt, cipher == tCipher::kAesGcm ? 12 : 14);
    if (cipher == tCipher::kAesGcm && tagBytes != 16) return kSrtpBadParam;
    if (encrypt_) {
        cipher_ctx_ = EVP_CIPHER_CTX_new();
        const EVP_CIPHER* c = cipher == tCipher::kAesGcm ? EVP_aes_128_gcm() : EVP_aes_128_ctr();
        // The key is loaded once, without an IV; the calls per packet pass only an IV and keep the
        // key.
        if (!cipher_ctx_ || EVP_EncryptInit_ex(cipher_ctx_, c, nullptr, key, nullptr) != 1) {
            Free();
            return kSrtpAllocFail;
        }
    }
    if (auth_ && cipher != tCipher::kAesGcm) {
        // HMAC's two keyed hash states, kept to be copied for every packet.
        uint8_t pad[64];
        inner_ = EVP_MD_CTX_new();
        outer_ = EVP_MD_CTX_new();
        work_ = EVP_MD_CTX_new();
        bool ok = inner_ && outer_ && work_;
        // HMAC hashes key XOR 0x36 before the data and key XOR 0x5c before the inner result. The
        // pad is one SHA-1 block of 64 bytes, so each state can be saved after exactly one block;
        // authKeyBytes must not exceed 64.
        for (int k = 0; ok && k < 2; ++k) {
            std::memset(pad, k ? 0x5c : 0x36, sizeof pad);
            for (uint32_t i = 0; i < authKeyBytes; ++i) pad[i] ^= authKey[i];
            EVP_MD_CTX* m = k ? outer_ : inner_;
            ok = EVP_DigestInit_ex(m, EVP_sha1(), nullptr) == 1 && EVP_DigestUpdate(m, pad, sizeof pad) == 1;
        }
        OPENSSL_cleanse(pad, sizeof pad);
        if (!ok) {
            Free();
            return kSrtpAllocFail;
        }
    }
    ready_ = true;
    return kSrtpOk;
}

// Counter mode XORs a keystream onto the data, so the same call encrypts and decrypts.
bool tSrtpTransform::Keystream(const uint8_t iv[16], uint8_t* data, uint32_t n) {
    int len = 0;
    return EVP_EncryptInit_ex(cipher_ctx_, nullptr, nullptr, nullptr, iv) == 1 &&
           EVP_EncryptUpdate(cipher_ctx_, data, &len, data, int(n)) == 1;
}

// Starts from copies of the saved states, so the key block is not hashed again. Writes all 20
// bytes; callers use the first tagBytes_ of them. work_ is overwritten by each call.
bool tSrtpTransform::Mac(const uint8_t* data, uint32_t n, const uint8_t* tail, uint32_t tailBytes, uint8_t tag[20]) {
    uint8_t inner[20];
    unsigned int len = 0;
    bool ok = EVP_MD_CTX_copy_ex(work_, inner_) == 1 && EVP_DigestUpdate(work_, data, n) == 1 &&
              (!tailBytes || EVP_DigestUpdate(work_, tail, tailBytes) == 1) &&
              EVP_DigestFinal_ex(work_, inner, &len) == 1 && EVP_MD_CTX_copy_ex(work_, outer_) == 1 &&
              EVP_DigestUpdate(work_, inner, sizeof inner) == 1 && EVP_DigestFinal_ex(work_, tag, &len) == 1;
    return ok;
}

// The order matters: IV, then the additional data (null output), then the payload, and the tag can
// be read only after the final call. An empty payload still gets a tag.
bool tSrtpTransform::GcmSeal(const uint8_t iv[12], const uint8_t* aad, uint32_t aadBytes, uint8_t* data, uint32_t n,
                             uint8_t* tag) {
    int len = 0;
    return EVP_CipherInit_ex(cipher_ctx_, nullptr, nullptr, nullptr, iv, 1) == 1 &&
           EVP_CipherUpdate(cipher_ctx_, nullptr, &len, aad, int(aadBytes)) == 1 &&
           (!n || EVP_CipherUpdate(cipher_ctx_, data, &len, data, int(n)) == 1) &&
           EVP_CipherFinal_ex(cipher_ctx_, data + n, &len) == 1 &&
           EVP_CIPHER_CTX_ctrl(cipher_ctx_, EVP_CTRL_GCM_GET_TAG, 16, tag) == 1;
}

// The tag has to be set before the final call, which does the comparison. The data is already
// decrypted in place by then, so after false it must not be used.
bool tSrtpTransform::GcmOpen(const uint8_t iv[12], const uint8_t* aad, uint32_t aadBytes, uint8_t* data, uint32_t n,
                             const uint8_t* tag) {
    int len = 0;
    return EVP_CipherInit_ex(cipher_ctx_, nullptr, nullptr, nullptr, iv, 0) == 1 &&
           EVP_CipherUpdate(cipher_ctx_, nullptr, &len, aad, int(aadBytes)) == 1 &&
           (!n || EVP_CipherUpdate(cipher_ctx_, data, &len, data, int(n)) == 1) &&
           EVP_CIPHER_CTX_ctrl(cipher_ctx_, EVP_CTRL_GCM_SET_TAG, 16, const_cast<uint8_t*>(tag)) == 1 &&
           EVP_CipherFinal_ex(cipher_ctx_, data + n, &len) == 1;
}

namespace {

// IV of AES counter mode: salt XOR SSRC << 64 XOR index << 16.
void CmIv(const uint8_t salt[14], uint32_t ssrc, uint64_t index, uint8_t iv[16]) {
    // Bytes 4 to 7 take the SSRC, 8 to 13 the index, 14 and 15 count blocks. Index 0x11234 goes in
    // as 00 00 00 01 12 34.
    std::memcpy(iv, salt, 14);
    iv[14] = iv[15] = 0;
    for (int i = 0; i < 4; ++i) iv[4 + i] ^= uint8_t(ssrc >> (24 - 8 * i));
    for (int i = 0; i < 6; ++i) iv[8 + i] ^= uint8_t(index >> (40 - 8 * i));
}

// IV of AES-GCM: salt XOR 00 00 || SSRC || ROC-and-sequence (or 00 00 || SRTCP index).
void GcmIv(const uint8_t salt[12], uint32_t ssrc, uint64_t index, uint8_t iv[12]) {
    // The same fields sit two bytes lower than in CmIv(), with no block counter behind them: SSRC
    // in 2 to 5, index in 6 to 11.
    std::memcpy(iv, salt, 12);
    for (int i = 0; i < 4; ++i) iv[2 + i] ^= uint8_t(ssrc >> (24 - 8 * i));
    for (int i = 0; i < 6; ++i) iv[6 + i] ^= uint8_t(index >> (40 - 8 * i));
}

}  // namespace

int tSrtpTransform::ProtectRtp(uint8_t* p, uint32_t headerBytes, uint32_t length, uint64_t index, uint32_t* outLength) {
    if (!ready_ || headerBytes < 12 || headerBytes > length) return kSrtpParseError;
    uint32_t ssrc = Get32(p + 8), roc = uint32_t(index >> 16);
    if (cipher_ == tCipher::kAesGcm) {
        uint8_t iv[12];
        GcmIv(salt_, ssrc, index, iv);
        if (!GcmSeal(iv, p, headerBytes, p + headerBytes, length - headerBytes, p + length)) return kSrtpCipherFail;
        *outLength = length + 16;
        return kSrtpOk;
    }
    if (encrypt_) {
        uint8_t iv[16];
        CmIv(salt_, ssrc, index, iv);
        if (!Keystream(iv, p + headerBytes, length - headerBytes)) return kSrtpCipherFail;
    }
    // Authentication comes after encryption, over header and ciphertext. The rollover counter is
    // hashed too although it is not sent, so a receiver with a wrong count computes a different
    // tag.
    if (auth_) {
        uint8_t r[4], tag[20];
        Put32(r, roc);
        if (!Mac(p, length, r, 4, tag)) return kSrtpAuthFail;
        std::memcpy(p + length, tag, tagBytes_);
    }
    *outLength = length + tagBytes_;
    return kSrtpOk;
}

int tSrtpTransform::UnprotectRtp(uint8_t* p, uint32_t headerBytes, uint32_t length, uint64_t index,
                                 uint32_t* outLength) {
    if (!ready_ || headerBytes < 12 || headerBytes + tagBytes_ > length) return kSrtpParseError;
    uint32_t ssrc = Get32(p + 8), roc = uint32_t(index >> 16), body = length - tagBytes_;
    if (cipher_ == tCipher::kAesGcm) {
        uint8_t iv[12];
        GcmIv(salt_, ssrc, index, iv);
        if (!GcmOpen(iv, p, headerBytes, p + headerBytes, body - headerBytes, p + body)) return kSrtpAuthFail;
        *outLength = body;
        return kSrtpOk;
    }
    // The tag is checked before anything is decrypted, with a comparison whose time does not
    // depend on where the bytes differ.
    if (auth_) {
        uint8_t r[4], tag[20];
        Put32(r, roc);
        if (!Mac(p, body, r, 4, tag)) return kSrtpAuthFail;
        if (CRYPTO_memcmp(tag, p + body, tagBytes_) != 0) return kSrtpAuthFail;
    }
    if (encrypt_) {
        uint8_t iv[16];
        CmIv(salt_, ssrc, index, iv);
        if (!Keystream(iv, p + headerBytes, body - headerBytes)) return kSrtpCipherFail;
    }
    *outLength = body;
    return kSrtpOk;
}

int tSrtpTransform::ProtectRtcp(uint8_t* p, uint32_t length, uint32_t index, uint32_t* outLength) {
    if (!ready_ || length < 8) return kSrtpParseError;
    uint32_t ssrc = Get32(p + 4), word = index | (encrypt_ ? kSrtcpE : 0);
    // Layout: 8 clear bytes, ciphertext, 16-byte tag, index word, so 100 bytes become 120. The
    // word is sent in clear but covered as additional data.
    if (cipher_ == tCipher::kAesGcm) {
        uint8_t iv[12], aad[12];
        GcmIv(salt_, ssrc, index, iv);
        std::memcpy(aad, p, 8);
        Put32(aad + 8, word);
        if (!GcmSeal(iv, aad, 12, p + 8, length - 8, p + length)) return kSrtpCipherFail;
        Put32(p + length + 16, word);
        *outLength = length + 20;
        return kSrtpOk;
    }
    if (encrypt_) {
        uint8_t iv[16];
        CmIv(salt_, ssrc, index, iv);
        if (!Keystream(iv, p + 8, length - 8)) return kSrtpCipherFail;
    }
    // Without GCM the word goes before the tag, so that the tag covers it: 100 bytes with a
    // 10-byte tag become 114.
    Put32(p + length, word);
    if (auth_) {
        uint8_t tag[20];
        if (!Mac(p, length + 4, nullptr, 0, tag)) return kSrtpAuthFail;
        std::memcpy(p + length + 4, tag, tagBytes_);
    }
    *outLength = length + 4 + tagBytes_;
    return kSrtpOk;
}

// Reads the trailer and verifies nothing, so the index may serve to refuse a replay but not yet to
// record a packet.
bool tSrtpTransform::PeekRtcpIndex(const uint8_t* p, uint32_t length, uint32_t* index, bool* encrypted) const {
    // GCM carries the index word after the tag, the others before it.
    if (length < 8 + 4 + tagBytes_) return false;
    uint32_t word = Get32(cipher_ == tCipher::kAesGcm ? p + length - 4 : p + length - 4 - tagBytes_);
    *index = word & ~kSrtcpE;
    *encrypted = word & kSrtcpE;
    return true;
}

int tSrtpTransform::UnprotectRtcp(uint8_t* p, uint32_t length, uint32_t* outLength) {
    uint32_t index = 0;
    bool e = false;
    if (!ready_ || !PeekRtcpIndex(p, length, &index, &e)) return kSrtpParseError;
    uint32_t ssrc = Get32(p + 4);
    if (cipher_ == tCipher::kAesGcm) {
        uint32_t body = length - 20;
        uint8_t iv[12], aad[12];
        GcmIv(salt_, ssrc, index, iv);
        std::memcpy(aad, p, 8);
        std::memcpy(aad + 8, p + length - 4, 4);
        if (!e) return kSrtpAuthFail;  // the index word is part of what the tag covers
        if (!GcmOpen(iv, aad, 12, p + 8, body - 8, p + body)) return kSrtpAuthFail;
        *outLength = body;
        return kSrtpOk;
    }
    uint32_t body = length - 4 - tagBytes_;
    if (auth_) {
        uint8_t tag[20];
        if (!Mac(p, body + 4, nullptr, 0, tag)) return kSrtpAuthFail;
        if (CRYPTO_memcmp(tag, p + body + 4, tagBytes_) != 0) return kSrtpAuthFail;
    }
    // A clear flag means that the body was sent unencrypted, and it is left as it is.
    if (e) {
        if (!encrypt_) return kSrtpCipherFail;
        uint8_t iv[16];
        CmIv(salt_, ssrc, index, iv);
        if (!Keystream(iv, p + 8, body - 8)) return kSrtpCipherFail;
    }
    *outLength = body;
    return kSrtpOk;
}
