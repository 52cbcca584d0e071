/*
 * Turns RTCP datagrams into packet records and ties the SSRCs in them to the channel's sources.
 * RTCP_MultiSessionUnpack walks a compound packet by packet: RTCP_ParsePacket decodes one into a
 * record according to its type, then Resolve fills in the SSRC references and updates the sources
 * behind them. Lists go into fixed-size slots in the record's own storage, while texts and raw
 * payloads stay pointers into the datagram, which must therefore outlive the records.
 * RTCP_MultiSessionCalcPacketsInBuffer checks the framing of a whole datagram without needing a
 * channel.
 */
#include "engine/media/rtp/rtcp/rtcp_parser.h"

#include <cstddef>
#include <cstring>
#include <new>
#include <utility>

#include "engine/media/rtp/packet/rtp_address.h"
#include "engine/media/rtp/packet/rtp_bytes.h"
#include "engine/media/rtp/rtcp/rtp_report.h"
#include "engine/media/rtp/rtp_session_records.h"

namespace {

// mantissa x 2^exponent, the largest 32-bit rate when it does not fit
// (a 6-bit exponent can shift past 64 bits as well).
uint32_t Scaled(uint32_t mantissa, uint32_t exponent) {
    // Zero is settled first so that a zero mantissa with a large exponent gives 0 and not the
    // saturated rate.
    if (mantissa == 0) return 0;
    // The exponent test comes first because shifting a 32-bit value by 32 or more is undefined.
    // Mantissa 0x1FFFF with exponent 15 just fits and gives 0xFFFF8000; with exponent 16 the bound
    // is 0xFFFF, so the result saturates.
    if (exponent >= 32 || mantissa > (0xFFFFFFFFu >> exponent)) return 0xFFFFFFFFu;
    return mantissa << exponent;
}

// Hands out fixed-size slots from the front of a record's item storage.
struct Storage {
    // Points at the record's storage, which this struct does not own; used and limit are byte
    // offsets from it.
    uint8_t* base;
    uint32_t used = 0;
    uint32_t limit = RTCP_ITEM_STORAGE;
    // The slots are not cleared: each parser writes every field of its
    // entries (Zeroed for the XR blocks, whose union is read by type).
    template <typename T>
    T* Take(uint32_t slot, uint32_t n) {
        // Dividing the free space by the slot size keeps a large n from overflowing n * slot. On
        // failure used is unchanged and the caller reports a too small buffer.
        if (n > (limit - used) / slot) return nullptr;
        T* p = reinterpret_cast<T*>(base + used);
        // Entries are constructed slot bytes apart, not sizeof(T), so lists of wider slots have to
        // be walked with At and the same slot constant.
        for (uint32_t i = 0; i < n; ++i) new (base + used + i * slot) T;
        used += n * slot;
        return p;
    }
    template <typename T>
    T* TakeZeroed(uint32_t slot, uint32_t n) {
        if (n > (limit - used) / slot) return nullptr;
        T* p = reinterpret_cast<T*>(base + used);
        // The parentheses in T() value-initialise the entry, which is what sets this method apart
        // from Take.
        for (uint32_t i = 0; i < n; ++i) new (base + used + i * slot) T();
        used += n * slot;
        return p;
    }
    template <typename T>
    T* At(T* first, uint32_t slot, uint32_t i) {
        return reinterpret_cast<T*>(reinterpret_cast<uint8_t*>(first) + i * slot);
    }
};

// Clears the first Bytes of an object with word stores laid out in line
// (a memset of this size becomes a slow string store).
template <size_t... I>
inline void ZeroWords(unsigned char* p, std::index_sequence<I...>) {
    const uint64_t zero = 0;
    (std::memcpy(p + 8 * I, &zero, 8), ...);
}
template <size_t Bytes>
inline void ZeroBytes(void* p) {
    static_assert(Bytes % 8 == 0, "whole words");
    ZeroWords(static_cast<unsigned char*>(p), std::make_index_sequence<Bytes / 8>());
}

// Puts a reference into its unresolved state: the SSRC is known, the handle is null. Lookup or
// ResolveSender sets handle and result later.
void ClearRef(RTCP_SsrcRef* r, uint32_t ssrc) {
    r->ssrc = ssrc;
    r->handle = nullptr;
    r->result = 0;
}

// b points past the 4-byte common header. A sender report has 24 fixed bytes (SSRC, NTP and RTP
// timestamps, two counters), a receiver report just the 4-byte SSRC; for the latter the timestamps
// and counters keep the zeros written by RTCP_ParsePacket.
int ParseReport(const uint8_t* b, uint32_t bodyLen, uint32_t pad, bool sr, uint32_t rc, RTCP_PacketRecord* r,
                Storage& st) {
    uint32_t fixed = sr ? 24 : 4;
    // This one test covers the reads below. With two blocks and no padding, a sender report needs
    // 24 + 48 = 72 body bytes.
    if (bodyLen < fixed + 24 * rc + pad) return RTP_ERR_INVALID_PACKET;
    if (rc > RTCP_MAX_REPORT_BLOCKS) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
    RTCP_ReportBody& rep = r->u.report;
    ClearRef(&rep.sender, RTP_Read32(b));
    if (sr) {
        rep.ntpTimestamp = (static_cast<uint64_t>(RTP_Read32(b + 4)) << 32) | RTP_Read32(b + 8);
        rep.rtpTimestamp = RTP_Read32(b + 12);
        rep.packetCount = RTP_Read32(b + 16);
        rep.octetCount = RTP_Read32(b + 20);
    }
    rep.reportCount = static_cast<uint8_t>(rc);
    rep.blocks = rc ? st.Take<RTCP_ReportBlock>(RTCP_SLOT_REPORT, rc) : nullptr;
    if (rc && !rep.blocks) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
    const uint8_t* p = b + fixed;
    for (uint32_t i = 0; i < rc; ++i, p += 24) {
        RTCP_ReportBlock* blk = st.At(rep.blocks, RTCP_SLOT_REPORT, i);
        ClearRef(&blk->source, RTP_Read32(p));
        blk->fractionLost = p[4];
        uint32_t lost = (static_cast<uint32_t>(p[5]) << 16) | (p[6] << 8) | p[7];
        // The loss count is a signed 24-bit number, so bit 23 is copied into the top byte:
        // 0xFFFFFE becomes 0xFFFFFFFE, which is -2.
        if (lost & 0x800000) lost |= 0xFF000000u;
        blk->cumulativeLost = static_cast<int32_t>(lost);
        blk->extHighestSeq = RTP_Read32(p + 8);
        blk->jitter = RTP_Read32(p + 12);
        blk->lsr = RTP_Read32(p + 16);
        blk->dlsr = RTP_Read32(p + 20);
    }
    // Whatever follows the last block and precedes the padding is kept as an extension; p has been
    // advanced to its start by the loop. The length check above keeps this subtraction from
    // wrapping.
    rep.extLength = bodyLen - pad - fixed - 24 * rc;
    rep.ext = rep.extLength ? p : nullptr;
    return RTP_OK;
}

// Walks the chunks with pos as a byte offset into the body. The order of storage use matters: the
// chunk array is taken first, then items one at a time, so the items of one chunk lie in
// consecutive slots and a first pointer plus a count describe them.
int ParseSdes(const uint8_t* b, uint32_t bodyLen, uint32_t pad, uint32_t sc, RTCP_PacketRecord* r, Storage& st) {
    if (sc > RTCP_MAX_SDES_CHUNKS) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
    RTCP_SdesBody& s = r->u.sdes;
    s.chunkCount = static_cast<uint8_t>(sc);
    s.chunks = sc ? st.Take<RTCP_SdesChunk>(RTCP_SLOT_CHUNK, sc) : nullptr;
    if (bodyLen < pad) return RTP_ERR_INVALID_PACKET;
    const uint32_t end = bodyLen - pad;
    uint32_t pos = 0;
    for (uint32_t c = 0; c < sc; ++c) {
        // pos does not pass end, so the unsigned difference cannot wrap; the same holds for the
        // tests in the item loop.
        if (end - pos < 4) return RTP_ERR_INVALID_PACKET;
        RTCP_SdesChunk* ch = st.At(s.chunks, RTCP_SLOT_CHUNK, c);
        const uint32_t chunkStart = pos;
        ClearRef(&ch->source, RTP_Read32(b + pos));
        pos += 4;
        ch->items = nullptr;
        ch->itemCount = 0;
        for (;;) {
            if (pos >= end) return RTP_ERR_INVALID_PACKET;
            uint8_t type = b[pos];
            // The end marker is a single byte without a length, so it is handled before the length
            // byte is read.
            if (type == RTCP_SDES_END) {
                ++pos;
                break;
            }
            // The first half makes sure the length byte exists before the second half reads it and
            // compares it with what is left.
            if (end - pos < 2 || end - pos - 2 < b[pos + 1]) return RTP_ERR_INVALID_PACKET;
            if (type > RTCP_SDES_PRIV) return RTP_ERR_INVALID_PACKET;
            RTCP_SdesItem* item = st.Take<RTCP_SdesItem>(RTCP_SLOT_ITEM, 1);
            if (!item) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
            if (!ch->items) ch->items = item;
            ++ch->itemCount;
            uint8_t len = b[pos + 1];
            item->type = type;
            item->length = len;
            item->value = b + pos + 2;
            item->prefixLength = 0;
            item->prefix = nullptr;
            if (type == RTCP_SDES_PRIV) {
                // A PRIV item holds a prefix length byte, the prefix and the value, and all three
                // must fit in len. With len 10 and a prefix length of 3, the prefix starts at pos
                // + 3, the value at pos + 6, and the value length is 10 - 1 - 3 = 6.
                if (len < 1 || b[pos + 2] + 1u > len) return RTP_ERR_INVALID_PACKET;
                item->prefixLength = b[pos + 2];
                item->prefix = b + pos + 3;
                item->value = b + pos + 3 + item->prefixLength;
                item->length = static_cast<uint8_t>(len - 1 - item->prefixLength);
            }
            pos += 2 + len;
        }
        // Chunks are padded to 32 bits counted from their own start, end marker included. An SSRC,
        // one item with 6 bytes of text and the marker take 4 + 8 + 1 = 13 bytes, so the next
        // chunk starts at 16.
        uint32_t aligned = chunkStart + ((pos - chunkStart + 3) & ~3u);
        if (aligned > end) return RTP_ERR_INVALID_PACKET;
        pos = aligned;
    }
    // Bytes left over after the announced chunks make the packet invalid, also when the chunk
    // count is 0.
    return pos == end ? RTP_OK : RTP_ERR_INVALID_PACKET;
}

// The SSRC list may be followed by one optional reason text. Without it, reason and reasonLength
// keep the zeros from RTCP_ParsePacket; with it, reason points into the packet and has no
// terminator, so reasonLength must be used.
int ParseBye(const uint8_t* b, uint32_t bodyLen, uint32_t pad, uint32_t sc, RTCP_PacketRecord* r, Storage& st) {
    if (bodyLen < 4 * sc + pad) return RTP_ERR_INVALID_PACKET;
    RTCP_ByeBody& bye = r->u.bye;
    bye.count = static_cast<uint8_t>(sc);
    bye.entries = sc ? st.Take<RTCP_SsrcRef>(RTCP_SLOT_SSRC, sc) : nullptr;
    if (sc && !bye.entries) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
    for (uint32_t i = 0; i < sc; ++i) ClearRef(st.At(bye.entries, RTCP_SLOT_SSRC, i), RTP_Read32(b + 4 * i));
    uint32_t rest = bodyLen - pad - 4 * sc;
    if (rest) {
        const uint8_t* p = b + 4 * sc;
        uint32_t len = p[0];
        // The text with its length byte, rounded up to 32 bits, must fill the rest exactly. A
        // reason of 5 characters needs 6 bytes and so a rest of 8; 12 would be refused.
        if (1 + len > rest || ((1 + len + 3) & ~3u) != rest) return RTP_ERR_INVALID_PACKET;
        bye.reasonLength = static_cast<uint8_t>(len);
        bye.reason = p + 1;
    }
    return RTP_OK;
}

// Takes the whole packet, header included, unlike the report, SDES and BYE parsers; hence the
// offsets 4 and 8 for the two SSRCs. The packet type together with fmt selects the union member
// that is filled, and Resolve has to repeat the same choice when it reads it back.
int ParseFeedback(const uint8_t* pkt, uint32_t len, uint32_t pad, bool rtpfb, uint32_t fmt, RTCP_PacketRecord* r,
                  Storage& st) {
    // The payload after padding must be whole 32-bit words, so a padding count that is not a
    // multiple of 4 is refused for a packet of whole words.
    if (len < 12 + pad || ((len - pad - 12) & 3)) return RTP_ERR_INVALID_PACKET;
    RTCP_FeedbackBody& fb = r->u.fb;
    fb.fmt = static_cast<uint8_t>(fmt);
    ClearRef(&fb.sender, RTP_Read32(pkt + 4));
    ClearRef(&fb.media, RTP_Read32(pkt + 8));
    const uint8_t* fci = pkt + 12;
    const uint32_t fciLen = len - pad - 12;
    if (rtpfb && fmt == RTCP_FB_NACK) {
        uint32_t n = fciLen / 4;
        fb.u.nack.count = static_cast<uint16_t>(n);
        fb.u.nack.entries = n ? st.Take<RTCP_NackEntry>(RTCP_SLOT_NACK, n) : nullptr;
        if (n && !fb.u.nack.entries) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
        for (uint32_t i = 0; i < n; ++i) {
            fb.u.nack.entries[i].pid = RTP_Read16(fci + 4 * i);
            fb.u.nack.entries[i].blp = RTP_Read16(fci + 4 * i + 2);
        }
    } else if (rtpfb && (fmt == RTCP_FB_TMMBR || fmt == RTCP_FB_TMMBN)) {
        if (fciLen & 7) return RTP_ERR_INVALID_PACKET;
        uint32_t n = fciLen / 8;
        fb.u.tmmb.count = static_cast<uint16_t>(n);
        fb.u.tmmb.entries = n ? st.Take<RTCP_TmmbEntry>(RTCP_SLOT_TMMB, n) : nullptr;
        if (n && !fb.u.tmmb.entries) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
        for (uint32_t i = 0; i < n; ++i) {
            RTCP_TmmbEntry* e = st.At(fb.u.tmmb.entries, RTCP_SLOT_TMMB, i);
            const uint8_t* p = fci + 8 * i;
            ClearRef(&e->source, RTP_Read32(p));
            uint32_t w = RTP_Read32(p + 4);
            // The word splits into 6 bits of exponent, 17 of mantissa and 9 of overhead. Exponent
            // 3, mantissa 125000 and overhead 40 give a bitrate of 1000000.
            e->bitrate = Scaled((w >> 9) & 0x1FFFF, w >> 26);
            e->overhead = static_cast<uint16_t>(w & 0x1FF);
        }
    } else if (!rtpfb && fmt == RTCP_FB_FIR) {
        if (fciLen & 7) return RTP_ERR_INVALID_PACKET;
        uint32_t n = fciLen / 8;
        fb.u.fir.count = static_cast<uint16_t>(n);
        // FIR entries use the TMMB slot size; the loop below and the one in Resolve step by the
        // same constant, so the three must change together.
        fb.u.fir.entries = n ? st.Take<RTCP_FirEntry>(RTCP_SLOT_TMMB, n) : nullptr;
        if (n && !fb.u.fir.entries) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
        for (uint32_t i = 0; i < n; ++i) {
            RTCP_FirEntry* e = st.At(fb.u.fir.entries, RTCP_SLOT_TMMB, i);
            ClearRef(&e->source, RTP_Read32(fci + 8 * i));
            e->sequence = fci[8 * i + 4];
        }
    } else if (!rtpfb && fmt == RTCP_FB_REMB) {
        if (fciLen < 8) return RTP_ERR_INVALID_PACKET;
        uint32_t n = fci[4];
        // The SSRC count inside the payload must agree with its length, which also bounds the
        // reads in the loop below: 2 SSRCs need exactly 16 bytes.
        if (fciLen != 8 + 4 * n) return RTP_ERR_INVALID_PACKET;
        std::memcpy(fb.u.remb.id, fci, 4);
        // The exponent is the upper 6 bits of byte 5 and the mantissa its lower 2 bits with bytes
        // 6 and 7. Bytes 09 00 00 in hex mean exponent 2 and mantissa 65536, so 262144.
        fb.u.remb.bitrate = Scaled(((fci[5] & 3u) << 16) | (fci[6] << 8) | fci[7], fci[5] >> 2);
        fb.u.remb.count = static_cast<uint8_t>(n);
        fb.u.remb.ssrcs = n ? st.Take<RTCP_SsrcRef>(RTCP_SLOT_SSRC, n) : nullptr;
        if (n && !fb.u.remb.ssrcs) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
        for (uint32_t i = 0; i < n; ++i) ClearRef(st.At(fb.u.remb.ssrcs, RTCP_SLOT_SSRC, i), RTP_Read32(fci + 8 + 4 * i));
    } else {
        // Formats without a parser here are handed on as raw bytes, still pointing into the
        // packet.
        fb.u.other.length = fciLen;
        fb.u.other.fci = fciLen ? fci : nullptr;
    }
    return RTP_OK;
}

// Reads blocks until fewer than 4 bytes remain. Blocks are taken from storage one by one with
// nothing else in between, so they form an array that starts at xr.blocks.
int ParseXr(const uint8_t* pkt, uint32_t len, uint32_t pad, RTCP_PacketRecord* r, Storage& st) {
    if (len < 8 + pad) return RTP_ERR_INVALID_PACKET;
    RTCP_XrBody& xr = r->u.xr;
    ClearRef(&xr.sender, RTP_Read32(pkt + 4));
    xr.blockCount = 0;
    xr.blocks = nullptr;
    const uint32_t end = len - pad;
    uint32_t pos = 8;
    while (end - pos > 3) {
        const uint8_t* p = pkt + pos;
        uint32_t words = RTP_Read16(p + 2);
        if (4 + 4 * words > end - pos) return RTP_ERR_INVALID_PACKET;
        // The VoIP fields below reach up to byte 31 of the block body, hence at least 8 words. A
        // longer block is accepted and its extra words are skipped, as pos advances by the
        // announced length.
        if (p[0] == RTCP_XR_VOIP_METRICS && words < 8) return RTP_ERR_INVALID_PACKET;
        RTCP_XrBlock* blk = st.TakeZeroed<RTCP_XrBlock>(RTCP_SLOT_XR, 1);
        if (!blk) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
        if (!xr.blocks) xr.blocks = blk;
        ++xr.blockCount;
        blk->type = p[0];
        if (p[0] == RTCP_XR_VOIP_METRICS) {
            RTCP_VoipMetrics& v = blk->u.voip;
            const uint8_t* q = p + 4;
            ClearRef(&v.source, RTP_Read32(q));
            v.lossRate = q[4];
            v.discardRate = q[5];
            v.burstDensity = q[6];
            v.gapDensity = q[7];
            v.burstDuration = RTP_Read16(q + 8);
            v.gapDuration = RTP_Read16(q + 10);
            v.roundTripDelay = RTP_Read16(q + 12);
            v.endSystemDelay = RTP_Read16(q + 14);
            v.signalLevel = q[16];
            v.noiseLevel = q[17];
            v.rerl = q[18];
            v.gmin = q[19];
            v.rFactor = q[20];
            v.extRFactor = q[21];
            v.mosLq = q[22];
            v.mosCq = q[23];
            v.rxConfig = q[24];
            v.jbNominal = RTP_Read16(q + 26);
            v.jbMaximum = RTP_Read16(q + 28);
            v.jbAbsMaximum = RTP_Read16(q + 30);
        } else {
            blk->u.other.length = 4 * words;
            blk->u.other.data = p + 4;
        }
        pos += 4 + 4 * words;
    }
    // One to three stray bytes end the loop with pos short of end and are refused here.
    return pos == end ? RTP_OK : RTP_ERR_INVALID_PACKET;
}

}  // namespace

// Checks the rules that span the compound: an APP packet in front must be alone, otherwise the
// first packet must be a report or feedback, and padding is allowed just on the last one. The
// count is written on success and left alone on failure.
int RTCP_MultiSessionCalcPacketsInBuffer(const uint8_t* data, uint32_t length, uint32_t* count) {
    if (!data || !count || length == 0 || length > RTCP_MAX_DATAGRAM) return RTP_ERR_INVALID_ARGUMENT;
    uint32_t pos = 0, n = 0;
    bool padded = false;
    while (pos < length) {
        if (length - pos < 4) return RTP_ERR_RTCP_LENGTH;
        const uint8_t* p = data + pos;
        if ((p[0] >> 6) != 2) return RTP_ERR_RTCP_VERSION;
        // The length field counts 32-bit words minus one, so a field of 6 stands for 28 bytes. The
        // result is at least 4, so the walk moves on with each packet.
        uint32_t len = 4u * (RTP_Read16(p + 2) + 1u);
        if (len > length - pos) return RTP_ERR_RTCP_LENGTH;
        if (n == 0) {
            uint8_t t = p[1];
            if (t == RTCP_APP) {
                if (len != length) return RTP_ERR_RTCP_LENGTH;
            } else if (t != RTCP_SR && t != RTCP_RR && t != RTCP_RTPFB && t != RTCP_PSFB) {
                return RTP_ERR_RTCP_FIRST_TYPE;
            }
        }
        if (p[0] & 0x20) {
            if (padded) return RTP_ERR_RTCP_PADDING;
            padded = true;
            // The last byte holds the padding length, which must be a multiple of 4, and the
            // packet must end the datagram. Whether the padding fits in its packet is checked in
            // RTCP_ParsePacket.
            if ((p[len - 1] & 3) || pos + len != length) return RTP_ERR_RTCP_PADDING;
        }
        pos += len;
        ++n;
    }
    if (pos != length) return RTP_ERR_RTCP_LENGTH;
    *count = n;
    return RTP_OK;
}

int RTCP_ParsePacket(const uint8_t* pkt, uint32_t len, RTCP_PacketRecord* r) {
    if (!pkt || !r || len < 4) return RTP_ERR_INVALID_PACKET;
    // Clears the record up to its item storage, so that a reused record carries nothing over. The
    // parsers rely on this for the optional fields they leave untouched.
    ZeroBytes<offsetof(RTCP_PacketRecord, storage)>(r);
    r->type = pkt[1];
    r->length = static_cast<uint16_t>(len);
    r->padding = (pkt[0] & 0x20) ? pkt[len - 1] : 0;
    r->body = pkt + 4;
    const uint32_t pad = r->padding;
    const uint32_t bodyLen = len - 4;
    // These five bits mean different things by type: the number of report blocks, chunks or
    // sources, the APP subtype, or the feedback format.
    const uint32_t count = pkt[0] & 0x1F;
    if (pad > bodyLen) return RTP_ERR_INVALID_PACKET;
    Storage st{r->storage};
    switch (r->type) {
        case RTCP_SR:
        case RTCP_RR:
            return ParseReport(pkt + 4, bodyLen, pad, r->type == RTCP_SR, count, r, st);
        case RTCP_SDES:
            if (count > RTCP_MAX_SDES_CHUNKS) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
            st.limit = RTCP_ITEM_STORAGE;
            return ParseSdes(pkt + 4, bodyLen, pad, count, r, st);
        case RTCP_BYE:
            return ParseBye(pkt + 4, bodyLen, pad, count, r, st);
        case RTCP_APP:
            if (len < 12 + pad) return RTP_ERR_INVALID_PACKET;
            r->u.app.subtype = static_cast<uint8_t>(count);
            ClearRef(&r->u.app.sender, RTP_Read32(pkt + 4));
            std::memcpy(r->u.app.name, pkt + 8, 4);
            r->u.app.dataLength = len - pad - 12;
            r->u.app.data = r->u.app.dataLength ? pkt + 12 : nullptr;
            return RTP_OK;
        case RTCP_RTPFB:
        case RTCP_PSFB:
            return ParseFeedback(pkt, len, pad, r->type == RTCP_RTPFB, count, r, st);
        case RTCP_XR:
            return ParseXr(pkt, len, pad, r, st);
        default:
            // An unknown type is not an error. The record carries the header fields and body, so
            // the caller can read or ignore it.
            return RTP_OK;
    }
}

namespace {

// Resolves an SSRC that a packet merely mentions, without creating a source for it. The channel's
// own SSRC yields the channel as handle and a known source yields its peer, so a reader of the
// handle has to tell these two kinds apart.
void Lookup(RTP_Channel* ch, RTCP_SsrcRef* ref) {
    if (ref->ssrc == ch->ssrc) {
        ref->handle = ch;
        ref->result = RTP_OK;
    } else if (RTP_Source* s = RTP_FindSourceBySsrc(ch, ref->ssrc)) {
        ref->handle = s->peer;
        ref->result = RTP_OK;
    } else {
        ref->handle = nullptr;
        ref->result = RTP_ERR_LINK_NOT_FOUND;
    }
}

// Resolves the SSRC that sent the packet. Unlike Lookup it may bring in a new source, and it
// refreshes lastActivity, which keeps RTCP_IsReportDue from timing the source out. On failure the
// result code stays in the reference and the caller drops the packet.
bool ResolveSender(RTP_Channel* ch, RTCP_SsrcRef* ref, const RTP_Address* from, const char* cname, uint32_t now,
                   RTP_Source** out) {
    RTP_Source* src = nullptr;
    bool isNew = false;
    ref->result = RTP_ResolveSource(ch, ref->ssrc, false, from, cname, false, now, &src, &isNew);
    if (ref->result) {
        ref->handle = nullptr;
        return false;
    }
    ref->handle = src->peer;
    src->lastActivity = now;
    // A source is counted when it first appears; counting it again on later packets would inflate
    // the member count and stretch the report interval.
    if (isNew) RTP_CountMember(ch, src);
    if (out) *out = src;
    return true;
}

// The first CNAME item with a non-zero length of a chunk.
const char* ChunkCname(const RTCP_SdesChunk* c, char* buf) {
    // buf must hold 256 bytes: a parsed item has at most 255, plus the terminator added here. The
    // returned pointer is buf itself, so it lasts as long as the caller's array.
    for (uint32_t i = 0; i < c->itemCount; ++i) {
        const RTCP_SdesItem* it = reinterpret_cast<const RTCP_SdesItem*>(
            reinterpret_cast<const uint8_t*>(c->items) + i * RTCP_SLOT_ITEM);
        if (it->type == RTCP_SDES_CNAME && it->length) {
            std::memcpy(buf, it->value, it->length);
            buf[it->length] = 0;
            return buf;
        }
    }
    return nullptr;
}

// The RTCP address takes precedence over the RTP address. When neither is known there is nothing
// to compare, and the BYE is accepted.
bool ByeFromSource(const RTP_Source* s, const RTP_Address& from) {
    if (s->rtcpAddressSet) return RTP_AddressMatch(s->rtcpAddress, from, s->rtcpAddressExact);
    if (s->rtpAddressSet) return RTP_AddressMatch(s->rtpAddress, from, false);
    return true;
}

// Applies a parsed packet to the channel. False means that a sender could not be resolved and the
// record is to be dropped; unknown SSRCs that are merely mentioned do not cause that.
bool Resolve(RTP_Channel* ch, RTCP_PacketRecord* r, const RTP_Address* from, uint32_t now) {
    auto at = [](auto* first, uint32_t slot, uint32_t i) {
        return reinterpret_cast<decltype(first)>(reinterpret_cast<uint8_t*>(first) + i * slot);
    };
    switch (r->type) {
        case RTCP_SR:
        case RTCP_RR: {
            RTCP_ReportBody& rep = r->u.report;
            RTP_Source* src = nullptr;
            if (!ResolveSender(ch, &rep.sender, from, nullptr, now, &src)) return false;
            if (r->type == RTCP_SR) {
                // RTCP_BuildReportBlock later turns the arrival time and NTP timestamp into the
                // lsr and dlsr fields of the report about this source.
                src->lastSrArrival = now;
                src->lastSrNtp = rep.ntpTimestamp;
                src->lastSrRtpTimestamp = rep.rtpTimestamp;
                src->srReceived = 1;
            }
            for (uint32_t i = 0; i < rep.reportCount; ++i) Lookup(ch, &at(rep.blocks, RTCP_SLOT_REPORT, i)->source);
            return true;
        }
        case RTCP_SDES:
            for (uint32_t i = 0; i < r->u.sdes.chunkCount; ++i) {
                RTCP_SdesChunk* c = at(r->u.sdes.chunks, RTCP_SLOT_CHUNK, i);
                char cname[256];
                // One chunk that fails drops the record of the whole SDES packet, but the chunks
                // before it have already updated their sources.
                if (!ResolveSender(ch, &c->source, from, ChunkCname(c, cname), now, nullptr)) return false;
            }
            return true;
        case RTCP_BYE:
            for (uint32_t i = 0; i < r->u.bye.count; ++i) {
                RTCP_SsrcRef* e = at(r->u.bye.entries, RTCP_SLOT_SSRC, i);
                // The source is looked up and not resolved, so a BYE for an unknown SSRC does not
                // create a member just to remove it.
                RTP_Source* s = RTP_FindSourceBySsrc(ch, e->ssrc);
                if (!s) {
                    e->handle = nullptr;
                    e->result = RTP_ERR_LINK_NOT_FOUND;
                    continue;
                }
                // Only the source's own address may end it: its RTCP address
                // when known, else the host its RTP comes from.
                if (!ByeFromSource(s, *from)) {
                    e->handle = nullptr;
                    e->result = RTP_ERR_THIRD_PARTY_LOOP;
                    continue;
                }
                // The peer is read before RTP_EndSource, because that call resets the source.
                e->handle = s->peer;
                e->result = RTP_OK;
                RTP_EndSource(ch, s, now);
            }
            return true;
        case RTCP_APP:
            return ResolveSender(ch, &r->u.app.sender, from, nullptr, now, nullptr);
        case RTCP_RTPFB:
        case RTCP_PSFB: {
            RTCP_FeedbackBody& fb = r->u.fb;
            if (!ResolveSender(ch, &fb.sender, from, nullptr, now, nullptr)) return false;
            Lookup(ch, &fb.media);
            bool rtpfb = r->type == RTCP_RTPFB;
            if (rtpfb && (fb.fmt == RTCP_FB_TMMBR || fb.fmt == RTCP_FB_TMMBN)) {
                for (uint32_t i = 0; i < fb.u.tmmb.count; ++i) Lookup(ch, &at(fb.u.tmmb.entries, RTCP_SLOT_TMMB, i)->source);
            } else if (!rtpfb && fb.fmt == RTCP_FB_FIR) {
                for (uint32_t i = 0; i < fb.u.fir.count; ++i) Lookup(ch, &at(fb.u.fir.entries, RTCP_SLOT_TMMB, i)->source);
            } else if (!rtpfb && fb.fmt == RTCP_FB_REMB) {
                for (uint32_t i = 0; i < fb.u.remb.count; ++i) Lookup(ch, at(fb.u.remb.ssrcs, RTCP_SLOT_SSRC, i));
            }
            return true;
        }
        case RTCP_XR:
            if (!ResolveSender(ch, &r->u.xr.sender, from, nullptr, now, nullptr)) return false;
            for (uint32_t i = 0; i < r->u.xr.blockCount; ++i) {
                RTCP_XrBlock* b = at(r->u.xr.blocks, RTCP_SLOT_XR, i);
                // The block type tells which union member was filled; in other blocks the bytes of
                // voip.source belong to the length and data pointer.
                if (b->type == RTCP_XR_VOIP_METRICS) Lookup(ch, &b->u.voip.source);
            }
            return true;
        default:
            return true;
    }
}

}  // namespace

// Failure part way through leaves the count unchanged, yet packets handled before the bad one have
// already altered the channel's sources.
int RTCP_MultiSessionUnpack(RTP_Channel* ch, const uint8_t* data, uint32_t length, RTCP_PacketRecord* records,
                            uint32_t* count, const RTP_Address* from, uint32_t now) {
    if (!ch || !data || !records || !count || !from || !ch->session) return RTP_ERR_INVALID_ARGUMENT;
    ch->lastCallTime = now;
    uint32_t out = 0, pos = 0;
    while (pos < length) {
        if (length - pos < 4) return RTP_ERR_INVALID_PACKET;
        const uint8_t* p = data + pos;
        uint32_t len = 4u * (RTP_Read16(p + 2) + 1u);
        // Version and length are tested here again, so this call does not depend on
        // RTCP_MultiSessionCalcPacketsInBuffer having run first.
        if ((p[0] >> 6) != 2 || len > length - pos) return RTP_ERR_INVALID_PACKET;
        // The room is checked before parsing, so even a packet that is dropped afterwards needs a
        // free record.
        if (out >= *count) return RTP_ERR_PARSED_BUFFER_TOO_SMALL;
        RTCP_PacketRecord* r = &records[out];
        if (int rc = RTCP_ParsePacket(p, len, r)) return rc;
        // When Resolve refuses a packet, out stays put and the next packet overwrites its record.
        // Three packets with the second one refused therefore give a count of 2.
        if (Resolve(ch, r, from, now)) ++out;
        pos += len;
    }
    *count = out;
    // The average takes the size of the whole datagram, once, after all its packets went through.
    RTP_NoteCompoundSize(ch, length);
    return RTP_OK;
}
