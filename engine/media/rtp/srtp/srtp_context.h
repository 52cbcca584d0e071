#pragma once
// SRTP and SRTCP for one media channel: an outbound context for the own
// SSRCs and an inbound one for the remote SSRCs, one stream per SSRC and
// packet kind, with per-SSRC counters of every success and failure.

#include <cstdint>
#include <memory>
#include <vector>

#include "engine/base/system/lock_object.h"
#include "engine/media/rtp/srtp/packet_protection.h"
#include "engine/transport/dtls/srtp_policy.h"

// Counter indices of one packet kind.
enum SRTP_Counter {
    SRTP_PROTECT_CALLS, SRTP_PROTECT_FAILURES, SRTP_UNPROTECT_CALLS,
    SRTP_AUTH_FAILURES, SRTP_REPLAY_FAILURES, SRTP_OTHER_FAILURES, SRTP_COUNTERS
};

enum SRTP_Kind { SRTP_KIND_RTP = 0, SRTP_KIND_RTCP = 1 };

class tiSrtpEventSink {
public:
    // failures: authentication, replay and other failures of that kind.
    virtual void OnSrtpFailures(uint32_t ssrc, int kind, const uint32_t failures[3]) = 0;

protected:
    virtual ~tiSrtpEventSink() = default;
};

class tSrtpContext {
public:
    enum { kRtpEventFailures = 250, kRtcpEventFailures = 10 };

    tSrtpContext();
    ~tSrtpContext();

    void SetSink(tiSrtpEventSink* sink);
    void SetTemplates(const tSrtpPolicyTemplate* rtp, const tSrtpPolicyTemplate* rtcp);
    // Runs the libsrtp call on a copy in out; libsrtp's code, 0 on success.
    int Process(bool protect, int kind, const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength);
    void Clear();
    bool Remove(uint32_t ssrc);
    bool GetStats(uint32_t ssrc, uint32_t rtp[SRTP_COUNTERS], uint32_t rtcp[SRTP_COUNTERS]);
    void ResetReplay();

    tSrtpContext(const tSrtpContext&) = delete;
    tSrtpContext& operator=(const tSrtpContext&) = delete;

private:
    struct Entry;
    Entry* Find(uint32_t ssrc, bool create);
    void Rebuild(Entry* e);

    tCriticalSection lock_;
    tSrtpPolicyTemplate rtp_{}, rtcp_{};
    std::vector<std::unique_ptr<Entry>> entries_;
    tiSrtpEventSink* sink_ = nullptr;
};

class tSrtpContextPair : public tiPacketProtection {
public:
    enum { kPolicyRtp = 0, kPolicyRtcp = 1 };

    tSrtpContextPair() = default;
    ~tSrtpContextPair() override = default;

    bool ProtectRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) override;
    bool ProtectRtcp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) override;
    bool UnprotectRtp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) override;
    bool UnprotectRtcp(const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) override;

    void SetOwner(tiSrtpEventSink* sink);
    // kind 0 sets the RTP templates, 1 the RTCP ones; existing streams are re-keyed.
    bool SetPolicy(const tSrtpPolicyTemplate* inbound, const tSrtpPolicyTemplate* outbound, int kind);
    void Clear();
    bool RemoveInboundSSRC(uint32_t ssrc);
    bool GetInboundStats(uint32_t ssrc, uint32_t rtp[SRTP_COUNTERS], uint32_t rtcp[SRTP_COUNTERS]);
    // Forget the replay windows of every inbound stream.
    void ResetInboundStreams();

private:
    tSrtpContext in_, out_;
};
