#include "engine/media/rtp/rtcp/rtcp_packer.h"

#include <cstring>

#include "engine/media/rtp/packet/rtp_bytes.h"
#include "engine/media/rtp/rtcp/rtp_report.h"
#include "engine/media/rtp/rtp_session_records.h"

namespace {

template <typename T>
const T* At(const T* first, uint32_t slot, uint32_t i, bool slotted) {
    if (!slotted) return first + i;
    return reinterpret_cast<const T*>(reinterpret_cast<const uint8_t*>(first) + i * slot);
}

// Lists inside a record's own storage are slotted; lists elsewhere are arrays.
bool InStorage(const RTCP_PacketRecord* r, const void* p) {
    auto b = reinterpret_cast<uintptr_t>(r->storage);
    auto q = reinterpret_cast<uintptr_t>(p);
    return q >= b && q < b + RTCP_ITEM_STORAGE;
}

// SSRC of a handle: own for null or the channel, the source's for a peer.
bool HandleSsrc(RTP_Channel* ch, RTP_Handle h, uint32_t* ssrc) {
    if (!h || h == static_cast<void*>(ch)) {
        *ssrc = ch->ssrc;
        return true;
    }
    RTP_Source* s = RTP_FindSourceByPeer(ch, static_cast<RTP_Peer*>(h));
    if (!s) return false;
    *ssrc = s->ssrc;
    return true;
}

// A TMMBR/TMMBN entry about a peer whose source has no SSRC yet is left out.
bool TmmbEntryUnbound(RTP_Channel* ch, const RTCP_TmmbEntry* e) {
    RTP_Handle h = e->source.handle;
    if (!h || h == static_cast<void*>(ch)) return false;
    RTP_Source* s = RTP_FindSourceByPeer(ch, static_cast<RTP_Peer*>(h));
    return s && !s->valid;
}

uint32_t BoundTmmbCount(RTP_Channel* ch, const RTCP_PacketRecord* r) {
    const RTCP_FeedbackBody& fb = r->u.fb;
    bool slotted = InStorage(r, fb.u.tmmb.entries);
    uint32_t n = 0;
    for (uint32_t i = 0; i < fb.u.tmmb.count; ++i)
        n += !TmmbEntryUnbound(ch, At(fb.u.tmmb.entries, RTCP_SLOT_TMMB, i, slotted));
    return n;
}

uint32_t SdesItemWireLength(const RTCP_SdesItem* it) {
    return it->type == RTCP_SDES_PRIV ? 1u + it->prefixLength + it->length : it->length;
}

int BodySize(RTP_Channel* ch, const RTCP_PacketRecord* r, uint32_t* size) {
    switch (r->type) {
        case RTCP_SR:
        case RTCP_RR: {
            if (r->u.report.extLength & 3) return RTP_ERR_NOT_ALIGNED;
            if (r->u.report.reportCount > 31) return RTP_ERR_INVALID_PACKET;
            *size = (r->type == RTCP_SR ? 24 : 4) + 24u * r->u.report.reportCount + r->u.report.extLength;
            return RTP_OK;
        }
        case RTCP_SDES: {
            if (r->u.sdes.chunkCount > 31) return RTP_ERR_INVALID_PACKET;
            bool slotted = InStorage(r, r->u.sdes.chunks);
            uint32_t total = 0;
            for (uint32_t c = 0; c < r->u.sdes.chunkCount; ++c) {
                const RTCP_SdesChunk* ch = At(r->u.sdes.chunks, RTCP_SLOT_CHUNK, c, slotted);
                bool itemsSlotted = InStorage(r, ch->items);
                uint32_t n = 4;
                for (uint32_t i = 0; i < ch->itemCount; ++i) {
                    const RTCP_SdesItem* it = At(ch->items, RTCP_SLOT_ITEM, i, itemsSlotted);
                    if (it->type == 0 || it->type > RTCP_SDES_PRIV) return RTP_ERR_INVALID_PACKET;
                    uint32_t len = SdesItemWireLength(it);
                    if (len > 255) return RTP_ERR_INVALID_PACKET;
                    n += len + 2;
                }
                n += 1;
                total += (n + 3) & ~3u;
            }
            *size = total;
            return RTP_OK;
        }
        case RTCP_BYE: {
            if (r->u.bye.count > 31) return RTP_ERR_INVALID_PACKET;
            uint32_t n = 4u * r->u.bye.count;
            if (r->u.bye.reasonLength) n += (1u + r->u.bye.reasonLength + 3) & ~3u;
            *size = n;
            return RTP_OK;
        }
        case RTCP_APP:
            if (r->u.app.dataLength & 3) return RTP_ERR_NOT_ALIGNED;
            if (r->u.app.subtype > 31) return RTP_ERR_INVALID_PACKET;
            *size = 8 + r->u.app.dataLength;
            return RTP_OK;
        case RTCP_RTPFB:
        case RTCP_PSFB: {
            const RTCP_FeedbackBody& fb = r->u.fb;
            if (fb.fmt >= 32) return RTP_ERR_INVALID_PACKET;
            bool rtpfb = r->type == RTCP_RTPFB;
            uint32_t n = 8;
            if (rtpfb && fb.fmt == RTCP_FB_NACK) n += 4u * fb.u.nack.count;
            else if (rtpfb && (fb.fmt == RTCP_FB_TMMBR || fb.fmt == RTCP_FB_TMMBN)) {
                uint32_t bound = BoundTmmbCount(ch, r);
                // A request naming no bound source asks nothing.
                if (fb.fmt == RTCP_FB_TMMBR && fb.u.tmmb.count && !bound) return RTP_ERR_INVALID_PEER;
                n += 8u * bound;
            }
            else if (!rtpfb && fb.fmt == RTCP_FB_FIR) n += 8u * fb.u.fir.count;
            else if (!rtpfb && fb.fmt == RTCP_FB_REMB) n += 8 + 4u * fb.u.remb.count;
            else {
                if (fb.u.other.length & 3) return RTP_ERR_NOT_ALIGNED;
                n += fb.u.other.length;
            }
            *size = n;
            return RTP_OK;
        }
        case RTCP_XR: {
            bool slotted = InStorage(r, r->u.xr.blocks);
            uint32_t n = 4;
            for (uint32_t i = 0; i < r->u.xr.blockCount; ++i)
                if (At(r->u.xr.blocks, RTCP_SLOT_XR, i, slotted)->type == RTCP_XR_VOIP_METRICS) n += 36;
            *size = n;
            return RTP_OK;
        }
        default:
            return RTP_ERR_INVALID_PACKET;
    }
}

uint8_t HeaderCount(const RTCP_PacketRecord* r) {
    switch (r->type) {
        case RTCP_SR:
        case RTCP_RR: return r->u.report.reportCount;
        case RTCP_SDES: return r->u.sdes.chunkCount;
        case RTCP_BYE: return r->u.bye.count;
        case RTCP_APP: return r->u.app.subtype;
        case RTCP_RTPFB:
        case RTCP_PSFB: return r->u.fb.fmt;
        default: return 0;
    }
}

void WriteReportBlocks(const RTCP_PacketRecord* r, uint8_t* p) {
    bool slotted = InStorage(r, r->u.report.blocks);
    for (uint32_t i = 0; i < r->u.report.reportCount; ++i, p += 24) {
        const RTCP_ReportBlock* b = At(r->u.report.blocks, RTCP_SLOT_REPORT, i, slotted);
        RTP_Write32(p, b->source.ssrc);
        RTP_Write32(p + 4, (static_cast<uint32_t>(b->fractionLost) << 24) | (static_cast<uint32_t>(b->cumulativeLost) & 0xFFFFFF));
        RTP_Write32(p + 8, b->extHighestSeq);
        RTP_Write32(p + 12, b->jitter);
        RTP_Write32(p + 16, b->lsr);
        RTP_Write32(p + 20, b->dlsr);
    }
    if (r->u.report.extLength && r->u.report.ext) std::memcpy(p, r->u.report.ext, r->u.report.extLength);
}

// The body of each packet type, after its common header.
int WriteSdes(const RTCP_PacketRecord* r, uint8_t* p) {
    bool slotted = InStorage(r, r->u.sdes.chunks);
    for (uint32_t c = 0; c < r->u.sdes.chunkCount; ++c) {
        const RTCP_SdesChunk* chunk = At(r->u.sdes.chunks, RTCP_SLOT_CHUNK, c, slotted);
        bool itemsSlotted = InStorage(r, chunk->items);
        RTP_Write32(p, chunk->source.ssrc);
        uint8_t* q = p + 4;
        for (uint32_t i = 0; i < chunk->itemCount; ++i) {
            const RTCP_SdesItem* it = At(chunk->items, RTCP_SLOT_ITEM, i, itemsSlotted);
            *q++ = static_cast<uint8_t>(it->type);
            *q++ = static_cast<uint8_t>(SdesItemWireLength(it));
            if (it->type == RTCP_SDES_PRIV) {
                *q++ = it->prefixLength;
                if (it->prefixLength) std::memcpy(q, it->prefix, it->prefixLength);
                q += it->prefixLength;
            }
            if (it->length) std::memcpy(q, it->value, it->length);
            q += it->length;
        }
        *q++ = 0;
        uint32_t n = static_cast<uint32_t>(q - (p + 4));
        uint32_t padded = (n + 3) & ~3u;
        std::memset(q, 0, padded - n);
        p += 4 + padded;
    }
    return RTP_OK;
}

int WriteBye(const RTCP_PacketRecord* r, uint8_t* p) {
    bool slotted = InStorage(r, r->u.bye.entries);
    for (uint32_t i = 0; i < r->u.bye.count; ++i, p += 4)
        RTP_Write32(p, At(r->u.bye.entries, RTCP_SLOT_SSRC, i, slotted)->ssrc);
    if (r->u.bye.reasonLength) {
        uint32_t n = 1u + r->u.bye.reasonLength;
        uint32_t padded = (n + 3) & ~3u;
        p[0] = r->u.bye.reasonLength;
        std::memcpy(p + 1, r->u.bye.reason, r->u.bye.reasonLength);
        std::memset(p + n, 0, padded - n);
    }
    return RTP_OK;
}

int WriteApp(RTP_Channel* ch, const RTCP_PacketRecord* r, uint8_t* p) {
    uint32_t ssrc;
    if (!HandleSsrc(ch, r->u.app.sender.handle, &ssrc)) return RTP_ERR_INVALID_ARGUMENT;
    RTP_Write32(p, ssrc);
    std::memcpy(p + 4, r->u.app.name, 4);
    if (r->u.app.dataLength) std::memcpy(p + 8, r->u.app.data, r->u.app.dataLength);
    return RTP_OK;
}

int WriteFeedback(RTP_Channel* ch, const RTCP_PacketRecord* r, uint8_t* p) {
    const RTCP_FeedbackBody& fb = r->u.fb;
    bool rtpfb = r->type == RTCP_RTPFB;
    uint32_t sender, media = 0;
    if (!HandleSsrc(ch, fb.sender.handle, &sender)) return RTP_ERR_INVALID_ARGUMENT;
    bool tmmb = rtpfb && (fb.fmt == RTCP_FB_TMMBR || fb.fmt == RTCP_FB_TMMBN);
    if (!tmmb && !(!rtpfb && !fb.media.handle))
        if (!HandleSsrc(ch, fb.media.handle, &media)) return RTP_ERR_INVALID_ARGUMENT;
    RTP_Write32(p, sender);
    RTP_Write32(p + 4, media);
    uint8_t* q = p + 8;
    if (rtpfb && fb.fmt == RTCP_FB_NACK) {
        for (uint32_t i = 0; i < fb.u.nack.count; ++i, q += 4) {
            const RTCP_NackEntry* e = At(fb.u.nack.entries, RTCP_SLOT_NACK, i, InStorage(r, fb.u.nack.entries));
            RTP_Write16(q, e->pid);
            RTP_Write16(q + 2, e->blp);
        }
    } else if (tmmb) {
        bool slotted = InStorage(r, fb.u.tmmb.entries);
        for (uint32_t i = 0; i < fb.u.tmmb.count; ++i, q += 8) {
            const RTCP_TmmbEntry* e = At(fb.u.tmmb.entries, RTCP_SLOT_TMMB, i, slotted);
            if (TmmbEntryUnbound(ch, e)) {
                q -= 8;
                continue;
            }
            uint32_t ssrc, exp, mant;
            if (!HandleSsrc(ch, e->source.handle, &ssrc)) return RTP_ERR_INVALID_ARGUMENT;
            RTCP_TmmbrEncodeBitrate(e->bitrate, &exp, &mant);
            RTP_Write32(q, ssrc);
            RTP_Write32(q + 4, (exp << 26) | (mant << 9) | (e->overhead & 0x1FFu));
        }
    } else if (!rtpfb && fb.fmt == RTCP_FB_FIR) {
        bool slotted = InStorage(r, fb.u.fir.entries);
        for (uint32_t i = 0; i < fb.u.fir.count; ++i, q += 8) {
            const RTCP_FirEntry* e = At(fb.u.fir.entries, RTCP_SLOT_TMMB, i, slotted);
            uint32_t ssrc;
            if (!HandleSsrc(ch, e->source.handle, &ssrc)) return RTP_ERR_INVALID_ARGUMENT;
            RTP_Write32(q, ssrc);
            q[4] = e->sequence;
            q[5] = q[6] = q[7] = 0;
        }
    } else if (!rtpfb && fb.fmt == RTCP_FB_REMB) {
        uint32_t br = fb.u.remb.bitrate, exp = 0;
        while (br > 0x3FFFF) {
            br >>= 1;
            ++exp;
        }
        std::memcpy(q, fb.u.remb.id, 4);
        q[4] = fb.u.remb.count;
        q[5] = static_cast<uint8_t>((exp << 2) | (br >> 16));
        q[6] = static_cast<uint8_t>(br >> 8);
        q[7] = static_cast<uint8_t>(br);
        q += 8;
        bool slotted = InStorage(r, fb.u.remb.ssrcs);
        for (uint32_t i = 0; i < fb.u.remb.count; ++i, q += 4) {
            uint32_t ssrc;
            if (!HandleSsrc(ch, At(fb.u.remb.ssrcs, RTCP_SLOT_SSRC, i, slotted)->handle, &ssrc))
                return RTP_ERR_INVALID_ARGUMENT;
            RTP_Write32(q, ssrc);
        }
    } else if (fb.u.other.length) {
        std::memcpy(q, fb.u.other.fci, fb.u.other.length);
    }
    return RTP_OK;
}

int WriteXr(const RTCP_PacketRecord* r, uint8_t* p) {
    RTP_Write32(p, r->u.xr.sender.ssrc);
    uint8_t* q = p + 4;
    bool slotted = InStorage(r, r->u.xr.blocks);
    for (uint32_t i = 0; i < r->u.xr.blockCount; ++i) {
        const RTCP_XrBlock* b = At(r->u.xr.blocks, RTCP_SLOT_XR, i, slotted);
        if (b->type != RTCP_XR_VOIP_METRICS) continue;
        const RTCP_VoipMetrics& v = b->u.voip;
        q[0] = RTCP_XR_VOIP_METRICS;
        q[1] = 0;
        RTP_Write16(q + 2, 8);
        uint8_t* m = q + 4;
        RTP_Write32(m, v.source.ssrc);
        m[4] = v.lossRate;
        m[5] = v.discardRate;
        m[6] = v.burstDensity;
        m[7] = v.gapDensity;
        RTP_Write16(m + 8, v.burstDuration);
        RTP_Write16(m + 10, v.gapDuration);
        RTP_Write16(m + 12, v.roundTripDelay);
        RTP_Write16(m + 14, v.endSystemDelay);
        m[16] = v.signalLevel;
        m[17] = v.noiseLevel;
        m[18] = v.rerl;
        m[19] = v.gmin;
        m[20] = v.rFactor;
        m[21] = v.extRFactor;
        m[22] = v.mosLq;
        m[23] = v.mosCq;
        m[24] = v.rxConfig;
        m[25] = 0;
        RTP_Write16(m + 26, v.jbNominal);
        RTP_Write16(m + 28, v.jbMaximum);
        RTP_Write16(m + 30, v.jbAbsMaximum);
        q += 36;
    }
    return RTP_OK;
}

int WriteBody(RTP_Channel* ch, const RTCP_PacketRecord* r, uint8_t* p) {
    switch (r->type) {
        case RTCP_SR: {
            const RTCP_ReportBody& rep = r->u.report;
            RTP_Write32(p, rep.sender.ssrc);
            RTP_Write32(p + 4, static_cast<uint32_t>(rep.ntpTimestamp >> 32));
            RTP_Write32(p + 8, static_cast<uint32_t>(rep.ntpTimestamp));
            RTP_Write32(p + 12, rep.rtpTimestamp);
            RTP_Write32(p + 16, rep.packetCount);
            RTP_Write32(p + 20, rep.octetCount);
            WriteReportBlocks(r, p + 24);
            return RTP_OK;
        }
        case RTCP_RR:
            RTP_Write32(p, r->u.report.sender.ssrc);
            WriteReportBlocks(r, p + 4);
            return RTP_OK;
        case RTCP_SDES:
            return WriteSdes(r, p);
        case RTCP_BYE:
            return WriteBye(r, p);
        case RTCP_APP:
            return WriteApp(ch, r, p);
        case RTCP_RTPFB:
        case RTCP_PSFB:
            return WriteFeedback(ch, r, p);
        case RTCP_XR:
            return WriteXr(r, p);
        default:
            return RTP_ERR_INVALID_PACKET;
    }
}

// An RR without blocks, and an SDES with the CNAME only.
void MakeEmptyRr(RTP_Channel* ch, RTCP_PacketRecord* r) {
    std::memset(static_cast<void*>(r), 0, offsetof(RTCP_PacketRecord, storage));
    r->type = RTCP_RR;
    r->u.report.sender.ssrc = ch->ssrc;
    r->u.report.sender.handle = ch;
}

bool IsFeedback(const RTCP_PacketRecord* r) { return r->type == RTCP_RTPFB || r->type == RTCP_PSFB; }

}  // namespace

void RTCP_TmmbrEncodeBitrate(uint32_t bitrate, uint32_t* exponent, uint32_t* mantissa) {
    uint32_t e = 0;
    while (e < 63 && static_cast<uint64_t>(bitrate) > (static_cast<uint64_t>(131071) << e)) ++e;
    *exponent = e;
    *mantissa = bitrate >> e;
}

int RTCP_PackRecord(RTP_Channel* ch, const RTCP_PacketRecord* r, uint8_t* out, uint32_t room, uint32_t* written) {
    if (!ch || !r || !out || !written) return RTP_ERR_INVALID_ARGUMENT;
    *written = 0;
    uint32_t body;
    if (int rc = BodySize(ch, r, &body)) return rc;
    uint32_t pad = 0;
    if (r->padding) {
        pad = (r->padding / 4u + 1u) * 4u;
        if (pad >= 256) return RTP_ERR_INVALID_PACKET;
    }
    uint32_t size = 4 + body + pad;
    if (size > room) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
    out[0] = static_cast<uint8_t>(0x80 | (pad ? 0x20 : 0) | (HeaderCount(r) & 0x1F));
    out[1] = static_cast<uint8_t>(r->type);
    RTP_Write16(out + 2, static_cast<uint16_t>(size / 4 - 1));
    if (int rc = WriteBody(ch, r, out + 4)) return rc;
    if (pad) {
        std::memset(out + 4 + body, 0, pad - 1);
        out[size - 1] = static_cast<uint8_t>(pad);
    }
    *written = size;
    return RTP_OK;
}

int RTCP_Pack(RTP_Channel* ch, const RTCP_PacketRecord* records, uint32_t count, uint8_t* out, uint32_t* length,
              uint32_t now, uint8_t reducedSize, uint8_t* fullCompoundSent) {
    if (!ch || !records || !out || !length || !count || !*length) return RTP_ERR_INVALID_ARGUMENT;
    ch->lastCallTime = now;
    const uint32_t room = *length;
    uint32_t pos = 0, n = 0;
    const RTCP_PacketRecord* first = &records[0];
    bool alone = first->type == RTCP_SR || first->type == RTCP_RR || first->type == RTCP_APP ||
                 (IsFeedback(first) && reducedSize && fullCompoundSent && *fullCompoundSent);
    if (count > 1 && first->type == RTCP_APP) return RTP_ERR_INVALID_PACKET;
    if (count > 1)
        for (uint32_t i = 0; i + 1 < count; ++i)
            if (records[i].padding) return RTP_ERR_INVALID_PACKET;
    if (!alone) {
        RTCP_PacketRecord* pre = new RTCP_PacketRecord;
        MakeEmptyRr(ch, pre);
        int rc = RTCP_PackRecord(ch, pre, out, room, &n);
        if (!rc) {
            pos += n;
            if (IsFeedback(first)) {
                RTP_BuildSdesRecord(ch, pre, true);
                rc = RTCP_PackRecord(ch, pre, out + pos, room - pos, &n);
                pos += n;
            }
        }
        delete pre;
        if (rc) return rc;
        if (fullCompoundSent) *fullCompoundSent = 1;
    }
    if (int rc = RTCP_PackRecord(ch, first, out + pos, room - pos, &n)) return rc;
    pos += n;
    uint32_t packed = 1;
    for (uint32_t i = 1; i < count; ++i) {
        int rc = RTCP_PackRecord(ch, &records[i], out + pos, room - pos, &n);
        if (rc == RTP_ERR_PARSED_BUFFER_TOO_SMALL) break;  // the datagram ends here
        if (rc) return rc;
        pos += n;
        ++packed;
    }
    if (packed > 1 && fullCompoundSent) *fullCompoundSent = 1;
    *length = pos;
    RTP_NoteCompoundSize(ch, pos);
    return RTP_OK;
}
