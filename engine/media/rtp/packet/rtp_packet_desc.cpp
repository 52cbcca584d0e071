/*
 * Sizes, copies, resets and trims packet descriptors whose pointers address a buffer laid out as
 * header, CSRC list, extension, payload and padding. Copy rebuilds that layout in the target's own
 * buffer, while CopyHeader carries metadata into a target whose layout is already set. Both start
 * from CopyFields, which touches no buffer pointer or length. Reset leaves packetSize at 0, so a
 * descriptor needs its capacity set again before Copy can fill it.
 */
#include "engine/media/rtp/packet/rtp_packet_desc.h"

#include <cstring>

uint32_t RTP_PacketDesc_HeaderSize(const RTP_PacketDesc* d) {
    if (d->isFec) return RTP_FEC_HEADER;
    uint32_t n = RTP_FIXED_HEADER + 4u * (d->csrcCount > RTP_MAX_CSRC ? RTP_MAX_CSRC : d->csrcCount);
    // The extension takes 4 bytes for profile and length, plus its data rounded up to 32-bit
    // words: extLength 6 gives 4 + 8 = 12.
    if (d->hasExtension) n += 4 + ((d->extLength + 3u) & ~3u);
    return n;
}

void RTP_InitStaticPayloadTable(uint64_t table[128]) {
    // Payload types outside the list stay 0, the value the payload-map look-ups treat as no codec.
    std::memset(table, 0, 128 * sizeof(uint64_t));
    static const struct { uint8_t pt; uint64_t ct; } kStatic[] = {
        {0, CT_G711_ULAW}, {4, CT_G723_1}, {8, CT_G711_ALAW}, {9, CT_G722_64}, {13, CT_CN}, {15, CT_G728},
        {18, CT_G729}, {34, CT_VIDEO_N263_RFC2190}, {35, CT_VIDEO_N264}, {36, CT_VIDEO_H265},
        {39, CT_VIDEO_NMPEG4}, {40, CT_VIDEO_N263}, {43, CT_VIDEO_ZSVC_H264}, {44, 0x40014},
        {45, CT_VIDEO_VP8}, {46, CT_VIDEO_ZSVC_VP8}, {60, CT_VIDEO_H264_1}, {61, CT_VIDEO_H264_2},
        {62, CT_VIDEO_H264_3}, {63, CT_VIDEO_H264_4}, {97, CT_SPEEX_NB}, {98, CT_ILBC}, {99, CT_OPUS},
        {100, CT_SPEEX_WB}, {101, CT_DTMF}, {103, CT_REDUNDANT}, {105, CT_G726_16}, {106, CT_G726_24},
        {107, CT_G726_32}, {108, CT_G726_40}, {109, CT_AMR_NB}, {110, CT_AMR_WB}, {113, CT_AMR_NB_BE},
        {114, CT_AMR_WB_BE}, {115, CT_G722_48}, {116, CT_G722_56}, {117, CT_AAC}, {118, CT_MP3},
        {119, CT_MP2}, {120, CT_QXTR_V2_5}, {124, NRV_STAT}, {125, NRV_FEC},
    };
    for (const auto& e : kStatic) table[e.pt] = e.ct;
}

namespace {

void CopyFields(RTP_PacketDesc* t, const RTP_PacketDesc* s) {
    t->codecType = s->codecType;
    t->source = s->source;
    t->mediaTimestamp = s->mediaTimestamp;
    t->rtpTimestamp = s->rtpTimestamp;
    t->ssrc = s->ssrc;
    t->payloadType = s->payloadType;
    t->sequenceNumber = s->sequenceNumber;
    t->marker = s->marker;
    t->recovered = s->recovered;
    std::memcpy(t->userFlags, s->userFlags, sizeof(t->userFlags));
    t->hasNtpTime = s->hasNtpTime;
    t->ntpTime = s->ntpTime;
    t->arrivalTime = s->arrivalTime;
    t->userValue = s->userValue;
    std::memcpy(t->userData, s->userData, sizeof(t->userData));
    t->isFec = s->isFec;
    std::memcpy(t->fecRecovery, s->fecRecovery, 4);
    t->fecSnBase = s->fecSnBase;
    t->fecGroupWord = s->fecGroupWord;
    std::memcpy(t->fecTsRecovery, s->fecTsRecovery, 4);
}

}  // namespace

// On entry t->packetSize, and t->auxLength with copyAux, are capacities; on success they become
// the lengths used, so restore them before reusing the target. Both checks precede the first
// write: false leaves the target untouched.
bool RTP_PacketDesc_Copy(RTP_PacketDesc* t, const RTP_PacketDesc* s, bool copyAux) {
    if (!t || !s) return false;
    uint32_t hdr = RTP_PacketDesc_HeaderSize(s);
    uint32_t need = hdr + s->payloadSize + s->paddingSize;
    if (need > t->packetSize || !t->header) return false;
    if (copyAux) {
        if (s->auxLength > t->auxLength) return false;
        if (s->auxLength && t->aux && s->aux) std::memcpy(t->aux, s->aux, s->auxLength);
        t->auxLength = s->auxLength;
    }
    CopyFields(t, s);
    t->clockRate = s->clockRate;
    t->extProfile = s->extProfile;
    t->extLength = s->extLength;
    t->hasExtension = s->hasExtension;
    t->csrcCount = s->csrcCount;
    t->paddingSize = s->paddingSize;
    t->payloadSize = s->payloadSize;
    std::memcpy(t->contributors, s->contributors, sizeof(t->contributors));
    // Fixed header (and the FEC header) as they stand in the source buffer.
    if (s->header) std::memcpy(t->header, s->header, s->isFec ? RTP_FEC_HEADER : RTP_FIXED_HEADER);
    if (!s->isFec && s->header && s->csrcCount)
        std::memcpy(t->header + RTP_FIXED_HEADER, s->header + RTP_FIXED_HEADER, 4u * s->csrcCount);
    // Cleared first, since the target may still point at an extension from earlier use.
    t->extData = nullptr;
    if (!s->isFec && s->hasExtension) {
        uint8_t* extHdr = t->header + RTP_FIXED_HEADER + 4u * s->csrcCount;
        if (s->header) std::memcpy(extHdr, s->header + RTP_FIXED_HEADER + 4u * s->csrcCount, 4);
        t->extData = extHdr + 4;
        uint32_t extRoom = (s->extLength + 3u) & ~3u;
        if (s->extData && s->extLength) std::memcpy(t->extData, s->extData, s->extLength);
        // The wire counts extension data in whole words, so 6 bytes are followed by 2 zero bytes.
        if (extRoom > s->extLength) std::memset(t->extData + s->extLength, 0, extRoom - s->extLength);
    }
    t->payload = t->header + hdr;
    if (s->payloadSize && s->payload) std::memmove(t->payload, s->payload, s->payloadSize);
    t->paddingData = t->payload + s->payloadSize;
    if (s->paddingSize) {
        if (s->paddingData) std::memmove(t->paddingData, s->paddingData, s->paddingSize);
        else std::memset(t->paddingData, 0, s->paddingSize);
    }
    t->packetSize = need;
    return true;
}

void RTP_PacketDesc_CopyHeader(RTP_PacketDesc* t, const RTP_PacketDesc* s) {
    if (!t || !s) return;
    CopyFields(t, s);
    // The target's csrcCount stands. With 2 slots and 3 source contributors the first 2 are taken;
    // with only 1 in the source the target's list stays as it was.
    if (s->csrcCount >= t->csrcCount)
        std::memcpy(t->contributors, s->contributors, sizeof(RTP_Handle) * t->csrcCount);
    if (s->hasExtension && t->hasExtension) {
        t->extProfile = s->extProfile;
        // Data is copied only at equal length, because the target's payload position is already
        // fixed.
        if (s->extLength == t->extLength && s->extLength && s->extData && t->extData)
            std::memcpy(t->extData, s->extData, s->extLength);
    }
}

void RTP_PacketDesc_Reset(RTP_PacketDesc* d, bool clearHeaderBytes) {
    if (!d) return;
    void* aux = d->aux;
    uint8_t* header = d->header;
    std::memset(d, 0, sizeof(*d));
    d->aux = aux;
    d->header = header;
    // Zero would be a real payload type, G.711 u-law in the static table; with this value
    // PrepareForSending refuses the descriptor until a type is set.
    d->payloadType = RTP_NO_PAYLOAD_TYPE;
    if (header) {
        d->payload = d->paddingData = header + RTP_FIXED_HEADER;
        if (clearHeaderBytes) std::memset(header, 0, RTP_FIXED_HEADER);
    }
}

// Compacts the handles in order, then moves the header start forward so the payload can stay in
// place. Dropping 2 of 3 contributors advances header by 8 and shortens packetSize by 8. The CSRC
// count bits and SSRC words in the buffer are not rewritten here; Pack writes them from the
// handles.
void RTP_PacketDesc_RemoveContributor(RTP_PacketDesc* d, RTP_Handle h, bool moveHeader, uint32_t* removed) {
    if (removed) *removed = 0;
    if (!d) return;
    uint32_t n = d->csrcCount > RTP_MAX_CSRC ? RTP_MAX_CSRC : d->csrcCount;
    uint32_t w = 0;
    for (uint32_t i = 0; i < n; ++i)
        if (d->contributors[i] != h) d->contributors[w++] = d->contributors[i];
    for (uint32_t i = w; i < n; ++i) d->contributors[i] = nullptr;
    uint32_t dropped = n - w;
    if (!dropped) return;
    d->csrcCount = static_cast<uint8_t>(w);
    if (d->header) {
        uint8_t* old = d->header;
        d->header += 4 * dropped;
        // The ranges overlap when fewer than 3 entries are dropped, hence memmove.
        if (moveHeader) std::memmove(d->header, old, RTP_FIXED_HEADER);
    }
    // Stops at 0 instead of wrapping when packetSize was not yet set.
    d->packetSize = d->packetSize > 4 * dropped ? d->packetSize - 4 * dropped : 0;
    if (removed) *removed = dropped;
}
