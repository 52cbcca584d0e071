/*
 * Rebuilds lost media packets by laying a group out as equal rows, media first and parity after,
 * and pushing them through a Reed-Solomon block decoder. The first FEC packet supplies the group
 * parameters, the base sequence number and the row length. Absent rows are pushed as zeros and
 * marked missing, so a row's position stays tied to its sequence number. Rebuilt rows are then
 * parsed back into packet descriptors for the sink.
 */
#include "engine/media/rtp/fec/fec_decoder.h"

#include <cstring>
#include <memory>
#include <new>

#include "engine/media/rtp/fec/reed_solomon.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

tFECDecoder* CreateFECDecoder() { return new (std::nothrow) tFECDecoder(); }

void tFECDecoder::Release() { delete this; }

namespace {
void Later(uint32_t& latest, uint32_t t) {
    // The signed difference keeps the order right when the 32-bit time wraps.
    if (static_cast<int32_t>(t - latest) > 0) latest = t;
}
}  // namespace

uint32_t tFECDecoder::Recover(const RTP_PacketDesc* const* media, uint32_t mediaCount, const RTP_PacketDesc* const* fec,
                              uint32_t fecCount, tiFECPacketSink* sink, void* context) {
    if (!fecCount || !sink || !fec || !fec[0] || (mediaCount && !media)) return 0;
    const RTP_PacketDesc* f0 = fec[0];
    // This bound makes L fit the row buffer on the stack.
    if (f0->payloadSize > FEC_MAX_ROW - FEC_ROW_HEADER) return 0;
    const uint32_t L = f0->payloadSize + FEC_ROW_HEADER;
    tFECParams p;
    if (!tFECParams::Decode(&p, f0->fecGroupWord, nullptr)) return 0;
    params_ = p;
    const uint32_t n = p.DataCount, m = p.ParityCount;
    std::unique_ptr<tRSBlockDecoder> block(new (std::nothrow) tRSBlockDecoder());
    if (!block || !block->Init(n + m, m, L)) return 0;

    uint32_t arrival = f0->arrivalTime;
    const uint16_t snBase = f0->fecSnBase;
    uint8_t row[FEC_MAX_ROW];
    bool missing[FEC_MAX_DATA] = {};
    uint32_t j = 0;
    for (uint32_t k = 0; k < n; ++k) {
        // Media must come in sequence order from snBase, since j moves only on a match. A packet
        // that does not belong here holds back those behind it, and their rows count as missing.
        const RTP_PacketDesc* mp = j < mediaCount ? media[j] : nullptr;
        // A media packet whose row does not fit the group's rows counts as missing.
        if (mp && mp->sequenceNumber == static_cast<uint16_t>(snBase + k) && FEC_BuildMediaRow(mp, row, L)) {
            Later(arrival, mp->arrivalTime);
            ++j;
        } else {
            // A packet in its right place but too large is still passed over, so the next one can
            // match.
            if (mp && mp->sequenceNumber == static_cast<uint16_t>(snBase + k)) ++j;
            std::memset(row, 0, L);
            missing[k] = true;
        }
        block->PushRow(row, missing[k], nullptr, nullptr);
    }
    uint32_t flags[FEC_MAX_DATA + FEC_MAX_PARITY] = {};
    const uint8_t* data = nullptr;
    uint32_t done = 0;
    for (uint32_t i = 0; i < m; ++i) {
        const RTP_PacketDesc* match = nullptr;
        // FEC packets may come in any order or with null entries, as each is found by the index in
        // its group word.
        for (uint32_t q = 0; q < fecCount && !match; ++q) {
            uint32_t index;
            if (fec[q] && tFECParams::Decode(nullptr, fec[q]->fecGroupWord, &index) && index == i) match = fec[q];
        }
        if (match) {
            FEC_BuildParityRow(match, row, L);
            Later(arrival, match->arrivalTime);
        } else {
            std::memset(row, 0, L);
        }
        done = block->PushRow(row, !match, flags, &data);
    }
    if (done != n || !data) return 0;

    uint32_t count = 0;
    for (uint32_t k = 0; k < n; ++k) {
        if (!missing[k] || flags[k]) continue;
        const uint8_t* r = data + static_cast<size_t>(k) * L;
        uint32_t length = (static_cast<uint32_t>(r[2]) << 8) | r[3];
        // The count sits in the upper six bits, so masking yields four times its value: r[0] = 8
        // means 2 contributors and 8 bytes of CSRC words.
        uint32_t c4 = r[0] & 0xFC;
        // The CSRC words and the payload must lie inside the row.
        if (length > L - FEC_ROW_HEADER || length < c4) break;
        RTP_PacketDesc d;
        std::memset(&d, 0, sizeof(d));
        d.sequenceNumber = static_cast<uint16_t>(snBase + k);
        d.csrcCount = static_cast<uint8_t>(r[0] >> 2);
        d.marker = (r[1] & 0x80) ? 1 : 0;
        d.payloadType = r[1] & 0x7F;
        d.codecType = d.payloadType;
        d.rtpTimestamp = d.mediaTimestamp = (static_cast<uint32_t>(r[4]) << 24) | (static_cast<uint32_t>(r[5]) << 16) |
                                            (static_cast<uint32_t>(r[6]) << 8) | r[7];
        // The payload points into the decoder's rows, so the block is freed only after the loop.
        d.payload = const_cast<uint8_t*>(r) + FEC_ROW_HEADER + c4;
        d.payloadSize = length - c4;
        d.paddingData = d.payload + d.payloadSize;
        d.ssrc = f0->ssrc;
        d.source = f0->source;
        std::memcpy(d.userData, f0->userData, sizeof(d.userData));
        // A rebuilt packet takes the latest arrival among the packets used, as it could not have
        // existed earlier.
        d.arrivalTime = arrival;
        d.recovered = 1;
        sink->PushPacket(&d, context);
        ++count;
    }
    block->Free();
    return count;
}
