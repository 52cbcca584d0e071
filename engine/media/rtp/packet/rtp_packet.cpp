#include "engine/media/rtp/packet/rtp_packet.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "engine/media/rtp/packet/rtp_bytes.h"
#include "engine/media/rtp/fec/fec_format.h"
#include "engine/media/rtp/rtcp/rtp_report.h"
#include "engine/media/rtp/rtp_session_records.h"

namespace {

uint64_t Rescale(uint64_t ts, uint32_t to, uint32_t from) {
    if (to == from || from == 0) return ts;
    return static_cast<uint64_t>((static_cast<unsigned __int128>(ts) * to) / from);
}

// Payload type of a codec type in the send map, through a 4-slot cache.
int LookupSendPayloadType(const RTP_PayloadMapEntry* map, uint8_t* cache, uint64_t codecType, uint8_t* pt) {
    *pt = RTP_NO_PAYLOAD_TYPE;
    for (int k = 0; k < RTP_PT_CACHE_SLOTS; ++k) {
        uint8_t c = cache[k];
        if (c >= RTP_NO_PAYLOAD_TYPE) break;
        if (map[c].codecType == codecType) {
            if (k > 0) {
                cache[k] = cache[k - 1];
                cache[k - 1] = c;
            }
            *pt = c;
            break;
        }
    }
    if (*pt == RTP_NO_PAYLOAD_TYPE) {
        for (int i = 0; i < RTP_PAYLOAD_TYPES; ++i)
            if (map[i].codecType == codecType) {
                *pt = static_cast<uint8_t>(i);
                break;
            }
        if (*pt == RTP_NO_PAYLOAD_TYPE) return RTP_ERR_UNKNOWN_PAYLOAD_HANDLER;
        int slot = RTP_PT_CACHE_SLOTS - 1;
        for (int k = 0; k < RTP_PT_CACHE_SLOTS; ++k)
            if (cache[k] >= RTP_NO_PAYLOAD_TYPE) {
                slot = k;
                break;
            }
        cache[slot] = *pt;
    }
    const RTP_PayloadMapEntry& e = map[*pt];
    if (e.codecType == 0 || (e.flags & RTP_MAP_UNUSED)) return RTP_ERR_UNKNOWN_PAYLOAD_TYPE;
    return RTP_OK;
}

// Resolves the sending identity: the own SSRC and cache, or a peer's source.
int SendingIdentity(RTP_Channel* ch, RTP_Handle source, RTP_Source** src, uint32_t* ssrc, uint8_t** cache) {
    *src = nullptr;
    if (source && source != static_cast<void*>(ch)) {
        RTP_Source* s = RTP_FindSourceByPeer(ch, static_cast<RTP_Peer*>(source));
        if (!s) return RTP_ERR_LINK_NOT_FOUND;
        *src = s;
        *ssrc = s->ssrc;
        *cache = s->ptCache;
    } else {
        *ssrc = ch->ssrc;
        *cache = ch->ptCache;
    }
    return RTP_OK;
}

int SendLookup(RTP_Channel* ch, RTP_PacketDesc* d, uint8_t* cache, bool log) {
    const RTP_PayloadMapEntry* map = ch->params.payloadMap;
    uint8_t pt;
    int rc = LookupSendPayloadType(map, cache, d->codecType, &pt);
    d->payloadType = pt;
    if (rc == RTP_ERR_UNKNOWN_PAYLOAD_HANDLER && log) {
        char text[96];
        std::snprintf(text, sizeof(text), "[error] RTP_MultiSession> Unknown PayloadHandler: 0x%llX",
                      static_cast<unsigned long long>(d->codecType));
        RTP_Log(ch, text);
    } else if (rc == RTP_ERR_UNKNOWN_PAYLOAD_TYPE && log) {
        char text[128];
        std::snprintf(text, sizeof(text), "[error] RTP_MultiSession> Unknown PayloadType: %X(PayloadHandler= 0x%llX%s",
                      pt, static_cast<unsigned long long>(map[pt].codecType),
                      (map[pt].flags & RTP_MAP_UNUSED) ? ", invalid" : "");
        RTP_Log(ch, text);
    }
    if (rc) return rc;
    d->rtpTimestamp = Rescale(d->mediaTimestamp, map[pt].rtpClockRate, map[pt].mediaClockRate);
    return RTP_OK;
}

RTP_TimestampTracker* FindTracker(RTP_Source* s, uint8_t pt) {
    for (RTP_TimestampTracker* t = s->trackers; t; t = t->next)
        if (t->payloadType == pt) return t;
    return nullptr;
}

// The first packet of a payload type from a source starts its tracker.
[[gnu::noinline]] uint64_t StartTracker(RTP_Channel* ch, RTP_Source* s, uint8_t pt, uint32_t ts, uint32_t arrival) {
    RTP_MultiSession* ms = ch->session;
    void* p = ms->params.alloc(ms->params.user, RTP_ALLOC_TRACKER, sizeof(RTP_TimestampTracker), 1);
    if (!p) return ts;  // no tracker: the plain timestamp
    auto* t = static_cast<RTP_TimestampTracker*>(p);
    std::memset(t, 0, sizeof(*t));
    t->payloadType = pt;
    t->next = s->trackers;
    s->trackers = t;
    t->arrivalTime = arrival;
    t->extendedTimestamp = ts;
    return ts;
}

inline uint64_t ExtendTimestamp(RTP_Channel* ch, RTP_Source* s, uint8_t pt, uint32_t ts, uint32_t clock,
                                uint32_t arrival) {
    RTP_TimestampTracker* t = FindTracker(s, pt);
    if (!t) return StartTracker(ch, s, pt, ts, arrival);
    int64_t d = static_cast<int32_t>(ts - static_cast<uint32_t>(t->extendedTimestamp));
    int64_t limit = 2 * static_cast<int64_t>(clock);
    uint64_t result;
    // |d| > limit, in one compare
    if (static_cast<uint64_t>(d + limit) > static_cast<uint64_t>(2 * limit)) {
        int64_t advance = static_cast<int64_t>(clock) * static_cast<int64_t>(arrival - t->arrivalTime) / 1000;
        if (std::llabs(d - advance) > limit) result = ts;
        else result = t->extendedTimestamp + d;
    } else {
        result = t->extendedTimestamp + d;
    }
    t->extendedTimestamp = result;
    t->arrivalTime = arrival;
    return result;
}

// Straight stores: a memset of the list becomes a slow string store here.
inline void ClearContributors(RTP_PacketDesc* d) {
    static_assert(RTP_MAX_CSRC % 5 == 0, "five slots a step");
    RTP_Handle* slot = d->contributors;
    for (uint32_t i = 0; i < RTP_MAX_CSRC; i += 5)
        slot[i] = slot[i + 1] = slot[i + 2] = slot[i + 3] = slot[i + 4] = nullptr;
}

void SetNtpTime(const RTP_Source* s, uint32_t rtpClockRate, uint32_t mapFlags, RTP_PacketDesc* d) {
    d->hasNtpTime = 0;
    d->ntpTime = 0;
    if (!s->srReceived || rtpClockRate == 0 || (mapFlags & RTP_MAP_NO_STATS)) return;
    int64_t diff = static_cast<int32_t>(static_cast<uint32_t>(d->rtpTimestamp) - s->lastSrRtpTimestamp);
    int64_t off = (diff * (int64_t(1) << 32)) / static_cast<int64_t>(rtpClockRate);
    d->ntpTime = s->lastSrNtp + static_cast<uint64_t>(off);
    d->hasNtpTime = 1;
}

struct Sender {
    RTP_Source* src;
    int rc;
    bool isNew;
};

// The full look-up of a packet's sender; its source becomes the channel's
// last RTP source.
[[gnu::noinline]] Sender ResolveRtpSender(RTP_Channel* ch, uint32_t ssrc, const RTP_Address* from, uint32_t now) {
    Sender r{nullptr, RTP_OK, false};
    r.rc = RTP_ResolveSource(ch, ssrc, true, from, nullptr, false, now, &r.src, &r.isNew);
    if (r.rc) return r;
    if (r.isNew) RTP_CountMember(ch, r.src);
    ch->lastRtpSource = r.src;
    return r;
}

// The handles of the CSRC list; unknown contributors stay empty.
[[gnu::noinline]] void ReadContributors(RTP_Channel* ch, RTP_PacketDesc* d, const uint8_t* p, uint32_t cc,
                                        uint32_t ssrc) {
    RTP_Handle* slot = d->contributors;
    for (uint32_t i = 0; i < cc; ++i) {
        uint32_t c = RTP_Read32(p + 12 + 4 * i);
        if (c == ssrc) {
            slot[i] = d->source;
        } else if (c == ch->ssrc) {
            slot[i] = ch;
        } else if (RTP_Source* cs = RTP_FindSourceBySsrc(ch, c)) {
            slot[i] = cs->peer;
        }
    }
}

// The rest of a repair packet, off the media path.
[[gnu::noinline]] int UnpackFec(RTP_Channel* ch, RTP_Source* src, RTP_PacketDesc* d, const uint8_t* p, uint32_t size,
                                uint32_t ts, uint32_t rtpClockRate, uint32_t mediaClockRate, uint32_t now) {
    if (size < RTP_FEC_HEADER) return RTP_ERR_INVALID_PACKET;
    d->rtpTimestamp = ExtendTimestamp(ch, src, d->payloadType, ts, rtpClockRate, now);
    d->mediaTimestamp = Rescale(d->rtpTimestamp, mediaClockRate, rtpClockRate);
    FEC_ReadHeader(p, size, d);
    d->paddingSize = 0;
    d->paddingData = d->payload + d->payloadSize;
    d->hasExtension = 0;
    d->extData = nullptr;
    d->extLength = 0;
    d->extProfile = 0;
    d->csrcCount = 0;
    ClearContributors(d);
    d->hasNtpTime = 0;
    d->recovered = 0;
    std::memset(d->userFlags, 0, sizeof(d->userFlags));
    return RTP_OK;
}

[[gnu::noinline]] bool SameRtpAddress(const RTP_Address& a, const RTP_Address& b) { return RTP_AddressMatch(a, b, true); }

// The cached sender check: SSRC, the flags and the bound address in as few
// branches as the common IPv4 case allows.
inline bool IsLastSender(const RTP_Source* s, uint32_t ssrc, const RTP_Address& from) {
    // The flags are 0 or 1.
    if (s->ssrc != ssrc || !(s->valid & s->rtpAddressSet & s->rtpAddressExact)) return false;
    const RTP_Address& a = s->rtpAddress;
    // The same IPv4 address written the same way; anything else is compared in full.
    if ((((a.kind ^ from.kind) | (a.addr.v4 ^ from.addr.v4) | (a.port ^ from.port)) == 0) & (a.kind <= RTP_ADDR_IPV4))
        return true;
    return SameRtpAddress(a, from);
}

// The layout of a packet with a header extension or padding: false when a
// length in it runs past the datagram (the descriptor is then left as it was).
[[gnu::noinline]] bool ReadLayout(RTP_PacketDesc* d, const uint8_t* p, uint32_t size, uint8_t b0) {
    const uint32_t cc = b0 & 0x0F;
    uint32_t need = RTP_FIXED_HEADER + 4 * cc;
    uint32_t extLen = 0;
    uint16_t extProfile = 0;
    if (b0 & 0x10) {
        if (need + 4 > size) return false;
        extProfile = RTP_Read16(p + need);
        extLen = 4u * RTP_Read16(p + need + 2);
        need += 4 + extLen;
        if (need > size) return false;
    }
    uint32_t pad = 0;
    if (b0 & 0x20) {
        pad = p[size - 1];
        if (need + pad > size) return false;
    }
    ClearContributors(d);
    d->csrcCount = static_cast<uint8_t>(cc);
    d->hasExtension = (b0 & 0x10) ? 1 : 0;
    d->extProfile = extProfile;
    d->extLength = static_cast<uint16_t>(extLen);
    d->extData = (b0 & 0x10) ? const_cast<uint8_t*>(p) + RTP_FIXED_HEADER + 4 * cc + 4 : nullptr;
    d->paddingSize = static_cast<uint8_t>(pad);
    d->payload = const_cast<uint8_t*>(p) + need;
    d->payloadSize = size - need - pad;
    d->paddingData = d->payload + d->payloadSize;
    return true;
}

// Arrival time in RTP units minus the packet's timestamp.
inline uint32_t ArrivalTransit(uint32_t now, uint32_t clockRate, uint32_t ts) {
    // The product over 1000 as a multiply by its reciprocal (exact for every
    // 64-bit product): the compiler leaves a divide here on some paths.
    const uint64_t x = static_cast<uint64_t>(now) * clockRate;
    const uint64_t q = static_cast<uint64_t>((static_cast<unsigned __int128>(x >> 3) * 0x20C49BA5E353F7CFull) >> 64) >> 4;
    return static_cast<uint32_t>(q) - ts;
}

[[gnu::noinline]] void MarkSender(RTP_Channel* ch, RTP_Source* src) {
    src->sender = 1;
    src->firstPacket = 1;
    RTP_CountSender(ch);
}

// A packet of a source that is new as a sender, or that starts its figures,
// or whose statistics a filter may refuse.
[[gnu::noinline]] void CountForStatistics(RTP_Channel* ch, RTP_Source* src, RTP_PacketDesc* d, const RTP_Address* from,
                                          uint32_t mapFlags, uint16_t seq, uint32_t transit) {
    if (!src->sender) MarkSender(ch, src);
    RTP_AcceptForStatisticsFn accept = ch->session->params.acceptForStatistics;
    if (!accept || accept(ch->userContext, ch, d, from, mapFlags)) RTP_StatsUpdate(src, seq, transit);
}

// Fields of every parsed media packet.
inline void WriteMediaFields(RTP_PacketDesc* d, RTP_Peer* peer, uint64_t codecType, uint32_t ssrc, uint8_t pt,
                             uint32_t clockRate, uint16_t seq, uint8_t b1) {
    d->source = peer;
    d->codecType = codecType;
    d->ssrc = ssrc;
    d->payloadType = pt;
    d->clockRate = clockRate;
    d->sequenceNumber = seq;
    d->marker = (b1 & 0x80) ? 1 : 0;
}

// The layout of a packet without extension and padding.
inline void WritePlainLayout(RTP_PacketDesc* d, const uint8_t* p, uint32_t size, uint32_t cc) {
    const uint32_t need = RTP_FIXED_HEADER + 4 * cc;
    ClearContributors(d);
    d->csrcCount = static_cast<uint8_t>(cc);
    d->hasExtension = 0;
    d->extProfile = 0;
    d->extLength = 0;
    d->extData = nullptr;
    d->paddingSize = 0;
    d->payload = const_cast<uint8_t*>(p) + need;
    d->payloadSize = size - need;
    d->paddingData = const_cast<uint8_t*>(p) + size;
}

inline void NoteReceived(RTP_Source* src, uint32_t now) {
    src->needsReportBlock = 1;
    src->needsXrBlock = 1;
    src->lastActivity = now;
    src->lastRtp = now;
}

// Any packet: the sender looked up when it is not the previous one, every
// header form, repair packets, timestamp jumps and the statistics' special
// cases.
[[gnu::noinline]] int UnpackAny(RTP_Channel* ch, RTP_PacketDesc* d, const uint8_t* p, uint32_t size, uint32_t ssrc,
                                const RTP_Address* from, uint32_t now) {
    // The source of the previous packet, while it still owns the SSRC and its
    // bound address is this sender: the full look-up would return it as it is.
    RTP_Source* src = ch->lastRtpSource;
    if (!src || !IsLastSender(src, ssrc, *from) || ssrc == ch->ssrc) {
        Sender r = ResolveRtpSender(ch, ssrc, from, now);
        if (r.rc) return r.rc;
        src = r.src;  // a new source comes reset, marked for its first packet
    }
    // The other fields are read after the look-up, and they and the map entry
    // are held in locals: the byte stores into the descriptor could alias them.
    const uint8_t b0 = p[0], b1 = p[1];
    const uint32_t cc = b0 & 0x0F;
    const uint8_t pt = b1 & 0x7F;
    const uint16_t seq = RTP_Read16(p + 2);
    const uint32_t ts = RTP_Read32(p + 4);

    d->arrivalTime = now;
    d->userValue = 0;
    RTP_Peer* peer = src->peer;
    if (!(peer->params.flags & RTP_PEER_PAYLOAD_MAP) || !peer->params.payloadMap) return RTP_ERR_UNKNOWN_PAYLOAD_TYPE;
    const RTP_PayloadMapEntry e = peer->params.payloadMap[pt];
    if (e.codecType == 0 || (e.flags & RTP_MAP_UNUSED)) return RTP_ERR_UNKNOWN_PAYLOAD_TYPE;
    WriteMediaFields(d, peer, e.codecType, ssrc, pt, e.rtpClockRate, seq, b1);

    if (e.flags & RTP_MAP_FEC) return UnpackFec(ch, src, d, p, size, ts, e.rtpClockRate, e.mediaClockRate, now);
    d->isFec = 0;

    // Every length comes from the packet: check it against the datagram first.
    // The layout comes before the statistics: their filter sees the whole packet.
    if (RTP_FIXED_HEADER + 4 * cc > size) return RTP_ERR_INVALID_PACKET;
    if (b0 & 0x30) {
        if (!ReadLayout(d, p, size, b0)) return RTP_ERR_INVALID_PACKET;
    } else {
        WritePlainLayout(d, p, size, cc);
    }
    if (cc) ReadContributors(ch, d, p, cc, ssrc);
    d->rtpTimestamp = ExtendTimestamp(ch, src, pt, ts, e.rtpClockRate, now);
    d->mediaTimestamp = Rescale(d->rtpTimestamp, e.mediaClockRate, e.rtpClockRate);

    d->recovered = 0;
    std::memset(d->userFlags, 0, sizeof(d->userFlags));
    if (!(e.flags & RTP_MAP_NO_STATS)) {
        // A steady sender's packet counts straight; the first packet of a
        // source, a source not yet counted as a sender and a statistics
        // filter take the full path.
        if (src->sender && !src->firstPacket && !ch->session->params.acceptForStatistics)
            RTP_StatsUpdate(src, seq, ArrivalTransit(now, e.rtpClockRate, ts));
        else
            CountForStatistics(ch, src, d, from, e.flags, seq, ArrivalTransit(now, e.rtpClockRate, ts));
    } else if (!src->sender) {
        MarkSender(ch, src);
    }
    NoteReceived(src, now);
    SetNtpTime(src, e.rtpClockRate, e.flags, d);
    return RTP_OK;
}

// The packet of a steady stream, parsed without a call: from the previous
// packet's source on its bound IPv4 address, a plain header (no CSRC,
// extension or padding), a counted media payload type whose media clock is
// its RTP clock, the source's first tracker and its timestamp near the last
// one, and no statistics filter. Anything else answers false with nothing
// written, and UnpackAny takes the packet.
inline bool UnpackSteady(RTP_Channel* ch, RTP_PacketDesc* d, const uint8_t* p, uint32_t size, uint32_t ssrc,
                         const RTP_Address* from, uint32_t now) {
    RTP_Source* src = ch->lastRtpSource;
    if (!src || src->ssrc != ssrc || !(src->valid & src->rtpAddressSet & src->rtpAddressExact) || ssrc == ch->ssrc)
        return false;
    const RTP_Address& a = src->rtpAddress;
    if (((a.kind ^ from->kind) | (a.addr.v4 ^ from->addr.v4) | (a.port ^ from->port)) | (a.kind > RTP_ADDR_IPV4))
        return false;
    const uint8_t b0 = p[0], b1 = p[1];
    if (b0 & 0x3F) return false;
    RTP_Peer* peer = src->peer;
    if (!(peer->params.flags & RTP_PEER_PAYLOAD_MAP) || !peer->params.payloadMap) return false;
    const uint8_t pt = b1 & 0x7F;
    const RTP_PayloadMapEntry& e = peer->params.payloadMap[pt];
    const uint64_t codecType = e.codecType;
    const uint32_t clock = e.rtpClockRate, mediaClock = e.mediaClockRate, mapFlags = e.flags;
    if (codecType == 0 || (mapFlags & (RTP_MAP_UNUSED | RTP_MAP_FEC | RTP_MAP_NO_STATS))) return false;
    if (mediaClock != clock && clock != 0) return false;
    if (!src->sender || src->firstPacket || ch->session->params.acceptForStatistics) return false;
    RTP_TimestampTracker* t = src->trackers;
    if (!t || t->payloadType != pt) return false;
    const uint32_t ts = RTP_Read32(p + 4);
    const int64_t dts = static_cast<int32_t>(ts - static_cast<uint32_t>(t->extendedTimestamp));
    const int64_t limit = 2 * static_cast<int64_t>(clock);
    if (static_cast<uint64_t>(dts + limit) > static_cast<uint64_t>(2 * limit)) return false;
    const uint16_t seq = RTP_Read16(p + 2);

    d->arrivalTime = now;
    d->userValue = 0;
    WriteMediaFields(d, peer, codecType, ssrc, pt, clock, seq, b1);
    d->isFec = 0;
    WritePlainLayout(d, p, size, 0);
    const uint64_t extended = t->extendedTimestamp + dts;
    t->extendedTimestamp = extended;
    t->arrivalTime = now;
    d->rtpTimestamp = extended;
    d->mediaTimestamp = extended;
    d->recovered = 0;
    std::memset(d->userFlags, 0, sizeof(d->userFlags));
    RTP_StatsUpdate(src, seq, ArrivalTransit(now, clock, ts));
    NoteReceived(src, now);
    SetNtpTime(src, clock, mapFlags, d);
    return true;
}

}  // namespace

int RTP_MultiSessionPrepareForSending(RTP_Channel* ch, RTP_PacketDesc* d, uint32_t now) {
    if (!ch || !d || !ch->session) return RTP_ERR_INVALID_ARGUMENT;
    if (d->payloadType >= RTP_NO_PAYLOAD_TYPE) return RTP_ERR_UNKNOWN_PAYLOAD_TYPE;
    ch->lastCallTime = now;
    RTP_Source* src;
    uint32_t ssrc;
    uint8_t* cache;
    if (int rc = SendingIdentity(ch, d->source, &src, &ssrc, &cache)) return rc;
    if (int rc = SendLookup(ch, d, cache, true)) return rc;
    d->ssrc = ssrc;
    return RTP_OK;
}

int RTP_MultiSessionPack(RTP_Channel* ch, RTP_PacketDesc* d, uint32_t now, bool writeContributors) {
    if (!ch || !d || !d->source || !d->header || !ch->session) return RTP_ERR_INVALID_ARGUMENT;
    ch->lastCallTime = now;
    RTP_Source* src;
    uint32_t ssrc;
    uint8_t* cache;
    if (int rc = SendingIdentity(ch, d->source, &src, &ssrc, &cache)) return rc;
    if (int rc = SendLookup(ch, d, cache, false)) return rc;
    d->ssrc = ssrc;

    if (d->isFec) {
        uint8_t* payloadAt = d->header + RTP_FEC_HEADER;
        if (d->payload && d->payload != payloadAt && d->payloadSize) std::memmove(payloadAt, d->payload, d->payloadSize);
        d->payload = payloadAt;
        FEC_WriteHeader(d, d->payloadType, ssrc, d->header);
        d->paddingSize = 0;
        d->paddingData = d->payload + d->payloadSize;
        d->packetSize = d->payloadSize + RTP_FEC_HEADER;
    } else {
        if (writeContributors && d->csrcCount > RTP_MAX_CSRC) return RTP_ERR_INVALID_ARGUMENT;
        if (d->hasExtension && (d->extLength & 3)) return RTP_ERR_EXT_NOT_ALIGNED;
        uint32_t csrcs[RTP_MAX_CSRC];
        uint32_t cc = 0;
        uint32_t reserved = d->csrcCount > RTP_MAX_CSRC ? RTP_MAX_CSRC : d->csrcCount;
        if (writeContributors) {
            for (uint32_t i = 0; i < reserved; ++i) {
                RTP_Handle h = d->contributors[i];
                if (h == static_cast<void*>(ch)) {
                    csrcs[cc++] = ch->ssrc;
                } else if (h) {
                    RTP_Source* cs = RTP_FindSourceByPeer(ch, static_cast<RTP_Peer*>(h));
                    if (cs && cs->valid) {  // a source without an SSRC yet is left out
                        cs->lastActivity = now;
                        cs->lastRtp = now;
                        csrcs[cc++] = cs->ssrc;
                    }
                }
            }
        }
        d->header += 4 * (reserved - cc);
        uint8_t* h = d->header;
        h[0] = static_cast<uint8_t>(0x80 | (d->paddingSize ? 0x20 : 0) | (d->hasExtension ? 0x10 : 0) | cc);
        h[1] = static_cast<uint8_t>((d->marker ? 0x80 : 0) | (d->payloadType & 0x7F));
        RTP_Write16(h + 2, d->sequenceNumber);
        RTP_Write32(h + 4, static_cast<uint32_t>(d->rtpTimestamp));
        RTP_Write32(h + 8, ssrc);
        for (uint32_t i = 0; i < cc; ++i) RTP_Write32(h + 12 + 4 * i, csrcs[i]);
        uint32_t hdr = 12 + 4 * cc;
        if (d->hasExtension) {
            RTP_Write16(h + hdr, d->extProfile);
            RTP_Write16(h + hdr + 2, static_cast<uint16_t>(d->extLength / 4));
            uint8_t* at = h + hdr + 4;
            if (d->extData && d->extData != at && d->extLength) std::memmove(at, d->extData, d->extLength);
            d->extData = at;
            hdr += 4 + d->extLength;
        }
        d->csrcCount = static_cast<uint8_t>(cc);
        d->payload = h + hdr;
        d->paddingData = d->payload + d->payloadSize;
        if (d->paddingSize) {
            std::memset(d->paddingData, 0, d->paddingSize - 1u);
            d->paddingData[d->paddingSize - 1] = d->paddingSize;
        }
        d->packetSize = hdr + d->payloadSize + d->paddingSize;
    }

    if (src) {
        src->lastActivity = now;
        src->lastRtp = now;
        return RTP_OK;
    }
    RTP_NoteOwnPacket(ch, d, now);
    return RTP_OK;
}

int RTP_MultiSessionUnpack(RTP_Channel* ch, RTP_PacketDesc* d, const RTP_Address* from, uint32_t now) {
    if (!ch || !d || !from || !d->header || !ch->session) return RTP_ERR_INVALID_ARGUMENT;
    const uint8_t* p = d->header;
    const uint32_t size = d->packetSize;
    if (size < RTP_FIXED_HEADER || (p[0] >> 6) != 2) return RTP_ERR_INVALID_PACKET;
    ch->lastCallTime = now;
    const uint32_t ssrc = RTP_Read32(p + 8);
    if (__builtin_expect(UnpackSteady(ch, d, p, size, ssrc, from, now), 1)) return RTP_OK;
    return UnpackAny(ch, d, p, size, ssrc, from, now);
}

int RTP_MultiSessionProcessAfterFEC(RTP_Channel* ch, RTP_PacketDesc* d, uint32_t now) {
    if (!ch || !d || !d->source || d->source == static_cast<void*>(ch) || !ch->session)
        return RTP_ERR_INVALID_ARGUMENT;
    if (d->payloadType >= RTP_NO_PAYLOAD_TYPE) return RTP_ERR_UNKNOWN_PAYLOAD_TYPE;
    ch->lastCallTime = now;
    RTP_Source* src = RTP_FindSourceByPeer(ch, static_cast<RTP_Peer*>(d->source));
    if (!src) return RTP_ERR_LINK_NOT_FOUND;
    const RTP_PeerParams& pp = src->peer->params;
    if (!(pp.flags & RTP_PEER_PAYLOAD_MAP) || !pp.payloadMap) return RTP_ERR_UNKNOWN_PAYLOAD_TYPE;
    const RTP_PayloadMapEntry& e = pp.payloadMap[d->payloadType];
    if (e.codecType == 0 || (e.flags & RTP_MAP_UNUSED)) return RTP_ERR_UNKNOWN_PAYLOAD_TYPE;
    d->codecType = e.codecType;
    d->userValue = 0;
    d->clockRate = e.rtpClockRate;
    if (RTP_TimestampTracker* t = FindTracker(src, d->payloadType)) {
        int64_t diff = static_cast<int32_t>(static_cast<uint32_t>(d->rtpTimestamp) -
                                            static_cast<uint32_t>(t->extendedTimestamp));
        d->rtpTimestamp = t->extendedTimestamp + diff;
    }
    d->mediaTimestamp = Rescale(d->rtpTimestamp, e.mediaClockRate, e.rtpClockRate);
    SetNtpTime(src, e.rtpClockRate, e.flags, d);
    return RTP_OK;
}
