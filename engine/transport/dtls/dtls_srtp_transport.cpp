/*
 * Runs up to two DTLS associations, one for RTP and one for RTCP, and turns their events into
 * component states. StartComponent builds a queue and an endpoint on top of it, PushPacket feeds
 * received records to the queue, and PumpHandshake steps the endpoint, which reports back through
 * mEvents. A component goes from idle to started, to keys installed on success, and to done on the
 * fingerprint match. Nothing here locks, so callers on several threads must serialize their calls.
 */
#include "engine/transport/dtls/dtls_srtp_transport.h"

#include <openssl/crypto.h>

namespace Norvan {

// Left to member destruction, each queue would go before its endpoint, since members die in
// reverse order of declaration; StopAll frees the endpoint first.
tDtlsSrtpTransport::~tDtlsSrtpTransport() { StopAll(); }

void tDtlsSrtpTransport::Drop(int component) {
    tComponent& c = mComponents[component];
    c.endpoint.reset();  // before the queue its BIO reads
    c.queue.reset();
}

bool tDtlsSrtpTransport::StartComponent(int component, const tsDtlsParams* params) {
    if (!Valid(component)) return false;
    if (!params) {
        mComponents[component].state = DTLS_IDLE;
        mComponents[component].early.clear();
        Drop(component);
        return true;
    }
    Drop(component);
    tDtlsPacketQueue* queue = CreateQueue(component, params);
    if (!queue) return false;
    tComponent& c = mComponents[component];
    c.queue.reset(queue);
    c.state = DTLS_STARTED;
    // Early records go in before the endpoint exists and in order of arrival, so it finds them
    // ahead of newer ones.
    for (const auto& record : c.early) queue->Push(record.data(), uint32_t(record.size()));
    c.early.clear();
    c.endpoint.reset(new tDtlsEndpoint(params->role, component, params->digest, queue, params->certificate,
                                       params->certificateLength, params->key, params->keyLength, &mEvents));
    return true;
}

bool tDtlsSrtpTransport::PushPacket(int component, const uint8_t* bytes, uint32_t count) {
    if (!bytes || count == 0) return false;
    if (!Valid(component)) return true;
    tComponent& c = mComponents[component];
    // When the early store is full the new record is dropped, yet the answer is still true. Idle
    // RTCP that shares RTP's port skips this branch and gets false below.
    if (c.state == DTLS_IDLE && !c.queue && !(component == 1 && mRtcpShared)) {
        if (c.early.size() < kMaxEarlyRecords) c.early.emplace_back(bytes, bytes + count);
        return true;
    }
    if (c.state != DTLS_STARTED || !c.queue) return false;
    c.queue->Push(bytes, count);
    return true;
}

void tDtlsSrtpTransport::PumpHandshake(void* context) {
    mContext = context;
    for (int i = 0; i < 2; ++i) {
        tComponent& c = mComponents[i];
        // Keys installed is stepped too, because the endpoint has yet to report the match that
        // releases it.
        if ((c.state == DTLS_STARTED || c.state == DTLS_KEYS_INSTALLED) && c.endpoint) c.endpoint->Step();
    }
}

void tDtlsSrtpTransport::ApplyRtcpMode(bool separate) {
    mRtcpShared = !separate;
    if (!separate) mComponents[1].early.clear();
    if (!separate && mComponents[1].queue) StartComponent(1, nullptr);
}

void tDtlsSrtpTransport::StopAll() {
    for (int i = 0; i < 2; ++i) {
        mComponents[i].state = DTLS_IDLE;
        mComponents[i].early.clear();
        Drop(i);
    }
}

bool tDtlsSrtpTransport::SetRemoteFingerprint(int component, int digest, const uint8_t* bytes, uint32_t count) {
    if (!Valid(component) || !mComponents[component].endpoint) return false;
    return mComponents[component].endpoint->SetRemoteFingerprint(digest, bytes, count);
}

bool tDtlsSrtpTransport::GetLocalFingerprint(int component, uint8_t* out, uint32_t capacity, uint32_t* count) {
    if (!Valid(component) || !mComponents[component].endpoint) return false;
    return mComponents[component].endpoint->GetLocalFingerprint(out, capacity, count);
}

void tDtlsSrtpTransport::ReleaseComponent(int component) {
    if (!Valid(component)) return;
    // Done, unlike idle, makes PushPacket refuse later records instead of storing them for a next
    // start.
    mComponents[component].state = DTLS_DONE;
    mComponents[component].early.clear();
    Drop(component);
}

void tDtlsSrtpTransport::OnDtlsSuccess(const tSrtpPolicyTemplate&, const tSrtpPolicyTemplate&, int component) {
    // The endpoint is still inside its step: it goes with the match event.
    if (Valid(component)) mComponents[component].state = DTLS_KEYS_INSTALLED;
}

void tDtlsSrtpTransport::OnDtlsFailure(int, int) {}

void tDtlsSrtpTransport::tEvents::OnDtlsSuccess(const tSrtpPolicyTemplate& inbound, const tSrtpPolicyTemplate& outbound,
                                                int component) {
    mOuter->OnDtlsSuccess(inbound, outbound, component);
    // The test looks at RTCP's own state, not at mRtcpShared: idle without an endpoint means no
    // handshake of its own is under way.
    tComponent& rtcp = mOuter->mComponents[1];
    if (component != 0 || rtcp.state != DTLS_IDLE || rtcp.endpoint) return;
    // One association for both (RFC 5764, 4.1); SRTCP keeps its 80-bit tag.
    tSrtpPolicyTemplate in = inbound, out = outbound;
    in.tagBits = out.tagBits = 80;
    mOuter->OnDtlsSuccess(in, out, 1);
    // RTCP has no handshake to wait for or release.
    rtcp.state = DTLS_IDLE;
    // Both copies hold master key and salt, and a plain memset before the return could be
    // optimized away.
    OPENSSL_cleanse(&in, sizeof in);
    OPENSSL_cleanse(&out, sizeof out);
}

void tDtlsSrtpTransport::OnDtlsFingerprintMatch(int component) { ReleaseComponent(component); }

}  // namespace Norvan
