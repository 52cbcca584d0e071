#pragma once

// Stack allocator over a chain of large blocks, with nested frames: what is
// allocated inside a frame is released at once when the frame closes. Blocks
// go to a free list and come back, so steady use allocates nothing.

#include <stddef.h>
#include <stdint.h>

class tScratchStack {
 public:
  tScratchStack(size_t blockSize, uint64_t maxBlocks);
  virtual void Destroy() { delete this; }
  virtual size_t GetUsedBytes() const { return m_frameBytes + m_outerBytes; }
  virtual size_t GetCapacity() const { return (m_payload + 8) * m_blockCount; }
  virtual void PushFrame();
  virtual void PopFrame();
  virtual void* Alloc(size_t size, unsigned alignmentLog2);
  virtual ~tScratchStack();

  // A new current block that can hold size bytes; false when none can be had.
  bool AddBlock(size_t size);

  size_t GetPayload() const { return m_payload; }
  uint64_t GetBlockCount() const { return m_blockCount; }
  size_t GetFreeBlocks() const;
  size_t GetBytesLeft() const { return m_left; }
  const uint8_t* GetWritePosition() const { return m_write; }

  tScratchStack(const tScratchStack&) = delete;
  tScratchStack& operator=(const tScratchStack&) = delete;

 private:
  struct tBlock {
    tBlock* next;  // the block before it, or the next free one
  };
  uint8_t* Payload(tBlock* b) const { return reinterpret_cast<uint8_t*>(b) + 8; }
  tBlock* TakeBlock();

  uint64_t m_maxBlocks;
  size_t m_payload;
  tBlock* m_current = nullptr;
  tBlock* m_free = nullptr;
  uint8_t* m_write = nullptr;
  uint64_t m_blockCount = 0;
  size_t m_left = 0;
  size_t m_outerBytes = 0;
  size_t m_frameBytes = 0;
  uint64_t m_failedFrames = 0;
};

// A stack with max(blockSize, 4096) - 8 usable bytes per block; maxBlocks 0
// means no limit.
tScratchStack* CreateScratchStack(size_t blockSize, uint64_t maxBlocks);
