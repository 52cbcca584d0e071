/*
 * Runs each packet of a channel through SRTP: finds the SSRC's entry, checks the packet index
 * against replay, lets the kind's transform encrypt or verify, and counts the outcome. A known
 * SSRC goes from Process() straight to Run(), an unknown one through Admit(), which calls Run() on
 * a trial entry. Keys belong to the packet kind and indices to the SSRC, so one keyed transform
 * serves many entries. Process() holds lock_ while it works, because entries, counters and the
 * transforms' working state are shared.
 */
#include "engine/media/rtp/srtp/srtp_context.h"

#include <openssl/crypto.h>

#include <cstring>

#include "engine/base/system/system_layer.h"

namespace {

// Bytes of an RTP header with its CSRCs and extension; 0 when cut short.
uint32_t RtpHeaderBytes(const uint8_t* p, uint32_t length) {
    // The low four bits count the CSRCs. With two CSRCs and a one-word extension: 12 + 8 = 20,
    // then 4 for the extension header and 4 for its word give 28.
    uint32_t n = 12 + 4 * (p[0] & 0x0F);
    if (p[0] & 0x10) {
        if (n + 4 > length) return 0;
        n += 4 + 4 * ((uint32_t(p[n + 2]) << 8) | p[n + 3]);
    }
    return n <= length ? n : 0;
}

}  // namespace

struct tSrtpContext::Indices {
    explicit Indices(uint32_t window) : rtp(window) {}
    tSrtpRtpIndex rtp;
    tSrtcpIndex rtcp;
};

struct tSrtpContext::tSrtpSsrcEntry {
    explicit tSrtpSsrcEntry(uint32_t window) : indices(window) {}
    uint32_t ssrc = 0;
    // One index per SSRC and kind: every payload type of the SSRC shares
    // one sequence space, so one rollover counter and one replay window.
    Indices indices;
    uint32_t counters[2][SRTP_COUNTERS] = {};
    uint32_t sinceEvent[2] = {};
    uint32_t lastGood = 0;  // clock time of the last packet that passed
};

tSrtpContext::tSrtpContext() : clock_([] { return Time_GetTickCount(); }) {}

tSrtpContext::~tSrtpContext() {
    Clear();
    OPENSSL_cleanse(&rtp_, sizeof rtp_);
    OPENSSL_cleanse(&rtcp_, sizeof rtcp_);
}

void tSrtpContext::SetSink(tiSrtpEventSink* sink) {
    tAutoLock hold(lock_);
    sink_ = sink;
}

void tSrtpContext::SetClock(std::function<uint32_t()> clock) {
    tAutoLock hold(lock_);
    clock_ = std::move(clock);
}

// Zero means the default and other values are clamped: 0 gives 128, 10 gives 64, 100000 gives
// 32768.
uint32_t tSrtpContext::Window() const {
    uint32_t w = rtp_.optionValue ? rtp_.optionValue : kDefaultWindow;
    return w < kMinWindow ? kMinWindow : w > kMaxWindow ? kMaxWindow : w;
}

// The kind's transform, keyed on first use after its template changed; a
// failure leaves it unkeyed, so the next packet tries again.
int tSrtpContext::Transform(int kind, tSrtpTransform** t) {
    *t = &transform_[kind];
    if ((*t)->Ready()) return kSrtpOk;
    return (*t)->Init(kind == SRTP_KIND_RTP ? rtp_ : rtcp_, kind == SRTP_KIND_RTCP);
}

void tSrtpContext::SetTemplates(const tSrtpPolicyTemplate* rtp, const tSrtpPolicyTemplate* rtcp) {
    tAutoLock hold(lock_);
    if (rtp) {
        rtp_ = *rtp;
        transform_[SRTP_KIND_RTP].Reset();
    }
    if (rtcp) {
        rtcp_ = *rtcp;
        // A 32-bit tag taken over from an RTP policy becomes 80 here; larger values, such as the
        // 128 that selects AES-GCM, stay.
        if (rtcp_.tagBits <= 32) rtcp_.tagBits = 80;  // SRTCP always carries an 80-bit tag
        transform_[SRTP_KIND_RTCP].Reset();
    }
    // New keys start new streams; counters stay.
    for (auto& kv : entries_) {
        tSrtpSsrcEntry* e = kv.second.get();
        // Has to come after rtp_ is replaced, since Window() reads the new template's option.
        e->indices = Indices(Window());
        e->sinceEvent[0] = e->sinceEvent[1] = 0;
    }
}

int tSrtpContext::Run(bool protect, int kind, Indices* indices, const uint8_t* packet, uint32_t length, uint8_t* out,
                      uint32_t* outLength) {
    tSrtpTransform* t = nullptr;
    int rc = Transform(kind, &t);
    if (rc != kSrtpOk) return rc;
    // The transforms work in place, so the packet is copied first. The two buffers must not
    // overlap, and after a failure out may hold a partly processed packet.
    std::memcpy(out, packet, length);
    if (kind == SRTP_KIND_RTP) {
        uint32_t header = RtpHeaderBytes(packet, length);
        if (!header) return kSrtpParseError;
        // Bytes 2 and 3 are the sequence number; the rollover count is not sent and must be
        // estimated. Sequence 0x1234 after one rollover is index 0x11234.
        int64_t index = indices->rtp.Estimate(uint16_t((packet[2] << 8) | packet[3]));
        if (index < 0) return kSrtpReplayOld;
        rc = indices->rtp.Check(index);
        // Retransmissions may repeat an index when the option allows it.
        if (rc == kSrtpReplayFail && protect && (rtp_.optionCode & 1)) rc = kSrtpOk;
        if (rc != kSrtpOk) return rc;
        rc = protect ? t->ProtectRtp(out, header, length, uint64_t(index), outLength)
                     : t->UnprotectRtp(out, header, length, uint64_t(index), outLength);
        // Recorded only after the transform succeeded: a packet that fails authentication must not
        // mark its index as seen, or the genuine one would be refused.
        if (rc == kSrtpOk) indices->rtp.Add(index);
        return rc;
    }
    uint32_t index = 0;
    if (protect) {
        rc = indices->rtcp.Next(&index);
        return rc != kSrtpOk ? rc : t->ProtectRtcp(out, length, index, outLength);
    }
    bool encrypted = false;
    // The index travels in the packet, so no estimate is needed. It is unverified until
    // UnprotectRtcp() passes, which is why Add() waits for that.
    if (!t->PeekRtcpIndex(packet, length, &index, &encrypted)) return kSrtpParseError;
    rc = indices->rtcp.Check(index);
    if (rc == kSrtpOk) rc = t->UnprotectRtcp(out, length, outLength);
    if (rc == kSrtpOk) indices->rtcp.Add(index);
    return rc;
}

// Sweeps only when the table is full. With 256 SSRCs that are all active it returns false and the
// new one is refused.
bool tSrtpContext::MakeRoom(uint32_t now) {
    if (entries_.size() < kMaxEntries) return true;
    for (auto it = entries_.begin(); it != entries_.end();) {
        // The unsigned difference stays right when the clock wraps: now 5 and lastGood 0xFFFFFFFB
        // give 10 ms.
        if (now - it->second->lastGood >= kIdleMs)
            it = entries_.erase(it);
        else
            ++it;
    }
    return entries_.size() < kMaxEntries;
}

void tSrtpContext::CountFailure(bool protect, int kind, uint32_t ssrc, int rc, uint32_t* c, uint32_t* sinceEvent) {
    if (protect) {
        ++c[SRTP_PROTECT_FAILURES];
    } else if (rc == kSrtpReplayFail || rc == kSrtpReplayOld) {
        ++c[SRTP_REPLAY_FAILURES];
    } else if (rc == kSrtpAuthFail) {
        ++c[SRTP_AUTH_FAILURES];
        uint32_t limit = kind == SRTP_KIND_RTP ? kRtpEventFailures : kRtcpEventFailures;
        // The 250th RTP failure, or the 10th RTCP one, fires the event and this count starts over;
        // the counters in c keep growing.
        if (++*sinceEvent >= limit) {
            *sinceEvent = 0;
            // Passes three neighbouring counters (authentication, replay, other), so their order
            // in SRTP_Counter matters. lock_ is held during the call.
            if (sink_) sink_->OnSrtpFailures(ssrc, kind, c + SRTP_AUTH_FAILURES);
        }
    } else {
        ++c[SRTP_OTHER_FAILURES];
    }
}

// A packet of an SSRC without an entry. An inbound one is first checked on
// fresh indices with the kind's keys and gets its own entry only when it
// passes; forged packets leave nothing behind. Own SSRCs (protect) get
// theirs at once.
int tSrtpContext::Admit(bool protect, int kind, uint32_t ssrc, const uint8_t* packet, uint32_t length, uint8_t* out,
                        uint32_t* outLength) {
    uint32_t now = clock_();
    std::unique_ptr<tSrtpSsrcEntry> e(new tSrtpSsrcEntry(Window()));
    e->ssrc = ssrc;
    int rc = Run(protect, kind, &e->indices, packet, length, out, outLength);
    // Room is made only after the packet passed, so a packet that fails cannot push out an idle
    // entry.
    if (rc == kSrtpOk && !MakeRoom(now)) rc = kSrtpAllocFail;
    if (rc != kSrtpOk) {
        // SSRCs without an entry share one set of counters per kind, so many of them failing once
        // each still add up to an event.
        uint32_t* u = unknown_[kind];
        ++u[protect ? SRTP_PROTECT_CALLS : SRTP_UNPROTECT_CALLS];
        CountFailure(protect, kind, ssrc, rc, u, &unknownSinceEvent_[kind]);
        return rc;
    }
    ++e->counters[kind][protect ? SRTP_PROTECT_CALLS : SRTP_UNPROTECT_CALLS];
    e->lastGood = now;
    entries_.emplace(ssrc, std::move(e));
    return kSrtpOk;
}

int tSrtpContext::Process(bool protect, int kind, const uint8_t* packet, uint32_t length, uint8_t* out,
                          uint32_t* outLength) {
    // Refused before any counter is touched. The 12 bytes cover the SSRC of both kinds, at 8 in
    // RTP and at 4 in RTCP; the top two bits are the version.
    if (!packet || !out || !outLength || length < 12 || (packet[0] >> 6) != 2) return kSrtpParseError;
    const uint8_t* s = packet + (kind == SRTP_KIND_RTP ? 8 : 4);
    uint32_t ssrc = (static_cast<uint32_t>(s[0]) << 24) | (s[1] << 16) | (s[2] << 8) | s[3];
    tAutoLock hold(lock_);
    auto it = entries_.find(ssrc);
    if (it == entries_.end()) return Admit(protect, kind, ssrc, packet, length, out, outLength);
    tSrtpSsrcEntry* e = it->second.get();
    uint32_t* c = e->counters[kind];
    ++c[protect ? SRTP_PROTECT_CALLS : SRTP_UNPROTECT_CALLS];
    int rc = Run(protect, kind, &e->indices, packet, length, out, outLength);
    if (rc == kSrtpOk) {
        e->lastGood = clock_();
        return kSrtpOk;
    }
    CountFailure(protect, kind, ssrc, rc, c, &e->sinceEvent[kind]);
    return rc;
}

// Drops the streams with their counters; templates, keyed transforms and the unknown_ counters
// stay.
void tSrtpContext::Clear() {
    tAutoLock hold(lock_);
    entries_.clear();
}

bool tSrtpContext::Remove(uint32_t ssrc) {
    tAutoLock hold(lock_);
    return entries_.erase(ssrc) != 0;
}

bool tSrtpContext::GetStats(uint32_t ssrc, uint32_t rtp[SRTP_COUNTERS], uint32_t rtcp[SRTP_COUNTERS]) {
    tAutoLock hold(lock_);
    auto it = entries_.find(ssrc);
    if (it == entries_.end()) return false;
    tSrtpSsrcEntry* e = it->second.get();
    if (rtp) std::memcpy(rtp, e->counters[0], sizeof(e->counters[0]));
    if (rtcp) std::memcpy(rtcp, e->counters[1], sizeof(e->counters[1]));
    return true;
}

void tSrtpContext::GetUnknownStats(uint32_t rtp[SRTP_COUNTERS], uint32_t rtcp[SRTP_COUNTERS]) {
    tAutoLock hold(lock_);
    if (rtp) std::memcpy(rtp, unknown_[0], sizeof(unknown_[0]));
    if (rtcp) std::memcpy(rtcp, unknown_[1], sizeof(unknown_[1]));
}

size_t tSrtpContext::EntryCount() {
    tAutoLock hold(lock_);
    return entries_.size();
}

void tSrtpContext::ResetReplay() {
    tAutoLock hold(lock_);
    for (auto& kv : entries_) {
        kv.second->indices.rtp.Reset();
        kv.second->indices.rtcp.Reset();
    }
}

bool tSrtpContextPair::ProtectRtp(const uint8_t* p, uint32_t n, uint8_t* out, uint32_t* outLength) {
    return out_.Process(true, SRTP_KIND_RTP, p, n, out, outLength) == 0;
}

bool tSrtpContextPair::ProtectRtcp(const uint8_t* p, uint32_t n, uint8_t* out, uint32_t* outLength) {
    return out_.Process(true, SRTP_KIND_RTCP, p, n, out, outLength) == 0;
}

bool tSrtpContextPair::UnprotectRtp(const uint8_t* p, uint32_t n, uint8_t* out, uint32_t* outLength) {
    return in_.Process(false, SRTP_KIND_RTP, p, n, out, outLength) == 0;
}

bool tSrtpContextPair::UnprotectRtcp(const uint8_t* p, uint32_t n, uint8_t* out, uint32_t* outLength) {
    return in_.Process(false, SRTP_KIND_RTCP, p, n, out, outLength) == 0;
}

// Only in_ ever calls the sink: out_ does nothing but protect, and CountFailure() raises no event
// for that.
void tSrtpContextPair::SetOwner(tiSrtpEventSink* sink) {
    in_.SetSink(sink);
    out_.SetSink(sink);
}

void tSrtpContextPair::SetClock(std::function<uint32_t()> clock) {
    in_.SetClock(clock);
    out_.SetClock(std::move(clock));
}

// A null side keeps its keys. Each call passes null for the other kind, so that kind's template is
// left alone.
bool tSrtpContextPair::SetPolicy(const tSrtpPolicyTemplate* inbound, const tSrtpPolicyTemplate* outbound, int kind) {
    if (kind != kPolicyRtp && kind != kPolicyRtcp) return true;
    if (inbound) {
        in_.SetTemplates(kind == kPolicyRtp ? inbound : nullptr, kind == kPolicyRtcp ? inbound : nullptr);
    }
    if (outbound) {
        out_.SetTemplates(kind == kPolicyRtp ? outbound : nullptr, kind == kPolicyRtcp ? outbound : nullptr);
    }
    return true;
}

void tSrtpContextPair::Clear() {
    in_.Clear();
    out_.Clear();
}

bool tSrtpContextPair::RemoveInboundSSRC(uint32_t ssrc) { return in_.Remove(ssrc); }

bool tSrtpContextPair::GetInboundStats(uint32_t ssrc, uint32_t rtp[SRTP_COUNTERS], uint32_t rtcp[SRTP_COUNTERS]) {
    return in_.GetStats(ssrc, rtp, rtcp);
}

void tSrtpContextPair::ResetInboundStreams() { in_.ResetReplay(); }
