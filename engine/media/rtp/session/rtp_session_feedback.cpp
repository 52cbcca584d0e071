// RTCP feedback and APP: NACK with retransmission from the send history,
// TMMBR and TMMBN, PLI and FIR key-frame requests, application RTCP.

#include "engine/media/rtp/session/rtp_session.h"

#include <cstring>
#include <memory>
#include <vector>

#include "engine/media/rtp/session/rtp_session_internal.h"

using namespace rtp_session_detail;

// ---- Outgoing ----------------------------------------------------------------

bool tRtpSession::SendFeedback(uint64_t participant, RTCP_PacketRecord* requests, uint32_t count) {
    Hold hold(this);
    // A participant is needed here; 0 does not stand for the first peer as it does in GetTmmbr.
    if (!participant || !session_ || !rtcp_ || !requests || !count) return false;
    tRtpPeer* p = FindPeer(reinterpret_cast<RTP_Handle>(participant));
    if (!p) return false;
    // The records are filled in place. If the third has a wrong type, the call returns false with
    // the first two already changed and nothing sent.
    for (uint32_t i = 0; i < count; ++i) {
        RTCP_PacketRecord& r = requests[i];
        if (r.type != RTCP_RTPFB && r.type != RTCP_PSFB) return false;
        r.u.fb.sender.handle = channel_h_;
        // FIR names its target in the FCI entry and leaves the media source of the common header
        // unused, so the peer's handle goes into the entry and media is cleared. Just the first
        // entry is addressed to the peer; with a count of 0 the entries are not touched.
        if (r.type == RTCP_PSFB && r.u.fb.fmt == RTCP_FB_FIR) {
            r.u.fb.media.handle = nullptr;
            if (r.u.fb.u.fir.count) r.u.fb.u.fir.entries[0].source.handle = p->handle;
        } else {
            r.u.fb.media.handle = p->handle;
        }
    }
    // All requests go out together in one RTCP datagram, so they succeed or fail as a whole.
    return PackAndSend(requests, count, 0);
}

bool tRtpSession::SendRtcpApp(const RTCP_PacketRecord& app) {
    Hold hold(this);
    if (!session_) return false;
    std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
    // A shallow copy that stops before storage: it lets the sender be set without changing the
    // caller's record, while the payload pointer still refers to the caller's data. That is enough
    // because packing ends before this call returns.
    std::memcpy(static_cast<void*>(r.get()), &app, offsetof(RTCP_PacketRecord, storage));
    r->u.app.sender.handle = channel_h_;
    // NRV_STAT becomes the event's codec type, seen by the history and the sent observer.
    return PackAndSend(r.get(), 1, NRV_STAT);
}

bool tRtpSession::GetTmmbr(uint64_t participant, uint32_t* bitrate, uint32_t* overhead) {
    Hold hold(this);
    // Participant 0 selects the first peer in the map's order. With no peers at all, that ends in
    // the same error as an unknown id.
    tRtpPeer* p = participant ? FindPeer(reinterpret_cast<RTP_Handle>(participant))
                          : (peers_.empty() ? nullptr : peers_.begin()->second.get());
    if (!p) {
        Logf(log_, LOG_LEVEL_ERRORS, "GetTmmbrBitrate: Can't find participant, id=%u", static_cast<unsigned>(participant));
        return false;
    }
    p->tmmbr->GetTmmbr(bitrate, overhead);
    return true;
}

bool tRtpSession::SetTmmbr(uint64_t participant, uint32_t bitrate, uint32_t overhead) {
    Hold hold(this);
    tRtpPeer* p = participant ? FindPeer(reinterpret_cast<RTP_Handle>(participant))
                          : (peers_.empty() ? nullptr : peers_.begin()->second.get());
    if (!p) {
        Logf(log_, LOG_LEVEL_ERRORS, "SetTmmbrBitrate: Can't find participant, id=%u", static_cast<unsigned>(participant));
        return false;
    }
    // Hands the limit to the peer's tmmbr object; nothing is sent from here.
    p->tmmbr->SetRemoteBitrate(bitrate, overhead);
    return true;
}

bool tRtpSession::IsTmmbrEnabled() {
    Hold hold(this);
    return tmmbr_;
}

bool tRtpSession::TmmbrPending(uint64_t participant) {
    Hold hold(this);
    // Here 0 goes to FindPeer like any other id, with no fall-back to the first peer. An unknown
    // peer counts as nothing pending.
    tRtpPeer* p = FindPeer(reinterpret_cast<RTP_Handle>(participant));
    return p && p->tmmbr->TmmbrDue();
}

// Tells the peers which bounding set this sender now obeys. Takes no Hold itself, so it has to be
// called with the session lock held.
void tRtpSession::SendTmmbn(uint32_t now) {
    RTCP_TmmbEntry set[64];
    // The first call asks for the size alone and the second fills the array. The count is cut to
    // the array in between: 70 tuples would be reported as 64.
    uint32_t n = sender_.GetBoundingSet(nullptr, 0);
    if (n > 64) n = 64;
    n = sender_.GetBoundingSet(set, n);
    std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
    // Zeroing leaves the media source empty, as TMMBN and TMMBR name sources in their entries
    // instead.
    std::memset(static_cast<void*>(r.get()), 0, offsetof(RTCP_PacketRecord, storage));
    r->type = RTCP_RTPFB;
    r->u.fb.fmt = RTCP_FB_TMMBN;
    r->u.fb.sender.handle = channel_h_;
    r->u.fb.u.tmmb.count = static_cast<uint16_t>(n);
    // The record borrows the stack array, which is fine since PackAndSend serialises it before
    // returning. An empty set is still sent, with a count of 0.
    r->u.fb.u.tmmb.entries = set;
    // Done after the set was copied out, so the removal does not alter what this notification
    // reports.
    sender_.RemoveZeroTuples();
    if (PackAndSend(r.get(), 1, 0)) Logf(log_, LOG_LEVEL_FULL, "Send TMMBN");
    else Logf(log_, LOG_LEVEL_ERRORS, "Can't send TMMBN!");
    (void)now;
}

void tRtpSession::SendTmmbr(tRtpPeer* p, uint32_t now) {
    RTCP_TmmbEntry e{};
    // Fills the single entry with the request for this peer; its handle goes in the entry, not in
    // the record's media field. As in SendTmmbn, the entry lives on the stack until PackAndSend
    // has packed it.
    p->tmmbr->FillTmmbr(p->handle, &e, now);
    std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
    std::memset(static_cast<void*>(r.get()), 0, offsetof(RTCP_PacketRecord, storage));
    r->type = RTCP_RTPFB;
    r->u.fb.fmt = RTCP_FB_TMMBR;
    r->u.fb.sender.handle = channel_h_;
    r->u.fb.u.tmmb.count = 1;
    r->u.fb.u.tmmb.entries = &e;
    if (PackAndSend(r.get(), 1, 0)) Logf(log_, LOG_LEVEL_ERRORS, "Send TMMBR to SSRC=%u", p->ssrc);
    else Logf(log_, LOG_LEVEL_ERRORS, "Can't send TMMBR!");
}

int tRtpSession::SetAppRtcpHandler(RTP_AppRtcpHandler callback, void* user) {
    Hold hold(this);
    // Callback and user pointer change together under the lock, so OnRtcpApp can't pair an old one
    // with a new one. A null callback turns delivery off.
    appRtcp_ = callback;
    appRtcpUser_ = user;
    return RTPS_OK;
}

int tRtpSession::SendAppRtcp(const tRtpAppRtcp& a) {
    Hold hold(this);
    // RTCP lengths count 32-bit words, so the data must be a multiple of four bytes: 8 passes, 10
    // is refused. Zero length needs no data pointer.
    if (!session_ || (a.length & 3) || (a.length && !a.data)) return RTPS_FAILED;
    std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
    std::memset(static_cast<void*>(r.get()), 0, offsetof(RTCP_PacketRecord, storage));
    r->type = RTCP_APP;
    r->u.app.subtype = a.subtype;
    // The APP name is exactly four bytes, without a terminating zero.
    std::memcpy(r->u.app.name, a.name, 4);
    r->u.app.dataLength = a.length;
    r->u.app.data = a.data;
    r->u.app.sender.handle = channel_h_;
    return PackAndSend(r.get(), 1, 0) ? RTPS_OK : RTPS_FAILED;
}

// ---- Incoming ----------------------------------------------------------------

tRtpSession::tRtpPeer* tRtpSession::OnRtcpApp(RTCP_PacketRecord& r, uint32_t now) {
    // Packets from unknown senders are dropped before any handler runs.
    tRtpPeer* p = FindPeer(r.u.app.sender.handle);
    if (!p) return nullptr;
    Touch(p, now);
    const RTCP_AppBody& a = r.u.app;
    tConfControlRecord c{};
    // A packet that parses as a statistics record is meant for the owner and does not reach the
    // application handler, even when no owner is set. The handler sees just the rest.
    if (RtcpApp_ParseStat(a.subtype, a.name, a.data, a.dataLength, a.sender.ssrc, &c)) {
        if (owner_) owner_->OnConfControlPacket(p->id, c);
    } else if (appRtcp_) {
        tRtpAppRtcp app{a.subtype, {char(a.name[0]), char(a.name[1]), char(a.name[2]), char(a.name[3])},
                        a.dataLength, a.data};
        // The data pointer is borrowed from the received record, so a handler that wants to keep
        // the bytes must copy them.
        appRtcp_(appRtcpUser_, channel_, p->id, app);
    }
    return p;
}

tRtpSession::tRtpPeer* tRtpSession::OnTransportFeedback(RTCP_PacketRecord& r, uint32_t now) {
    RTCP_FeedbackBody& fb = r.u.fb;
    if (fb.fmt == RTCP_FB_NACK) {
        // A NACK about another source's packets is not ours to answer.
        if (fb.media.handle != static_cast<void*>(channel_h_)) return nullptr;
        tRtpPeer* p = FindPeer(fb.sender.handle);
        // The parsed entries lie in fixed-size slots, while the history wants a plain array, so
        // they are gathered first.
        std::vector<RTCP_NackEntry> list(fb.u.nack.count);
        for (uint32_t i = 0; i < fb.u.nack.count; ++i) list[i] = *Slot(fb.u.nack.entries, RTCP_SLOT_NACK, i);
        uint32_t missing = 0;
        uint16_t pid = 0, found = 0;
        // The history reports refusals as running totals. The difference around the call gives
        // this request's share: tooSoon going from 4 to 6 with the others unchanged means 2
        // refused.
        tSendHistory::tCounters before = history_->Counters();
        history_->OnNack(now, nullptr, list.data(), static_cast<uint32_t>(list.size()), &missing, &pid, &found);
        tSendHistory::tCounters after = history_->Counters();
        uint32_t refused = (after.tooSoon - before.tooSoon) + (after.overNack - before.overNack) +
                           (after.overBudget - before.overBudget);
        if (refused)
            Logf(log_, LOG_LEVEL_FULL, "[NACK] %u resends refused: sn=%u, ssrc=%u", refused, pid, fb.sender.ssrc);
        if (missing)
            Logf(log_, LOG_LEVEL_WARNINGS,
                 "[NACK] retransmition failed: missed count=%d, sn=%u, found sn=%u, ssrc=%u",
                 static_cast<int>(missing), pid, found, fb.sender.ssrc);
        else
            Logf(log_, LOG_LEVEL_FULL, "[NACK] retransmition succeeded: sn=%u, ssrc=%u", pid, fb.sender.ssrc);
        // Null when the sender is unknown, although its request was served. The TMMBR and TMMBN
        // paths below return null in every case.
        return p;
    }
    // Other formats carry their FCI raw, not TMMB entries.
    if (!tmmbr_ || (fb.fmt != RTCP_FB_TMMBR && fb.fmt != RTCP_FB_TMMBN)) return nullptr;
    std::vector<RTCP_TmmbEntry> list(fb.u.tmmb.count);
    for (uint32_t i = 0; i < fb.u.tmmb.count; ++i) list[i] = *Slot(fb.u.tmmb.entries, RTCP_SLOT_TMMB, i);
    tRtpPeer* q = FindPeer(fb.sender.handle);
    if (fb.fmt == RTCP_FB_TMMBN) {
        if (!q) {
            Logf(log_, LOG_LEVEL_ERRORS, "Incorrect TMMBN sender");
            return nullptr;
        }
        // The whole set goes to the sending peer's tmmbr object, with our own handle so that it
        // can be compared with the entries.
        q->tmmbr->ProcessTmmbn(list.data(), static_cast<uint32_t>(list.size()), channel_h_, now);
    } else if (fb.fmt == RTCP_FB_TMMBR) {
        if (!q) {
            Logf(log_, LOG_LEVEL_ERRORS, "Incorrect TMMBR sender");
            return nullptr;
        }
        uint32_t n = 0;
        // One TMMBR may address several senders, so entries for other sources are skipped. Each
        // match is stored under the requesting peer's handle.
        for (const RTCP_TmmbEntry& e : list)
            if (e.source.handle == static_cast<void*>(channel_h_)) {
                Logf(log_, LOG_LEVEL_FULL, "Receive TMMBR SSRC=%u, MBR=%u, OH=%u from SSRC=%u", e.source.ssrc,
                     e.bitrate, e.overhead, fb.sender.ssrc);
                sender_.AddTuple(now, q->handle, e.bitrate, e.overhead);
                ++n;
            }
        // Runs once after all tuples are in, and not at all if none named us: three entries with
        // one match give one update.
        if (n) sender_.Update(now, true);
    }
    return nullptr;
}

void tRtpSession::OnPayloadFeedback(RTCP_PacketRecord& r) {
    if (!owner_) return;
    RTCP_FeedbackBody& fb = r.u.fb;
    // PLI carries no sequence number, so each one that names our channel is passed on.
    if (fb.fmt == RTCP_FB_PLI) {
        if (fb.media.handle == static_cast<void*>(channel_h_)) owner_->OnKeyFrameRequest();
    } else if (fb.fmt == RTCP_FB_FIR) {
        bool counts = false;
        for (uint32_t i = 0; i < fb.u.fir.count; ++i) {
            const RTCP_FirEntry& e = *Slot(fb.u.fir.entries, RTCP_SLOT_TMMB, i);
            if (e.source.handle != static_cast<void*>(channel_h_)) continue;
            // FIR is repeated with the same sequence number until it is answered, so a repeat must
            // not ask for another key frame. With 7 last seen for this SSRC, another 7 is ignored
            // and 8 counts.
            if (e.sequence != firSeq_ || e.source.ssrc != firTarget_) {
                firSeq_ = e.sequence;
                firTarget_ = e.source.ssrc;
                counts = true;
            }
        }
        // At most one request per packet, however many entries were new.
        if (counts) owner_->OnKeyFrameRequest();
    }
}
