/*
 * Runs a DTLS handshake through OpenSSL over a packet queue and hands the resulting SRTP keys to
 * an owner. A custom BIO maps OpenSSL's reads and writes to the queue's Read and Send, and reports
 * an empty queue as a retry, so nothing here blocks. The constructor prepares the SSL object;
 * after that the caller repeats Step, which moves the handshake on, compares the peer's
 * certificate with the remote fingerprint, exports the keys and raises the owner's events. The
 * remote fingerprint has to be set before the peer's certificate arrives. The endpoint owns
 * neither queue nor owner, so both must outlive its use of them.
 */
#include "engine/transport/dtls/dtls_endpoint.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/srtp.h>

#include <atomic>
#include <cstring>
#include <mutex>

#include "engine/transport/dtls/dtls_keys.h"

namespace Norvan {

namespace {

// Anonymous suites are left out: the peer's certificate is what the
// fingerprint checks.
const char kCipherList[] = "ALL:!ADH:!LOW:!EXP:!MD5:!aNULL:!eNULL:@STRENGTH";
const char kSrtpProfiles[] = "SRTP_AES128_CM_SHA1_80:SRTP_AES128_CM_SHA1_32";
// Both peers have to use this same label, the one defined for DTLS-SRTP, or they derive different
// keys.
const char kExportLabel[] = "EXTRACTOR-dtls_srtp";

std::atomic<tDtlsKeyObserver> gKeyObserver{nullptr};

tDtlsPacketQueue* QueueOf(BIO* bio) { return static_cast<tDtlsPacketQueue*>(BIO_get_data(bio)); }

int QueueWrite(BIO* bio, const char* data, int length) {
    BIO_clear_retry_flags(bio);
    tDtlsPacketQueue* queue = QueueOf(bio);
    if (queue && length > 0 && queue->Send(reinterpret_cast<const uint8_t*>(data), uint32_t(length))) return length;
    // A failed Send looks to OpenSSL like a write that would block, so the handshake stays alive
    // and a later Step can try again.
    BIO_set_retry_write(bio);
    return -1;
}

int QueueRead(BIO* bio, char* out, int capacity) {
    BIO_clear_retry_flags(bio);
    tDtlsPacketQueue* queue = QueueOf(bio);
    uint32_t count = 0;
    if (queue && capacity > 0 && queue->Read(reinterpret_cast<uint8_t*>(out), uint32_t(capacity), &count) && count > 0)
        return int(count);
    // With the retry flag set, SSL_get_error reports SSL_ERROR_WANT_READ, which Step treats as
    // waiting; without it the -1 would count as a fatal error.
    BIO_set_retry_read(bio);
    return -1;
}

int QueuePuts(BIO* bio, const char* text) { return QueueWrite(bio, text, int(std::strlen(text))); }

long QueueControl(BIO* bio, int command, long number, void* pointer) {
    (void)number;
    (void)pointer;
    switch (command) {
        // OpenSSL flushes the BIO after writing handshake messages and takes a result of zero or
        // less as a failure, though nothing is buffered here.
        case BIO_CTRL_FLUSH:
            return 1;
        case BIO_CTRL_EOF:
            return BIO_get_init(bio) ? 0 : 1;
        case BIO_CTRL_DGRAM_QUERY_MTU:
        case BIO_CTRL_DGRAM_GET_FALLBACK_MTU:
            return tDtlsEndpoint::kMtu;
        default:
            return 0;
    }
}

int QueueCreate(BIO* bio) {
    // OpenSSL refuses reads and writes on a BIO that is not marked as initialised. The queue
    // itself is attached later by the endpoint's constructor.
    BIO_set_init(bio, 1);
    BIO_set_data(bio, nullptr);
    return 1;
}

// The queue is left alone, as the BIO merely borrows it.
int QueueDestroy(BIO* bio) { return bio != nullptr; }

BIO_METHOD* QueueMethod() {
    // Built once, on first use, and shared by all endpoints; initialisation of a local static is
    // thread-safe. It is kept for the life of the process.
    static BIO_METHOD* method = [] {
        BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "buffer");
        BIO_meth_set_write(m, QueueWrite);
        BIO_meth_set_read(m, QueueRead);
        BIO_meth_set_puts(m, QueuePuts);
        BIO_meth_set_ctrl(m, QueueControl);
        BIO_meth_set_create(m, QueueCreate);
        BIO_meth_set_destroy(m, QueueDestroy);
        return m;
    }();
    return method;
}

}  // namespace

// ---------------------------------------------------------------------------

bool tDtlsPacketQueue::Read(uint8_t* out, uint32_t capacity, uint32_t* count) {
    if (!out || !count) return false;
    tAutoLock hold(mLock);
    // Loops so that records dropped for their size do not hide a fitting one behind them. With a
    // capacity of 1500, waiting records of 2000 and 100 bytes yield the 100-byte one.
    while (!mRecords.empty()) {
        std::vector<uint8_t>& first = mRecords.front();
        if (first.size() > capacity) {
            // No reader takes it: it would block every record behind it.
            mRecords.pop_front();
            continue;
        }
        *count = uint32_t(first.size());
        if (!first.empty()) std::memcpy(out, first.data(), first.size());
        mRecords.pop_front();
        return true;
    }
    return false;
}

void tDtlsPacketQueue::Push(const uint8_t* bytes, uint32_t count) {
    tAutoLock hold(mLock);
    // When the queue is full the newcomer is dropped and the older records keep their order. DTLS
    // tolerates the loss, since handshake messages are sent again.
    if (mRecords.size() >= kMaxRecords) return;
    mRecords.emplace_back(bytes, bytes + count);
}

// ---------------------------------------------------------------------------

tDtlsEndpoint::tDtlsEndpoint(int role, int component, int digest, tDtlsPacketQueue* queue, const char* certificate,
                             uint32_t certificateLength, const char* key, uint32_t keyLength,
                             tiDtlsEndpointOwner* owner)
    : mRole(role), mComponent(component), mQueue(queue), mOwner(owner) {
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    mContext = SSL_CTX_new(role == 0 ? DTLS_server_method() : DTLS_client_method());
    if (!mContext) return;
    // DTLS 1.2 or later only.
    SSL_CTX_set_min_proto_version(mContext, DTLS1_2_VERSION);
    // Asks OpenSSL to read as much as its buffer takes instead of a header first, because the
    // queue discards a record longer than the capacity offered.
    SSL_CTX_set_read_ahead(mContext, 1);
    X509* cert = Dtls::ReadCertificate(certificate, certificateLength);
    if (cert) SSL_CTX_use_certificate(mContext, cert);
    EVP_PKEY* pkey = Dtls::ReadPrivateKey(key, keyLength);
    if (pkey) SSL_CTX_use_PrivateKey(mContext, pkey);
    // The context holds its own reference to the key, so this one can go at once. The certificate
    // is kept a little longer, for the local fingerprint below.
    EVP_PKEY_free(pkey);
    SSL_CTX_set_cipher_list(mContext, kCipherList);
    // Zero is success here.
    SSL_CTX_set_tlsext_use_srtp(mContext, kSrtpProfiles);
    SSL_CTX_check_private_key(mContext);
    // In the server role these flags also make OpenSSL demand a certificate from the client;
    // without one there would be nothing to compare with the fingerprint.
    SSL_CTX_set_verify(mContext, SSL_VERIFY_PEER | SSL_VERIFY_FAIL_IF_NO_PEER_CERT, VerifyCallback);
    SSL_CTX_set_verify_depth(mContext, 4);
    SSL_CTX_set_options(mContext, SSL_OP_NO_QUERY_MTU);

    mSsl = SSL_new(mContext);
    if (mSsl) {
        // VerifyCallback is static and finds its endpoint through this pointer.
        SSL_set_app_data(mSsl, this);
        if (role == 0)
            SSL_set_accept_state(mSsl);
        else
            SSL_set_connect_state(mSsl);
        BIO* bio = BIO_new(QueueMethod());
        if (bio) {
            BIO_set_data(bio, queue);
            // The same BIO serves both directions; SSL_set_bio then takes over the single
            // reference, so it must not be freed here.
            SSL_set_bio(mSsl, bio, bio);
        }
        // With MTU queries switched off above, OpenSSL depends on the size set here to split its
        // handshake messages.
        SSL_set_mtu(mSsl, kMtu);
        DTLS_set_link_mtu(mSsl, kMtu);
        SSL_set_quiet_shutdown(mSsl, 1);
    }
    // If the certificate or a strong digest is missing, mLocalLength stays 0 and
    // GetLocalFingerprint returns false.
    const EVP_MD* md = Dtls::StrongDigest(digest) ? Dtls::Digest(digest) : nullptr;
    unsigned int length = 0;
    if (cert && md && X509_digest(cert, md, mLocal, &length) == 1 && length >= 1 && length <= sizeof mLocal)
        mLocalLength = length;
    X509_free(cert);
}

tDtlsEndpoint::~tDtlsEndpoint() {
    if (mSsl) SSL_free(mSsl);  // and the BIO
    if (mContext) SSL_CTX_free(mContext);
}

bool tDtlsEndpoint::SetRemoteFingerprint(int digest, const uint8_t* bytes, uint32_t count) {
    if (!bytes || count < 1 || count > Dtls::kMaxFingerprint || !Dtls::StrongDigest(digest)) return false;
    // The whole digest, never a prefix of it.
    if (count != uint32_t(EVP_MD_get_size(Dtls::Digest(digest)))) return false;
    // The lock keeps Compare from seeing new bytes together with an old length or digest, as
    // signalling may set the fingerprint while a handshake runs. For digest 3, sha-256, count has
    // to be 32.
    tAutoLock hold(mLock);
    std::memset(mRemote, 0, sizeof mRemote);
    std::memcpy(mRemote, bytes, count);
    mRemoteLength = count;
    mRemoteDigest = digest;
    return true;
}

bool tDtlsEndpoint::GetLocalFingerprint(uint8_t* out, uint32_t capacity, uint32_t* count) {
    if (!out || !count || capacity == 0) return false;
    tAutoLock hold(mLock);
    if (mLocalLength == 0 || capacity < mLocalLength) return false;
    std::memcpy(out, mLocal, mLocalLength);
    *count = mLocalLength;
    return true;
}

tDtlsEndpoint::teMatch tDtlsEndpoint::Compare(X509* peer) {
    // A missing certificate or fingerprint is no match.
    if (!peer) return MATCH_NO;
    tAutoLock hold(mLock);
    if (mRemoteLength == 0 || !Dtls::StrongDigest(mRemoteDigest)) return MATCH_NO;
    uint8_t digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (X509_digest(peer, Dtls::Digest(mRemoteDigest), digest, &length) != 1 || length != mRemoteLength)
        return MATCH_NO;
    // Compares in a time that does not depend on where the first difference lies.
    return CRYPTO_memcmp(digest, mRemote, length) == 0 ? MATCH_YES : MATCH_NO;
}

int tDtlsEndpoint::VerifyCallback(int ok, X509_STORE_CTX* store) {
    (void)ok;
    // Peer certificates are self-signed: the fingerprint decides, and it is
    // checked here, so a wrong peer ends the handshake.
    if (X509_STORE_CTX_get_error_depth(store) != 0) return 1;
    // From here on the certificate is the peer's own, at depth 0; those higher in the chain were
    // accepted above, because they have no part in the decision.
    SSL* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(store, SSL_get_ex_data_X509_STORE_CTX_idx()));
    auto* self = ssl ? static_cast<tDtlsEndpoint*>(SSL_get_app_data(ssl)) : nullptr;
    if (!self) return 0;
    if (self->Compare(X509_STORE_CTX_get_current_cert(store)) == MATCH_YES) return 1;
    // Lets Step report this failure as code 0, a fingerprint mismatch, rather than as a general
    // OpenSSL error.
    self->mRejected = true;
    return 0;
}

void SetDtlsKeyObserverForTests(tDtlsKeyObserver observer) { gKeyObserver = observer; }

bool tDtlsEndpoint::ExportMasters(uint32_t keyLength, uint32_t saltLength, std::vector<uint8_t>& client,
                                  std::vector<uint8_t>& server) {
    if (!mSsl || !mDone || keyLength == 0 || keyLength > 64 || saltLength > 64) return false;
    // The block holds client key, server key, client salt and server salt in that order. With
    // 16-byte keys and 14-byte salts that is 60 bytes: keys at 0 and 16, salts at 32 and 46. Each
    // output becomes 30 bytes, key then salt.
    std::vector<uint8_t> material(2 * (keyLength + saltLength));
    if (SSL_export_keying_material(mSsl, material.data(), material.size(), kExportLabel, sizeof kExportLabel - 1,
                                   nullptr, 0, 0) != 1)
        return false;
    const uint8_t* m = material.data();
    client.assign(m, m + keyLength);
    client.insert(client.end(), m + 2 * keyLength, m + 2 * keyLength + saltLength);
    server.assign(m + keyLength, m + 2 * keyLength);
    server.insert(server.end(), m + 2 * keyLength + saltLength, m + 2 * (keyLength + saltLength));
    OPENSSL_cleanse(material.data(), material.size());
    return true;
}

bool tDtlsEndpoint::ExportKeys(tSrtpPolicyTemplate& inbound, tSrtpPolicyTemplate& outbound) {
    // Null when the peers did not agree on an SRTP profile; the handshake can succeed all the
    // same, but there are no usable keys then.
    const SRTP_PROTECTION_PROFILE* profile = SSL_get_selected_srtp_profile(mSsl);
    if (!profile || (profile->id != SRTP_AES128_CM_SHA1_80 && profile->id != SRTP_AES128_CM_SHA1_32)) return false;
    std::vector<uint8_t> client, server;
    if (!ExportMasters(kMasterKey, kMasterSalt, client, server)) return false;
    tSrtpPolicyTemplate t{};
    t.rtpServices = SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH;
    t.rtcpServices = SRTP_SERVICE_ENCRYPT | SRTP_SERVICE_AUTH;
    t.cipherKeyBits = 128;
    t.authKeyBits = 160;
    // SRTCP keeps its 80-bit tag with either profile.
    t.tagBits = mComponent == 0 && profile->id == SRTP_AES128_CM_SHA1_32 ? 32 : 80;
    inbound = outbound = t;
    // Each side encrypts with its own master and decrypts with the peer's, so the client's
    // outbound key is the server's inbound key.
    const std::vector<uint8_t>& own = mRole == 1 ? client : server;
    const std::vector<uint8_t>& peer = mRole == 1 ? server : client;
    std::memcpy(outbound.key, own.data(), own.size());
    std::memcpy(inbound.key, peer.data(), peer.size());
    if (tDtlsKeyObserver observer = gKeyObserver.load())
        observer(mComponent, own.data(), peer.data(), uint32_t(own.size()));
    OPENSSL_cleanse(client.data(), client.size());
    OPENSSL_cleanse(server.data(), server.size());
    return true;
}

void tDtlsEndpoint::Step() {
    // A failure is final: later calls return here, and the owner is told once. The state flags are
    // not covered by mLock, so calls of Step on one endpoint must not overlap.
    if (!mSsl || mFailed) return;
    if (!mDone) {
        // SSL_get_error also looks at the thread's error queue, where an entry left by an earlier
        // OpenSSL call would turn a plain wait into a failure.
        ERR_clear_error();
        int r = SSL_do_handshake(mSsl);
        int e = SSL_get_error(mSsl, r);
        if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
            timeval left{};
            // Sends the last flight again if its timer has run out and does nothing otherwise.
            // Step therefore has to be called regularly even when no record arrives, or lost
            // packets are never repeated.
            if (DTLSv1_get_timeout(mSsl, &left)) DTLSv1_handle_timeout(mSsl);
            return;
        }
        if (e != SSL_ERROR_NONE) {
            mFailed = true;
            mOwner->OnDtlsFailure(mRejected ? 0 : e, mComponent);
            return;
        }
        mDone = true;
    }
    if (mMatched) return;
    // Checked again before keys are exported, because SetRemoteFingerprint may have replaced the
    // digest since the verify callback ran.
    if (Compare(SSL_get0_peer_certificate(mSsl)) != MATCH_YES) {
        mFailed = true;
        mOwner->OnDtlsFailure(0, mComponent);
        return;
    }
    // Set before the owner is called, so a further Step cannot raise the success events a second
    // time.
    mMatched = true;
    tSrtpPolicyTemplate inbound, outbound;
    if (!ExportKeys(inbound, outbound)) {
        // A finished component never goes on without keys.
        mFailed = true;
        mOwner->OnDtlsFailure(SSL_ERROR_SSL, mComponent);
        return;
    }
    // Copied to locals so that no member is read once the owner's handlers have begun to run.
    tiDtlsEndpointOwner* owner = mOwner;
    int component = mComponent;
    owner->OnDtlsSuccess(inbound, outbound, component);
    // The policies are wiped as soon as the handler returns, so it has to copy the keys it wants
    // to keep.
    OPENSSL_cleanse(&inbound, sizeof inbound);
    OPENSSL_cleanse(&outbound, sizeof outbound);
    owner->OnDtlsFingerprintMatch(component);
}

}  // namespace Norvan
