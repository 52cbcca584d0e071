#pragma once
// Fixed rings of packet descriptor pointers: ordered by 16-bit sequence
// number (serial arithmetic) or by arrival. Nothing is allocated after
// construction.

#include <cstdint>
#include <memory>

struct RTP_PacketDesc;

class tPacketQueue {
public:
    enum Insertion { kInserted, kDuplicate, kFull };

    explicit tPacketQueue(uint32_t capacity);

    uint32_t Capacity() const { return slots_ - 1; }
    uint32_t Count() const { return (write_ + slots_ - read_) % slots_; }
    bool Empty() const { return read_ == write_; }
    bool Full() const { return (write_ + 1) % slots_ == read_; }
    // i from the head, i < Count().
    RTP_PacketDesc* At(uint32_t i) const { return ring_[(read_ + i) % slots_]; }
    RTP_PacketDesc* Head() const { return Empty() ? nullptr : At(0); }
    RTP_PacketDesc* Tail() const { return Empty() ? nullptr : ring_[(write_ + slots_ - 1) % slots_]; }
    RTP_PacketDesc* PopHead();

    // In ascending sequence order; a sequence number already queued is refused.
    Insertion InsertOrdered(RTP_PacketDesc* packet);
    // At the tail; a full queue gives up its oldest entry, which is answered.
    RTP_PacketDesc* PushEvicting(RTP_PacketDesc* packet);

private:
    uint32_t slots_;
    std::unique_ptr<RTP_PacketDesc*[]> ring_;
    uint32_t read_ = 0, write_ = 0;
};

// a - b as a signed 16-bit sequence distance.
inline int32_t SeqDiff(uint16_t a, uint16_t b) { return static_cast<int16_t>(static_cast<uint16_t>(a - b)); }
