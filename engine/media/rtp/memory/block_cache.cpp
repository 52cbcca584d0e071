/*
 * Keeps freed blocks of one fixed size in a ring, oldest at the head, and hands the newest out
 * again before asking the parent for more. Alloc and Free move blocks out of and into the ring,
 * while Shrink and Clear give them back to the parent. The lock covers the ring and its counts;
 * calls to the parent are made after it is released.
 */
#include "engine/media/rtp/memory/block_cache.h"

// A cache block sits 8 bytes into its parent block: the parent's owner word
// comes first, then the cache's, then the caller's bytes (which hold the
// list links while the block is cached).
struct tBlockCache::Links {
    void* next;
    void* prev;
};

namespace {
tiBlockOwner*& OwnerOf(void* block) { return *static_cast<tiBlockOwner**>(block); }
void* ParentBlock(void* block) { return static_cast<char*>(block) - 8; }
}  // namespace

tBlockCache::Links* tBlockCache::LinksOf(void* block) { return reinterpret_cast<Links*>(static_cast<char*>(block) + 8); }

tBlockCache::tBlockCache(tiBlockOwner* parent, tCriticalSection* lock, size_t blockSize)
    : parent_(parent), lock_(lock) {
    size_ = blockSize == 0 ? kDefaultSize : blockSize < kMinSize ? kMinSize : blockSize > kMaxSize ? kMaxSize : blockSize;
}

tBlockCache::~tBlockCache() { Clear(); }

void* tBlockCache::Detach(void* b) {
    Links* l = LinksOf(b);
    // A block linked to itself is the last one, so the ring becomes empty.
    if (l->next == b) {
        head_ = nullptr;
    } else {
        LinksOf(l->prev)->next = l->next;
        LinksOf(l->next)->prev = l->prev;
        if (head_ == b) head_ = l->next;
    }
    --count_;
    return b;
}

void* tBlockCache::Alloc(size_t size) {
    if (size > size_) return nullptr;
    {
        tAutoLock hold(lock_);
        if (head_) {
            void* b = Detach(LinksOf(head_)->prev);  // the newest
            // The low-water mark is the fewest blocks left in the ring since the last Shrink, so
            // that many were not needed in between.
            if (count_ < lowWater_) lowWater_ = count_;
            OwnerOf(b) = this;
            return b;
        }
    }
    void* p = parent_ ? parent_->Alloc(size_ + 8) : nullptr;
    if (!p) return nullptr;
    void* b = static_cast<char*>(p) + 8;
    OwnerOf(b) = this;
    return b;
}

void tBlockCache::Free(void* b) {
    if (!b) return;
    tAutoLock hold(lock_);
    OwnerOf(b) = nullptr;
    Links* l = LinksOf(b);
    if (!head_) {
        l->next = l->prev = b;
        head_ = b;
    } else {
        void* tail = LinksOf(head_)->prev;
        l->next = head_;
        l->prev = tail;
        LinksOf(tail)->next = b;
        LinksOf(head_)->prev = b;
    }
    if (++count_ > peak_) peak_ = count_;
}

// The count ends the walk, since the last link may still point at a block outside the chain. The
// next link is read first because freeing gives the block's memory away.
void tBlockCache::ReleaseToParent(void* first, size_t n) {
    // The detached blocks form a chain through their next links.
    for (void* b = first; n--;) {
        void* next = LinksOf(b)->next;
        tiAllocator::FreeBlock(ParentBlock(b));
        b = next;
    }
}

size_t tBlockCache::Clear() {
    void* first;
    size_t n;
    {
        tAutoLock hold(lock_);
        first = head_;
        n = count_;
        head_ = nullptr;
        count_ = peak_ = lowWater_ = 0;
    }
    ReleaseToParent(first, n);
    return n;
}

size_t tBlockCache::Shrink(uint32_t a, uint32_t b) {
    void* first = nullptr;
    size_t n;
    {
        tAutoLock hold(lock_);
        n = lowWater_;
        if (b) {
            // Releases the fraction a/b of the low-water mark, rounded down: 1/4 of 10 gives 2.
            // When b is 0 the whole mark is released.
            size_t part = static_cast<size_t>(static_cast<uint64_t>(a) * lowWater_ / b);
            n = part < count_ ? part : count_;
        }
        if (n > count_) n = count_;
        if (n) {
            first = head_;
            void* last = head_;
            for (size_t i = 1; i < n; ++i) last = LinksOf(last)->next;
            if (n == count_) {
                head_ = nullptr;
            } else {
                void* rest = LinksOf(last)->next;
                void* tail = LinksOf(head_)->prev;
                LinksOf(rest)->prev = tail;
                LinksOf(tail)->next = rest;
                head_ = rest;
            }
            count_ -= n;
            peak_ = peak_ > n ? peak_ - n : 0;
            // Closes about a quarter of the gap left to the count: a peak of 20 over 10 blocks
            // becomes 17. When nothing is released, the branch below halves the gap instead, so 9
            // over 4 becomes 6.
            if (peak_ > count_) peak_ -= (peak_ - count_ + 2) / 4;
        } else if (peak_ > count_) {
            peak_ = count_ + (peak_ - count_) / 2;
        }
        lowWater_ = count_;
    }
    ReleaseToParent(first, n);
    return n;
}
