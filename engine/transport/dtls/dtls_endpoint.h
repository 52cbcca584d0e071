#pragma once

// One DTLS-SRTP handshake over a packet queue: received records wait in the
// queue, records written go out through the queue's Send, and the SRTP
// master keys are exported only once the peer's certificate matched the
// fingerprint learnt from signalling.

#include <openssl/ssl.h>

#include <cstdint>
#include <deque>
#include <vector>

#include "engine/base/system/lock_object.h"
#include "engine/transport/dtls/srtp_policy.h"

namespace Norvan {

// Start parameters of one component.
struct tsDtlsParams {
    int32_t role = 0;    // 0 server, 1 client
    int32_t digest = 3;  // of the local fingerprint
    const char* certificate = nullptr;
    uint32_t certificateLength = 0;
    const char* key = nullptr;
    uint32_t keyLength = 0;
};

// Received records of one component (0 RTP, 1 RTCP); Send is the channel's.
class tDtlsPacketQueue {
public:
    enum { kMaxRecords = 256 };

    explicit tDtlsPacketQueue(int component) : mComponent(component) {}
    // Writes one record to the peer on the component's port.
    virtual bool Send(const uint8_t* bytes, uint32_t count) = 0;
    // The oldest record, when it fits; a record too long for any reader is
    // dropped.
    virtual bool Read(uint8_t* out, uint32_t capacity, uint32_t* count);
    virtual void* GetOwner() { return nullptr; }
    virtual ~tDtlsPacketQueue() = default;
    // Stores a copy; beyond kMaxRecords waiting, the record is dropped.
    virtual void Push(const uint8_t* bytes, uint32_t count);

    int Component() const { return mComponent; }

private:
    tCriticalSection mLock;
    std::deque<std::vector<uint8_t>> mRecords;
    int mComponent;
};

// Receiver of an endpoint's outcome.
class tiDtlsEndpointOwner {
public:
    virtual void OnDtlsSuccess(const tSrtpPolicyTemplate& inbound, const tSrtpPolicyTemplate& outbound,
                               int component) = 0;
    // OpenSSL's SSL_get_error code, or 0 when the fingerprint did not match.
    virtual void OnDtlsFailure(int code, int component) = 0;
    // The last action of a step: the handler may delete the endpoint.
    virtual void OnDtlsFingerprintMatch(int component) = 0;

protected:
    virtual ~tiDtlsEndpointOwner() = default;
};

// For tests that decrypt a capture: called with the SRTP masters (key then
// salt) of each endpoint's finished handshake. Never set outside tests.
using tDtlsKeyObserver = void (*)(int component, const uint8_t* outbound, const uint8_t* inbound, uint32_t length);
void SetDtlsKeyObserverForTests(tDtlsKeyObserver observer);

class tDtlsEndpoint {
public:
    enum { kMasterKey = 16, kMasterSalt = 14, kExport = 2 * (kMasterKey + kMasterSalt), kMtu = 1200 };

    tDtlsEndpoint(int role, int component, int digest, tDtlsPacketQueue* queue, const char* certificate,
                  uint32_t certificateLength, const char* key, uint32_t keyLength, tiDtlsEndpointOwner* owner);
    ~tDtlsEndpoint();

    // Advances the handshake with what the queue holds; raises the events.
    void Step();
    // Sha-256 or stronger, and exactly that digest's length.
    bool SetRemoteFingerprint(int digest, const uint8_t* bytes, uint32_t count);
    bool GetLocalFingerprint(uint8_t* out, uint32_t capacity, uint32_t* count);
    // Client and server masters (key then salt) of a finished handshake.
    bool ExportMasters(uint32_t keyLength, uint32_t saltLength, std::vector<uint8_t>& client,
                       std::vector<uint8_t>& server);

    bool HandshakeDone() const { return mDone; }
    int Component() const { return mComponent; }

    tDtlsEndpoint(const tDtlsEndpoint&) = delete;
    tDtlsEndpoint& operator=(const tDtlsEndpoint&) = delete;

private:
    enum teMatch { MATCH_NOTHING, MATCH_YES, MATCH_NO };
    static int VerifyCallback(int ok, X509_STORE_CTX* store);
    teMatch Compare(X509* peer);
    bool ExportKeys(tSrtpPolicyTemplate& inbound, tSrtpPolicyTemplate& outbound);

    int mRole;
    int mComponent;
    tDtlsPacketQueue* mQueue;
    tiDtlsEndpointOwner* mOwner;
    SSL_CTX* mContext = nullptr;
    SSL* mSsl = nullptr;
    bool mDone = false;
    bool mFailed = false;
    bool mMatched = false;
    // The verify callback turned the peer's certificate down.
    bool mRejected = false;
    tCriticalSection mLock;
    uint8_t mLocal[1024] = {};
    uint32_t mLocalLength = 0;
    uint8_t mRemote[1024] = {};
    uint32_t mRemoteLength = 0;
    int mRemoteDigest = -1;
};

}  // namespace Norvan
