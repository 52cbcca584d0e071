/*
 * Defines the group word, the FEC packet header and the rows that the erasure code works on.
 * Encoder and decoder must build media rows identically, byte for byte, or recovery yields wrong
 * data. A row holds the contributor count, marker, payload type, length and timestamp, followed by
 * CSRC words, payload and zero padding. The sequence number is left out because the row's place in
 * the group gives it.
 */
#include "engine/media/rtp/fec/fec_format.h"

#include <cstring>

#include "engine/media/rtp/rtp_multisession.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/rtp/rtp_session_records.h"

bool tFECParams::Encode(const tFECParams& p, uint32_t* word, uint32_t index) {
    if (!word) return false;
    *word = 0;
    if (p.ParityCount == 0 || p.ParityCount > FEC_MAX_PARITY || p.DataCount == 0 || p.DataCount > FEC_MAX_DATA ||
        index >= p.ParityCount)
        return false;
    // The word holds n one-bits from bit 0, the interleave flag at bit 15, m - 1 at bit 16 and the
    // index at bit 19. For n = 4, m = 2, index 1 without interleaving that is 0x9000F.
    uint32_t w = (1u << p.DataCount) - 1;
    if (p.Interleaved) w |= 1u << 15;
    w |= static_cast<uint32_t>(p.ParityCount - 1) << 16;
    w |= index << 19;
    *word = w;
    return true;
}

// Either output may be null, and neither is touched on failure. The field widths limit n to 15 and
// m to 8.
bool tFECParams::Decode(tFECParams* p, uint32_t word, uint32_t* index) {
    uint32_t mask = word & 0x7FFF;
    uint32_t mMinus1 = (word >> 16) & 7;
    uint32_t j = (word >> 19) & 7;
    if (j > mMinus1) return false;
    // Adding one to a solid run of ones clears it: 0xF & 0x10 is 0, while 0xB & 0xC leaves 8 and
    // is refused.
    if (mask & (mask + 1)) return false;  // not 2^n - 1
    if (p) {
        uint8_t n = 0;
        while (mask) {
            ++n;
            mask >>= 1;
        }
        p->DataCount = n;
        p->ParityCount = static_cast<uint8_t>(mMinus1 + 1);
        p->Interleaved = (word >> 15) & 1;
    }
    if (index) *index = j;
    return true;
}

uint32_t tFECParams::GetPacketCount(const tFECParams& p) {
    return p.DataCount + (p.Interleaved ? p.ParityCount : 0);
}

void FEC_WriteHeader(const RTP_PacketDesc* d, uint8_t pt, uint32_t ssrc, uint8_t* h) {
    const uint8_t* r = d->fecRecovery;
    uint32_t ts = static_cast<uint32_t>(d->rtpTimestamp);
    // The version takes the top two bits, so the low two bits of r[0] move to h[17]. With r[0] =
    // 0x0B, h[0] is 0x82 and h[17] starts with 0xC0.
    h[0] = static_cast<uint8_t>(0x80 | (r[0] >> 2));
    h[1] = static_cast<uint8_t>((r[1] & 0x80) | (pt & 0x7F));
    h[2] = static_cast<uint8_t>(d->sequenceNumber >> 8);
    h[3] = static_cast<uint8_t>(d->sequenceNumber);
    h[4] = static_cast<uint8_t>(ts >> 24);
    h[5] = static_cast<uint8_t>(ts >> 16);
    h[6] = static_cast<uint8_t>(ts >> 8);
    h[7] = static_cast<uint8_t>(ts);
    h[8] = static_cast<uint8_t>(ssrc >> 24);
    h[9] = static_cast<uint8_t>(ssrc >> 16);
    h[10] = static_cast<uint8_t>(ssrc >> 8);
    h[11] = static_cast<uint8_t>(ssrc);
    h[12] = static_cast<uint8_t>(d->fecSnBase >> 8);
    h[13] = static_cast<uint8_t>(d->fecSnBase);
    h[14] = r[2];
    h[15] = r[3];
    // The recovered payload type goes here because h[1] carries the FEC packet's own type.
    h[16] = r[1] & 0x7F;
    h[17] = static_cast<uint8_t>(((r[0] & 3) << 6) | ((d->fecGroupWord >> 16) & 0x3F));
    h[18] = static_cast<uint8_t>(d->fecGroupWord >> 8);
    h[19] = static_cast<uint8_t>(d->fecGroupWord);
    std::memcpy(h + 20, d->fecTsRecovery, 4);
}

// Undoes FEC_WriteHeader. The size must be at least RTP_FEC_HEADER, or the payload size wraps; the
// payload points into the packet and is not copied.
void FEC_ReadHeader(const uint8_t* p, uint32_t size, RTP_PacketDesc* d) {
    // The cast drops the version bits: 0x82 shifted gives 0x08, and the two bits from p[17]
    // restore 0x0B.
    d->fecRecovery[0] = static_cast<uint8_t>((p[0] << 2) | (p[17] >> 6));
    d->fecRecovery[1] = static_cast<uint8_t>((p[1] & 0x80) | (p[16] & 0x7F));
    d->fecRecovery[2] = p[14];
    d->fecRecovery[3] = p[15];
    d->fecSnBase = static_cast<uint16_t>((p[12] << 8) | p[13]);
    d->fecGroupWord = ((static_cast<uint32_t>(p[17]) << 16) | (p[18] << 8) | p[19]) & 0x3FFFFF;
    std::memcpy(d->fecTsRecovery, p + 20, 4);
    d->isFec = 1;
    d->payload = const_cast<uint8_t*>(p) + RTP_FEC_HEADER;
    d->payloadSize = size - RTP_FEC_HEADER;
}

uint32_t FEC_RowPayload(const RTP_PacketDesc* m) { return 4u * m->csrcCount + m->payloadSize; }

bool FEC_BuildMediaRow(const RTP_PacketDesc* m, uint8_t* row, uint32_t L) {
    uint32_t cc = m->csrcCount > RTP_MAX_CSRC ? RTP_MAX_CSRC : m->csrcCount;
    uint32_t len = 4 * cc + m->payloadSize;
    // Testing L first keeps the subtraction from wrapping. On failure the row is left unwritten.
    if (L < FEC_ROW_HEADER || len > L - FEC_ROW_HEADER) return false;
    uint32_t ts = static_cast<uint32_t>(m->rtpTimestamp);
    row[0] = static_cast<uint8_t>(cc << 2);
    row[1] = static_cast<uint8_t>((m->marker ? 0x80 : 0) | (m->payloadType & 0x7F));
    // The true length is protected too, so a rebuilt row can be cut back to size: one contributor
    // and 160 payload bytes give 164.
    row[2] = static_cast<uint8_t>(len >> 8);
    row[3] = static_cast<uint8_t>(len);
    row[4] = static_cast<uint8_t>(ts >> 24);
    row[5] = static_cast<uint8_t>(ts >> 16);
    row[6] = static_cast<uint8_t>(ts >> 8);
    row[7] = static_cast<uint8_t>(ts);
    uint8_t* p = row + FEC_ROW_HEADER;
    for (uint32_t i = 0; i < cc; ++i) {
        // The contributor's SSRC as written in the packet when there is one.
        uint32_t id = 0;
        // An identifier is read only if its four bytes end at or before the payload; otherwise it
        // stays 0.
        if (m->header && m->header + RTP_FIXED_HEADER + 4 * (i + 1) <= m->payload) {
            const uint8_t* c = m->header + RTP_FIXED_HEADER + 4 * i;
            id = (static_cast<uint32_t>(c[0]) << 24) | (c[1] << 16) | (c[2] << 8) | c[3];
        }
        p[0] = static_cast<uint8_t>(id >> 24);
        p[1] = static_cast<uint8_t>(id >> 16);
        p[2] = static_cast<uint8_t>(id >> 8);
        p[3] = static_cast<uint8_t>(id);
        p += 4;
    }
    if (m->payloadSize) std::memcpy(p, m->payload, m->payloadSize);
    p += m->payloadSize;
    // Callers reuse the row buffer, so this also clears what a longer packet left behind.
    std::memset(p, 0, row + L - p);
    return true;
}

// Joins again what the encoder split between header and payload. A short payload leaves zeros at
// the end and a long one is cut to the row.
void FEC_BuildParityRow(const RTP_PacketDesc* f, uint8_t* row, uint32_t L) {
    std::memset(row, 0, L);
    std::memcpy(row, f->fecRecovery, L < 4 ? L : 4);
    if (L > 4) std::memcpy(row + 4, f->fecTsRecovery, L < 8 ? L - 4 : 4);
    if (L > FEC_ROW_HEADER && f->payload) {
        uint32_t n = f->payloadSize < L - FEC_ROW_HEADER ? f->payloadSize : L - FEC_ROW_HEADER;
        std::memcpy(row + FEC_ROW_HEADER, f->payload, n);
    }
}
