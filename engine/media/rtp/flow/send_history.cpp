#include "engine/media/rtp/flow/send_history.h"

#include <cstring>
#include <new>

#include "engine/media/rtp/flow/outgoing_queue.h"

struct tSendHistoryEntry {
    tSendHistoryEntry* prev;
    tSendHistoryEntry* next;
    tRtpPacketEvent record;
    uint32_t firstSent, lastResend, resends;
    bool inQueue, hasSeq;
    uint16_t seq;
    // Wire bytes, then the clear bytes when they differ.
};

tSendHistory::tSendHistory(tiSendHistoryOwner* owner, tOutgoingPacketQueue* queue) : owner_(owner), queue_(queue) {}

tSendHistory::~tSendHistory() { Clear(); }

const tRtpPacketEvent* tSendHistory::Record(const tSendHistoryEntry* e) { return &e->record; }

uint32_t tSendHistory::TakeId() {
    if (++id_ == 0) ++id_;
    return id_;
}

uint32_t tSendHistory::NextId() {
    tAutoLock hold(lock_);
    return TakeId();
}

uint32_t tSendHistory::Add(uint32_t now, const tRtpPacketEvent* r) {
    if (!r) return 0;
    tAutoLock hold(lock_);
    if (!length_) return 0;
    bool separate = r->clearData && r->clearData != r->wireData;
    size_t bytes = sizeof(tSendHistoryEntry) + r->wireLength + (separate ? r->clearLength : 0);
    auto* e = static_cast<tSendHistoryEntry*>(::operator new(bytes, std::nothrow));
    if (!e) return 0;
    std::memset(e, 0, sizeof(*e));
    e->record = *r;
    uint8_t* wire = reinterpret_cast<uint8_t*>(e + 1);
    if (r->wireLength) std::memcpy(wire, r->wireData, r->wireLength);
    e->record.wireData = wire;
    if (separate) {
        uint8_t* clear = wire + r->wireLength;
        if (r->clearLength) std::memcpy(clear, r->clearData, r->clearLength);
        e->record.clearData = clear;
    } else {
        e->record.clearData = wire;
        e->record.clearLength = r->wireLength;
    }
    e->record.historyId = TakeId();
    e->record.historyFirstId = 0;
    e->firstSent = e->lastResend = now;
    if ((r->kind & RTP_EVENT_STORED) && e->record.clearLength >= 4) {
        e->hasSeq = true;
        e->seq = static_cast<uint16_t>((e->record.clearData[2] << 8) | e->record.clearData[3]);
    }
    e->prev = tail_;
    if (tail_) tail_->next = e;
    else head_ = e;
    tail_ = e;
    ++count_;
    return e->record.historyId;
}

void tSendHistory::Complete(uint32_t now, void* context, tSendHistoryEntry* e) {
    ++e->resends;
    e->lastResend = now;
    uint32_t age = now - e->firstSent;
    if (!e->record.historyFirstId) e->record.historyFirstId = e->record.historyId;
    e->record.historyId = TakeId();
    if (owner_) owner_->OnHistoryResend(now, context, &e->record, age);
}

void tSendHistory::Resend(uint32_t now, void* context, tSendHistoryEntry* e) {
    e->record.kind |= RTP_EVENT_RESENT;
    if (queue_) {
        if (queue_->PushData(now, e, kQueuePriority)) e->inQueue = true;
        return;
    }
    Complete(now, context, e);
}

void tSendHistory::OnNack(uint32_t now, void* context, const RTCP_NackEntry* fci, uint32_t count, uint32_t* notFound,
                          uint16_t* firstPid, uint16_t* firstSeq) {
    tAutoLock hold(lock_);
    if (firstPid) *firstPid = count ? fci[0].pid : 0;
    uint32_t requested = count;
    for (uint32_t i = 0; i < count; ++i) requested += static_cast<uint32_t>(__builtin_popcount(fci[i].blp));
    uint32_t found = 0;
    bool firstMedia = true;
    if (firstSeq) *firstSeq = 0;
    for (tSendHistoryEntry* e = head_; e; e = e->next) {
        if (!e->hasSeq) continue;
        if (firstMedia && firstSeq) *firstSeq = e->seq;
        firstMedia = false;
        bool covered = false;
        for (uint32_t i = 0; i < count && !covered; ++i) {
            uint16_t d = static_cast<uint16_t>(e->seq - fci[i].pid);
            covered = d == 0 || (d >= 1 && d <= 16 && (fci[i].blp & (1u << (d - 1))));
        }
        if (!covered) continue;
        ++found;
        if (e->inQueue) continue;
        if (!e->resends) {
            nackDelay_ += (static_cast<int32_t>(now - e->firstSent) - nackDelay_) / 8;
        } else if (static_cast<int32_t>(now - (e->lastResend + static_cast<uint32_t>(nackDelay_))) < 0) {
            continue;
        }
        Resend(now, context, e);
    }
    if (notFound) *notFound = requested > found ? requested - found : 0;
}

void tSendHistory::Release(tSendHistoryEntry* e) {
    if (e->inQueue && queue_) queue_->RemoveData(e);
    e->inQueue = false;
    if (e->prev) e->prev->next = e->next;
    else head_ = e->next;
    if (e->next) e->next->prev = e->prev;
    else tail_ = e->prev;
    --count_;
    if (owner_) owner_->OnHistoryRelease(&e->record);
    ::operator delete(e);
}

void tSendHistory::Process(uint32_t now, void*) {
    tAutoLock hold(lock_);
    while (head_ && static_cast<int32_t>(now - (head_->firstSent + length_)) >= 0) Release(head_);
}

bool tSendHistory::SetLength(uint32_t ms) {
    if (ms > kMaxLength) ms = kMaxLength;
    tAutoLock hold(lock_);
    if (ms == length_) return false;
    length_ = ms;
    if (!ms)
        while (head_) Release(head_);
    return true;
}

void tSendHistory::Clear() {
    tAutoLock hold(lock_);
    while (head_) Release(head_);
}

void tSendHistory::OnQueuedSend(uint32_t now, void* context, tSendHistoryEntry* e) {
    tAutoLock hold(lock_);
    e->inQueue = false;
    Complete(now, context, e);
}

void tSendHistory::OnQueuedDiscard(tSendHistoryEntry* e) {
    tAutoLock hold(lock_);
    e->inQueue = false;
}
