/*
 * Declares the transport that has no sockets of its own: Open stores the callbacks, the send
 * methods use them, and Close gives them up.
 */
#pragma once
// Every packet goes to the application's send callback.

#include "engine/media/rtp/transport/rtp_transport.h"

class tAppRtpTransport : public tiRtpTransport {
public:
    explicit tAppRtpTransport(tiRtpTransportOwner* owner) : tiRtpTransport(RTP_TRANSPORT_APP, owner, "ext") {}
    // After Destroy has already closed the transport, this call finds no callbacks and returns.
    ~tAppRtpTransport() override { Close(); }

    void SendRtp(const uint8_t* data, uint32_t length) override;
    void SendRtcp(const uint8_t* data, uint32_t length) override;
    int Open(const tRtpTransportParams& params, tUdpReceiver* receiver) override;
    void Close() override;

private:
    RTP_AppSendFn send_ = nullptr;
    RTP_AppReleaseFn release_ = nullptr;
    void* inst_ = nullptr;
    uint64_t channel_ = 0;
    bool rtcp_ = true;
};
