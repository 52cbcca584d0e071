#pragma once

// What DTLS-SRTP needs of a media-engine channel: the channel carries the
// DTLS records on its RTP and RTCP ports, steps the handshakes from its send
// thread, installs the exported keys into its SRTP contexts, and holds its
// media until both handshakes are done. RTP and RTCP themselves pass through
// the SRTP contexts in both directions.

#include <atomic>
#include <cstdint>

#include "engine/base/log/engine_log.h"
#include "engine/base/system/lock_object.h"
#include "engine/base/system/system_layer.h"
#include "engine/media/rtp/srtp/srtp_context.h"
#include "engine/transport/dtls/dtls_srtp_transport.h"

namespace Norvan {

// The channel's ports: component 0 RTP, 1 RTCP.
class tiDtlsTestTransport {
public:
    virtual bool SendPacket(int component, const uint8_t* bytes, uint32_t count) = 0;

protected:
    virtual ~tiDtlsTestTransport() = default;
};

// Reports of a channel to its owner; called on the channel's threads.
class tiDtlsTestChannelSink {
public:
    enum { EVENT_DTLS_FAILURE = 1, EVENT_DTLS_FINGERPRINT_MATCH = 2 };
    virtual void OnEngineNotification(int event, int code, int component) = 0;
    // Unprotected RTP or RTCP from the peer.
    virtual void OnMedia(bool rtcp, const uint8_t* bytes, uint32_t count) = 0;

protected:
    virtual ~tiDtlsTestChannelSink() = default;
};

class tDtlsTestChannel : public tDtlsSrtpTransport {
public:
    enum { kRunning = 17, kMaxPacket = 8192 };

    tDtlsTestChannel(const char* name, tiDtlsTestTransport* transport, tiDtlsTestChannelSink* sink, tLog* log);
    ~tDtlsTestChannel() override;

    // type 1 is RTCP, anything else RTP. 0 success, 1 failure, 17 while the
    // channel runs.
    int SetDtlsParams(int type, const tsDtlsParams* params);
    int SetDtlsRemoteFingerprint(int type, int digest, const uint8_t* bytes, uint32_t count);
    int GetDtlsLocalFingerprint(int type, uint8_t* out, uint32_t capacity, uint32_t* count);
    void SetRtcpMode(bool separate);

    // The send thread "HX:<name>:S"; Stop ends it and every handshake.
    bool Start();
    void Stop();

    // Receive hooks of the ports.
    void OnRtpPacket(const uint8_t* bytes, uint32_t count) { Receive(0, bytes, count); }
    void OnRtcpPacket(const uint8_t* bytes, uint32_t count) { Receive(1, bytes, count); }
    // Protects and sends; false while on hold or without keys.
    bool SendRtp(const uint8_t* bytes, uint32_t count);
    bool SendRtcp(const uint8_t* bytes, uint32_t count);

    bool OnHold();
    bool Muted();
    bool KeysInstalled(int component);

protected:
    tDtlsPacketQueue* CreateQueue(int component, const tsDtlsParams* params) override;
    void OnDtlsSuccess(const tSrtpPolicyTemplate& inbound, const tSrtpPolicyTemplate& outbound,
                       int component) override;
    void OnDtlsFailure(int code, int component) override;
    void OnDtlsFingerprintMatch(int component) override;

private:
    class tQueue;
    static void* ThreadMain(void* self);
    void ThreadProc();
    void Receive(int component, const uint8_t* bytes, uint32_t count);
    bool SendMedia(bool rtcp, const uint8_t* bytes, uint32_t count);
    bool Handshaking(int component);

    char mName[64];
    tiDtlsTestTransport* mTransport;
    tiDtlsTestChannelSink* mSink;
    tLog* mLog;
    tCriticalSection mLock;
    tSrtpContextPair mSrtp;
    bool mSeparateRtcp = true;
    bool mKeys[2] = {false, false};
    bool mHold = true;
    bool mMuted = true;
    Event_Handle mWake = nullptr;
    Thread_Handle mThread{};
    std::atomic<bool> mRunning{false};
};

}  // namespace Norvan
