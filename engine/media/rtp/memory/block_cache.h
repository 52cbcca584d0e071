#pragma once
// A free list of fixed-size blocks in front of a parent allocator, newest
// first, trimmed back to what stayed idle over a period.

#include <cstddef>
#include <cstdint>

#include "engine/base/containers/memory_pool.h"

class tBlockCache : public tiBlockOwner {
public:
    enum : size_t { kDefaultSize = 1008, kMinSize = 48, kMaxSize = 25165808 };

    // The lock is the owner's; null means one thread.
    tBlockCache(tiBlockOwner* parent, tCriticalSection* lock, size_t blockSize);
    virtual ~tBlockCache();

    size_t GetMaxBlockSize() override { return size_; }
    void* Alloc(size_t size) override;
    void Free(void* block) override;

    // Gives every cached block back to the parent; answers how many.
    size_t Clear();
    // Frees the oldest of the blocks that stayed idle since the last trim
    // (a / b of them when b is not 0); answers how many.
    size_t Shrink(uint32_t a, uint32_t b);

    size_t CachedCount() const { return count_; }
    size_t PeakCount() const { return peak_; }
    size_t LowWaterCount() const { return lowWater_; }

    tBlockCache(const tBlockCache&) = delete;
    tBlockCache& operator=(const tBlockCache&) = delete;

private:
    struct Links;
    static Links* LinksOf(void* block);
    void* Detach(void* block);  // under the lock
    void ReleaseToParent(void* first, size_t n);

    tiBlockOwner* parent_;
    tCriticalSection* lock_;
    size_t size_;
    void* head_ = nullptr;  // oldest; head_'s prev is the newest
    size_t count_ = 0, peak_ = 0, lowWater_ = 0;
};
