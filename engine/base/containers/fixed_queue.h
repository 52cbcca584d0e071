#pragma once

// A first-in first-out queue of at most N elements in place: no allocation,
// for real-time paths. Pushing onto a full queue is the caller's to avoid.

#include <cstdint>

template <typename T, uint32_t N>
class tFixedQueue {
public:
    bool Empty() const { return mCount == 0; }
    bool Full() const { return mCount == N; }
    T& Front() { return mItems[mFirst]; }
    T& Back() { return mItems[(mFirst + mCount - 1) % N]; }
    // Only when not full.
    void PushBack(const T& item) { mItems[(mFirst + mCount++) % N] = item; }
    void PopFront() {
        mFirst = (mFirst + 1) % N;
        --mCount;
    }
    void Clear() { mFirst = mCount = 0; }
    // The element after the front; only with two or more.
    T& Second() { return mItems[(mFirst + 1) % N]; }
    // The i-th element from the front; only with more than i.
    const T& At(uint32_t i) const { return mItems[(mFirst + i) % N]; }
    uint32_t Size() const { return mCount; }

private:
    T mItems[N] = {};
    uint32_t mFirst = 0, mCount = 0;
};
