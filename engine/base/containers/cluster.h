#pragma once

// Growable sequence kept in blocks of N elements. Element i lives in block
// i / N at position i % N; elements never move once stored, so pointers to
// them stay valid while the cluster grows. Entries are only appended, or all
// removed together with Clear().

#include <cstdint>
#include <cstdlib>
#include <new>

namespace Norvan {

template <typename T, unsigned N, unsigned M = 1>
class tCluster {
public:
    tCluster() {
        mBlocks = static_cast<T**>(std::calloc(1, sizeof(T*)));
        if (!mBlocks) throw std::bad_alloc();
    }
    ~tCluster() {
        Clear();
        std::free(mBlocks);
    }
    tCluster(const tCluster&) = delete;
    tCluster& operator=(const tCluster&) = delete;

    void PushBack(const T& value) {
        if (mCount + 1 > uint64_t(N) * mBlockCount) AddBlock();
        ++mCount;
        (*this)[mCount - 1] = value;
    }

    // Frees every block; the table of block pointers stays allocated.
    void Clear() {
        for (uint32_t i = 0; i < mCapacity; ++i) {
            delete[] mBlocks[i];
            mBlocks[i] = nullptr;
        }
        mCount = 0;
        mBlockCount = 0;
        mCapacity = 1;
    }

    uint32_t Size() const { return mCount; }
    uint32_t BlockCount() const { return mBlockCount; }
    uint32_t Capacity() const { return mCapacity; }

    T& operator[](uint32_t i) { return mBlocks[i / N][i % N]; }
    const T& operator[](uint32_t i) const { return mBlocks[i / N][i % N]; }

private:
    void AddBlock() {
        if (mBlockCount >= mCapacity) {
            uint32_t grown = uint32_t((mCapacity + 1) * 1.5);
            T** table = static_cast<T**>(std::realloc(mBlocks, sizeof(T*) * grown));
            if (!table) throw std::bad_alloc();
            for (uint32_t i = mCapacity; i < grown; ++i) table[i] = nullptr;
            mBlocks = table;
            mCapacity = grown;
        }
        mBlocks[mBlockCount] = new T[N]();
        ++mBlockCount;
    }

    T** mBlocks = nullptr;
    uint32_t mCapacity = 1;
    uint32_t mBlockCount = 0;
    uint32_t mCount = 0;
};

}  // namespace Norvan
