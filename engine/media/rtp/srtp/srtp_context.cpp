#include "engine/media/rtp/srtp/srtp_context.h"

#include <arpa/inet.h>
#include <srtp2/crypto_types.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>

#include "engine/base/system/system_layer.h"

namespace {

enum : int { kCodeBadPacket = 21 };

void InitLibrary() {
    static std::once_flag once;
    std::call_once(once, [] { srtp_init(); });
}

void BuildCrypto(const tSrtpPolicyTemplate& t, uint16_t services, srtp_crypto_policy_t* c) {
    bool enc = services & SRTP_SERVICE_ENCRYPT, auth = services & SRTP_SERVICE_AUTH;
    std::memset(c, 0, sizeof(*c));
    c->cipher_type = enc ? SRTP_AES_ICM_128 : SRTP_NULL_CIPHER;
    c->cipher_key_len = enc ? 30 : 0;
    c->auth_type = auth ? SRTP_HMAC_SHA1 : SRTP_NULL_AUTH;
    uint32_t authBits = t.authKeyBits ? t.authKeyBits : (auth ? 160 : 0);
    c->auth_key_len = static_cast<int>(authBits / 8);
    c->auth_tag_len = auth ? static_cast<int>(t.tagBits / 8) : 0;
    c->sec_serv = auth ? sec_serv_conf_and_auth : sec_serv_conf;
}

}  // namespace

struct tSrtpContext::Entry {
    uint32_t ssrc = 0;
    uint8_t rtpKey[32] = {}, rtcpKey[32] = {};
    srtp_policy_t rtpPolicy{}, rtcpPolicy{};
    // One stream per SSRC and kind: every payload type of the SSRC shares
    // one sequence space, so one rollover counter and one replay window.
    srtp_t session[2] = {nullptr, nullptr};
    uint32_t counters[2][SRTP_COUNTERS] = {};
    uint32_t sinceEvent[2] = {};
    uint32_t lastGood = 0;  // clock time of the last packet that passed

    ~Entry() { Drop(); }
    int Open(int kind) {
        if (session[kind]) return srtp_err_status_ok;
        int rc = srtp_create(&session[kind], nullptr);
        if (rc != srtp_err_status_ok) {
            session[kind] = nullptr;
            return rc;
        }
        rc = srtp_add_stream(session[kind], kind == SRTP_KIND_RTP ? &rtpPolicy : &rtcpPolicy);
        if (rc != srtp_err_status_ok) {
            srtp_dealloc(session[kind]);
            session[kind] = nullptr;
        }
        return rc;
    }
    int Run(bool protect, int kind, const uint8_t* packet, uint32_t length, uint8_t* out, uint32_t* outLength) {
        std::memcpy(out, packet, length);
        int len = static_cast<int>(length), rc;
        srtp_t s = session[kind];
        if (protect)
            rc = kind == SRTP_KIND_RTP ? srtp_protect(s, out, &len) : srtp_protect_rtcp(s, out, &len);
        else
            rc = kind == SRTP_KIND_RTP ? srtp_unprotect(s, out, &len) : srtp_unprotect_rtcp(s, out, &len);
        if (rc == srtp_err_status_ok) *outLength = static_cast<uint32_t>(len);
        return rc;
    }
    void Drop() {
        for (srtp_t& s : session)
            if (s) {
                srtp_remove_stream(s, htonl(ssrc));
                srtp_dealloc(s);
                s = nullptr;
            }
    }
};

tSrtpContext::tSrtpContext() : clock_([] { return Time_GetTickCount(); }) { InitLibrary(); }

tSrtpContext::~tSrtpContext() { Clear(); }

void tSrtpContext::SetSink(tiSrtpEventSink* sink) {
    tAutoLock hold(lock_);
    sink_ = sink;
}

void tSrtpContext::SetClock(std::function<uint32_t()> clock) {
    tAutoLock hold(lock_);
    clock_ = std::move(clock);
}

void tSrtpContext::Fill(srtp_policy_t* p, uint8_t* key, int kind, bool anyInbound, uint32_t ssrc) {
    const tSrtpPolicyTemplate& main = kind == SRTP_KIND_RTP ? rtp_ : rtcp_;
    std::memset(p, 0, sizeof(*p));
    p->ssrc.type = anyInbound ? ssrc_any_inbound : ssrc_specific;
    p->ssrc.value = ssrc;
    BuildCrypto(rtp_, rtp_.rtpServices, &p->rtp);
    BuildCrypto(rtcp_, rtcp_.rtcpServices, &p->rtcp);
    std::memcpy(key, main.key, sizeof(main.key));
    p->key = key;
    p->allow_repeat_tx = (main.optionCode & 1) ? static_cast<int>((main.optionCode & 0x0E) | 1) : 0;
    p->window_size = main.optionValue && main.optionValue < kMinWindow ? kMinWindow : main.optionValue;
}

void tSrtpContext::Rebuild(Entry* e) {
    Fill(&e->rtpPolicy, e->rtpKey, SRTP_KIND_RTP, false, e->ssrc);
    Fill(&e->rtcpPolicy, e->rtcpKey, SRTP_KIND_RTCP, false, e->ssrc);
}

void tSrtpContext::DropTrials() {
    for (srtp_t& t : trial_)
        if (t) {
            srtp_dealloc(t);
            t = nullptr;
        }
}

void tSrtpContext::SetTemplates(const tSrtpPolicyTemplate* rtp, const tSrtpPolicyTemplate* rtcp) {
    tAutoLock hold(lock_);
    if (rtp) rtp_ = *rtp;
    if (rtcp) {
        rtcp_ = *rtcp;
        if (rtcp_.tagBits <= 32) rtcp_.tagBits = 80;  // SRTCP always carries an 80-bit tag
    }
    DropTrials();
    for (auto& kv : entries_) {
        Entry* e = kv.second.get();
        e->Drop();
        e->sinceEvent[0] = e->sinceEvent[1] = 0;
        Rebuild(e);
    }
}

bool tSrtpContext::MakeRoom(uint32_t now) {
    if (entries_.size() < kMaxEntries) return true;
    for (auto it = entries_.begin(); it != entries_.end();) {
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
    } else if (rc == srtp_err_status_replay_fail || rc == srtp_err_status_replay_old) {
        ++c[SRTP_REPLAY_FAILURES];
    } else if (rc == srtp_err_status_auth_fail) {
        ++c[SRTP_AUTH_FAILURES];
        uint32_t limit = kind == SRTP_KIND_RTP ? kRtpEventFailures : kRtcpEventFailures;
        if (++*sinceEvent >= limit) {
            *sinceEvent = 0;
            if (sink_) sink_->OnSrtpFailures(ssrc, kind, c + SRTP_AUTH_FAILURES);
        }
    } else {
        ++c[SRTP_OTHER_FAILURES];
    }
}

// A packet of an SSRC without an entry. An inbound one is first checked by
// the trial session, whose wildcard stream holds the keys already derived,
// and gets its own entry only when it passes; forged packets leave nothing
// behind. Own SSRCs (protect) get theirs at once.
tSrtpContext::Entry* tSrtpContext::Admit(bool protect, int kind, uint32_t ssrc, const uint8_t* packet, uint32_t length,
                                         uint8_t* out, uint32_t* outLength, int* rc) {
    uint32_t now = clock_();
    *rc = srtp_err_status_ok;
    if (!protect) {
        srtp_t& t = trial_[kind];
        if (!t) {
            srtp_policy_t policy;
            Fill(&policy, trialKey_[kind], kind, true, 0);
            *rc = srtp_create(&t, &policy);
            if (*rc != srtp_err_status_ok) t = nullptr;
        }
        if (t) {
            std::memcpy(out, packet, length);
            int len = static_cast<int>(length);
            *rc = kind == SRTP_KIND_RTP ? srtp_unprotect(t, out, &len) : srtp_unprotect_rtcp(t, out, &len);
            // The stream libsrtp made for the SSRC gives way to the entry's own.
            if (*rc == srtp_err_status_ok) srtp_remove_stream(t, htonl(ssrc));
        }
    }
    std::unique_ptr<Entry> e;
    if (*rc == srtp_err_status_ok && !MakeRoom(now)) *rc = srtp_err_status_alloc_fail;
    if (*rc == srtp_err_status_ok) {
        e.reset(new Entry);
        e->ssrc = ssrc;
        Rebuild(e.get());
        *rc = e->Open(kind);
        if (*rc == srtp_err_status_ok) *rc = e->Run(protect, kind, packet, length, out, outLength);
    }
    if (*rc != srtp_err_status_ok) {
        uint32_t* u = unknown_[kind];
        ++u[protect ? SRTP_PROTECT_CALLS : SRTP_UNPROTECT_CALLS];
        CountFailure(protect, kind, ssrc, *rc, u, &unknownSinceEvent_[kind]);
        return nullptr;
    }
    ++e->counters[kind][protect ? SRTP_PROTECT_CALLS : SRTP_UNPROTECT_CALLS];
    e->lastGood = now;
    Entry* made = e.get();
    entries_.emplace(ssrc, std::move(e));
    return made;
}

int tSrtpContext::Process(bool protect, int kind, const uint8_t* packet, uint32_t length, uint8_t* out,
                          uint32_t* outLength) {
    if (!packet || !out || !outLength || length < 12 || (packet[0] >> 6) != 2) return kCodeBadPacket;
    const uint8_t* s = packet + (kind == SRTP_KIND_RTP ? 8 : 4);
    uint32_t ssrc = (static_cast<uint32_t>(s[0]) << 24) | (s[1] << 16) | (s[2] << 8) | s[3];
    tAutoLock hold(lock_);
    auto it = entries_.find(ssrc);
    if (it == entries_.end()) {
        int rc = srtp_err_status_ok;
        Admit(protect, kind, ssrc, packet, length, out, outLength, &rc);
        return rc;
    }
    Entry* e = it->second.get();
    uint32_t* c = e->counters[kind];
    ++c[protect ? SRTP_PROTECT_CALLS : SRTP_UNPROTECT_CALLS];
    int rc = e->Open(kind);
    if (rc == srtp_err_status_ok) rc = e->Run(protect, kind, packet, length, out, outLength);
    if (rc == srtp_err_status_ok) {
        e->lastGood = clock_();
        return 0;
    }
    CountFailure(protect, kind, ssrc, rc, c, &e->sinceEvent[kind]);
    return rc;
}

void tSrtpContext::Clear() {
    tAutoLock hold(lock_);
    entries_.clear();
    DropTrials();
}

bool tSrtpContext::Remove(uint32_t ssrc) {
    tAutoLock hold(lock_);
    return entries_.erase(ssrc) != 0;
}

bool tSrtpContext::GetStats(uint32_t ssrc, uint32_t rtp[SRTP_COUNTERS], uint32_t rtcp[SRTP_COUNTERS]) {
    tAutoLock hold(lock_);
    auto it = entries_.find(ssrc);
    if (it == entries_.end()) return false;
    Entry* e = it->second.get();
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
        Entry* e = kv.second.get();
        // srtp_update keeps the stream's rollover counter and empties its
        // replay window; the SRTCP index window starts afresh with a new stream.
        if (e->session[0] && srtp_update(e->session[0], &e->rtpPolicy) != srtp_err_status_ok) {
            srtp_dealloc(e->session[0]);
            e->session[0] = nullptr;
        }
        if (e->session[1]) {
            srtp_remove_stream(e->session[1], htonl(e->ssrc));
            if (srtp_add_stream(e->session[1], &e->rtcpPolicy) != srtp_err_status_ok) {
                srtp_dealloc(e->session[1]);
                e->session[1] = nullptr;
            }
        }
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

void tSrtpContextPair::SetOwner(tiSrtpEventSink* sink) {
    in_.SetSink(sink);
    out_.SetSink(sink);
}

void tSrtpContextPair::SetClock(std::function<uint32_t()> clock) {
    in_.SetClock(clock);
    out_.SetClock(std::move(clock));
}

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
