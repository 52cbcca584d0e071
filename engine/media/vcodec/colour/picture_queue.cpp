/*
 * Recycles video frames whose header and pixels share one malloc block. Obtain takes a fitting
 * block from the free list or allocates one, files it as in use and hands out the first reference;
 * the last Release sends it back through Recycle. One lock guards both lists, while allocation and
 * freeing run outside it. Frames keep a raw pointer to their queue, so it must outlive them.
 */
#include "engine/media/vcodec/colour/picture_queue.h"

#include <stdlib.h>

#include <new>

static_assert(sizeof(tPooledFrame) <= tPooledFrame::kHeaderBytes, "the frame header must fit its 136 bytes");

int32_t tPooledFrame::Release() {
  // The count is kept in a local because another thread may reuse or free the frame once Recycle
  // has run.
  int32_t n = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (n == 0) queue_->Recycle(this);
  return n;
}

void tPictureQueue::List::PushFront(tPooledFrame* f) {
  f->prev_ = nullptr;
  f->next_ = head;
  if (head) head->prev_ = f;
  head = f;
  if (!tail) tail = f;
  ++count;
}

void tPictureQueue::List::Unlink(tPooledFrame* f) {
  if (f->prev_) f->prev_->next_ = f->next_;
  else head = f->next_;
  if (f->next_) f->next_->prev_ = f->prev_;
  else tail = f->prev_;
  f->prev_ = f->next_ = nullptr;
  --count;
}

uint32_t tPictureQueue::BlockSizeFor(uint32_t need) {
  if (need <= 4096 - tPooledFrame::kHeaderBytes) return 4096;
  const uint64_t e = uint64_t(need) + tPooledFrame::kHeaderBytes;
  uint64_t f = 8192;
  while (f < e) f <<= 1;
  // Tries three quarters of the power of two first. A need of 10000 is 10136 with header and gets
  // 12288; 13000 gets 16384. Zero reports a size beyond 32 bits.
  const uint64_t size = f * 3 / 4 >= e ? f * 3 / 4 : f;
  return size > 0xFFFFFFFFull ? 0 : uint32_t(size);
}

void tPictureQueue::Destroy(tPooledFrame* f) {
  f->~tPooledFrame();
  free(f);
}

tPictureQueue::~tPictureQueue() { Clear(); }

// Frees only idle frames, releasing the lock around each one.
void tPictureQueue::Clear() {
  for (;;) {
    tPooledFrame* f;
    {
      tAutoLock g(lock_);
      f = free_.tail;
      if (!f) return;
      free_.Unlink(f);
    }
    Destroy(f);
  }
}

uint64_t tPictureQueue::FreeCount() {
  tAutoLock g(lock_);
  return free_.count;
}

uint64_t tPictureQueue::InUseCount() {
  tAutoLock g(lock_);
  return used_.count;
}

bool tPictureQueue::Obtain(int32_t format, uint32_t width, uint32_t height, uint32_t captureTime, uint32_t timestamp,
                           tFrameRef* out) {
  if (!out || width == 0 || height == 0) return false;
  const uint32_t need = ColorFormats_GetPictureSize(format, width, height, 4);
  tPooledFrame* frame = nullptr;
  {
    tAutoLock g(lock_);
    // First fit from the most recently returned; a block over twice the need is passed over.
    for (tPooledFrame* f = free_.head; f; f = f->next_)
      if (need <= f->capacity_ && uint64_t(f->capacity_) <= 2ull * need) {
        frame = f;
        break;
      }
    if (frame) {
      free_.Unlink(frame);
      used_.PushFront(frame);
    }
  }
  if (!frame) {
    const uint32_t size = BlockSizeFor(need);
    void* block = size ? malloc(size) : nullptr;
    if (!block) return false;
    frame = new (block) tPooledFrame(this, size - tPooledFrame::kHeaderBytes);
    tAutoLock g(lock_);
    used_.PushFront(frame);
  }
  tPicture* p = &frame->picture_;
  // On failure no reference exists yet, so the frame is recycled directly.
  if (!ColorFormats_InitPicture(p, frame->Payload(), format, width, height, 4)) {
    Recycle(frame);
    return false;
  }
  p->captureTime = captureTime;
  p->timestamp = timestamp;
  out->Reset(frame);
  return true;
}

void tPictureQueue::Recycle(tPooledFrame* frame) {
  const uint32_t now = clock_ ? clock_->GetElapsedMs() : 0;
  tPooledFrame* aged = nullptr;
  {
    tAutoLock g(lock_);
    used_.Unlink(frame);
    free_.PushFront(frame);
    frame->releaseTime_ = now;
    tPooledFrame* oldest = free_.tail;
    // Pushing at the front keeps the longest idle frame at the tail. Unsigned subtraction survives
    // timer wrap: released at 4294967000, now 1800, gives 2096.
    if (oldest && oldest != frame && uint32_t(now - oldest->releaseTime_) >= 2001) {
      free_.Unlink(oldest);
      aged = oldest;
    }
  }
  if (aged) Destroy(aged);
}
