#include "engine/media/rtp/srtp/srtp_context.h"

#include <arpa/inet.h>
#include <srtp2/crypto_types.h>
#include <srtp2/srtp.h>

#include <cstring>
#include <mutex>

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

    ~Entry() { Drop(); }
    void Drop() {
        for (srtp_t& s : session)
            if (s) {
                srtp_remove_stream(s, htonl(ssrc));
                srtp_dealloc(s);
                s = nullptr;
            }
    }
};

tSrtpContext::tSrtpContext() { InitLibrary(); }

tSrtpContext::~tSrtpContext() { Clear(); }

void tSrtpContext::SetSink(tiSrtpEventSink* sink) {
    tAutoLock hold(lock_);
    sink_ = sink;
}

void tSrtpContext::Rebuild(Entry* e) {
    auto fill = [&](srtp_policy_t* p, uint8_t* key, const tSrtpPolicyTemplate& main) {
        std::memset(p, 0, sizeof(*p));
        p->ssrc.type = ssrc_specific;
        p->ssrc.value = e->ssrc;
        BuildCrypto(rtp_, rtp_.rtpServices, &p->rtp);
        BuildCrypto(rtcp_, rtcp_.rtcpServices, &p->rtcp);
        std::memcpy(key, main.key, sizeof(main.key));
        p->key = key;
        p->allow_repeat_tx = (main.optionCode & 1) ? static_cast<int>((main.optionCode & 0x0E) | 1) : 0;
        p->window_size = main.optionValue;
    };
    fill(&e->rtpPolicy, e->rtpKey, rtp_);
    fill(&e->rtcpPolicy, e->rtcpKey, rtcp_);
}

void tSrtpContext::SetTemplates(const tSrtpPolicyTemplate* rtp, const tSrtpPolicyTemplate* rtcp) {
    tAutoLock hold(lock_);
    if (rtp) rtp_ = *rtp;
    if (rtcp) {
        rtcp_ = *rtcp;
        if (rtcp_.tagBits <= 32) rtcp_.tagBits = 80;  // SRTCP always carries an 80-bit tag
    }
    for (auto& e : entries_) {
        e->Drop();
        e->sinceEvent[0] = e->sinceEvent[1] = 0;
        Rebuild(e.get());
    }
}

tSrtpContext::Entry* tSrtpContext::Find(uint32_t ssrc, bool create) {
    for (auto& e : entries_)
        if (e->ssrc == ssrc) return e.get();
    if (!create) return nullptr;
    entries_.emplace_back(new Entry);
    Entry* e = entries_.back().get();
    e->ssrc = ssrc;
    Rebuild(e);
    return e;
}

int tSrtpContext::Process(bool protect, int kind, const uint8_t* packet, uint32_t length, uint8_t* out,
                          uint32_t* outLength) {
    if (!packet || !out || !outLength || length < 12 || (packet[0] >> 6) != 2) return kCodeBadPacket;
    const uint8_t* s = packet + (kind == SRTP_KIND_RTP ? 8 : 4);
    uint32_t ssrc = (static_cast<uint32_t>(s[0]) << 24) | (s[1] << 16) | (s[2] << 8) | s[3];
    tAutoLock hold(lock_);
    Entry* e = Find(ssrc, true);
    uint32_t* c = e->counters[kind];
    ++c[protect ? SRTP_PROTECT_CALLS : SRTP_UNPROTECT_CALLS];
    int rc = srtp_err_status_ok;
    srtp_t& session = e->session[kind];
    if (!session) {
        rc = srtp_create(&session, nullptr);
        if (rc == srtp_err_status_ok) {
            rc = srtp_add_stream(session, kind == SRTP_KIND_RTP ? &e->rtpPolicy : &e->rtcpPolicy);
            if (rc != srtp_err_status_ok) {
                srtp_dealloc(session);
                session = nullptr;
            }
        } else {
            session = nullptr;
        }
    }
    if (rc == srtp_err_status_ok) {
        std::memcpy(out, packet, length);
        int len = static_cast<int>(length);
        if (protect) rc = kind == SRTP_KIND_RTP ? srtp_protect(session, out, &len) : srtp_protect_rtcp(session, out, &len);
        else rc = kind == SRTP_KIND_RTP ? srtp_unprotect(session, out, &len) : srtp_unprotect_rtcp(session, out, &len);
        if (rc == srtp_err_status_ok) *outLength = static_cast<uint32_t>(len);
    }
    if (rc == srtp_err_status_ok) return 0;
    if (protect) {
        ++c[SRTP_PROTECT_FAILURES];
        return rc;
    }
    if (rc == srtp_err_status_replay_fail || rc == srtp_err_status_replay_old) {
        ++c[SRTP_REPLAY_FAILURES];
    } else if (rc == srtp_err_status_auth_fail) {
        ++c[SRTP_AUTH_FAILURES];
        uint32_t limit = kind == SRTP_KIND_RTP ? kRtpEventFailures : kRtcpEventFailures;
        if (++e->sinceEvent[kind] >= limit) {
            e->sinceEvent[kind] = 0;
            if (sink_) sink_->OnSrtpFailures(ssrc, kind, c + SRTP_AUTH_FAILURES);
        }
    } else {
        ++c[SRTP_OTHER_FAILURES];
    }
    return rc;
}

void tSrtpContext::Clear() {
    tAutoLock hold(lock_);
    entries_.clear();
}

bool tSrtpContext::Remove(uint32_t ssrc) {
    tAutoLock hold(lock_);
    for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if ((*it)->ssrc == ssrc) {
            entries_.erase(it);
            return true;
        }
    return false;
}

bool tSrtpContext::GetStats(uint32_t ssrc, uint32_t rtp[SRTP_COUNTERS], uint32_t rtcp[SRTP_COUNTERS]) {
    tAutoLock hold(lock_);
    Entry* e = Find(ssrc, false);
    if (!e) return false;
    if (rtp) std::memcpy(rtp, e->counters[0], sizeof(e->counters[0]));
    if (rtcp) std::memcpy(rtcp, e->counters[1], sizeof(e->counters[1]));
    return true;
}

void tSrtpContext::ResetReplay() {
    tAutoLock hold(lock_);
    // A stream added again starts with empty replay windows and index 0.
    for (auto& e : entries_)
        for (int k = 0; k < 2; ++k)
            if (e->session[k]) {
                srtp_remove_stream(e->session[k], htonl(e->ssrc));
                if (srtp_add_stream(e->session[k], k == 0 ? &e->rtpPolicy : &e->rtcpPolicy) != srtp_err_status_ok) {
                    srtp_dealloc(e->session[k]);
                    e->session[k] = nullptr;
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
