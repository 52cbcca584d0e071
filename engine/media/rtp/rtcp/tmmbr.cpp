/*
 * Keeps bitrate requests as tuples of a bit rate and a per-packet overhead, and reduces them to
 * those that can limit the stream at some packet rate. On the sending side AddTuple stores a
 * peer's request, and a later Update expires old tuples, recomputes the bounding set, offers the
 * new limit to the listener and marks a TMMBN due. On the receiving side the asked limit stays due
 * until ProcessTmmbn handles a notification, which may make it due again. The bounding set points
 * into the owned list without owning anything, so the sender drops bound_ before it destroys a
 * tuple.
 */
#include "engine/media/rtp/rtcp/tmmbr.h"

#include <cstdarg>
#include <new>

#include "engine/base/log/engine_log.h"

tTmmbrTupleList::~tTmmbrTupleList() { DestroyAll(); }

void tTmmbrTupleList::Log(const char* format, ...) const {
    if (!logger_) return;
    va_list ap;
    va_start(ap, format);
    logger_->VPrint(3, format, ap);
    va_end(ap);
}

tTmmbrTuple* tTmmbrTupleList::Find(RTP_Handle owner) const {
    for (tTmmbrTuple* t = first_; t; t = t->next)
        if (t->owner == owner) return t;
    return nullptr;
}

// Does not look for an existing tuple of the same owner: AddTuple calls Find first, while
// ProcessTmmbn takes entries as they come. Returns null when out of memory, with the list
// unchanged.
tTmmbrTuple* tTmmbrTupleList::Append(RTP_Handle owner, uint32_t mxtbr, uint32_t oh, uint32_t expiry) {
    tTmmbrTuple* t = new (std::nothrow) tTmmbrTuple();
    if (!t) return nullptr;
    t->owner = owner;
    t->mxtbr = mxtbr;
    t->oh = oh;
    t->expiry = expiry;
    if (last_) last_->next = t; else first_ = t;
    last_ = t;
    ++count_;
    return t;
}

// A pointer that is not in the list is left alone and not deleted.
void tTmmbrTupleList::Destroy(tTmmbrTuple* t) {
    tTmmbrTuple* prev = nullptr;
    for (tTmmbrTuple* c = first_; c; prev = c, c = c->next) {
        if (c != t) continue;
        if (prev) prev->next = c->next; else first_ = c->next;
        if (last_ == c) last_ = prev;
        --count_;
        delete c;
        return;
    }
}

void tTmmbrTupleList::DestroyAll() {
    while (first_) {
        tTmmbrTuple* t = first_;
        first_ = t->next;
        delete t;
    }
    last_ = nullptr;
    count_ = 0;
}

// Each tuple is a falling line, net rate = mxtbr - 8 * oh * packet rate, and the bounding set is
// the lower envelope of these lines. Returns 0 with a null set when no tuple is non-zero or memory
// runs out.
uint32_t tTmmbrTupleList::ComputeBoundingSet(tTmmbrTuple** out) {
    *out = nullptr;
    for (tTmmbrTuple* t = first_; t; t = t->next) t->boundNext = t->sortedNext = nullptr;
    if (!first_) return 0;
    if (count_ == 1) {
        if (!first_->mxtbr) return 0;
        *out = first_;
        return 1;
    }
    // Non-zero tuples sorted by OH (stable), keeping the lowest MxTBR of each OH.
    tTmmbrTuple* sorted = nullptr;
    for (tTmmbrTuple* t = first_; t; t = t->next) {
        if (!t->mxtbr) continue;
        tTmmbrTuple** link = &sorted;
        while (*link && (*link)->oh <= t->oh) link = &(*link)->sortedNext;
        t->sortedNext = *link;
        *link = t;
    }
    // At equal OH the lower MxTBR is the tighter limit at any packet rate, so one tuple per run is
    // enough. It also makes all remaining OH values differ, which keeps the divisor of xi from
    // being zero.
    for (tTmmbrTuple* t = sorted; t;) {
        tTmmbrTuple* best = t;
        tTmmbrTuple* u = t;
        while (u && u->oh == t->oh) {
            if (u->mxtbr < best->mxtbr) best = u;
            u = u->sortedNext;
        }
        // Unlink every tuple of this run but the best one.
        tTmmbrTuple** link = &sorted;
        while (*link != t) link = &(*link)->sortedNext;
        for (tTmmbrTuple* v = t; v != u;) {
            tTmmbrTuple* nx = v->sortedNext;
            if (v != best) v->sortedNext = nullptr;
            v = nx;
        }
        *link = best;
        best->sortedNext = u;
        t = u;
    }
    if (!sorted) return 0;
    // First bounding tuple: lowest MxTBR, higher OH on a tie.
    tTmmbrTuple* lowest = sorted;
    for (tTmmbrTuple* t = sorted; t; t = t->sortedNext)
        if (t->mxtbr < lowest->mxtbr || (t->mxtbr == lowest->mxtbr && t->oh > lowest->oh)) lowest = t;

    tTmmbrTuple* stack[64];
    float xs[64], ys[64];
    tTmmbrTuple** stackAlloc = nullptr;
    float* xAlloc = nullptr;
    float* yAlloc = nullptr;
    tTmmbrTuple** bs = stack;
    float* x = xs;
    float* y = ys;
    if (count_ > 64) {
        stackAlloc = new (std::nothrow) tTmmbrTuple*[count_];
        xAlloc = new (std::nothrow) float[count_];
        yAlloc = new (std::nothrow) float[count_];
        if (!stackAlloc || !xAlloc || !yAlloc) {
            delete[] stackAlloc;
            delete[] xAlloc;
            delete[] yAlloc;
            return 0;
        }
        bs = stackAlloc;
        x = xAlloc;
        y = yAlloc;
    }
    uint32_t k = 0;
    // x[k] is the packet rate, in thousandths of a packet per second, from which tuple k is the
    // tightest; y[k] is the rate at which its overhead alone uses up its bit rate. For 100000
    // bit/s and 40 octets y is 100000 * 1000 / 320 = 312500.
    bs[0] = lowest;
    x[0] = 0.0f;
    y[0] = static_cast<float>(lowest->mxtbr) * 1000.0f / (8.0f * static_cast<float>(lowest->oh));
    k = 1;
    for (tTmmbrTuple* c = sorted; c; c = c->sortedNext) {
        // A tuple with less overhead starts no lower than the first one and falls more slowly, so
        // it cannot become the tighter limit.
        if (c == lowest || c->oh < lowest->oh) continue;
        for (;;) {
            tTmmbrTuple* b = bs[k - 1];
            // The packet rate where c crosses b. For b = (100000, 40) and c = (120000, 60) it is
            // 20000 * 1000 / 160 = 125000, below b's y of 312500, so c joins. The differences are
            // taken in double because c may have the lower mxtbr, and an unsigned difference would
            // wrap.
            float xi = static_cast<float>(static_cast<double>(c->mxtbr) - static_cast<double>(b->mxtbr)) * 1000.0f /
                       (8.0f * static_cast<float>(static_cast<double>(c->oh) - static_cast<double>(b->oh)));
            if (x[k - 1] >= xi && k > 1) {
                --k;  // b is not part of the set after all
                continue;
            }
            if (x[k - 1] >= xi) break;  // never drop the first tuple
            if (xi < y[k - 1]) {
                bs[k] = c;
                x[k] = xi;
                y[k] = static_cast<float>(c->mxtbr) * 1000.0f / (8.0f * static_cast<float>(c->oh));
                ++k;
            }
            break;
        }
    }
    for (uint32_t i = 0; i + 1 < k; ++i) bs[i]->boundNext = bs[i + 1];
    bs[k - 1]->boundNext = nullptr;
    *out = bs[0];
    for (tTmmbrTuple* t = first_; t; t = t->next) t->sortedNext = nullptr;
    delete[] stackAlloc;
    delete[] xAlloc;
    delete[] yAlloc;
    return k;
}

// ---- sender ----

void tMediaSender::AddTuple(uint32_t now, RTP_Handle owner, uint32_t mxtbr, uint32_t oh) {
    uint32_t expiry = now + timeout_;
    if (tTmmbrTuple* t = Find(owner)) {
        t->mxtbr = mxtbr;
        t->oh = oh;
        t->expiry = expiry;
        return;
    }
    if (mxtbr) Append(owner, mxtbr, oh, expiry);
}

bool tMediaSender::RemoveTuple(uint32_t now, RTP_Handle owner) {
    tTmmbrTuple* t = Find(owner);
    if (t) {
        // The chain may run through t, so it is dropped first; Update rebuilds it.
        bound_ = nullptr;
        boundCount_ = 0;
        Destroy(t);
    }
    Update(now, true);
    return t != nullptr;
}

void tMediaSender::ExpireTuples(uint32_t now) {
    if (!timeout_) return;
    for (tTmmbrTuple* t = first_; t;) {
        tTmmbrTuple* nx = t->next;
        // The signed difference keeps working when the millisecond clock wraps: expiry 0x10 at now
        // 0xFFFFFFF0 gives 32, so the tuple still lives.
        if (static_cast<int32_t>(t->expiry - now) <= 0) {
            bound_ = nullptr;
            boundCount_ = 0;
            Destroy(t);
        }
        t = nx;
    }
}

// The cut is written into the stored tuples, so GetTuple reports the clamped value too. A maximum
// of 0 means none.
void tMediaSender::ClampToMaxBitrate() {
    if (!maxBitrate_) return;
    for (tTmmbrTuple* t = bound_; t; t = t->boundNext)
        if (t->mxtbr > maxBitrate_) t->mxtbr = maxBitrate_;
}

uint32_t tMediaSender::Update(uint32_t now, bool forced) {
    ExpireTuples(now);
    boundCount_ = ComputeBoundingSet(&bound_);
    ClampToMaxBitrate();
    uint32_t limit = 0;
    for (tTmmbrTuple* t = bound_; t; t = t->boundNext)
        if (!limit || t->mxtbr < limit) limit = t->mxtbr;
    uint32_t old = limit_;
    if (limit != old) {
        // A listener that refuses keeps the old limit in force, and no TMMBN is marked due.
        if (listener_ && !listener_->OnBitrateLimit(limit)) return limit_;
        limit_ = limit;
    }
    // Unforced, only a numerically higher limit marks a TMMBN: 0 to 100000 does, 200000 to 100000
    // or to 0 does not.
    if (limit > old || forced) tmmbnDue = 1;
    return limit_;
}

uint32_t tMediaSender::GetBoundingSet(RTCP_TmmbEntry* entries, uint32_t capacity) {
    if (!entries) return boundCount_;
    uint32_t n = 0;
    for (tTmmbrTuple* t = bound_; t && n < capacity; t = t->boundNext, ++n) {
        entries[n] = RTCP_TmmbEntry();
        entries[n].source.handle = t->owner;
        entries[n].bitrate = t->mxtbr;
        entries[n].overhead = static_cast<uint16_t>(t->oh);
    }
    // Filling entries counts as answering, even when capacity cut the list short; asking for the
    // size alone leaves the flag set.
    tmmbnDue = 0;
    return n;
}

void tMediaSender::RemoveZeroTuples() {
    for (tTmmbrTuple* t = first_; t;) {
        tTmmbrTuple* nx = t->next;
        if (!t->mxtbr) {
            bound_ = nullptr;
            boundCount_ = 0;
            Destroy(t);
        }
        t = nx;
    }
}

void tMediaSender::SetTupleTimeout(uint32_t ms) {
    timeout_ = ms;
    Log("tMediaSender(%p) : Set tuple timeout=%u", static_cast<void*>(this), ms);
}

void tMediaSender::SetMaxBitrate(uint32_t now, uint32_t bitrate) {
    maxBitrate_ = bitrate;
    Log("tMediaSender(%p) : Set max bitrate=%u", static_cast<void*>(this), bitrate);
    if (count_) Update(now, false);
}

uint32_t tMediaSender::GetOwners(RTP_Handle* owners, uint32_t capacity) const {
    if (!owners) return count_;
    uint32_t n = 0;
    for (tTmmbrTuple* t = first_; t && n < capacity; t = t->next) owners[n++] = t->owner;
    return n;
}

bool tMediaSender::GetTuple(RTP_Handle owner, uint32_t* mxtbr, uint32_t* oh) const {
    tTmmbrTuple* t = Find(owner);
    if (!t) return false;
    if (mxtbr) *mxtbr = t->mxtbr;
    if (oh) *oh = t->oh;
    return true;
}

// ---- receiver ----

void tMediaReceiver::SetRemoteBitrate(uint32_t mxtbr, uint32_t oh) {
    if (mxtbr == mxtbr_ && oh == oh_) return;
    mxtbr_ = mxtbr;
    oh_ = oh;
    tmmbrDue = 1;
    // A changed request need not wait out the interval since the previous one.
    lastSent_ = 0;
    Log("tMediaReceiver(%p) : Set remote bitrate, TMMBR=%u, OH=%u", static_cast<void*>(this), mxtbr, oh);
}

// FillTmmbr leaves tmmbrDue set, so the request repeats every 10 s until a notification arrives:
// sent at 50000, it is due again from 60000.
bool tMediaReceiver::IsTmmbrDue(uint32_t now) const { return tmmbrDue && now - lastSent_ > 9999; }

void tMediaReceiver::GetTmmbr(uint32_t* mxtbr, uint32_t* oh) const {
    if (mxtbr) *mxtbr = mxtbr_;
    if (oh) *oh = oh_;
}

void tMediaReceiver::FillTmmbr(RTP_Handle peer, RTCP_TmmbEntry* e, uint32_t now) {
    *e = RTCP_TmmbEntry();
    e->source.handle = peer;
    e->bitrate = mxtbr_;
    e->overhead = static_cast<uint16_t>(oh_);
    lastSent_ = now;
}

void tMediaReceiver::ProcessTmmbn(const RTCP_TmmbEntry* entries, uint32_t count, RTP_Handle channel, uint32_t) {
    tmmbrDue = 0;
    Log("tMediaReceiver(%p) : Process TMMBN", static_cast<void*>(this));
    DestroyAll();
    bool ownListed = false;
    for (uint32_t i = 0; entries && i < count; ++i) {
        Append(entries[i].source.handle, entries[i].bitrate, entries[i].overhead, 0);
        if (entries[i].source.handle == channel) ownListed = true;
    }
    // When our handle is missing from the notified set, our own request is added and the set
    // recomputed. If it still belongs to the result, the notification did not take it into account
    // and it has to be sent again.
    if (ownListed || !mxtbr_) return;
    tTmmbrTuple* own = Append(channel, mxtbr_, oh_, 0);
    tTmmbrTuple* bound = nullptr;
    ComputeBoundingSet(&bound);
    for (tTmmbrTuple* t = bound; t; t = t->boundNext)
        if (t == own) {
            tmmbrDue = 1;
            Log("tMediaReceiver(%p) : has to send TMMBR", static_cast<void*>(this));
        }
    for (tTmmbrTuple* t = first_; t; t = t->next) t->boundNext = nullptr;
}
