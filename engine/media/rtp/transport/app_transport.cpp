/*
 * Hands packets to the application's send callback, flagged 0 for RTP and 1 for RTCP, from Open
 * until Close, and counts a packet as unsent when there is no callback or, for RTCP, when the
 * owner runs without it.
 */
#include "engine/media/rtp/transport/app_transport.h"

#include "engine/base/log/engine_log.h"

int tAppRtpTransport::Open(const tRtpTransportParams& p, tUdpReceiver*) {
    if (p.type != RTP_TRANSPORT_APP) return RTP_TR_BAD_ARGUMENT;
    send_ = p.send;
    release_ = p.release;
    inst_ = p.inst;
    channel_ = owner_ ? owner_->ChannelNumber() : 0;
    rtcp_ = !(owner_ && owner_->NoRtcp());
    if (log_) log_->Print(LOG_LEVEL_FULL, "%s: opened; RTCP=%d", name_, rtcp_ ? 1 : 0);
    return RTP_TR_OK;
}

void tAppRtpTransport::Close() {
    if (!send_ && !release_) return;
    if (release_) release_(inst_, channel_);
    // Cleared so that a second Close, such as the destructor's, does not call release again.
    send_ = nullptr;
    release_ = nullptr;
    if (log_) log_->Print(LOG_LEVEL_FULL, "%s: closed", name_);
}

void tAppRtpTransport::SendRtp(const uint8_t* data, uint32_t length) {
    bool sent = send_ != nullptr;
    if (sent) send_(inst_, 0, data, length, channel_);
    Count(length, false, sent);
}

void tAppRtpTransport::SendRtcp(const uint8_t* data, uint32_t length) {
    bool sent = send_ && rtcp_;
    if (sent) send_(inst_, 1, data, length, channel_);
    Count(length, true, sent);
}
