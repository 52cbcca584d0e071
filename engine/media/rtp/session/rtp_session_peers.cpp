// The session's peers: one per remote source the library reports, their
// lookups, identities, silence and quality alarms, and their timeout.

#include "engine/media/rtp/session/rtp_session.h"

#include <cstring>
#include <vector>

#include "engine/media/rtp/packet/rtp_packet.h"
#include "engine/media/rtp/rtcp/rtp_report.h"
#include "engine/media/rtp/session/rtp_session_internal.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "engine/media/rtp/stats/xr_voip_metrics.h"

using namespace rtp_session_detail;

void tRtpSession::DeleteAllPeers() {
    endedSsrcs_.clear();
    while (!peers_.empty()) RemovePeer(peers_.begin()->second.get());
}

void tRtpSession::EndPeerBySSRC(uint32_t ssrc) {
    Hold hold(this);
    if (session_ && endedSsrcs_.size() < 64) endedSsrcs_.push_back(ssrc);
}

void tRtpSession::EndPeers(uint32_t now) {
    std::vector<uint32_t> ended;
    ended.swap(endedSsrcs_);
    for (uint32_t ssrc : ended) {
        auto it = peers_.find(FindPeerBySSRC(ssrc));
        if (it == peers_.end()) continue;
        tRtpPeer* p = it->second.get();
        RTP_EndPeerSource(channel_h_, p->handle, now);
        Logf(log_, LOG_LEVEL_WARNINGS, "Peer Removed by its owner: id=%p; SSRC=%u", static_cast<void*>(p->handle),
             ssrc);
        RemovePeer(p);
    }
}

void tRtpSession::CollectPeerIds(std::set<uint64_t>* ids) {
    Hold hold(this);
    for (auto& kv : peers_)
        if (!(kv.second->flags & kPeerMixed)) ids->insert(kv.first);
}

tRtpSession::tRtpPeer* tRtpSession::FindPeer(RTP_Handle h) {
    auto it = peers_.find(reinterpret_cast<uint64_t>(h));
    return it == peers_.end() ? nullptr : it->second.get();
}

void tRtpSession::RemovePeer(tRtpPeer* p) {
    uint64_t id = p->id;
    RTP_Peer* h = p->handle;
    for (auto& kv : peers_)
        if (kv.second.get() != p && kv.second->mixer == id) kv.second->mixer = 0;  // the mixed flag stays
    if (owner_) owner_->OnSessionSourceChanged(id, false);
    firSeq_ = 0xFFFFFFFF;
    firTarget_ = 0;
    if (tmmbr_ && sender_.RemoveTuple(clock_->NowMs(), h))
        Logf(log_, LOG_LEVEL_FULL, "Delete TMMBR, PartId=%u", static_cast<unsigned>(id));
    else if (!tmmbr_)
        sender_.RemoveTuple(clock_->NowMs(), h);
    RTP_MultiSessionDeletePeer(h);
    peers_.erase(id);
}

void tRtpSession::OnLibraryEvent(int kind, void* data) {
    if (kind == RTP_NOTIFY_NEW_SOURCE) {
        auto* req = static_cast<RTP_NewSourceRequest*>(data);
        // A source whose SSRC a peer already has stays that peer.
        for (auto& kv : peers_)
            if ((kv.second->flags & kPeerSsrcKnown) && kv.second->ssrc == req->ssrc)
                for (RTP_PeerCandidate* c = req->candidates; c; c = c->next)
                    if (c->peer == kv.second->handle) {
                        req->chosenPeer = c->peer;
                        return;
                    }
        if (req->candidateCount && req->candidates) {
            req->chosenPeer = req->candidates->peer;
            if (tRtpPeer* p = FindPeer(req->chosenPeer)) {
                p->ssrc = req->ssrc;
                p->flags |= kPeerSsrcKnown;
            }
            return;
        }
        RTP_PeerParams pp{};
        pp.flags = RTP_PEER_PAYLOAD_MAP | (req->fromRtp ? RTP_PEER_RTP_ADDR : RTP_PEER_RTCP_ADDR);
        pp.rtpAddress = pp.rtcpAddress = req->address;
        pp.payloadMap = inMap_;
        if (req->hasCname) {
            pp.flags |= RTP_PEER_CNAME;
            pp.cname = req->cname;
        }
        RTP_Peer* h = nullptr;
        if (!Check(RTP_MultiSessionAddPeer(session_, &h, &pp, nullptr, 0, this), "RTP_MultiSessionAddPeer")) return;
        std::unique_ptr<tRtpPeer> p(new tRtpPeer);
        uint32_t now = clock_->NowMs();
        p->id = reinterpret_cast<uint64_t>(h);
        p->handle = h;
        p->ssrc = req->ssrc;
        p->flags = kPeerSsrcKnown;
        p->lastReceive = now;
        if (!req->contributor && req->address.port) {
            p->flags |= kPeerAddress;
            p->address = req->address;
        }
        if (req->hasCname) {
            size_t n = strnlen(req->cname, kSdesText - 1);
            std::memcpy(p->sdes[0], req->cname, n);
            p->sdes[0][n] = 0;
            p->flags |= 0x0010;
        }
        p->meter.reset(new tStatMeter(now, channel_, p->id));
        p->xr.reset(new tRtcpXrVoipMetrics());
        p->tmmbr.reset(new tMediaReceiver(log_));
        uint64_t id = p->id;
        peers_[id] = std::move(p);
        packer_.fullCompoundSent = 0;
        req->chosenPeer = h;
        if (owner_) owner_->OnSessionSourceChanged(id, true);
        Logf(log_, LOG_LEVEL_WARNINGS, "New Peer Added: id=%p; SSRC=%u", static_cast<void*>(h), req->ssrc);
    } else if (kind == RTP_NOTIFY_SSRC_CHANGED) {
        const uint32_t* ssrcs = static_cast<uint32_t*>(data);
        Logf(log_, LOG_LEVEL_WARNINGS, "SSRC Collision old=%u; new=%u", ssrcs[0], ssrcs[1]);
        if (owner_) owner_->OnLocalSsrcChanged(ssrcs[1]);
    } else if (kind == RTP_NOTIFY_FILL_XR) {
        auto* req = static_cast<RTP_XrFillRequest*>(data);
        if (tRtpPeer* p = FindPeer(req->peer)) p->xr->FillBlock(req->block);
    } else if (kind == RTP_NOTIFY_LOG) {
        Logf(log_, LOG_LEVEL_ERRORS, "%s", static_cast<const char*>(data));
    }
}

bool tRtpSession::HasPeer(uint64_t id) {
    Hold hold(this);
    return peers_.count(id) != 0;
}

uint32_t tRtpSession::GetPeerCount() {
    Hold hold(this);
    return static_cast<uint32_t>(peers_.size());
}

uint32_t tRtpSession::EnumPeers(uint32_t max, uint64_t* ids, uint32_t start) {
    Hold hold(this);
    if (!ids) return static_cast<uint32_t>(peers_.size());
    uint32_t i = 0, n = 0;
    for (auto& kv : peers_)
        if (i++ >= start && n < max) ids[n++] = kv.first;
    return n;
}

uint64_t tRtpSession::FindPeerBySSRC(uint32_t ssrc) {
    Hold hold(this);
    for (auto& kv : peers_)
        if ((kv.second->flags & kPeerSsrcKnown) && kv.second->ssrc == ssrc) return kv.first;
    return 0;
}

bool tRtpSession::GetPeerSSRC(uint64_t id, uint32_t* ssrc) {
    Hold hold(this);
    if (!id || !session_) return false;
    auto it = peers_.find(id);
    if (it == peers_.end() || !(it->second->flags & kPeerSsrcKnown)) return false;
    *ssrc = it->second->ssrc;
    return true;
}

int tRtpSession::GetPeerInfo(uint64_t id, tRtpParticipantInfo* info) {
    if (!id) return RTPS_UNKNOWN_PARTICIPANT;
    if (!info) return RTPS_BAD_ARGUMENT;
    Hold hold(this);
    if (!session_) return RTPS_NOT_OPEN;
    tRtpPeer* p = FindPeer(reinterpret_cast<RTP_Handle>(id));
    if (!p) return RTPS_UNKNOWN_PARTICIPANT;
    uint32_t mask = info->mask & p->flags & 0x3FF5;
    if (p->address.kind > RTP_ADDR_IPV4) mask &= ~0x1000u;  // the record holds IPv4 addresses only
    info->mask = mask;
    if (mask & 0x1000) info->address = p->address.addr.v4;
    if (mask & 0x2000) info->port = p->address.port;
    if (mask & 0x0001) info->ssrc = p->ssrc;
    if (mask & 0x0004) info->mixer = p->mixer;
    for (int i = 0; i < RTPS_SDES_ITEMS; ++i)
        if (mask & kSdesMask[i]) CopyText(info->sdes[i], p->sdes[i]);
    return RTPS_OK;
}

uint64_t tRtpSession::FindSyncPeer(const tRtpParticipantInfo& other, const tRtpSrTiming& t) {
    Hold hold(this);
    if (!session_ || t.elapsedMs < 1 || t.elapsedMs > 10000 || (!t.ntpSec && !t.ntpFrac)) return 0;
    uint32_t now = clock_->NowMs();
    bool otherCname = (other.mask & 0x0010) && other.sdes[0][0];
    uint64_t best = 0;
    uint64_t bestMismatch = 0;
    for (auto& kv : peers_) {
        tRtpPeer* p = kv.second.get();
        if (otherCname && (p->flags & 0x0010) && p->sdes[0][0]) {
            if (strncmp(other.sdes[0], p->sdes[0], RTPS_SDES_TEXT) != 0) continue;
            if (!(p->flags & kPeerMixed)) return p->id;
            return peers_.count(p->mixer) ? p->mixer : 0;
        }
        const auto& sr = p->lastSr;
        if (!sr.time || (!sr.ntpSec && !sr.ntpFrac) || now - sr.time > 10000) continue;
        int64_t secs = static_cast<int64_t>(static_cast<int32_t>(t.ntpSec - sr.ntpSec));
        if (secs > 10 || secs < -10) continue;
        int64_t frac = static_cast<int32_t>(t.ntpFrac - sr.ntpFrac) >> 22;  // 1/1024 s
        int64_t d = secs * 1000 + frac + static_cast<int64_t>(sr.time) + t.elapsedMs - now;
        uint64_t mismatch = static_cast<uint64_t>(d < 0 ? -d : d);
        if (!best || mismatch < bestMismatch) {
            best = p->id;
            bestMismatch = mismatch;
        }
    }
    return best;
}

int tRtpSession::GetChannelParams(tRtpChannelParams* params) {
    if (!params || !params->mask) return RTPS_OK;
    Hold hold(this);
    if (!session_ || !channel_h_) return RTPS_NOT_OPEN;
    uint32_t asked = params->mask & 0x0FF1;
    params->mask = 0;
    if (!asked) return RTPS_OK;
    RTP_ChannelParams c{};
    if (!Check(RTP_MultiSessionGetChannelParams(channel_h_, &c), "RTP_MultiSessionGetChannelParams"))
        return RTPS_FAILED;
    uint32_t mask = 0;
    if (asked & 0x0001) {
        params->ssrc = c.ssrc;
        mask |= 0x0001;
    }
    const char* texts[RTPS_SDES_ITEMS] = {c.cname, c.name, c.email, c.phone, c.loc, c.tool, c.note, c.privPrefix,
                                          c.privValue};
    for (int i = 0; i < 7; ++i)
        if ((asked & kSdesMask[i]) && (c.flags & kSdesMask[i]) && texts[i] && *texts[i]) {
            CopyText(params->sdes[i], texts[i]);
            mask |= kSdesMask[i];
        }
    if (asked & 0x0800) {
        bool any = (texts[7] && *texts[7]) || (texts[8] && *texts[8]);
        if (any) {
            CopyText(params->sdes[7], texts[7]);
            CopyText(params->sdes[8], texts[8]);
            mask |= 0x0800;
        }
    }
    params->mask = mask;
    return RTPS_OK;
}

int tRtpSession::SetChannelParams(const tRtpChannelParams* params) {
    if (!params || !params->mask) return RTPS_OK;
    Hold hold(this);
    if (!session_ || !channel_h_) return RTPS_NOT_OPEN;
    uint32_t asked = params->mask & 0x0FF1;
    RTP_ChannelParams c{};
    if (asked & 0x0001) {
        c.flags |= RTP_CH_SSRC;
        c.ssrc = params->ssrc;
    }
    char copy[RTPS_SDES_ITEMS][RTPS_SDES_TEXT + 1];
    std::memcpy(copy, sdes_, sizeof(copy));
    const char** texts[RTPS_SDES_ITEMS] = {&c.cname, &c.name,       &c.email,     &c.phone, &c.loc,
                                           &c.tool,  &c.note,       &c.privPrefix, &c.privValue};
    for (int i = 0; i < 7; ++i)
        if ((asked & kSdesMask[i]) && params->sdes[i][0]) {
            CopyText(copy[i], params->sdes[i]);
            *texts[i] = sdes_[i];
            c.flags |= kSdesMask[i];
        }
    if ((asked & 0x0800) && (params->sdes[7][0] || params->sdes[8][0])) {
        CopyText(copy[7], params->sdes[7]);
        CopyText(copy[8], params->sdes[8]);
        c.privPrefix = sdes_[7];
        c.privValue = sdes_[8];
        c.flags |= RTP_CH_PRIV;
    }
    if (!c.flags) return RTPS_OK;
    // The library keeps pointers to the session copy: it changes only
    // once the library took the new values.
    char old[RTPS_SDES_ITEMS][RTPS_SDES_TEXT + 1];
    std::memcpy(old, sdes_, sizeof(old));
    std::memcpy(sdes_, copy, sizeof(sdes_));
    if (!Check(RTP_MultiSessionSetChannelParams(channel_h_, &c), "RTP_MultiSessionSetChannelParams")) {
        std::memcpy(sdes_, old, sizeof(sdes_));
        return RTPS_FAILED;
    }
    return RTPS_OK;
}

tStatMeter* tRtpSession::GetPeerStatMeter(uint64_t id) {
    Hold hold(this);
    auto it = peers_.find(id);
    return it == peers_.end() ? nullptr : it->second->meter.get();
}

tRtcpXrVoipMetrics* tRtpSession::GetPeerVoipMetrics(uint64_t id) {
    Hold hold(this);
    auto it = peers_.find(id);
    return it == peers_.end() ? nullptr : it->second->xr.get();
}

uint32_t tRtpSession::GetPeerRoundTrip(uint64_t id) {
    Hold hold(this);
    auto it = peers_.find(id);
    return it == peers_.end() ? 0 : it->second->roundTrip;
}

void tRtpSession::Touch(tRtpPeer* p, uint32_t now) {
    p->lastReceive = now;
    if (p->alarm == 1) {
        p->alarm = 0;
        NotifyPeer(kNotifyResumed, p->id);
    }
}

void tRtpSession::NotifyPeer(uint32_t code, uint64_t participant, uint32_t type, const void* payload) {
    if (!notify_) return;
    tRtpNotification n{};
    n.type = type;
    n.code = code;
    n.channel = channel_;
    n.participant = participant;
    if (payload) std::memcpy(n.payload, payload, sizeof(n.payload));
    notify_->Notify(n);
}

void tRtpSession::CheckPeerAlarms(uint32_t now, tRtpPeer* p) {
    if (!p->meter) return;
    tStatRecord r;
    p->meter->GetStatistics(now, &r, nullptr);
    if (alarm_.lossPerMille != 0xFFFFFFFF) {
        if (p->lossCount && r.media.count < p->lossRing[(p->lossCount - 1) % 5].received) p->lossCount = 0;
        p->lossRing[p->lossCount % 5] = {r.media.count, r.lost.count};
        ++p->lossCount;
        if (p->lossCount >= 5) {
            const auto& newest = p->lossRing[(p->lossCount - 1) % 5];
            const auto& oldest = p->lossRing[(p->lossCount - 5) % 5];
            uint64_t got = newest.received - oldest.received, lost = newest.lost - oldest.lost;
            uint64_t ratio = got ? lost * 1000 / got : 0;
            if (alarm_.lossPerMille < ratio) NotifyPeer(1009, p->id);
        }
    }
    if (alarm_.delayMs != 0xFFFFFFFF && alarm_.delayMs < static_cast<uint32_t>(r.delayPeak)) NotifyPeer(1010, p->id);
}

void tRtpSession::CheckPeerTimeouts(uint32_t now) {
    std::vector<tRtpPeer*> gone;
    for (auto& kv : peers_)
        if (now - kv.second->lastReceive >= peerTimeout_) gone.push_back(kv.second.get());
    for (tRtpPeer* p : gone) {
        Logf(log_, LOG_LEVEL_WARNINGS, "Peer Removed by Timeout|id:%p", static_cast<void*>(p->handle));
        RemovePeer(p);
    }
}

