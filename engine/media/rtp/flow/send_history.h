#pragma once
// Copies of the packets a session sent, kept for a while so that the media
// packets a peer NACKs can be sent again, through the outgoing queue.

#include <atomic>
#include <cstdint>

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

    tSendHistory(tiSendHistoryOwner* owner, tOutgoingPacketQueue* queue);
    ~tSendHistory();

    void SetQueue(tOutgoingPacketQueue* queue) { queue_ = queue; }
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

    tSendHistory(const tSendHistory&) = delete;
    tSendHistory& operator=(const tSendHistory&) = delete;

private:
    uint32_t TakeId();
    void Resend(uint32_t now, void* context, tSendHistoryEntry* e);
    void Complete(uint32_t now, void* context, tSendHistoryEntry* e);
    void Release(tSendHistoryEntry* e);  // under the lock

    tiSendHistoryOwner* owner_;
    tOutgoingPacketQueue* queue_;
    tCriticalSection lock_;
    uint32_t id_ = 0;
    tSendHistoryEntry* head_ = nullptr;
    tSendHistoryEntry* tail_ = nullptr;
    uint32_t count_ = 0;
    std::atomic<uint32_t> length_{kDefaultLength};  // read without the lock by the senders
    int32_t nackDelay_ = 0;
};
