/*
 * Holds outgoing packets in priority order and releases them at a pace set by the maximum bitrate
 * and the maximum delay. Pushes link items in under the lock; Flush selects under the lock, then
 * sends and frees after releasing it. An item is either a copied packet or a reference to a
 * send-history entry, which returns to the history when sent or dropped. The rate meter counts
 * bytes in and out, and UpdateAdvice turns its rates and the backlog into a suggested media
 * bitrate. If either maximum is zero, only history entries are paced.
 */
#include "engine/media/rtp/flow/outgoing_queue.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <new>

#include "engine/base/log/engine_log.h"
#include "engine/base/files/trace_file.h"
#include "engine/media/rtp/flow/send_history.h"
#include "engine/media/rtp/packet/rtp_packet_desc.h"

struct tOutgoingPacketQueue::Item {
    Item* prev;
    Item* next;
    // size is what pacing counts; mediaSize is the part that counts as media, 0 for FEC, control
    // and repair packets and for history entries.
    uint32_t pushTime, size, mediaSize, priority;
    uint32_t ssrc, timestamp;
    uint16_t seq;
    uint8_t payloadType;
    bool isData;
    tSendHistoryEntry* entry;
    RTP_PacketDesc desc;
    // The packet's bytes follow.
};

namespace {
// The columns follow the order in which WriteTraceRow prints them, so a change here needs the same
// change in both of its formats.
const char kTraceHeader[] =
    "TC;CS;PR;SSRC;PT;SN;TS;Size;Delay;QSize;QMSize;ExtraData;MaxRate;OutRate;InRate;PayloadRate;MomentRate;OvRate;"
    "Advice;DPhase\n";
}  // namespace

void tQueueRateMeter::Restart(uint32_t now) {
    std::memset(this, 0, sizeof(*this));
    lastUpdate = slotStart = now;
}

// Counts bytes in 40 ms slots over a 400 ms ring. Call it before adding to in, out or payload, so
// the bytes fall into the current slot.
void tQueueRateMeter::Update(uint32_t now) {
    lastUpdate = now;
    uint32_t dt = now - slotStart;
    if (dt < 40) return;
    // The whole ring is out of date by now, so the rates go back to 0 until ten new slots have
    // closed.
    if (dt >= 400) {
        Restart(now);
        return;
    }
    while (now - slotStart >= 40) {
        // Bytes per 40 ms times 200 are bits per second: 5000 bytes give 1000000. Over the full
        // 400 ms the factor is 20.
        momentRate = in * 200;
        // Adds the new slot and takes off the one it replaces. After a 130 ms gap the loop closes
        // three slots, the first with the pending bytes and two empty, and 10 ms remain in the
        // open one.
        inSum += in - ring[index][0];
        outSum += out - ring[index][1];
        payloadSum += payload - ring[index][2];
        ring[index][0] = in;
        ring[index][1] = out;
        ring[index][2] = payload;
        in = out = payload = 0;
        ++closed;
        index = (index + 1) % 10;
        slotStart += 40;
    }
    if (closed >= 10) {
        inRate = inSum * 20;
        outRate = outSum * 20;
        payloadRate = payloadSum * 20;
    }
}

tOutgoingPacketQueue::tOutgoingPacketQueue(tLog* log, tCriticalSection* lock, tiQueuedPacketSender* sender,
                                           tSendHistory* history, uint32_t now)
    : log_(log), lock_(lock), sender_(sender), history_(history), lastStep_(now), peakTime_(now), lastAdvice_(now) {
    meter_.Restart(now);
}

// Reset hands queued entries back through history_, so the history has to outlive the queue.
tOutgoingPacketQueue::~tOutgoingPacketQueue() {
    Reset(0);
    TraceFile_Close(&trace_, false);
}

void tOutgoingPacketQueue::Log(const char* format, ...) {
    if (!log_) return;
    va_list a;
    va_start(a, format);
    log_->VPrint(LOG_LEVEL_FULL, format, a);
    va_end(a);
}

// The Item and the packet bytes share one allocation, so a single delete frees both. On false
// nothing was queued.
bool tOutgoingPacketQueue::PushPacket(uint32_t now, const RTP_PacketDesc* p) {
    if (!p) return false;
    uint32_t hdr = RTP_PacketDesc_HeaderSize(p);
    uint32_t bytes = hdr + p->payloadSize + p->paddingSize;
    auto* it = static_cast<Item*>(::operator new(sizeof(Item) + bytes, std::nothrow));
    bool ok = it != nullptr;
    if (ok) {
        std::memset(it, 0, sizeof(Item));
        it->desc.header = reinterpret_cast<uint8_t*>(it + 1);
        it->desc.packetSize = bytes;
        ok = RTP_PacketDesc_Copy(&it->desc, p, false);
    }
    if (!ok) {
        ::operator delete(it);
        if (log_)
            log_->Print(LOG_LEVEL_ERRORS, "Push packet failed: pt=%u; sn=%u; ts=%u; sz=%u", p->payloadType,
                        p->sequenceNumber, static_cast<uint32_t>(p->rtpTimestamp), bytes);
        return false;
    }
    it->pushTime = now;
    it->size = bytes;
    bool control = p->codecType == NRV_STAT;
    it->priority = control ? static_cast<uint32_t>(kControlPriority) : 0u;
    it->mediaSize = (p->isFec || control || p->userFlags[RTP_FLAG_MARK_REPAIR]) ? 0 : bytes;
    it->ssrc = p->ssrc;
    it->timestamp = static_cast<uint32_t>(p->rtpTimestamp);
    it->seq = p->sequenceNumber;
    it->payloadType = p->payloadType;
    return OnPush(now, it);
}

// Queues a reference, not bytes, so the entry must stay valid until it is sent, discarded or taken
// out by RemoveData. On false the entry was not taken, and no discard is reported.
bool tOutgoingPacketQueue::PushData(uint32_t now, tSendHistoryEntry* entry, uint32_t priority) {
    const tRtpPacketEvent* r = entry ? tSendHistory::Record(entry) : nullptr;
    auto* it = r ? static_cast<Item*>(::operator new(sizeof(Item), std::nothrow)) : nullptr;
    if (!it) {
        if (log_) log_->Print(LOG_LEVEL_ERRORS, "Push packet data failed: sz=%u", r ? r->wireLength : 0);
        return false;
    }
    std::memset(it, 0, sizeof(Item));
    it->isData = true;
    it->entry = entry;
    it->pushTime = now;
    it->size = r->wireLength;
    it->priority = priority;
    // Twelve bytes are the fixed RTP header in network byte order; 0x12, 0x34 is sequence number
    // 0x1234. The fields serve the trace row only, so a shorter header just leaves them 0.
    if (r->clearLength >= 12) {
        const uint8_t* c = r->clearData;
        it->payloadType = c[1] & 0x7F;
        it->seq = static_cast<uint16_t>((c[2] << 8) | c[3]);
        it->timestamp = (static_cast<uint32_t>(c[4]) << 24) | (c[5] << 16) | (c[6] << 8) | c[7];
        it->ssrc = (static_cast<uint32_t>(c[8]) << 24) | (c[9] << 16) | (c[10] << 8) | c[11];
    }
    return OnPush(now, it);
}

// Keeps the list in falling priority, first in first out among equals. Pushing priority 1 into 2,
// 1, 0, 0 gives 2, 1, 1, 0, 0. Priority 0 can overtake nothing and goes to the tail without a
// search.
bool tOutgoingPacketQueue::OnPush(uint32_t now, Item* it) {
    tAutoLock hold(lock_);
    Item* before = nullptr;
    if (it->priority)
        for (Item* q = head_; q; q = q->next)
            if (q->priority < it->priority) {
                before = q;
                break;
            }
    if (before) {
        it->next = before;
        it->prev = before->prev;
        if (before->prev) before->prev->next = it;
        else head_ = it;
        before->prev = it;
    } else {
        it->prev = tail_;
        it->next = nullptr;
        if (tail_) tail_->next = it;
        else head_ = it;
        tail_ = it;
    }
    qsize_ += it->size;
    qmsize_ += it->mediaSize;
    meter_.Update(now);
    meter_.in += it->size;
    meter_.payload += it->mediaSize;
    return true;
}

// Call with the lock held. It does not free the item, and it clears next, so a caller walking the
// list must read next beforehand.
void tOutgoingPacketQueue::OnRemove(Item* it) {
    if (it->prev) it->prev->next = it->next;
    else head_ = it->next;
    if (it->next) it->next->prev = it->prev;
    else tail_ = it->prev;
    it->prev = it->next = nullptr;
    qsize_ -= it->size;
    qmsize_ -= it->mediaSize;
}

void tOutgoingPacketQueue::DiscardItem(Item* it) {
    // An entry still attached here was not sent; SendItem and RemoveData clear the pointer to
    // prevent this report.
    if (it->isData && it->entry && history_) history_->OnQueuedDiscard(it->entry);
    ::operator delete(it);
}

void tOutgoingPacketQueue::SendItem(uint32_t now, void* context, Item* it, uint32_t age) {
    if (it->isData) {
        tSendHistoryEntry* e = it->entry;
        it->entry = nullptr;  // the history takes it back
        if (e && history_) history_->OnQueuedSend(now, context, e);
    } else if (sender_) {
        sender_->SendPacket(now, context, &it->desc, age);
    }
}

// A null item writes a state row: the packet columns stay empty and the delay is the wait of the
// head item. Item rows come after the removal, so the queue sizes exclude that packet.
void tOutgoingPacketQueue::WriteTraceRow(uint32_t now, const Item* it) {
    if (!trace_ || traceError_) return;
    char row[512];
    int n;
    if (it) {
        n = std::snprintf(row, sizeof(row), "%u;%c;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u\n", now, '+',
                          it->priority, it->ssrc, it->payloadType, it->seq, it->timestamp, it->size, now - it->pushTime,
                          qsize_, qmsize_, 0u, maxBitrate_, meter_.outRate, meter_.inRate, meter_.payloadRate,
                          meter_.momentRate, ovRate_, advice_, dphase_);
    } else {
        n = std::snprintf(row, sizeof(row), "%u;;;;;;;;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u;%u\n", now,
                          head_ ? now - head_->pushTime : 0u, qsize_, qmsize_, 0u, maxBitrate_, meter_.outRate,
                          meter_.inRate, meter_.payloadRate, meter_.momentRate, ovRate_, advice_, dphase_);
    }
    if (n < 0) return;
    size_t len = static_cast<size_t>(n) < sizeof(row) ? static_cast<size_t>(n) : sizeof(row) - 1;
    if (TraceFile_Write(trace_, row, len) != len) traceError_ = true;
}

void tOutgoingPacketQueue::Take(uint32_t now, Item* it, Item** first, Item** last) {
    OnRemove(it);
    WriteTraceRow(now, it);
    if (*last)
        (*last)->next = it;
    else
        *first = it;
    *last = it;
    meter_.Update(now);
    meter_.out += it->size;
}

// The budget is in bytes times 65536, so fractions carry over. With 1000 bytes of credit per call
// and 600-byte packets, the first call sends one and keeps 400; the second has 1400 and sends two.
void tOutgoingPacketQueue::DrainBudget(uint32_t now, int64_t credit, Item** first, Item** last) {
    budget_ += credit;
    while (budget_ > 0 && head_ && budget_ >= static_cast<int64_t>(head_->size) * 65536) {
        Item* it = head_;
        budget_ -= static_cast<int64_t>(it->size) * 65536;
        Take(now, it, first, last);
    }
    // An empty queue must not save up credit, or a pause would be followed by a burst.
    if (!head_ && budget_ > 0) budget_ = 0;
}

// Everything but the resends beyond their paced share; those wait, and the
// packets behind them go on.
void tOutgoingPacketQueue::DrainAll(uint32_t now, uint32_t dt, Item** first, Item** last) {
    meter_.Update(now);
    int64_t rate = meter_.payloadRate > kMinResendRate ? meter_.payloadRate : kMinResendRate;
    if (dt > AllowedSpike) dt = AllowedSpike;
    // Bits per second times milliseconds over 8 is thousandths of a byte, hence the factor 1000 in
    // the cost. A rate of 800000 over 10 ms adds 1000000, enough for 1000 bytes.
    resendCredit_ += rate * dt / 8;
    // At most a spike's worth saved up, but always room for the largest packet.
    int64_t cap = rate * AllowedSpike / 8 > 8192 * 1000 ? rate * AllowedSpike / 8 : 8192 * 1000;
    if (resendCredit_ > cap) resendCredit_ = cap;
    for (Item* it = head_; it;) {
        Item* next = it->next;
        if (it->isData) {
            int64_t cost = static_cast<int64_t>(it->size) * 1000;
            if (resendCredit_ < cost) {
                it = next;
                continue;
            }
            resendCredit_ -= cost;
        }
        Take(now, it, first, last);
        it = next;
    }
}

uint32_t tOutgoingPacketQueue::Flush(uint32_t now, void* context) {
    Item* first = nullptr;
    Item* last = nullptr;
    uint32_t spike = 0, spikeSize = 0;
    bool overfull = false;
    uint32_t ofRate = 0, ofSize = 0, ofPeak = 0;
    int64_t ofRest = 0;
    {
        tAutoLock hold(lock_);
        uint32_t prev = lastStep_;
        lastStep_ = now;
        if (!maxDelay_ || !maxBitrate_) {
            DrainAll(now, now - prev, &first, &last);
        } else {
            int64_t credit;
            uint32_t dt = now - prev;
            if (!dt) return 0;
            // After a stall, only AllowedSpike worth of time earns credit, which limits the burst.
            if (dt > AllowedSpike) {
                spike = dt;
                spikeSize = qsize_;
                dt = AllowedSpike;
            }
            uint32_t backlog = qsize_;
            // The peak is held for maxDelay_, so a shrinking queue does not slow its own draining.
            // ovRate_ would empty it within maxDelay_: 50000 bytes in 500 ms need 800000 bps.
            if (backlog > peakBacklog_ || now - peakTime_ > maxDelay_) {
                peakBacklog_ = backlog;
                ovRate_ = static_cast<uint32_t>(static_cast<uint64_t>(backlog) * 8000 / maxDelay_);
                peakTime_ = now;
            }
            // Aims to clear the peak within 100 ms: 50000 bytes ask for 4000000 bps. The result is
            // at least a quarter of maxBitrate_, and a higher wish than maxBitrate_ falls back to
            // it.
            uint32_t div = maxDelay_ < 100 ? maxDelay_ : 100;
            uint64_t cand = static_cast<uint64_t>(peakBacklog_) * 8000 / div;
            if (cand < maxBitrate_ / 4) cand = maxBitrate_ / 4;
            uint64_t rate = (cand >= ovRate_ && cand <= maxBitrate_) ? cand : maxBitrate_;
            // The delay limit outranks the bitrate limit: with a maximum of 600000 bps and 800000
            // needed, 800000 is used.
            if (rate < ovRate_) {
                overfull = true;
                ofRate = ovRate_;
                ofSize = qsize_;
                ofPeak = peakBacklog_;
                ofRest = budget_ / 65536;
                rate = ovRate_;
            }
            credit = static_cast<int64_t>(rate * dt * 65536 / 8000);
            DrainBudget(now, credit, &first, &last);
        }
    }
    if (spike) Log("Time spike: dt=%u; sz=%u; tc=%u", spike, spikeSize, now);
    if (overfull)
        Log("[OQB]flush> overfull: curr=%u bps (max=%u bps); sz=%u (%u); rest=%lld; extra=%u; tc=%u", ofRate,
            maxBitrate_, ofSize, ofPeak, static_cast<long long>(ofRest), 0u, now);
    uint32_t sent = 0;
    for (Item* it = first; it;) {
        // next is read first because DiscardItem frees the item; the free follows the send because
        // the descriptor lies inside the item.
        Item* next = it->next;
        it->next = nullptr;
        sent += it->size;
        SendItem(now, context, it, now - it->pushTime);
        DiscardItem(it);
        it = next;
    }
    return sent;
}

void tOutgoingPacketQueue::UpdateAdvice(uint32_t now, bool force) {
    tAutoLock hold(lock_);
    if (now == lastAdvice_ && !force) return;
    lastAdvice_ = now;
    meter_.Update(now);
    if (!maxBitrate_ || !maxDelay_) {
        advice_ = dphase_ = 0;
    } else if (meter_.closed < 10 || !meter_.inRate || !meter_.payloadRate) {
        advice_ = maxBitrate_;
        dphase_ = 0;
    } else {
        // Media gets its measured share of the maximum: with 600000 of 800000 bps being media, a
        // maximum of 1000000 gives 750000.
        uint64_t a = static_cast<uint64_t>(maxBitrate_) * meter_.payloadRate / meter_.inRate;
        if (dphase_ >= 8 && qmsize_ && qsize_) {
            uint64_t b = static_cast<uint64_t>(maxBitrate_) * qmsize_ / qsize_;
            if (b < a) a = b;
        }
        if (a > maxBitrate_) a = maxBitrate_;
        uint64_t delay = static_cast<uint64_t>(qsize_) * 8000 / maxBitrate_;
        // One phase is a sixteenth of the maximum delay, at least 20 ms. For 800 ms a step is 50
        // ms, so 400 ms of backlog is phase 8.
        uint32_t step = maxDelay_ / 16 > 20 ? maxDelay_ / 16 : 20;
        uint64_t p = delay / step;
        uint32_t prev = dphase_;
        // The phase rises at once and falls slowly: from 6, a measured 4 stays at 6 and a 3 gives
        // 5. A delay under one step drops it straight to 0.
        if (p > 15) dphase_ = 15;
        else if (delay < step) dphase_ = 0;
        else if (p < prev) dphase_ = prev - p <= 2 ? prev : prev - 1;
        else dphase_ = static_cast<uint32_t>(p);
        advice_ = a < 10000 ? 10000 : static_cast<uint32_t>(a);
    }
    WriteTraceRow(now, nullptr);
}

void tOutgoingPacketQueue::SetMaxDelay(uint32_t ms) {
    uint32_t old;
    {
        tAutoLock hold(lock_);
        if (ms == maxDelay_) return;
        old = maxDelay_;
        maxDelay_ = ms;
        // UpdateAdvice takes the same lock again on this thread, so the lock has to be re-entrant.
        // Forcing is needed because the time has not changed.
        UpdateAdvice(lastAdvice_, true);
    }
    Log("MaxDelay=%u (old=%u)", ms, old);
}

void tOutgoingPacketQueue::SetMaxBitrate(uint32_t bps) {
    uint32_t old;
    {
        tAutoLock hold(lock_);
        if (bps == maxBitrate_) return;
        old = maxBitrate_;
        maxBitrate_ = bps;
        UpdateAdvice(lastAdvice_, true);
    }
    Log("MaxBitrate=%u (old=%u)", bps, old);
}

// Reports the rates as of the last meter update without advancing the meter. Either pointer may be
// null.
bool tOutgoingPacketQueue::GetRates(uint32_t* payloadRate, uint32_t* overhead) {
    tAutoLock hold(lock_);
    if (meter_.closed >= 10 && meter_.inRate && meter_.payloadRate) {
        if (payloadRate) *payloadRate = meter_.payloadRate;
        if (overhead) *overhead = meter_.inRate > meter_.payloadRate ? meter_.inRate - meter_.payloadRate : 0;
        return true;
    }
    if (payloadRate) *payloadRate = 0;
    if (overhead) *overhead = 0;
    return false;
}

// Finds only entries still on the list; one that Flush has already detached gives false.
bool tOutgoingPacketQueue::RemoveData(tSendHistoryEntry* entry) {
    Item* found = nullptr;
    {
        tAutoLock hold(lock_);
        for (Item* it = head_; it; it = it->next)
            if (it->isData && it->entry == entry) {
                found = it;
                break;
            }
        if (found) OnRemove(found);
    }
    if (!found) return false;
    found->entry = nullptr;  // the history is letting it go
    DiscardItem(found);
    return true;
}

void tOutgoingPacketQueue::Reset(uint32_t now) {
    Item* list;
    uint32_t n = 0;
    {
        tAutoLock hold(lock_);
        list = head_;
        for (Item* it = head_; it; it = it->next) ++n;
        head_ = tail_ = nullptr;
        lastStep_ = lastAdvice_ = now;
        qsize_ = qmsize_ = 0;
        peakBacklog_ = 0;
        budget_ = 0;
        resendCredit_ = 0;
        advice_ = dphase_ = 0;
        meter_.Restart(now);
    }
    // The detached items are freed without the lock taken above, because DiscardItem calls into
    // the history.
    for (Item* it = list; it;) {
        Item* next = it->next;
        DiscardItem(it);
        it = next;
    }
    Log("Reset: packets=%u; tc=%u", n, now);
}

bool tOutgoingPacketQueue::OpenTrace(tTraceFileManager* manager, const char* path) {
    tAutoLock hold(lock_);
    // A missing or empty path means close; an open trace has to be closed this way before another
    // can start.
    if (!manager || !path || !*path) {
        TraceFile_Close(&trace_, false);
        traceError_ = false;
        return true;
    }
    if (trace_) return false;
    if (!TraceFile_Open(&trace_, manager, path)) return false;
    traceError_ = false;
    size_t n = sizeof(kTraceHeader) - 1;
    if (TraceFile_Write(trace_, kTraceHeader, n) != n) traceError_ = true;
    return true;
}
