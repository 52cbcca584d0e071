#pragma once
// SRTP and SRTCP for one media channel: an outbound context for the own
// SSRCs and an inbound one for the remote SSRCs, one stream per SSRC and
// packet kind, with per-SSRC counters of every success and failure.
// An inbound SSRC gets its entry only once one of its packets
// authenticates; the table of entries is bounded.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <unordered_map>

#include "engine/base/system/lock_object.h"
#include "engine/media/rtp/srtp/packet_protection.h"
#include "engine/media/rtp/srtp/srtp_crypto.h"
#include "engine/media/rtp/srtp/srtp_replay.h"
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
    // At most this many SSRCs per direction; to make room for a new one,
    // entries without a good packet for kIdleMs are removed.
    enum : uint32_t { kMaxEntries = 256, kIdleMs = 60000 };
    // Replay windows: 128 packets by default, at least 64, at most 32768.
    enum : uint32_t { kDefaultWindow = 128, kMinWindow = 64, kMaxWindow = 32768 };

    tSrtpContext();
    ~tSrtpContext();

    void SetSink(tiSrtpEventSink* sink);
    void SetClock(std::function<uint32_t()> clock);
    void SetTemplates(const tSrtpPolicyTemplate* rtp, const tSrtpPolicyTemplate* rtcp);
    // Protects or unprotects a copy in out; a tSrtpStatus, 0 on success.
    int Process(bool protect, int kind, const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength);
    void Clear();
    bool Remove(uint32_t ssrc);
    bool GetStats(uint32_t ssrc, uint32_t rtp[SRTP_COUNTERS], uint32_t rtcp[SRTP_COUNTERS]);
    // Counters of packets from SSRCs that have no entry (none authenticated).
    void GetUnknownStats(uint32_t rtp[SRTP_COUNTERS], uint32_t rtcp[SRTP_COUNTERS]);
    size_t EntryCount();
    // Empties the replay windows; the RTP rollover counters stay.
    void ResetReplay();

    tSrtpContext(const tSrtpContext&) = delete;
    tSrtpContext& operator=(const tSrtpContext&) = delete;

private:
    struct tSrtpSsrcEntry;
    using tEntries = std::unordered_map<uint32_t, std::unique_ptr<tSrtpSsrcEntry>>;
    struct Indices;
    uint32_t Window() const;
    int Transform(int kind, tSrtpTransform** t);
    int Run(bool protect, int kind, Indices* indices, const uint8_t* packet, uint32_t length, uint8_t* out,
            uint32_t* outLength);
    bool MakeRoom(uint32_t now);
    int Admit(bool protect, int kind, uint32_t ssrc, const uint8_t* packet, uint32_t length, uint8_t* out,
              uint32_t* outLength);
    void CountFailure(bool protect, int kind, uint32_t ssrc, int rc, uint32_t* counters, uint32_t* sinceEvent);

    tCriticalSection lock_;
    tSrtpPolicyTemplate rtp_{}, rtcp_{};
    tEntries entries_;
    // Per kind, keyed once per template and shared by every SSRC.
    tSrtpTransform transform_[2];
    uint32_t unknown_[2][SRTP_COUNTERS] = {};
    uint32_t unknownSinceEvent_[2] = {};
    std::function<uint32_t()> clock_;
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
    // The millisecond clock that idle times are measured on (the tick count by default).
    void SetClock(std::function<uint32_t()> clock);
    // kind 0 sets the RTP templates, 1 the RTCP ones; existing streams are re-keyed.
    bool SetPolicy(const tSrtpPolicyTemplate* inbound, const tSrtpPolicyTemplate* outbound, int kind);
    void Clear();
    bool RemoveInboundSSRC(uint32_t ssrc);
    bool GetInboundStats(uint32_t ssrc, uint32_t rtp[SRTP_COUNTERS], uint32_t rtcp[SRTP_COUNTERS]);
    // Forget the replay windows of every inbound stream; rollover counters stay.
    void ResetInboundStreams();
    size_t InboundEntryCount() { return in_.EntryCount(); }
    void GetInboundUnknownStats(uint32_t rtp[SRTP_COUNTERS], uint32_t rtcp[SRTP_COUNTERS]) {
        in_.GetUnknownStats(rtp, rtcp);
    }

private:
    tSrtpContext in_, out_;
};
