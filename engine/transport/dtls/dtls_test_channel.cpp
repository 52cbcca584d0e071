/*
 * Joins DTLS handshakes, SRTP contexts and a packet transport into one media channel. Receive
 * sorts packets by their first byte: DTLS records go to the base's queues and wake the send
 * thread, while media is unprotected and handed to the sink. The send thread steps the handshakes,
 * whose callbacks install keys, lift the hold on sending and later clear the mute. These paths
 * share the key, hold and mute flags under mLock, which is released before the sink is called.
 * Parameters can be set only while the channel is stopped.
 */
#include "engine/transport/dtls/dtls_test_channel.h"

#include <cstdio>
#include <cstring>

#include "engine/transport/dtls/dtls_keys.h"

namespace Norvan {

namespace {

const char* Kind(int component) { return component == 1 ? "RTCP" : "RTP"; }

void Print(tLog* log, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Print(tLog* log, const char* format, ...) {
    if (!log) return;
    va_list args;
    va_start(args, format);
    log->VPrint(LOG_LEVEL_FULL, format, args);
    va_end(args);
}

}  // namespace

// Writes the records of one component through the channel's port.
class tDtlsTestChannel::tQueue : public tDtlsPacketQueue {
public:
    tQueue(tDtlsTestChannel* channel, int component) : tDtlsPacketQueue(component), mChannel(channel) {}
    bool Send(const uint8_t* bytes, uint32_t count) override {
        return bytes && count && mChannel->mTransport && mChannel->mTransport->SendPacket(Component(), bytes, count);
    }
    void* GetOwner() override { return mChannel; }

private:
    tDtlsTestChannel* mChannel;
};

tDtlsTestChannel::tDtlsTestChannel(const char* name, tiDtlsTestTransport* transport, tiDtlsTestChannelSink* sink,
                               tLog* log)
    : mTransport(transport), mSink(sink), mLog(log) {
    std::snprintf(mName, sizeof mName, "%s", name ? name : "");
    mWake = Event_Create(0, 0);
}

tDtlsTestChannel::~tDtlsTestChannel() {
    // The thread waits on mWake and the queues point at this channel, so both must end before the
    // event and the members go.
    Stop();
    if (mWake) Event_Destroy(mWake);
}

tDtlsPacketQueue* tDtlsTestChannel::CreateQueue(int component, const tsDtlsParams* params) {
    (void)params;
    return new tQueue(this, component);
}

int tDtlsTestChannel::SetDtlsParams(int type, const tsDtlsParams* params) {
    if (mRunning) {
        Print(mLog, "%s: Channel is running. Can't set DTLS-SRTP params.", mName);
        return kRunning;
    }
    int component = type == 1 ? 1 : 0;
    if (params && !Dtls::StrongDigest(params->digest)) return 1;
    tAutoLock hold(mLock);
    mKeys[component] = false;
    // New parameters bring back hold and mute; a null call, which stops the component, leaves both
    // flags as they are.
    if (params) mHold = mMuted = true;
    return StartComponent(component, params) ? 0 : 1;
}

int tDtlsTestChannel::SetDtlsRemoteFingerprint(int type, int digest, const uint8_t* bytes, uint32_t count) {
    tAutoLock hold(mLock);
    return SetRemoteFingerprint(type == 1 ? 1 : 0, digest, bytes, count) ? 0 : 1;
}

int tDtlsTestChannel::GetDtlsLocalFingerprint(int type, uint8_t* out, uint32_t capacity, uint32_t* count) {
    tAutoLock hold(mLock);
    return GetLocalFingerprint(type == 1 ? 1 : 0, out, capacity, count) ? 0 : 1;
}

void tDtlsTestChannel::SetRtcpMode(bool separate) {
    tAutoLock hold(mLock);
    mSeparateRtcp = separate;
    ApplyRtcpMode(separate);
}

bool tDtlsTestChannel::Start() {
    if (mRunning || !mWake) return false;
    // Set before the thread exists, since ThreadProc leaves its loop as soon as it reads false.
    mRunning = true;
    if (Thread_Create(&ThreadMain, this, THREAD_PRIORITY_NORMAL, &mThread, nullptr) == 0) {
        mRunning = false;
        return false;
    }
    return true;
}

void tDtlsTestChannel::Stop() {
    // The exchange lets a single caller join the thread. The join runs without mLock, which the
    // thread's callbacks take, and before StopAll, so that no step is running in an endpoint being
    // freed.
    if (mRunning.exchange(false)) {
        Event_Set(mWake);
        Thread_Wait(mThread);
        Thread_Close(mThread);
    }
    tAutoLock hold(mLock);
    StopAll();
}

void* tDtlsTestChannel::ThreadMain(void* self) {
    static_cast<tDtlsTestChannel*>(self)->ThreadProc();
    return nullptr;
}

void tDtlsTestChannel::ThreadProc() {
    Thread_SetNameFmt("HX:%s:S", mName);
    while (mRunning) {
        // The timeout steps the handshakes even when no packet sets the event.
        Event_Wait(mWake, 10);
        if (!mRunning) break;
        PumpHandshake(this);
    }
}

bool tDtlsTestChannel::Handshaking(int component) { return State(component) == DTLS_STARTED; }

void tDtlsTestChannel::Receive(int component, const uint8_t* bytes, uint32_t count) {
    if (!bytes || count == 0 || count > kMaxPacket) return;
    uint8_t first = bytes[0];
    // First bytes 20 to 63 mean DTLS and 128 to 191 RTP or RTCP: a handshake record starts with
    // 22, a version 2 RTP header with 128 or more.
    if (first >= 20 && first <= 63) {
        {
            tAutoLock hold(mLock);
            PushPacket(component, bytes, count);
        }
        Event_Set(mWake);
        return;
    }
    if (first < 128 || first > 191) return;
    // RTCP on the RTP port: packet types 192-223.
    bool rtcp = component == 1 || (count > 1 && bytes[1] >= 192 && bytes[1] <= 223);
    uint8_t plain[2 * kMaxPacket + 256];
    uint32_t length = 0;
    {
        tAutoLock hold(mLock);
        // In shared mode RTCP goes by RTP's flag; in separate mode it needs its own, even if it
        // came in on the RTP port.
        if (!mKeys[rtcp && mSeparateRtcp ? 1 : 0]) return;
        bool ok = rtcp ? mSrtp.UnprotectRtcp(bytes, count, plain, &length) : mSrtp.UnprotectRtp(bytes, count, plain, &length);
        if (!ok) return;
    }
    if (mSink) mSink->OnMedia(rtcp, plain, length);
}

bool tDtlsTestChannel::SendMedia(bool rtcp, const uint8_t* bytes, uint32_t count) {
    if (!bytes || count == 0 || count > kMaxPacket) return false;
    uint8_t out[2 * kMaxPacket + 256];
    uint32_t length = 0;
    {
        tAutoLock hold(mLock);
        // The hold covers both kinds: with RTP keyed but RTCP still in its handshake, neither is
        // sent.
        if (mHold) return false;
        bool ok = rtcp ? mSrtp.ProtectRtcp(bytes, count, out, &length) : mSrtp.ProtectRtp(bytes, count, out, &length);
        if (!ok) return false;
    }
    return mTransport && mTransport->SendPacket(rtcp && mSeparateRtcp ? 1 : 0, out, length);
}

bool tDtlsTestChannel::SendRtp(const uint8_t* bytes, uint32_t count) { return SendMedia(false, bytes, count); }
bool tDtlsTestChannel::SendRtcp(const uint8_t* bytes, uint32_t count) { return SendMedia(true, bytes, count); }

bool tDtlsTestChannel::OnHold() {
    tAutoLock hold(mLock);
    return mHold;
}

bool tDtlsTestChannel::Muted() {
    tAutoLock hold(mLock);
    return mMuted;
}

bool tDtlsTestChannel::KeysInstalled(int component) {
    tAutoLock hold(mLock);
    return mKeys[component & 1];
}

void tDtlsTestChannel::OnDtlsSuccess(const tSrtpPolicyTemplate& inbound, const tSrtpPolicyTemplate& outbound,
                                   int component) {
    tAutoLock hold(mLock);
    bool applied = mSrtp.SetPolicy(&inbound, &outbound, component == 1 ? tSrtpContextPair::kPolicyRtcp
                                                                        : tSrtpContextPair::kPolicyRtp);
    // RTCP on the RTP port takes the same keys.
    if (applied && component == 0 && !mSeparateRtcp)
        applied = mSrtp.SetPolicy(&inbound, &outbound, tSrtpContextPair::kPolicyRtcp);
    if (applied)
        Print(mLog, "Apply SRTP params for %s", Kind(component));
    else
        Print(mLog, "Can't apply SRTP params");
    mKeys[component & 1] = applied;
    // Must come before the test below, where a state still at started would keep the hold. If RTP
    // succeeds while RTCP is started, the hold stays until RTCP's own success.
    SetState(component, DTLS_KEYS_INSTALLED);
    if (applied && !Handshaking(0) && !Handshaking(1)) {
        Print(mLog, "Both RTP and RTCP handshakes were successful, unholding channel by dtls");
        mHold = false;
    }
}

void tDtlsTestChannel::OnDtlsFailure(int code, int component) {
    // A syscall error ends here unreported; other codes reach the log and the sink, but hold, mute
    // and component state stay as they were.
    if (code == SSL_ERROR_SYSCALL) return;
    Print(mLog, "%s: DTLS handshake of %s failed (%d)", mName, Kind(component), code);
    if (mSink) mSink->OnEngineNotification(tiDtlsTestChannelSink::EVENT_DTLS_FAILURE, code, component);
}

void tDtlsTestChannel::OnDtlsFingerprintMatch(int component) {
    {
        tAutoLock hold(mLock);
        ReleaseComponent(component);
        Print(mLog, "%s: doDtlsFingerprintMatchCallback(type=%u)", mName, unsigned(component));
        // Idle counts as finished because a component without a handshake gets no match event to
        // make it done. Keys installed does not count, so the mute can outlast the hold.
        auto finished = [&](int c) { return State(c) == DTLS_DONE || State(c) == DTLS_IDLE; };
        if (finished(0) && finished(1)) mMuted = false;
    }
    if (mSink) mSink->OnEngineNotification(tiDtlsTestChannelSink::EVENT_DTLS_FINGERPRINT_MATCH, 0, component);
}

}  // namespace Norvan
