#include "engine/base/containers/memory_pool.h"

#include "engine/base/containers/intrusive_list.h"

#include <sched.h>
#include <stdlib.h>
#include <string.h>

#include <new>

namespace {

inline tiBlockOwner*& OwnerWord(void* block) { return *static_cast<tiBlockOwner**>(block); }

// Free blocks keep their list link in their usable bytes.
inline void*& FreeLink(void* block) { return *reinterpret_cast<void**>(static_cast<char*>(block) + 8); }

// Marks the calling thread: the address of a thread-local byte.
const void* ThreadMarker() {
  static thread_local char marker;
  return &marker;
}

inline void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

// Holds a pool's lock for a scope when the pool is shared.
class tGuard {
 public:
  tGuard(bool shared, tPoolLock& lock) : m_lock(shared ? &lock : nullptr) {
    if (m_lock) m_lock->Lock();
  }
  ~tGuard() {
    if (m_lock) m_lock->Unlock();
  }
  tGuard(const tGuard&) = delete;
  tGuard& operator=(const tGuard&) = delete;

 private:
  tPoolLock* m_lock;
};

}  // namespace

void tPoolLock::Lock() {
  const void* me = ThreadMarker();
  // Only this thread ever stores its own marker, so seeing it means we hold it.
  if (m_owner.load(std::memory_order_relaxed) == me) {
    ++m_depth;
    return;
  }
  for (unsigned spins = 0;; ++spins) {
    const void* expected = nullptr;
    if (m_owner.load(std::memory_order_relaxed) == nullptr &&
        m_owner.compare_exchange_weak(expected, me, std::memory_order_acquire, std::memory_order_relaxed))
      break;
    if (spins < 100)
      CpuRelax();
    else
      sched_yield();
  }
  m_depth = 1;
}

void tPoolLock::Unlock() {
  if (--m_depth == 0) m_owner.store(nullptr, std::memory_order_release);
}

void tiAllocator::FreeBlock(void* block) {
  if (!block) return;
  tiBlockOwner* owner = OwnerWord(block);
  if (owner) owner->Free(block);
}

// ---- Chunks --------------------------------------------------------------

// Chunk header; the blocks follow at offset kChunkHeader.
struct tPoolChunk final : tiBlockOwner {
  tBlockPool* pool;
  tPoolChunk* next;
  tPoolChunk* prev;
  void* freeHead;
  void* freeTail;
  size_t freeCount;
  size_t capacity;
  size_t bytes;

  size_t GetMaxBlockSize() override { return pool->GetBlockSize(); }
  void* Alloc(size_t size) override { return pool->Alloc(size); }
  void Free(void* block) override { pool->FreeBlock(this, block); }

  char* Block(size_t index) {
    return reinterpret_cast<char*>(this) + tBlockPool::kChunkHeader + index * pool->GetStride();
  }
  // Laying a chunk out appends its blocks in address order.
  void AppendFree(void* block) {
    FreeLink(block) = nullptr;
    if (freeTail) {
      FreeLink(freeTail) = block;
    } else {
      freeHead = block;
    }
    freeTail = block;
    ++freeCount;
  }
  // A freed block goes first: it is the one most likely still in the cache.
  void PushFree(void* block) {
    FreeLink(block) = freeHead;
    freeHead = block;
    if (!freeTail) freeTail = block;
    ++freeCount;
  }
  void* PopFree() {
    void* block = freeHead;
    if (!block) return nullptr;
    freeHead = FreeLink(block);
    if (!freeHead) freeTail = nullptr;
    --freeCount;
    return block;
  }
  void ClearOwners() {
    for (size_t i = 0; i < capacity; ++i) OwnerWord(Block(i)) = nullptr;
  }
};
static_assert(sizeof(tPoolChunk) <= tBlockPool::kChunkHeader, "chunk header must fit 80 bytes");

namespace {
typedef tIntrusiveList<tPoolChunk, &tPoolChunk::next, &tPoolChunk::prev> tChunkList;
}  // namespace

// ---- tBlockPool ----------------------------------------------------------

tBlockPool::tBlockPool(tCriticalSection* lock, tiGrowthListener* listener, size_t blockSize,
                       size_t blocksPerChunk, size_t chunkLimit, uintptr_t spare)
    : m_lock(lock),
      m_chunkLimit(chunkLimit),
      m_blocksPerChunk(blocksPerChunk ? blocksPerChunk : kDefaultBlocksPerChunk),
      m_spare(spare),
      m_totalBytes(0),
      m_peakBytes(0),
      m_freeBlocks(0),
      m_chunksInUse(0),
      m_cachedCount(0),
      m_pendingChunks(0),
      m_cached(nullptr),
      m_inUse(nullptr),
      m_inUseTail(nullptr),
      m_listener(listener) {
  if (blockSize == 0) {
    m_stride = 1024;
  } else if (blockSize <= 16) {
    m_stride = 32;
  } else {
    m_stride = (blockSize + 23) & ~size_t(15);
  }
  m_blockSize = m_stride - 8;
  m_chunkSize = m_stride * m_blocksPerChunk + kChunkHeader;
}

tBlockPool::~tBlockPool() {
  // Purge is virtual, but a derived pool's chunk release must run from the
  // derived destructor; here only the heap defaults apply.
  Purge(false);
}

size_t tBlockPool::GetBlockSize() { return m_blockSize; }

void* tBlockPool::AllocChunk(size_t size, size_t* allocated) {
  void* memory = malloc(size);
  if (allocated) *allocated = memory ? size : 0;
  return memory;
}

void tBlockPool::FreeChunk(void* memory, size_t /*size*/) { free(memory); }

tPoolChunk* tBlockPool::GetChunk() {
  if (m_cached) {
    tPoolChunk* chunk = m_cached;
    m_cached = chunk->next;
    chunk->next = chunk->prev = nullptr;
    --m_cachedCount;
    tChunkList::PushBack(m_inUse, m_inUseTail, chunk);
    ++m_chunksInUse;
    m_freeBlocks += chunk->freeCount;
    return chunk;
  }
  if (m_chunkLimit && m_chunksInUse + m_cachedCount + m_pendingChunks >= m_chunkLimit) {
    return nullptr;
  }
  ++m_pendingChunks;
  if (m_lock) m_guard.Unlock();
  size_t allocated = 0;
  void* memory = AllocChunk(m_chunkSize, &allocated);
  if (m_lock) m_guard.Lock();
  --m_pendingChunks;
  if (!memory) return nullptr;
  if (allocated < kChunkHeader + m_stride) {
    // Too small for its header and one block: give it back.
    if (m_lock) m_guard.Unlock();
    FreeChunk(memory, allocated);
    if (m_lock) m_guard.Lock();
    return nullptr;
  }
  tPoolChunk* chunk = new (memory) tPoolChunk;
  chunk->pool = this;
  chunk->next = chunk->prev = nullptr;
  chunk->freeHead = chunk->freeTail = nullptr;
  chunk->freeCount = 0;
  chunk->capacity = (allocated - kChunkHeader) / m_stride;
  chunk->bytes = allocated;
  for (size_t i = 0; i < chunk->capacity; ++i) {
    char* block = chunk->Block(i);
    OwnerWord(block) = nullptr;
    chunk->AppendFree(block);
  }
  m_totalBytes += allocated;
  tChunkList::PushBack(m_inUse, m_inUseTail, chunk);
  ++m_chunksInUse;
  m_freeBlocks += chunk->capacity;
  if (m_totalBytes > m_peakBytes) {
    size_t oldPeak = m_peakBytes;
    m_peakBytes = m_totalBytes;
    if (m_listener) m_listener->OnPeakGrowth(this, oldPeak, m_peakBytes);
  }
  return chunk;
}

void* tBlockPool::Alloc(size_t size) {
  if (size > m_blockSize) return nullptr;
  tGuard lock(m_lock != nullptr, m_guard);
  tPoolChunk* chunk = nullptr;
  if (m_freeBlocks > 0) {
    // Full chunks met on the way move to the end of the list.
    while (m_inUse && m_inUse->freeCount == 0) {
      tPoolChunk* full = m_inUse;
      tChunkList::Remove(m_inUse, m_inUseTail, full);
      tChunkList::PushBack(m_inUse, m_inUseTail, full);
    }
    chunk = m_inUse;
  }
  if (!chunk || chunk->freeCount == 0) chunk = GetChunk();
  if (!chunk) return nullptr;
  void* block = chunk->PopFree();
  OwnerWord(block) = chunk;
  --m_freeBlocks;
  return block;
}

void tBlockPool::FreeBlock(tPoolChunk* chunk, void* block) {
  tGuard lock(m_lock != nullptr, m_guard);
  OwnerWord(block) = nullptr;
  chunk->PushFree(block);
  ++m_freeBlocks;
  if (chunk->freeCount == chunk->capacity) {
    // Wholly free: off to the cache of empty chunks.
    m_freeBlocks -= chunk->capacity;
    tChunkList::Remove(m_inUse, m_inUseTail, chunk);
    --m_chunksInUse;
    chunk->next = m_cached;
    m_cached = chunk;
    ++m_cachedCount;
  }
}

size_t tBlockPool::Purge(bool onlyEmpty) {
  tPoolChunk* release = nullptr;
  {
    tGuard lock(m_lock != nullptr, m_guard);
    release = m_cached;
    m_cached = nullptr;
    m_cachedCount = 0;
    if (!onlyEmpty) {
      while (tPoolChunk* chunk = m_inUse) {
        tChunkList::Remove(m_inUse, m_inUseTail, chunk);
        chunk->next = release;
        release = chunk;
      }
      m_chunksInUse = 0;
      m_freeBlocks = 0;
    }
    for (tPoolChunk* chunk = release; chunk; chunk = chunk->next) {
      chunk->ClearOwners();
      m_totalBytes -= chunk->bytes;
    }
  }
  size_t released = 0;
  while (release) {
    tPoolChunk* next = release->next;
    size_t bytes = release->bytes;
    released += bytes;
    FreeChunk(release, bytes);
    release = next;
  }
  return released;
}

// ---- tSizeClassAllocator -------------------------------------------------

namespace {

const size_t kClassTable[] = {64,   96,   128,  192,  256,   384,   512,   768,   1024, 1536,
                              2048, 3072, 4096, 6144, 8192, 12288, 16384, 24576, 32768};
const size_t kClassTableCount = sizeof(kClassTable) / sizeof(kClassTable[0]);

// Index of the class serving a usable size: the entry after the last one
// below (size + 8).
size_t ClassIndex(size_t size) {
  size_t need = size + 8;
  size_t lo = 0, hi = kClassTableCount;  // first entry >= need
  while (lo < hi) {
    size_t mid = (lo + hi) / 2;
    if (kClassTable[mid] < need) {
      lo = mid + 1;
    } else {
      hi = mid;
    }
  }
  return lo;
}

// Large blocks: [allocated size][reserved][owner word = allocator][usable bytes].
const size_t kLargeOwnerOffset = 16;

}  // namespace

// One class pool: chunks come from the allocator, in 64 KB granules.
class tClassPool final : public tBlockPool {
 public:
  tClassPool(tCriticalSection* lock, size_t usable, tSizeClassAllocator* owner)
      : tBlockPool(lock, nullptr, usable, 4, 0, 0), m_owner(owner) {}
  ~tClassPool() override { Purge(false); }

  void* AllocChunk(size_t size, size_t* allocated) override {
    size_t rounded = (size + tSizeClassAllocator::kSysGranule - 1) &
                     ~(size_t(tSizeClassAllocator::kSysGranule) - 1);
    return m_owner->SysAlloc(rounded, allocated);
  }
  void FreeChunk(void* memory, size_t size) override { m_owner->SysFree(memory, size); }

 private:
  tSizeClassAllocator* m_owner;
};

struct tSizeClassAllocator::tSizeClass {
  tCriticalSection lock;
  tClassPool pool;
  tSizeClassAllocator* owner;

  tSizeClass(size_t usable, tSizeClassAllocator* allocator)
      : pool(&lock, usable, allocator), owner(allocator) {}
};

tSizeClassAllocator::tSizeClassAllocator(tiGrowthListener* listener, size_t maxBlockSize,
                                         size_t byteLimit, uintptr_t spare)
    : m_byteLimit(byteLimit),
      m_maxPooled(0),
      m_maxServed(0),
      m_spare(spare),
      m_listener(listener),
      m_classes(nullptr),
      m_classCount(0),
      m_bytesHeld(0),
      m_peakBytes(0) {
  size_t pooled = maxBlockSize ? maxBlockSize : size_t(kDefaultMaxPooled);
  if (pooled < 56) pooled = 56;
  if (pooled > 32760) pooled = 32760;
  size_t count = ClassIndex(pooled) + 1;  // up to the first entry >= pooled + 8
  void* memory = malloc(sizeof(tSizeClass) * count);
  if (!memory) return;  // serves nothing
  m_classes = static_cast<tSizeClass*>(memory);
  for (size_t i = 0; i < count; ++i) new (&m_classes[i]) tSizeClass(kClassTable[i] - 8, this);
  m_classCount = count;
  m_maxPooled = pooled;
  m_maxServed = maxBlockSize > pooled ? maxBlockSize : pooled;
}

tSizeClassAllocator::~tSizeClassAllocator() {
  for (size_t i = m_classCount; i > 0; --i) m_classes[i - 1].~tSizeClass();
  free(m_classes);
}

size_t tSizeClassAllocator::GetMaxBlockSize() { return m_maxServed; }

size_t tSizeClassAllocator::GetClassFor(size_t size) const {
  if (size > m_maxPooled || !m_classes) return 0;
  return kClassTable[ClassIndex(size)];
}

tBlockPool* tSizeClassAllocator::GetClassPool(size_t index) {
  return index < m_classCount ? &m_classes[index].pool : nullptr;
}

tBlockPool* tSizeClassAllocator::PoolFor(size_t size) {
  if (size > m_maxPooled || !m_classes) return nullptr;
  return &m_classes[ClassIndex(size)].pool;
}

size_t tSizeClassAllocator::GetBytesHeld() const {
  return __atomic_load_n(&m_bytesHeld, __ATOMIC_RELAXED);
}

size_t tSizeClassAllocator::GetPeakBytes() const {
  return __atomic_load_n(&m_peakBytes, __ATOMIC_RELAXED);
}

void* tSizeClassAllocator::Alloc(size_t size) {
  if (!m_classes) return nullptr;
  if (size <= m_maxPooled) return m_classes[ClassIndex(size)].pool.Alloc(size);
  if (size > m_maxServed) return nullptr;
  size_t allocated = 0;
  char* memory = static_cast<char*>(SysAlloc(size + kLargeHeader, &allocated));
  if (!memory) return nullptr;
  *reinterpret_cast<size_t*>(memory) = allocated;
  *reinterpret_cast<size_t*>(memory + 8) = 0;
  void* block = memory + kLargeOwnerOffset;
  OwnerWord(block) = this;
  return block;
}

void tSizeClassAllocator::Free(void* block) {
  if (!block) return;
  tiBlockOwner* owner = OwnerWord(block);
  if (!owner) return;  // already released
  if (owner != this) {
    owner->Free(block);  // a pool block goes back to its chunk
    return;
  }
  char* memory = static_cast<char*>(block) - kLargeOwnerOffset;
  size_t allocated = *reinterpret_cast<size_t*>(memory);
  OwnerWord(block) = nullptr;
  SysFree(memory, allocated);
}

size_t tSizeClassAllocator::Trim(bool onlyEmpty) {
  size_t released = 0;
  for (size_t i = 0; i < m_classCount; ++i) released += m_classes[i].pool.Purge(onlyEmpty);
  return released;
}

void* tSizeClassAllocator::SysAlloc(size_t size, size_t* allocated) {
  if (allocated) *allocated = 0;
  size_t held = __atomic_add_fetch(&m_bytesHeld, size, __ATOMIC_SEQ_CST);
  if (m_byteLimit && held > m_byteLimit) {
    __atomic_sub_fetch(&m_bytesHeld, size, __ATOMIC_SEQ_CST);
    return nullptr;
  }
  void* memory = malloc(size);
  if (!memory) {
    __atomic_sub_fetch(&m_bytesHeld, size, __ATOMIC_SEQ_CST);
    return nullptr;
  }
  if (allocated) *allocated = size;
  size_t peak = __atomic_load_n(&m_peakBytes, __ATOMIC_RELAXED);
  while (held > peak) {
    if (__atomic_compare_exchange_n(&m_peakBytes, &peak, held, false, __ATOMIC_SEQ_CST,
                                    __ATOMIC_RELAXED)) {
      if (m_listener) m_listener->OnPeakGrowth(this, peak, held);
      break;
    }
  }
  return memory;
}

void tSizeClassAllocator::SysFree(void* memory, size_t size) {
  if (!memory) return;
  free(memory);
  __atomic_sub_fetch(&m_bytesHeld, size, __ATOMIC_SEQ_CST);
}
