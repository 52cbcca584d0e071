/*
 * Copies the packets given to it into a list that runs oldest first, and indexes the media copies
 * by sequence number. A NACK looks copies up in that index and passes them through the resend
 * limits; one that gets through goes to the queue, which later reports a send or a discard, or is
 * completed at once when there is no queue. Copies leave from the head, by age or when the history
 * is emptied. The private helpers expect the lock to be held.
 */
#include "engine/media/rtp/flow/send_history.h"

#include <cstring>
#include <new>

#include "engine/media/rtp/flow/outgoing_queue.h"

struct tSendHistoryEntry {
    tSendHistoryEntry* prev;
    tSendHistoryEntry* next;
    tSendHistoryEntry* sameSeq;  // the next entry of the same sequence number
    tRtpPacketEvent record;
    uint32_t firstSent, lastResend, resends;
    uint32_t nackSerial;  // the last NACK that covered it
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
    // Entry, wire bytes and clear bytes share one allocation, so one delete frees them. Clear
    // bytes get their own space only when they come from a separate buffer.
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
        tSendHistoryEntry*& chain = bySeq_[e->seq];
        e->sameSeq = chain;
        chain = e;
        if (!firstMedia_) firstMedia_ = e;
    }
    e->prev = tail_;
    if (tail_) tail_->next = e;
    else head_ = e;
    tail_ = e;
    ++count_;
    storedBytes_ += r->wireLength;
    budget_ += r->wireLength;
    // The cap is in half bytes: with 100000 wire bytes stored it is 132768, enough to resend 66384
    // bytes. Releasing copies lowers it only at the next Add.
    uint64_t cap = 2ull * kResendAllowance + storedBytes_;
    if (budget_ > cap) budget_ = cap;
    return e->record.historyId;
}

void tSendHistory::SetRoundTrip(uint32_t ms) {
    tAutoLock hold(lock_);
    roundTrip_ = ms;
}

tSendHistory::tCounters tSendHistory::Counters() {
    tAutoLock hold(lock_);
    return counters_;
}

void tSendHistory::Complete(uint32_t now, void* context, tSendHistoryEntry* e) {
    ++e->resends;
    e->lastResend = now;
    uint32_t age = now - e->firstSent;
    // The id from before the first resend is kept while each resend takes a new one: a copy stored
    // as 7 and resent as 12, then 15, keeps 7 here.
    if (!e->record.historyFirstId) e->record.historyFirstId = e->record.historyId;
    e->record.historyId = TakeId();
    ++counters_.resent;
    if (owner_) owner_->OnHistoryResend(now, context, &e->record, age);
}

bool tSendHistory::Resend(uint32_t now, void* context, tSendHistoryEntry* e) {
    // A packet of 1200 bytes costs 2400, which two sent packets of that size earn. A push the
    // queue refuses costs nothing.
    uint64_t cost = 2ull * e->record.wireLength;
    if (budget_ < cost) {
        ++counters_.overBudget;
        return false;
    }
    e->record.kind |= RTP_EVENT_RESENT;
    if (queue_) {
        if (!queue_->PushData(now, e, kQueuePriority)) return false;
        e->inQueue = true;
    } else {
        Complete(now, context, e);
    }
    budget_ -= cost;
    return true;
}

// A media entry that a NACK covers, once per NACK.
void tSendHistory::Consider(uint32_t now, void* context, tSendHistoryEntry* e, uint32_t* resends) {
    if (e->inQueue) return;
    if (!e->resends) {
        // Moves an eighth of the way to the new sample: from 0, a NACK 80 ms after sending gives
        // 10, and the next such one 18.
        nackDelay_ += (static_cast<int32_t>(now - e->firstSent) - nackDelay_) / 8;
    } else {
        // The wait is the largest of the smoothed NACK delay, the round trip and the minimum gap.
        // With 30, 50 and 10 ms, a packet resent at 1000 is refused at 1040 and passes at 1050.
        // The signed difference also holds when the clock wraps.
        uint32_t gap = static_cast<uint32_t>(nackDelay_ > 0 ? nackDelay_ : 0);
        if (gap < roundTrip_) gap = roundTrip_;
        if (gap < kMinResendGap) gap = kMinResendGap;
        if (e->resends >= kMaxResendsPerPacket || static_cast<int32_t>(now - (e->lastResend + gap)) < 0) {
            ++counters_.tooSoon;
            return;
        }
    }
    if (*resends >= kMaxResendsPerNack) {
        ++counters_.overNack;
        return;
    }
    if (Resend(now, context, e)) ++*resends;
}

void tSendHistory::OnNack(uint32_t now, void* context, const RTCP_NackEntry* fci, uint32_t count, uint32_t* notFound,
                          uint16_t* firstPid, uint16_t* firstSeq) {
    tAutoLock hold(lock_);
    if (firstPid) *firstPid = count ? fci[0].pid : 0;
    if (firstSeq) *firstSeq = firstMedia_ ? firstMedia_->seq : 0;
    // New entries start with serial 0, so 0 is skipped; they would otherwise look already covered
    // by this NACK.
    if (++nackSerial_ == 0) ++nackSerial_;
    uint32_t requested = 0, found = 0, resends = 0;
    for (uint32_t i = 0; i < count; ++i) {
        // PID 100 with BLP 0x0005 gives mask 0xB, which asks for 100, 101 and 103. The 16-bit cast
        // below lets PID 65535 + 1 find number 0.
        uint32_t mask = 1u | (static_cast<uint32_t>(fci[i].blp) << 1);  // bit d: PID + d
        requested += static_cast<uint32_t>(__builtin_popcount(mask));
        for (uint32_t d = 0; d <= 16; ++d) {
            if (!(mask & (1u << d))) continue;
            auto it = bySeq_.find(static_cast<uint16_t>(fci[i].pid + d));
            if (it == bySeq_.end()) continue;
            for (tSendHistoryEntry* e = it->second; e; e = e->sameSeq) {
                if (e->nackSerial == nackSerial_) continue;
                e->nackSerial = nackSerial_;
                ++found;
                Consider(now, context, e, &resends);
            }
        }
    }
    if (notFound) *notFound = requested > found ? requested - found : 0;
}

void tSendHistory::ReleaseEntry(tSendHistoryEntry* e) {
    // The queue was handed a pointer to this entry, so it has to drop it before the memory is
    // freed.
    if (e->inQueue && queue_) queue_->RemoveData(e);
    e->inQueue = false;
    if (e->hasSeq) {
        auto it = bySeq_.find(e->seq);
        if (it != bySeq_.end()) {
            tSendHistoryEntry** link = &it->second;
            while (*link && *link != e) link = &(*link)->sameSeq;
            if (*link) *link = e->sameSeq;
            if (!it->second) bySeq_.erase(it);
        }
        if (firstMedia_ == e) {
            firstMedia_ = e->next;
            while (firstMedia_ && !firstMedia_->hasSeq) firstMedia_ = firstMedia_->next;
        }
    }
    storedBytes_ -= e->record.wireLength;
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
    while (head_ && static_cast<int32_t>(now - (head_->firstSent + length_)) >= 0) ReleaseEntry(head_);
}

// Answers whether the clamped length differs from the old one. Zero empties the history at once
// and makes Add store nothing; a shorter nonzero length takes effect at the next Process.
bool tSendHistory::SetLength(uint32_t ms) {
    if (ms > kMaxLength) ms = kMaxLength;
    tAutoLock hold(lock_);
    if (ms == length_) return false;
    length_ = ms;
    if (!ms)
        while (head_) ReleaseEntry(head_);
    return true;
}

void tSendHistory::Clear() {
    tAutoLock hold(lock_);
    while (head_) ReleaseEntry(head_);
}

void tSendHistory::OnQueuedSend(uint32_t now, void* context, tSendHistoryEntry* e) {
    tAutoLock hold(lock_);
    e->inQueue = false;
    Complete(now, context, e);
}

// A discarded resend leaves the resend count and time as they were, so the next NACK may ask
// again, but its budget is not given back.
void tSendHistory::OnQueuedDiscard(tSendHistoryEntry* e) {
    tAutoLock hold(lock_);
    e->inQueue = false;
}
