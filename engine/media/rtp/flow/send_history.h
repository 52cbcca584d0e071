#pragma once
// Copies of the packets a session sent, kept for a while so that the media
// packets a peer NACKs can be sent again, through the outgoing queue.
// Resends are bounded: per packet (at most once per round trip, a few times
// in all), per NACK, and in bytes (half a byte for every byte sent, over a
// small allowance).

#include <atomic>
#include <cstdint>
#include <unordered_map>

#include "engine/base/system/lock_object.h"
#include "engine/media/rtp/flow/packet_event.h"
#include "engine/media/rtp/rtcp/rtcp_packet.h"

class tOutgoingPacketQueue;

class tiSendHistoryOwner {
public:
    virtual void OnHistoryResend(uint32_t now, void* context, tRtpPacketEvent* record, uint32_t age) = 0;
    virtual void OnHistoryRelease(tRtpPacketEvent* record) = 0;

protected:
    virtual ~tiSendHistoryOwner() = default;
};

struct tSendHistoryEntry;

class tSendHistory {
public:
    enum : uint32_t { kDefaultLength = 2000, kMaxLength = 10000, kQueuePriority = 2 };
    enum : uint32_t {
        kMaxResendsPerPacket = 8,
        kMaxResendsPerNack = 128,
        kMinResendGap = 10,        // ms between two resends of a packet, whatever the round trip
        kResendAllowance = 16384,  // bytes that may be resent beyond half of what was sent
    };

    struct tCounters {
        uint32_t resent;      // resends completed
        uint32_t tooSoon;     // asked again within a round trip, or too often
        uint32_t overNack;    // beyond the limit of one NACK
        uint32_t overBudget;  // beyond the byte budget
    };

    tSendHistory(tiSendHistoryOwner* owner, tOutgoingPacketQueue* queue);
    ~tSendHistory();

    void SetQueue(tOutgoingPacketQueue* queue) { queue_ = queue; }
    // The smoothed round trip in ms (0: not known); a packet is resent at most once in it.
    void SetRoundTrip(uint32_t ms);
    // Id of the stored copy, 0 when nothing was stored.
    uint32_t Add(uint32_t now, const tRtpPacketEvent* record);
    uint32_t NextId();
    void OnNack(uint32_t now, void* context, const RTCP_NackEntry* entries, uint32_t count, uint32_t* notFound,
                uint16_t* firstPid, uint16_t* firstSeq);
    void Process(uint32_t now, void* context);
    bool SetLength(uint32_t ms);
    void Clear();

    // The queue's calls for a resend it held.
    void OnQueuedSend(uint32_t now, void* context, tSendHistoryEntry* entry);
    void OnQueuedDiscard(tSendHistoryEntry* entry);
    static const tRtpPacketEvent* Record(const tSendHistoryEntry* entry);

    uint32_t Length() const { return length_; }
    uint32_t Count() const { return count_; }
    uint32_t NackDelay() const { return nackDelay_; }
    tCounters Counters();

    tSendHistory(const tSendHistory&) = delete;
    tSendHistory& operator=(const tSendHistory&) = delete;

private:
    uint32_t TakeId();
    bool Resend(uint32_t now, void* context, tSendHistoryEntry* e);
    void Consider(uint32_t now, void* context, tSendHistoryEntry* e, uint32_t* resends);
    void Complete(uint32_t now, void* context, tSendHistoryEntry* e);
    void ReleaseEntry(tSendHistoryEntry* e);  // under the lock

    tiSendHistoryOwner* owner_;
    tOutgoingPacketQueue* queue_;
    tCriticalSection lock_;
    uint32_t id_ = 0;
    tSendHistoryEntry* head_ = nullptr;
    tSendHistoryEntry* tail_ = nullptr;
    uint32_t count_ = 0;
    std::atomic<uint32_t> length_{kDefaultLength};  // read without the lock by the senders
    int32_t nackDelay_ = 0;
    uint32_t roundTrip_ = 0;
    // Media entries by sequence number; entries of one number are chained.
    std::unordered_map<uint16_t, tSendHistoryEntry*> bySeq_;
    tSendHistoryEntry* firstMedia_ = nullptr;
    uint32_t nackSerial_ = 0;
    // Resend budget in half bytes: each byte sent earns one, each byte resent costs two.
    uint64_t budget_ = 2ull * kResendAllowance;
    uint64_t storedBytes_ = 0;
    tCounters counters_{};
};
