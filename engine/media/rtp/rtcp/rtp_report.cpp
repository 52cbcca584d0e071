/*
 * Keeps the member and sender counts of a channel, decides from them when the next RTCP report is
 * due, and fills the records of that report. RTCP_IsReportDue drops silent sources and draws the
 * next report time; once it returns true, tRtcpPacker::GetReadyPackets builds the report, optional
 * XR, BYE and SDES records. Both sides share the channel's timer and sender state, and building
 * consumes flags there, so a report is meant to be built once per due time. Timer intervals are
 * fixed-point seconds with 1024 units to the second until RTCP_FixedToMs converts them.
 */
#include "engine/media/rtp/rtcp/rtp_report.h"

#include <cstdlib>
#include <cstring>

#include "engine/base/system/system_random.h"
#include "engine/media/rtp/rtcp/rtcp_packer.h"
#include "engine/media/rtp/rtp_session_records.h"

void RTP_CountMember(RTP_Channel* ch, RTP_Source*) { ++ch->timer.members; }

void RTP_CountSender(RTP_Channel* ch) { ++ch->timer.senders; }

// Members stay at 1 or more because the channel counts itself. The sender flag is read from the
// source, so this has to run before RTP_ResetSource.
void RTP_UncountSource(RTP_Channel* ch, RTP_Source* s) {
    if (ch->timer.members > 1) --ch->timer.members;
    if (s->sender && ch->timer.senders) --ch->timer.senders;
}

void RTP_EndSource(RTP_Channel* ch, RTP_Source* s, uint32_t now) {
    // Copied first because the source is reset before its SSRC goes on the deleted list.
    const uint32_t ssrc = s->ssrc;
    RTP_UncountSource(ch, s);
    RTP_ResetSource(s);
    RTP_AddDeletedSsrc(ch, ssrc, now);
}

bool RTP_EndPeerSource(RTP_Channel* ch, RTP_Peer* peer, uint32_t now) {
    if (!ch || !peer) return false;
    RTP_Source* s = RTP_FindSourceByPeer(ch, peer);
    // The valid test keeps a source that is no longer in use from being subtracted from the
    // counts.
    if (!s || !s->valid) return false;
    RTP_EndSource(ch, s, now);
    return true;
}

// Records one packet the channel has sent. sentSinceReport makes the next report a sender report,
// and countedAsSender lets the channel enter the sender count just once until
// RTP_ClearSenderState. The octet count takes the payload size alone.
void RTP_NoteOwnPacket(RTP_Channel* ch, const RTP_PacketDesc* d, uint32_t now) {
    RTP_SenderState& s = ch->sender;
    s.sentSinceReport = 1;
    ++s.packetCount;
    s.octetCount += d->payloadSize;
    s.weSent = 1;
    if (!s.countedAsSender) {
        s.countedAsSender = 1;
        ++ch->timer.senders;
    }
    s.lastSendTime = now;
    // The NTP and RTP times are stored together, since a sender report has to give both for the
    // same instant.
    if (d->hasNtpTime && !d->isFec) {
        s.hasNtpPair = 1;
        s.ntpPairTime = now;
        s.ntpPairRtpTimestamp = static_cast<uint32_t>(d->rtpTimestamp);
        s.ntpPairNtp = d->ntpTime;
    }
}

void RTP_NoteCompoundSize(RTP_Channel* ch, uint32_t size) {
    // A moving average in 1/1024 bytes in which the new size weighs one sixteenth: an average of
    // 100 and a compound of 260 bytes give (260 + 15 * 100) / 16 = 110. The 64-bit sum leaves room
    // for the factor 15.
    uint64_t avg = (static_cast<uint64_t>(size) * 1024 + 15ull * ch->timer.averageSize) / 16;
    ch->timer.averageSize = static_cast<uint32_t>(avg);
}

void RTP_ReportTimerInit(RTP_Channel* ch) {
    RTP_ReportTimer& t = ch->timer;
    // Both times at zero together with initial are what RTCP_IsReportDue takes for a channel that
    // has not scheduled a report yet.
    t.tp = t.tn = 0;
    t.pmembers = t.members = 1;
    t.senders = 0;
    t.bandwidth = 1000 * RTCP_FIXED_ONE;
    t.averageSize = 100 * RTCP_FIXED_ONE;
    t.initial = 1;
}

void RTP_ClearSenderState(RTP_Channel* ch) {
    RTP_SenderState& s = ch->sender;
    // Has to come before the memset, which wipes the flag that tells whether the channel was
    // counted.
    if (s.countedAsSender && ch->timer.senders) --ch->timer.senders;
    std::memset(&s, 0, sizeof(s));
}

// ---- timer ----

uint32_t RTCP_FixedToMs(uint32_t f) { return (f >> 10) * 1000 + ((f & 1023) * 1000) / 1024; }

// Rounds half up: 1535 gives 1 and 1536 gives 2.
uint32_t RTCP_FixedRound(uint32_t f) { return (f + 512) >> 10; }

// Gives the interval before randomising. With forScheduling false, the channel's own sending is
// ignored, which is the form RTCP_IsReportDue uses for member timeouts. The bandwidth is a divisor
// and must not be zero.
uint32_t RTCP_DeterministicInterval(const RTP_Channel* ch, bool forScheduling) {
    const RTP_ReportTimer& t = ch->timer;
    const uint64_t tmin = t.initial ? 5 * RTCP_FIXED_ONE : 5 * RTCP_FIXED_ONE / 2;
    const uint64_t avg = t.averageSize, bw = t.bandwidth;
    uint64_t T;
    // The clamp keeps t.members - senders below from wrapping.
    uint32_t senders = t.senders > t.members ? t.members : t.senders;
    // When more than a quarter of the members send, all share the whole bandwidth; otherwise
    // senders share one quarter and receivers three quarters. With 100 members, no senders, an
    // average of 100 bytes and a bandwidth of 1000, T is 100 * 100 * 4 / 3000, about 13.3 seconds.
    if (static_cast<uint64_t>(senders) * 4 > t.members) {
        T = t.members * avg * RTCP_FIXED_ONE / bw;
    } else if (forScheduling && ch->sender.weSent) {
        T = senders * avg * RTCP_FIXED_ONE * 4 / bw;
    } else {
        T = (t.members - senders) * avg * RTCP_FIXED_ONE * 4 / (3 * bw);
    }
    if (T < tmin) T = tmin;
    return T > 0xFFFFFFFFull ? 0xFFFFFFFFu : static_cast<uint32_t>(T);
}

// The low ten bits of r spread the result between about 0.41 and 1.23 times the interval, so 5
// seconds become roughly 2.05 to 6.15.
uint32_t RTCP_RandomisedInterval(uint32_t interval, uint32_t r) {
    // T x (r + 512) / 1024 / 1.21875, with 1.21875 = 1248 / 1024.
    return static_cast<uint32_t>(static_cast<uint64_t>(interval) * ((r & 1023) + 512) / 1248);
}

// A true result has already moved the timer on to the next report, so the caller should build one
// now; asking again right away would normally give false.
bool RTCP_IsReportDue(RTP_Channel* ch, uint32_t now) {
    if (!ch) return false;
    ch->lastCallTime = now;
    RTP_ExpireDeletedSsrcs(ch, now);
    RTP_ReportTimer& t = ch->timer;
    // Times compare across the clock's wrap; a channel that never scheduled a
    // report is due at once, wherever the clock stands.
    const bool first = t.initial && t.tp == 0 && t.tn == 0;
    // The signed difference survives the wrap: with tn at 0xFFFFFFF0 and now at 5 it is 21, so the
    // report is due.
    if (!first && static_cast<int32_t>(now - t.tn) < 0) return false;

    uint32_t T = RTCP_FixedToMs(RTCP_DeterministicInterval(ch, false));
    uint64_t senderTimeout = 2ull * (t.tn - t.tp);
    uint64_t memberTimeout = 5ull * T;
    for (RTP_Source* s = ch->firstSource; s; s = s->next) {
        if (!s->valid) continue;
        if (s->sender && now - s->lastRtp > senderTimeout) {
            // Clearing the flag here also keeps RTP_UncountSource from subtracting the same sender
            // again if the source times out just below.
            s->sender = 0;
            if (t.senders) --t.senders;
        }
        // Sources silent for more than five intervals are removed. In contrast to RTP_EndSource,
        // their SSRC is not put on the deleted list.
        if (now - s->lastActivity > memberTimeout) {
            RTP_UncountSource(ch, s);
            RTP_ResetSource(s);
        }
    }

    // Drawn after the timeouts so that it reflects the current counts. If the group has grown, the
    // report may be put off: with tp 10000, now 15000 and a new interval of 8000, tn becomes 18000
    // and nothing is sent yet.
    uint32_t Tr =
        RTCP_FixedToMs(RTCP_RandomisedInterval(RTCP_DeterministicInterval(ch, true), Norvan::SystemRandom32() & 1023));
    t.pmembers = t.members;
    if (!first && static_cast<int32_t>(now - (t.tp + Tr)) < 0) {
        t.tn = t.tp + Tr;
        return false;
    }
    t.tp = now;
    t.tn = now + Tr;
    t.initial = 0;
    return true;
}

// ---- report contents ----

bool RTP_NextReportIsSr(const RTP_Channel* ch) { return ch->sender.sentSinceReport || ch->sender.sentPreviousInterval; }

// Besides filling the block, this moves the source's interval baseline and clears
// needsReportBlock, so a second call for the same report would see an empty interval.
void RTCP_BuildReportBlock(RTP_Source* s, uint32_t now, RTCP_ReportBlock* b) {
    RTP_SourceStats& st = s->stats;
    std::memset(b, 0, sizeof(*b));
    b->source.ssrc = s->ssrc;
    b->source.handle = s->peer;
    uint32_t extMax = st.cycles + st.maxSeq;
    int64_t expected = static_cast<int64_t>(extMax) - st.baseSeq + 1;
    int64_t lost = expected - st.received;
    // The wire field has 24 signed bits. The count goes negative when duplicates make received
    // exceed expected.
    if (lost > 8388607) lost = 8388607;
    if (lost < -8388608) lost = -8388608;
    b->cumulativeLost = static_cast<int32_t>(lost);
    uint32_t exp32 = static_cast<uint32_t>(expected);
    // The differences are taken in 32 bits and then read as signed, which keeps them right when
    // the counters wrap.
    int64_t expInterval = static_cast<int32_t>(exp32 - st.expectedPrior);
    int64_t recInterval = static_cast<int32_t>(st.received - st.receivedPrior);
    int64_t lostInterval = expInterval - recInterval;
    uint32_t fraction = 0;
    // The fraction is in 1/256: 100 expected and 95 received give 5 * 256 / 100 = 12. An interval
    // with nothing expected or a surplus reports 0.
    if (expInterval > 0 && lostInterval > 0) fraction = static_cast<uint32_t>((lostInterval << 8) / expInterval);
    // All packets of the interval lost is 256/256, which the 8-bit field cannot
    // hold: report the largest fraction rather than none.
    b->fractionLost = static_cast<uint8_t>(fraction > 255 ? 255 : fraction);
    st.expectedPrior = exp32;
    st.receivedPrior = st.received;
    b->extHighestSeq = extMax;
    b->jitter = st.jitter >> 4;
    if (s->srReceived) {
        // lsr is the middle 32 bits of the 64-bit NTP time. dlsr converts milliseconds to 1/65536
        // second, so 1500 ms become 98304; the product needs 64 bits once the delay passes about
        // 65 seconds. Both stay 0 until a sender report has arrived.
        b->lsr = static_cast<uint32_t>(s->lastSrNtp >> 16);
        b->dlsr = static_cast<uint32_t>(static_cast<uint64_t>(now - s->lastSrArrival) * 65536 / 1000);
    }
    s->needsReportBlock = 0;
}

namespace {

void ClearRecord(RTCP_PacketRecord* r, uint32_t type) {
    // The item storage is left as it is, so each builder clears the slots it uses.
    std::memset(static_cast<void*>(r), 0, offsetof(RTCP_PacketRecord, storage));
    r->type = type;
}

// Walks one round from a resume point; calls take(source) for eligible ones.
template <typename Eligible, typename Take>
void Round(RTP_Channel* ch, RTP_Source*& resume, uint32_t limit, Eligible eligible, Take take) {
    RTP_Source* s = resume ? resume : ch->firstSource;
    uint32_t n = 0;
    RTP_Source* last = nullptr;
    for (; s && n < limit; s = s->next) {
        last = s;
        if (eligible(s)) {
            take(s);
            ++n;
        }
    }
    // The resume point is kept if the limit was reached with sources still ahead. With limit 2 and
    // eligible sources A, B and C, one round takes A and B and stores C; the next takes C and
    // starts over at the front.
    resume = (last && last->next && n >= limit) ? last->next : nullptr;
}

}  // namespace

int RTP_BuildReportRecord(RTP_Channel* ch, RTCP_PacketRecord* r, uint32_t now) {
    bool sr = RTP_NextReportIsSr(ch);
    ClearRecord(r, sr ? RTCP_SR : RTCP_RR);
    RTCP_ReportBody& rep = r->u.report;
    rep.sender.ssrc = ch->ssrc;
    rep.sender.handle = ch;
    if (sr) {
        const RTP_SenderState& s = ch->sender;
        if (s.hasNtpPair) {
            rep.ntpTimestamp = s.ntpPairNtp;
            rep.rtpTimestamp = s.ntpPairRtpTimestamp;
        }
        rep.packetCount = s.packetCount;
        rep.octetCount = s.octetCount;
    }
    // Shifting the flags makes a channel that stops sending produce one more sender report before
    // it turns to receiver reports. The report type was read above, before this changes it.
    ch->sender.sentPreviousInterval = ch->sender.sentSinceReport;
    ch->sender.sentSinceReport = 0;
    rep.blocks = reinterpret_cast<RTCP_ReportBlock*>(r->storage);
    uint32_t n = 0;
    Round(
        ch, ch->reportResume, RTCP_MAX_REPORT_ROUND,
        [](RTP_Source* s) { return s->valid && !s->contributorOnly && s->needsReportBlock; },
        [&](RTP_Source* s) {
            RTCP_BuildReportBlock(s, now,
                                  reinterpret_cast<RTCP_ReportBlock*>(r->storage + n * RTCP_SLOT_REPORT));
            ++n;
        });
    rep.reportCount = static_cast<uint8_t>(n);
    if (!n) rep.blocks = nullptr;
    return RTP_OK;
}

int RTP_BuildXrRecord(RTP_Channel* ch, RTCP_PacketRecord* r, uint32_t now) {
    ClearRecord(r, RTCP_XR);
    r->u.xr.sender.ssrc = ch->ssrc;
    r->u.xr.sender.handle = ch;
    r->u.xr.blocks = reinterpret_cast<RTCP_XrBlock*>(r->storage);
    uint32_t n = 0;
    Round(
        ch, ch->xrResume, RTCP_MAX_XR_ROUND,
        [](RTP_Source* s) { return s->valid && !s->contributorOnly && s->needsXrBlock; },
        [&](RTP_Source* s) {
            auto* b = reinterpret_cast<RTCP_XrBlock*>(r->storage + n * RTCP_SLOT_XR);
            std::memset(b, 0, sizeof(*b));
            b->type = RTCP_XR_VOIP_METRICS;
            b->u.voip.source.ssrc = s->ssrc;
            b->u.voip.source.handle = s->peer;
            // The request lives on the stack, so the handler has to fill the metrics before
            // RTP_Notify returns; what it leaves alone stays zero.
            RTP_XrFillRequest req{now, s->peer, &b->u.voip};
            RTP_Notify(ch, RTP_NOTIFY_FILL_XR, &req);
            s->needsXrBlock = 0;
            ++n;
        });
    r->u.xr.blockCount = static_cast<uint8_t>(n);
    if (!n) r->u.xr.blocks = nullptr;
    return RTP_OK;
}

// Returns false and leaves the record untouched when no BYE is pending. Otherwise the pending flag
// is used up, so the BYE is built once.
bool RTP_BuildCollisionBye(RTP_Channel* ch, RTCP_PacketRecord* r) {
    if (!ch->byePending) return false;
    ClearRecord(r, RTCP_BYE);
    auto* e = reinterpret_cast<RTCP_SsrcRef*>(r->storage);
    std::memset(e, 0, sizeof(*e));
    e->ssrc = ch->byeSsrc;
    r->u.bye.count = 1;
    r->u.bye.entries = e;
    ch->byePending = 0;
    return true;
}

// Lays out one chunk in the first slot with its items behind it. The values point at the strings
// of the channel's parameters, which must stay unchanged until the record has been packed.
int RTP_BuildSdesRecord(RTP_Channel* ch, RTCP_PacketRecord* r, bool cnameOnly) {
    ClearRecord(r, RTCP_SDES);
    auto* chunk = reinterpret_cast<RTCP_SdesChunk*>(r->storage);
    std::memset(chunk, 0, sizeof(*chunk));
    chunk->source.ssrc = ch->ssrc;
    chunk->source.handle = ch;
    chunk->items = reinterpret_cast<RTCP_SdesItem*>(r->storage + RTCP_SLOT_CHUNK);
    r->u.sdes.chunkCount = 1;
    r->u.sdes.chunks = chunk;
    const RTP_ChannelParams& p = ch->params;
    // The order ties three things together: entry i is enabled by RTP_CH_CNAME << i and sent as
    // type RTCP_SDES_CNAME + i.
    const char* values[] = {p.cname, p.name, p.email, p.phone, p.loc, p.tool, p.note};
    uint32_t n = 0;
    auto item = [&]() {
        auto* it = reinterpret_cast<RTCP_SdesItem*>(r->storage + RTCP_SLOT_CHUNK + n * RTCP_SLOT_ITEM);
        std::memset(it, 0, sizeof(*it));
        ++n;
        return it;
    };
    for (int i = 0; i < 7; ++i) {
        if (!(p.flags & (RTP_CH_CNAME << i)) || !values[i]) continue;
        if (cnameOnly && i > 0) break;
        RTCP_SdesItem* it = item();
        size_t len = std::strlen(values[i]);
        it->type = static_cast<uint32_t>(RTCP_SDES_CNAME + i);
        it->length = static_cast<uint8_t>(len > 255 ? 255 : len);
        it->value = reinterpret_cast<const uint8_t*>(values[i]);
    }
    if (!cnameOnly && (p.flags & RTP_CH_PRIV)) {
        size_t pn = p.privPrefix ? std::strlen(p.privPrefix) : 0;
        size_t m = p.privValue ? std::strlen(p.privValue) : 0;
        // The prefix length byte, prefix and value must fit in 255 bytes. Lengths of 120 and 200
        // are cut to 100 and 154, which with the extra byte make 255; 120 and 140 become 100 and
        // 140, since 241 already fits.
        if (pn + m + 1 >= 256) {
            if (pn > 100) pn = 100;
            if (m + pn + 1 > 255) m = 154;
        }
        RTCP_SdesItem* it = item();
        it->type = RTCP_SDES_PRIV;
        it->prefixLength = static_cast<uint8_t>(pn);
        it->prefix = reinterpret_cast<const uint8_t*>(p.privPrefix);
        it->length = static_cast<uint8_t>(m);
        it->value = reinterpret_cast<const uint8_t*>(p.privValue);
    }
    chunk->itemCount = n;
    return RTP_OK;
}

// ---- the periodic compound ----

int tRtcpPacker::Count(RTP_Channel* ch, uint32_t* count) const {
    if (!ch || !count) return RTP_ERR_INVALID_ARGUMENT;
    uint32_t n = 2;  // report and SDES
    // XR goes out just with a sender report, and GetReadyPackets applies the same condition.
    if ((flags & RTCP_PACKER_SEND_XR) && RTP_NextReportIsSr(ch)) ++n;
    if (ch->byePending) ++n;
    *count = n;
    return RTP_OK;
}

int tRtcpPacker::GetReadyPackets(RTP_Channel* ch, RTCP_PacketRecord* records, uint32_t* count, uint32_t now) {
    if (!ch || !records || !count || !*count) return RTP_ERR_INVALID_ARGUMENT;
    uint32_t need;
    // Room is checked before anything is built, because building clears the sending flags, the
    // resume points and the pending BYE, which a failed call must not lose.
    Count(ch, &need);
    if (*count < need) return RTP_ERR_MORE_PACKETS_OUTSTANDING;
    // Read before RTP_BuildReportRecord, which shifts the flags behind this answer.
    bool sr = RTP_NextReportIsSr(ch);
    uint32_t n = 0;
    RTP_BuildReportRecord(ch, &records[n++], now);
    if ((flags & RTCP_PACKER_SEND_XR) && sr) RTP_BuildXrRecord(ch, &records[n++], now);
    // The record passed here exists even without a pending BYE, since the SDES that follows needs
    // one anyway.
    if (RTP_BuildCollisionBye(ch, &records[n])) ++n;
    RTP_BuildSdesRecord(ch, &records[n++], false);
    ch->lastCallTime = now;
    *count = n;
    return RTP_OK;
}
