/*
 * Collects consecutive media packets until a group is full, then computes its parity rows and
 * emits them as FEC packets. PushPacket drives it all: it first releases FEC packets still pending
 * from an earlier group, then stores the new packet, and calls MakeGroupFec when the group is
 * complete. Media packets themselves are not passed to the sink.
 */
#include "engine/media/rtp/fec/fec_encoder.h"

#include <cstring>
#include <new>
#include <vector>

tFECEncoder* CreateFECEncoder() {
    tFECEncoder* e = new (std::nothrow) tFECEncoder();
    // The constructor cannot report a failed arena allocation, so it is checked here.
    if (e && (!e->group_.arena || !e->pending_.arena)) {
        delete e;
        return nullptr;
    }
    return e;
}

tFECEncoder::tFECEncoder() {
    RTP_PacketListInit(&group_, FEC_GROUP_ARENA);
    RTP_PacketListInit(&pending_, FEC_PENDING_ARENA);
    block_.Init(blockN_, blockM_, 0);
}

tFECEncoder::~tFECEncoder() {
    RTP_PacketListFree(&group_);
    RTP_PacketListFree(&pending_);
}

void tFECEncoder::Release() { delete this; }

bool tFECEncoder::SetParams(const tFECParams& p) {
    if (p.ParityCount > FEC_MAX_PARITY || p.DataCount > FEC_MAX_DATA) return false;
    params_ = p;
    if (p.DataCount && p.ParityCount) {
        blockN_ = p.DataCount + p.ParityCount;
        blockM_ = p.ParityCount;
    } else {
        // Turning FEC off discards pending FEC packets without sending them.
        RTP_PacketListClear(&group_);
        RTP_PacketListClear(&pending_);
        largestRowPayload_ = 0;
    }
    rowLength_ = 0;
    block_.Init(blockN_, blockM_, rowLength_);
    return true;
}

void tFECEncoder::Reset() {
    RTP_PacketListClear(&group_);
    largestRowPayload_ = 0;
    fecSequence_ = 0;
}

bool tFECEncoder::PushPacket(const RTP_PacketDesc* packet, tiFECPacketSink* sink, void* context) {
    const uint32_t n = params_.DataCount, m = params_.ParityCount;
    if (!n || !m || !packet) return true;

    // Pending packets are spread over the places left in the group, rounding up: with n = 2 and 3
    // pending, the first push sends 2 and the second the last one. Without interleaving they all
    // go at once.
    if (uint32_t c = pending_.count) {
        int64_t r = static_cast<int64_t>(n) - group_.count;
        uint32_t k = c;
        if (params_.Interleaved) {
            if (group_.count > n) k = 1;
            else if (r <= 1) k = c;
            else k = static_cast<uint32_t>((c + r - 1) / r);
        }
        for (uint32_t i = 0; i < k && pending_.first; ++i) {
            RTP_PacketDesc* f = RTP_PacketListFirst(&pending_);
            if (sink) sink->PushPacket(f, context);
            RTP_PacketListRemove(&pending_, f);
        }
    }

    if (group_.count) {
        const RTP_PacketDesc* last = RTP_PacketListLast(&group_);
        // Parity covers a run of n numbers from the base, so a gap, repeat or reordering starts a
        // new group. The cast lets 0 follow 65535.
        if (packet->sequenceNumber != static_cast<uint16_t>(last->sequenceNumber + 1)) {
            RTP_PacketListClear(&group_);
            largestRowPayload_ = 0;
        }
    }
    if (!RTP_PacketListAppendCopy(&group_, packet)) return false;
    uint32_t rowPayload = FEC_RowPayload(packet);
    if (rowPayload > largestRowPayload_) largestRowPayload_ = rowPayload;
    if (group_.count < n) return true;
    // Without a sink no parity is made, but the group is still dropped.
    if (sink) MakeGroupFec(sink, context);
    RTP_PacketListClear(&group_);
    largestRowPayload_ = 0;
    return true;
}

void tFECEncoder::MakeGroupFec(tiFECPacketSink* sink, void* context) {
    const uint32_t n = params_.DataCount, m = params_.ParityCount;
    if (largestRowPayload_ > FEC_MAX_ROW - FEC_ROW_HEADER) return;
    // The largest packet sets the row length; FEC_BuildMediaRow pads shorter ones with zeros.
    const uint32_t L = largestRowPayload_ + FEC_ROW_HEADER;
    rowLength_ = L;
    if (!block_.Init(n + m, m, L)) return;
    const RTP_PacketDesc* first = RTP_PacketListFirst(&group_);
    const RTP_PacketDesc* last = RTP_PacketListLast(&group_);
    const uint16_t snBase = first->sequenceNumber;
    const RTP_Handle source = first->source;
    const uint32_t arrival = first->arrivalTime;
    const uint64_t ts = last->mediaTimestamp;

    std::vector<uint8_t> row(L), parity(static_cast<size_t>(m) * L), buffer(RTP_FEC_HEADER + L);
    uint32_t produced = 0, rowLen = 0;
    const RTP_PacketDesc* p = first;
    for (uint32_t i = 0; i < n && p; ++i, p = RTP_PacketListNext(p)) {
        FEC_BuildMediaRow(p, row.data(), L);
        produced = block_.PushRow(row.data(), parity.data(), &rowLen);
    }
    // PushRow answers m only once the last data row is in.
    if (produced != m) return;
    for (uint32_t j = 0; j < m; ++j) {
        const uint8_t* pr = parity.data() + static_cast<size_t>(j) * L;
        RTP_PacketDesc f;
        std::memset(&f, 0, sizeof(f));
        f.payloadType = RTP_NO_PAYLOAD_TYPE;
        f.header = buffer.data();
        f.isFec = 1;
        f.source = source;
        f.arrivalTime = arrival;
        f.mediaTimestamp = f.rtpTimestamp = ts;
        // FEC packets are numbered by their own counter, apart from the media sequence.
        f.sequenceNumber = fecSequence_++;
        f.payloadSize = L - FEC_ROW_HEADER;
        f.packetSize = f.payloadSize + RTP_FEC_HEADER;
        f.fecSnBase = snBase;
        tFECParams::Encode(params_, &f.fecGroupWord, j);
        // The first eight parity bytes protect the header fields and travel in the FEC header; the
        // rest becomes the payload.
        std::memcpy(f.fecRecovery, pr, 4);
        std::memcpy(f.fecTsRecovery, pr + 4, 4);
        // Room is left in front for the wire header. The buffer is reused for each parity packet,
        // so a sink must copy what it keeps.
        f.payload = buffer.data() + RTP_FEC_HEADER;
        std::memcpy(f.payload, pr + FEC_ROW_HEADER, f.payloadSize);
        f.paddingData = f.payload + f.payloadSize;
        // The first parity packet goes out at once; later ones wait for the next group's pushes.
        if (params_.Interleaved && j > 0) RTP_PacketListAppendCopy(&pending_, &f);
        else sink->PushPacket(&f, context);
    }
}
