#pragma once

// Memory pools for media buffers. Every block handed out begins with an
// 8-byte owner word; the caller's bytes follow. The owner takes the block
// back, so any holder can free a block with tiAllocator::FreeBlock().

#include <stddef.h>
#include <stdint.h>

#include <atomic>

#include "engine/base/system/lock_object.h"

// Whoever hands blocks out. A block's owner word points to one of these.
class tiBlockOwner {
 public:
  virtual size_t GetMaxBlockSize() = 0;
  virtual void* Alloc(size_t size) = 0;
  virtual void Free(void* block) = 0;

 protected:
  ~tiBlockOwner() {}
};

class tiAllocator : public tiBlockOwner {
 public:
  virtual ~tiAllocator() {}
  // Releases cached memory (only wholly empty chunks when onlyEmpty).
  virtual size_t Trim(bool onlyEmpty) = 0;
  virtual void* SysAlloc(size_t size, size_t* allocated) = 0;
  virtual void SysFree(void* memory, size_t size) = 0;

  // Frees a block through its owner word; null is ignored.
  static void FreeBlock(void* block);
  // The caller's bytes of a block, and the block of such bytes.
  static void* BlockData(void* block) { return block ? static_cast<char*>(block) + 8 : nullptr; }
  static void* DataBlock(void* data) { return data ? static_cast<char*>(data) - 8 : nullptr; }
};

// Told when a pool's or allocator's peak byte total grows.
class tiGrowthListener {
 public:
  virtual void OnPeakGrowth(void* source, size_t oldPeak, size_t newPeak) = 0;

 protected:
  ~tiGrowthListener() {}
};

struct tPoolChunk;

// The lock of a shared pool: a recursive spin lock, one atomic exchange to
// take it and one store to give it back when nobody else holds it; a
// waiter spins briefly, then yields.
class tPoolLock {
 public:
  void Lock();
  void Unlock();

 private:
  std::atomic<const void*> m_owner{nullptr};  // the holding thread's marker
  unsigned m_depth = 0;                       // written by the holder only
};

class tBlockPool {
 public:
  enum : size_t { kChunkHeader = 80, kDefaultBlocksPerChunk = 16 };

  // Blocks of (blockSize + 23) & ~15 bytes (1024 for 0, 32 up to 16), of
  // which all but the owner word are usable. A null lock means one thread.
  tBlockPool(tCriticalSection* lock, tiGrowthListener* listener, size_t blockSize,
             size_t blocksPerChunk = kDefaultBlocksPerChunk, size_t chunkLimit = 0,
             uintptr_t spare = 0);

  virtual size_t GetBlockSize();
  virtual void* Alloc(size_t size);
  virtual void Reserved() {}
  virtual ~tBlockPool();
  // Releases cached empty chunks (onlyEmpty) or every chunk; answers the bytes.
  virtual size_t Purge(bool onlyEmpty);
  virtual void* AllocChunk(size_t size, size_t* allocated);
  virtual void FreeChunk(void* memory, size_t size);

  size_t GetStride() const { return m_stride; }
  size_t GetChunkSize() const { return m_chunkSize; }
  size_t GetTotalBytes() const { return m_totalBytes; }
  size_t GetPeakBytes() const { return m_peakBytes; }
  size_t GetFreeBlocks() const { return m_freeBlocks; }
  size_t GetChunksInUse() const { return m_chunksInUse; }
  size_t GetCachedChunks() const { return m_cachedCount; }
  uintptr_t GetSpare() const { return m_spare; }

  tBlockPool(const tBlockPool&) = delete;
  tBlockPool& operator=(const tBlockPool&) = delete;

 private:
  friend struct tPoolChunk;

  tPoolChunk* GetChunk();  // under the lock; may drop it while allocating
  void FreeBlock(tPoolChunk* chunk, void* block);

  // A pool given a lock object is shared between threads and guarded by
  // m_guard; the object itself only says so.
  tCriticalSection* m_lock;
  tPoolLock m_guard;
  size_t m_stride;
  size_t m_blockSize;
  size_t m_chunkLimit;
  size_t m_blocksPerChunk;
  size_t m_chunkSize;
  uintptr_t m_spare;
  size_t m_totalBytes;
  size_t m_peakBytes;
  size_t m_freeBlocks;
  size_t m_chunksInUse;
  size_t m_cachedCount;
  size_t m_pendingChunks;  // chunks being allocated outside the lock
  tPoolChunk* m_cached;
  tPoolChunk* m_inUse;      // head of a doubly linked list
  tPoolChunk* m_inUseTail;
  tiGrowthListener* m_listener;
};

class tSizeClassAllocator : public tiAllocator {
 public:
  enum : size_t { kLargeHeader = 24, kSysGranule = 65536, kDefaultMaxPooled = 1016 };

  tSizeClassAllocator(tiGrowthListener* listener, size_t maxBlockSize, size_t byteLimit = 0,
                      uintptr_t spare = 0);
  ~tSizeClassAllocator() override;

  size_t GetMaxBlockSize() override;
  void* Alloc(size_t size) override;
  void Free(void* block) override;
  size_t Trim(bool onlyEmpty) override;
  void* SysAlloc(size_t size, size_t* allocated) override;
  void SysFree(void* memory, size_t size) override;

  size_t GetMaxPooledSize() const { return m_maxPooled; }
  uintptr_t GetSpare() const { return m_spare; }
  size_t GetClassCount() const { return m_classCount; }
  // Table value of the class that serves a size; 0 when none pools it.
  size_t GetClassFor(size_t size) const;
  size_t GetBytesHeld() const;
  size_t GetPeakBytes() const;
  tBlockPool* GetClassPool(size_t index);
  // The pool of the class that serves a usable size; null when none pools it.
  tBlockPool* PoolFor(size_t size);

  tSizeClassAllocator(const tSizeClassAllocator&) = delete;
  tSizeClassAllocator& operator=(const tSizeClassAllocator&) = delete;

 private:
  struct tSizeClass;

  size_t m_byteLimit;
  size_t m_maxPooled;
  size_t m_maxServed;
  uintptr_t m_spare;
  tiGrowthListener* m_listener;
  tSizeClass* m_classes;
  size_t m_classCount;
  size_t m_bytesHeld;  // atomic
  size_t m_peakBytes;  // atomic
};
