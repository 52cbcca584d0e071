/*
 * Hands out memory by advancing a write position through the newest block of a chain. PushFrame
 * stores the running byte count in the stack itself and starts a new count; PopFrame uses these
 * counts to find that word again, so each push needs one pop, in reverse order.
 */
#include "engine/media/audio/alloc/scratch_stack.h"

#include <stdlib.h>

tScratchStack::tScratchStack(size_t blockSize, uint64_t maxBlocks)
    : m_maxBlocks(maxBlocks), m_payload((blockSize > 4096 ? blockSize : 4096) - 8) {
  tBlock* b = static_cast<tBlock*>(malloc(m_payload + 8));
  if (b) {
    b->next = nullptr;
    m_current = b;
    m_write = Payload(b);
    m_left = m_payload;
    m_blockCount = 1;
  }
}

tScratchStack::~tScratchStack() {
  tBlock* lists[2] = {m_current, m_free};
  for (tBlock* b : lists) {
    while (b) {
      tBlock* next = b->next;
      free(b);
      b = next;
    }
  }
}

size_t tScratchStack::GetFreeBlocks() const {
  size_t n = 0;
  for (tBlock* b = m_free; b; b = b->next) ++n;
  return n;
}

tScratchStack::tBlock* tScratchStack::TakeBlock() {
  if (m_free) {
    tBlock* b = m_free;
    m_free = b->next;
    return b;
  }
  // Blocks on the free list still count, so the limit covers blocks held, not blocks in use.
  if (m_maxBlocks != 0 && m_blockCount >= m_maxBlocks) return nullptr;
  tBlock* b = static_cast<tBlock*>(malloc(m_payload + 8));
  if (b) ++m_blockCount;
  return b;
}

bool tScratchStack::AddBlock(size_t size) {
  if (size > m_payload) return false;
  tBlock* b = TakeBlock();
  if (!b) return false;
  b->next = m_current;
  m_current = b;
  // The unused tail counts as frame bytes, so that PopFrame can step back over whole payloads.
  m_frameBytes += m_left;
  m_left = m_payload;
  m_write = Payload(b);
  return true;
}

void* tScratchStack::Alloc(size_t size, unsigned alignmentLog2) {
  // A failed frame has no saved word, so its pop could not release anything handed out here.
  if (m_failedFrames != 0) return nullptr;
  const uintptr_t align = uintptr_t(1) << alignmentLog2;
  auto padFor = [align](uint8_t* p) { return size_t((align - (reinterpret_cast<uintptr_t>(p) & (align - 1))) & (align - 1)); };
  size_t pad = m_current ? padFor(m_write) : 0;
  size_t need = size + pad;
  if (!m_current || need > m_left) {
    if (size + align - 1 > m_payload || !AddBlock(size)) return nullptr;
    pad = padFor(m_write);
    need = size + pad;
  }
  uint8_t* result = m_write + pad;
  m_frameBytes += need;
  m_write += need;
  m_left -= need;
  return result;
}

void tScratchStack::PushFrame() {
  uint64_t* word = static_cast<uint64_t*>(Alloc(8, 3));
  if (!word) {
    ++m_failedFrames;
    return;
  }
  *word = m_frameBytes;
  m_outerBytes += m_frameBytes;
  m_frameBytes = 0;
}

void tScratchStack::PopFrame() {
  if (m_failedFrames != 0) {
    --m_failedFrames;
    return;
  }
  // Distance from the saved word to the end of the current block. With payload 4088 and the word
  // at offset 0, allocating 4000 and then 100 unaligned bytes gives 4180 (80 of them tail) + 3988
  // + 8 = 8176: one block is released and the word is found at 4088 - 4088 = 0.
  size_t distance = m_frameBytes + m_left + 8;
  while (distance > m_payload && m_current) {
    tBlock* b = m_current;
    m_current = b->next;
    b->next = m_free;
    m_free = b;
    distance -= m_payload;
  }
  if (!m_current) return;
  uint8_t* word = Payload(m_current) + m_payload - distance;
  m_write = word;
  m_left = distance;
  uint64_t s;
  __builtin_memcpy(&s, word, 8);
  m_outerBytes -= s;
  // The word's own 8 bytes are free again; padding before it stays counted.
  m_frameBytes = s - 8;
}

tScratchStack* CreateScratchStack(size_t blockSize, uint64_t maxBlocks) {
  return new tScratchStack(blockSize, maxBlocks);
}
