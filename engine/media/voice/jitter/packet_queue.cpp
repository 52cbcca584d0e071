/*
 * Holds packet pointers in a ring with one slot more than its capacity, so equal read and write
 * positions can only mean empty.
 */
#include "engine/media/voice/jitter/packet_queue.h"

#include "engine/media/rtp/packet/rtp_packet_desc.h"

tPacketQueue::tPacketQueue(uint32_t capacity) : slots_(capacity + 1), ring_(new RTP_PacketDesc*[capacity + 1]()) {}

RTP_PacketDesc* tPacketQueue::PopHead() {
    if (Empty()) return nullptr;
    RTP_PacketDesc* p = ring_[read_];
    ring_[read_] = nullptr;
    read_ = (read_ + 1) % slots_;
    return p;
}

tPacketQueue::Insertion tPacketQueue::InsertOrdered(RTP_PacketDesc* packet) {
    const uint32_t n = Count();
    uint32_t pos = n;  // index the packet takes
    // Searching from the tail ends at once for a packet in order; 0 arriving at 65535, 1 passes 1
    // and stops behind 65535.
    while (pos > 0) {
        const int32_t d = SeqDiff(packet->sequenceNumber, At(pos - 1)->sequenceNumber);
        if (d == 0) return kDuplicate;
        if (d > 0) break;
        --pos;
    }
    // Tested after the search, so a full queue still reports a duplicate as one; either refusal
    // leaves the ring unchanged.
    if (Full()) return kFull;
    for (uint32_t i = n; i > pos; --i) ring_[(read_ + i) % slots_] = ring_[(read_ + i - 1) % slots_];
    ring_[(read_ + pos) % slots_] = packet;
    write_ = (write_ + 1) % slots_;
    return kInserted;
}

RTP_PacketDesc* tPacketQueue::PushEvicting(RTP_PacketDesc* packet) {
    RTP_PacketDesc* out = Full() ? PopHead() : nullptr;
    ring_[write_] = packet;
    write_ = (write_ + 1) % slots_;
    return out;
}
