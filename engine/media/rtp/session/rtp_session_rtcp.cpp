// RTCP intake and the report exchange: received reports, SDES, BYE and
// XR; our reports sent on the timer and BYE; the report figures asked for.

#include "engine/media/rtp/session/rtp_session.h"

#include <cstring>
#include <memory>

#include "engine/media/rtp/rtcp/rtcp_parser.h"
#include "engine/media/rtp/rtcp/rtp_report.h"
#include "engine/media/rtp/session/rtp_session_internal.h"
#include "engine/media/rtp/srtp/packet_protection.h"
#include "engine/media/rtp/stats/stat_meter.h"
#include "engine/media/rtp/stats/xr_voip_metrics.h"

using namespace rtp_session_detail;

// ---- Incoming ----------------------------------------------------------------

bool tRtpSession::ReceiveRtcp(const RTP_Address& from, const uint8_t* data, uint32_t length) {
    // The time is read under the lock: dump and recording stamps never go back.
    Hold hold(this);
    uint32_t now = clock_->NowMs();
    tRtpPacketEvent ev{};
    ev.time = now;
    ev.kind = RTP_EVENT_RTCP;
    ev.clearData = ev.wireData = data;
    ev.clearLength = ev.wireLength = length;
    bool ok = false;
    uint8_t clear[2 * RTCP_MAX_DATAGRAM + 256];
    do {
        if (!session_) {
            ev.kind = RTP_EVENT_RTCP | RTP_EVENT_ERROR;
            break;
        }
        if (protection_) {
            uint32_t n = 0;
            if (length > 2 * RTCP_MAX_DATAGRAM || !protection_->UnprotectRtcp(data, length, clear, &n)) {
                ev.kind |= RTP_EVENT_ERROR | RTP_EVENT_ERR_UNPROTECT;
                break;
            }
            ev.clearData = clear;
            ev.clearLength = n;
        }
        uint32_t count = 0;
        if (!Check(RTCP_MultiSessionCalcPacketsInBuffer(ev.clearData, ev.clearLength, &count), "RTCP.CalcPacketsInBuffer") ||
            !count) {
            ev.kind |= RTP_EVENT_ERROR | RTP_EVENT_ERR_UNPACK_RTCP;
            break;
        }
        std::unique_ptr<RTCP_PacketRecord[]> recs(new RTCP_PacketRecord[count]);
        uint32_t n = count;
        if (!Check(RTCP_MultiSessionUnpack(channel_h_, ev.clearData, ev.clearLength, recs.get(), &n, &from, now),
                   "RTCP.Unpack")) {
            ev.kind |= RTP_EVENT_ERROR | RTP_EVENT_ERR_UNPACK_RTCP;
            break;
        }
        traces_.Record(now, ev.clearData, ev.clearLength, 0, false);
        for (uint32_t i = 0; i < n && session_; ++i) ProcessRtcpPacket(recs[i], i == 0 ? ev.clearLength : 0, now);
        ok = true;
    } while (false);
    if (recvObserver_) recvObserver_->OnReceived(now, &ev);
    return ok;
}

void tRtpSession::ProcessReportBlocks(tRtpPeer* p, const RTCP_ReportBody& rep, uint32_t now) {
    bool any = false;
    int64_t best = 0;
    for (uint32_t i = 0; i < rep.reportCount; ++i) {
        const RTCP_ReportBlock& b = *Slot(rep.blocks, RTCP_SLOT_REPORT, i);
        if (b.source.handle != static_cast<void*>(channel_h_)) continue;
        Touch(p, now);
        p->recvReport = b;
        p->recvReportTime = now;
        if (!b.lsr) continue;
        const SrEntry* match = nullptr;
        if (latestSr_.ntpMiddle == b.lsr && latestSr_.sent) {
            match = &latestSr_;
        } else {
            for (uint32_t k = 0; k < srCount_ && !match; ++k) {
                const SrEntry& e = srRing_[(srStart_ + k) % 10];
                if (e.ntpMiddle == b.lsr) match = &e;
            }
        }
        if (!match || now - match->sent < 1) continue;
        int64_t cand = static_cast<int64_t>(now - match->sent) * 65536 / 1000 - static_cast<int64_t>(b.dlsr);
        if (cand < 0) cand = 0;
        if (!any || cand > best) best = cand;
        any = true;
    }
    if (!any) return;
    p->roundTrip = static_cast<uint32_t>(best);
    uint32_t c = static_cast<uint32_t>((best * 1000) >> 16);
    p->xr->SetRoundTripDelay(c);
    if (c < srtt_) srtt_ -= (srtt_ - c) >> 3;
    else srtt_ += (c - srtt_) >> 1;
    history_->SetRoundTrip(srtt_);
}

void tRtpSession::UpdateSdes(tRtpPeer* p, const RTCP_SdesChunk& chunk) {
    for (uint32_t i = 0; i < chunk.itemCount; ++i) {
        const RTCP_SdesItem& it = *Slot(chunk.items, RTCP_SLOT_ITEM, i);
        if (it.type >= 1 && it.type <= 7) {
            uint32_t flag = 0x0010u << (it.type - 1);
            uint32_t len = it.length >= 255 ? 254 : it.length;
            char* slot = p->sdes[it.type - 1];
            if (!len) {
                if (p->flags & flag) {
                    slot[0] = 0;
                    p->flags &= ~flag;
                    Logf(log_, LOG_LEVEL_FULL, "RTCP SDES (%p): %u='%s'", static_cast<void*>(p->handle), flag, "");
                }
                continue;
            }
            if ((p->flags & flag) && std::strlen(slot) == len && std::memcmp(slot, it.value, len) == 0) continue;
            std::memcpy(slot, it.value, len);
            slot[len] = 0;
            p->flags |= flag;
            Logf(log_, LOG_LEVEL_FULL, "RTCP SDES (%p): %u='%s'", static_cast<void*>(p->handle), flag, slot);
        } else if (it.type == RTCP_SDES_PRIV) {
            uint32_t pl = it.prefixLength > 254 ? 254 : it.prefixLength, vl = it.length > 254 ? 254 : it.length;
            std::memcpy(p->sdes[7], it.prefix, pl);
            p->sdes[7][pl] = 0;
            std::memcpy(p->sdes[8], it.value, vl);
            p->sdes[8][vl] = 0;
            if (pl || vl) p->flags |= 0x0800;
            else p->flags &= ~0x0800u;
        }
    }
}

void tRtpSession::ProcessRtcpPacket(RTCP_PacketRecord& r, uint32_t firstLength, uint32_t now) {
    if (r.type < RTCP_SR || r.type > RTCP_XR) return;
    tRtpPeer* p = nullptr;
    switch (r.type) {
        case RTCP_SR:
        case RTCP_RR:
            p = OnRtcpReport(r, now);
            break;
        case RTCP_SDES:
            p = OnRtcpSdes(r, now);
            break;
        case RTCP_BYE:
            OnRtcpBye(r);
            break;
        case RTCP_APP:
            p = OnRtcpApp(r, now);
            break;
        case RTCP_RTPFB:
            p = OnTransportFeedback(r, now);
            break;
        case RTCP_PSFB:
            OnPayloadFeedback(r);
            break;
        case RTCP_XR:
            p = OnRtcpXr(r, now);
            break;
    }
    if (firstLength && p && p->meter) p->meter->AddTraffic(now, firstLength, true, true);
}

tRtpSession::tRtpPeer* tRtpSession::OnRtcpReport(RTCP_PacketRecord& r, uint32_t now) {
    tRtpPeer* p = FindPeer(r.u.report.sender.handle);
    if (!p) return nullptr;
    Touch(p, now);
    if (r.type == RTCP_SR)
        p->lastSr = {now, static_cast<uint32_t>(r.u.report.ntpTimestamp >> 32),
                     static_cast<uint32_t>(r.u.report.ntpTimestamp), r.u.report.rtpTimestamp,
                     r.u.report.packetCount, r.u.report.octetCount};
    ProcessReportBlocks(p, r.u.report, now);
    return p;
}

tRtpSession::tRtpPeer* tRtpSession::OnRtcpSdes(RTCP_PacketRecord& r, uint32_t now) {
    tRtpPeer* p = nullptr;
    for (uint32_t c = 0; c < r.u.sdes.chunkCount; ++c) {
        const RTCP_SdesChunk& chunk = *Slot(r.u.sdes.chunks, RTCP_SLOT_CHUNK, c);
        if (tRtpPeer* q = FindPeer(chunk.source.handle)) {
            Touch(q, now);
            UpdateSdes(q, chunk);
            p = q;
        }
    }
    return p;
}

void tRtpSession::OnRtcpBye(RTCP_PacketRecord& r) {
    for (uint32_t i = 0; i < r.u.bye.count; ++i) {
        RTCP_SsrcRef* e = Slot(r.u.bye.entries, RTCP_SLOT_SSRC, i);
        if (tRtpPeer* q = FindPeer(e->handle)) {
            Logf(log_, LOG_LEVEL_WARNINGS, "Peer Removed by RTCP BYE: id=%p; SSRC=%u",
                 static_cast<void*>(q->handle), e->ssrc);
            RemovePeer(q);
        }
    }
}

tRtpSession::tRtpPeer* tRtpSession::OnRtcpXr(RTCP_PacketRecord& r, uint32_t now) {
    tRtpPeer* p = FindPeer(r.u.xr.sender.handle);
    for (uint32_t i = 0; p && i < r.u.xr.blockCount; ++i) {
        const RTCP_XrBlock& b = *Slot(r.u.xr.blocks, RTCP_SLOT_XR, i);
        if (b.type != RTCP_XR_VOIP_METRICS || b.u.voip.source.handle != static_cast<void*>(channel_h_)) continue;
        p->xrRecv = b.u.voip;
        p->xrRecvTime = now;
        uint8_t copy[32];
        XrCopy(b.u.voip, copy);
        NotifyPeer(kNotifyXrReceived, p->id, 64, copy);
        traces_.XrRow(now, b.u.voip, false);
    }
    return p;
}

// ---- Outgoing ----------------------------------------------------------------

int tRtpSession::SendRtcpBye() {
    Hold hold(this);
    if (!session_) return RTPS_NOT_OPEN;
    if (!rtcp_) return RTPS_RTCP_DISABLED;
    uint32_t ssrc = 0;
    if (RTP_MultiSessionGetCurrentChannelSSRC(channel_h_, &ssrc) != RTP_OK) return RTPS_FAILED;
    std::unique_ptr<RTCP_PacketRecord> r(new RTCP_PacketRecord);
    std::memset(static_cast<void*>(r.get()), 0, offsetof(RTCP_PacketRecord, storage));
    r->type = RTCP_BYE;
    RTCP_SsrcRef own{ssrc, channel_h_, 0};
    r->u.bye.count = 1;
    r->u.bye.entries = &own;
    return PackAndSend(r.get(), 1, 0) ? RTPS_OK : RTPS_FAILED;
}

void tRtpSession::OnReportsSent(const RTCP_PacketRecord* records, uint32_t count, uint32_t now) {
    for (uint32_t i = 0; i < count; ++i) {
        const RTCP_PacketRecord& r = records[i];
        if (r.type == RTCP_SR || r.type == RTCP_RR) {
            if (r.type == RTCP_SR) {
                uint64_t ntp = r.u.report.ntpTimestamp;
                ownSr_ = {now, static_cast<uint32_t>(ntp >> 32), static_cast<uint32_t>(ntp), r.u.report.rtpTimestamp,
                          r.u.report.packetCount, r.u.report.octetCount};
                if (latestSr_.sent) {
                    srStart_ = (srStart_ + 9) % 10;
                    srRing_[srStart_] = latestSr_;
                    if (srCount_ < 10) ++srCount_;
                }
                latestSr_ = {static_cast<uint32_t>(ntp >> 16), now};
            }
            const RTCP_ReportBody& rep = r.u.report;
            for (uint32_t k = 0; k < rep.reportCount; ++k) {
                const RTCP_ReportBlock& b = *Slot(const_cast<RTCP_ReportBlock*>(rep.blocks), RTCP_SLOT_REPORT, k);
                if (tRtpPeer* p = FindPeer(b.source.handle)) {
                    p->sentReport = b;
                    p->sentReportTime = now;
                }
            }
        } else if (r.type == RTCP_XR) {
            for (uint32_t k = 0; k < r.u.xr.blockCount; ++k) {
                const RTCP_XrBlock& b = *Slot(const_cast<RTCP_XrBlock*>(r.u.xr.blocks), RTCP_SLOT_XR, k);
                if (b.type != RTCP_XR_VOIP_METRICS) continue;
                if (tRtpPeer* p = FindPeer(b.u.voip.source.handle)) {
                    p->xrSent = b.u.voip;
                    p->xrSentTime = now;
                    uint8_t copy[32];
                    XrCopy(b.u.voip, copy);
                    NotifyPeer(kNotifyXrSent, p->id, 64, copy);
                    traces_.XrRow(now, b.u.voip, true);
                }
            }
        }
    }
}

void tRtpSession::PollRtcp(uint32_t now) {
    if (rtcp_ && RTCP_IsReportDue(channel_h_, now)) {
        uint32_t n = 0;
        if (Check(packer_.Count(channel_h_, &n), "RTCP.Count") && n) {
            std::unique_ptr<RTCP_PacketRecord[]> recs(new RTCP_PacketRecord[n]);
            if (Check(packer_.GetReadyPackets(channel_h_, recs.get(), &n, now), "RTCP.GetReadyPackets")) {
                uint8_t out[RTCP_MAX_DATAGRAM];
                uint32_t len = maxPacket_ < sizeof(out) ? maxPacket_ : sizeof(out);
                if (Check(RTCP_Pack(channel_h_, recs.get(), n, out, &len, now, packer_.reducedSize,
                                    &packer_.fullCompoundSent),
                          "RTCP.Pack") &&
                    SendRtcpDatagram(out, len, 0))
                    OnReportsSent(recs.get(), n, now);
            }
        }
    }
    if ((alarm_.lossPerMille != 0xFFFFFFFF || alarm_.delayMs != 0xFFFFFFFF) && now - lastAlarmCheck_ > 2000) {
        lastAlarmCheck_ = now;
        for (auto& kv : peers_) CheckPeerAlarms(now, kv.second.get());
    }
    if (alarm_.silenceMs != 0xFFFFFFFF)
        for (auto& kv : peers_) {
            tRtpPeer* p = kv.second.get();
            if (p->alarm == 0 && now - p->lastReceive > alarm_.silenceMs) {
                p->alarm = 1;
                NotifyPeer(kNotifySilence, p->id);
            }
        }
}

// ---- Reports -----------------------------------------------------------------

void tRtpSession::UpdateVoipMetricsParams(uint32_t now, uint32_t input, uint32_t output, uint32_t extra,
                                          uint32_t signal, uint32_t noise, int echoA, int echoB) {
    Hold hold(this);
    for (auto& kv : peers_) {
        tRtcpXrVoipMetrics* x = kv.second->xr.get();
        x->UpdateDelay(0, input + extra);
        x->UpdateDelay(1, output);
        x->SetLevels(signal, noise);
        x->SetEchoFigure(echoA + echoB);
    }
    if (outMeter_) {
        outMeter_->SetDelayA(now, input + extra);
        outMeter_->SetDelayB(now, output);
    }
}

int tRtpSession::GetChannelReport(tRtpChannelReport* r) {
    Hold hold(this);
    if (!session_ || !r) return RTPS_FAILED;
    *r = {ownSr_.time ? clock_->NowMs() - ownSr_.time : 0, ownSr_.ntpSec, ownSr_.ntpFrac, ownSr_.rtpTs, ownSr_.packets,
          ownSr_.octets};
    return RTPS_OK;
}

int tRtpSession::GetPeerReports(uint64_t id, RTCP_ReportBlock* sent, uint32_t* sentElapsed, RTCP_ReportBlock* received,
                                uint32_t* receivedElapsed) {
    return GetPeerReports(id, sent, sentElapsed, nullptr, received, receivedElapsed);
}

int tRtpSession::GetPeerReports(uint64_t id, RTCP_ReportBlock* sent, uint32_t* sentElapsed, tRtpPeerSr* sr,
                                RTCP_ReportBlock* received, uint32_t* receivedElapsed) {
    if (!id) return RTPS_UNKNOWN_PARTICIPANT;
    Hold hold(this);
    if (!session_) return RTPS_FAILED;
    tRtpPeer* p = FindPeer(reinterpret_cast<RTP_Handle>(id));
    if (!p) return RTPS_UNKNOWN_PARTICIPANT;
    uint32_t now = clock_->NowMs();
    if (sent) *sent = p->sentReport;
    if (sentElapsed) *sentElapsed = p->sentReportTime ? now - p->sentReportTime : 0;
    if (sr)
        *sr = {p->lastSr.time ? now - p->lastSr.time : 0, p->lastSr.ntpSec,  p->lastSr.ntpFrac,
               p->lastSr.rtpTs,                           p->lastSr.packets, p->lastSr.octets};
    if (received) *received = p->recvReport;
    if (receivedElapsed) *receivedElapsed = p->recvReportTime ? now - p->recvReportTime : 0;
    return RTPS_OK;
}

int tRtpSession::GetXrVoipMetricsBlock(uint64_t id, RTCP_VoipMetrics* sent, RTCP_VoipMetrics* received) {
    return GetXrVoipMetricsBlock(id, sent, nullptr, received, nullptr);
}

int tRtpSession::GetXrVoipMetricsBlock(uint64_t id, RTCP_VoipMetrics* sent, uint32_t* sentElapsed,
                                       RTCP_VoipMetrics* received, uint32_t* receivedElapsed) {
    Hold hold(this);
    if (!session_) return RTPS_FAILED;
    tRtpPeer* p = FindPeer(reinterpret_cast<RTP_Handle>(id));
    if (!p) return RTPS_UNKNOWN_PARTICIPANT;
    uint32_t now = clock_->NowMs();
    if (sent) *sent = p->xrSent;
    if (sentElapsed) *sentElapsed = p->xrSentTime ? now - p->xrSentTime : 0;
    if (received) *received = p->xrRecv;
    if (receivedElapsed) *receivedElapsed = p->xrRecvTime ? now - p->xrRecvTime : 0;
    return RTPS_OK;
}

int tRtpSession::ResetXrStatistics(uint64_t id) {
    Hold hold(this);
    if (!session_) return RTPS_FAILED;
    if (!id) {
        for (auto& kv : peers_) kv.second->xr->Reset();
        return RTPS_OK;
    }
    tRtpPeer* p = FindPeer(reinterpret_cast<RTP_Handle>(id));
    if (!p) return RTPS_UNKNOWN_PARTICIPANT;
    p->xr->Reset();
    return RTPS_OK;
}

