#pragma once

// The DTLS-SRTP base of a media channel: one endpoint and one packet queue
// per component (0 RTP, 1 RTCP), fed with the DTLS records the channel
// receives and stepped from its send thread. When only RTP is started (RTCP
// shares its port), RTP's handshake keys RTCP too.

#include <deque>
#include <memory>
#include <vector>

#include "engine/transport/dtls/dtls_endpoint.h"

namespace Norvan {

class tDtlsSrtpTransport : public tiDtlsEndpointOwner {
public:
    enum teComponentState { DTLS_IDLE = 0, DTLS_STARTED = 1, DTLS_KEYS_INSTALLED = 2, DTLS_DONE = 3 };

    tDtlsSrtpTransport() = default;
    ~tDtlsSrtpTransport() override;

    // False for a null record or count 0, or a component that is done (or
    // RTCP sharing RTP's port); other components: true, nothing done. A
    // record for a component not started yet is kept (kMaxEarlyRecords at
    // most) and fed to its handshake when it starts: the peer's first
    // flight may come before our side starts DTLS.
    virtual bool PushPacket(int component, const uint8_t* bytes, uint32_t count);
    enum { kMaxEarlyRecords = 16 };
    // With parameters: a queue and an endpoint; null: back to idle.
    virtual bool StartComponent(int component, const tsDtlsParams* params);

    void PumpHandshake(void* context);
    void ApplyRtcpMode(bool separate);
    void StopAll();
    bool SetRemoteFingerprint(int component, int digest, const uint8_t* bytes, uint32_t count);
    bool GetLocalFingerprint(int component, uint8_t* out, uint32_t capacity, uint32_t* count);
    // The component is finished: its endpoint and queue go.
    void ReleaseComponent(int component);

    teComponentState State(int component) const { return mComponents[component & 1].state; }

protected:
    virtual tDtlsPacketQueue* CreateQueue(int component, const tsDtlsParams* params) = 0;
    void OnDtlsSuccess(const tSrtpPolicyTemplate& inbound, const tSrtpPolicyTemplate& outbound,
                       int component) override;
    void OnDtlsFailure(int code, int component) override;
    void OnDtlsFingerprintMatch(int component) override;
    void SetState(int component, teComponentState state) { mComponents[component & 1].state = state; }

private:
    // The endpoints' owner: passes their events on and, while RTCP has no
    // handshake of its own (it shares the RTP port), keys RTCP from RTP's.
    class tEvents : public tiDtlsEndpointOwner {
    public:
        explicit tEvents(tDtlsSrtpTransport* outer) : mOuter(outer) {}
        void OnDtlsSuccess(const tSrtpPolicyTemplate& inbound, const tSrtpPolicyTemplate& outbound,
                           int component) override;
        void OnDtlsFailure(int code, int component) override { mOuter->OnDtlsFailure(code, component); }
        void OnDtlsFingerprintMatch(int component) override { mOuter->OnDtlsFingerprintMatch(component); }

    private:
        tDtlsSrtpTransport* mOuter;
    };
    struct tComponent {
        teComponentState state = DTLS_IDLE;
        std::unique_ptr<tDtlsEndpoint> endpoint;
        std::unique_ptr<tDtlsPacketQueue> queue;
        std::deque<std::vector<uint8_t>> early;  // records before the start
    };
    static bool Valid(int component) { return component == 0 || component == 1; }
    void Drop(int component);

    tComponent mComponents[2];
    bool mRtcpShared = false;
    tEvents mEvents{this};
    void* mContext = nullptr;
};

}  // namespace Norvan
