/*
 * Passes bytes from one thread to another through a circular array that is guarded only by atomic
 * pointers. RingBuffer_Write moves write and RingBuffer_Read moves read; each loads the other
 * side's pointer with acquire and publishes its own with release after copying. Equal pointers
 * mean empty, which is why one byte is never filled: a full buffer would look the same. Init must
 * come before, and Free after, all use by both threads.
 */
#include "engine/base/containers/ring_buffer.h"

#include <stdlib.h>
#include <string.h>

namespace {

size_t DataBytes(const RingBuffer* buffer, const uint8_t* read, const uint8_t* write) {
  // With size 8, read at offset 6 and write at 2, the data wraps: 8 - 4 = 4 bytes, at offsets 6,
  // 7, 0 and 1.
  return write >= read ? static_cast<size_t>(write - read)
                       : buffer->size - static_cast<size_t>(read - write);
}

}  // namespace

int RingBuffer_Init(RingBuffer* buffer, size_t capacity) {
  if (!buffer) return 0;
  // Old contents are overwritten, not freed, so the record may be uninitialised.
  memset(buffer, 0, sizeof(*buffer));
  if (capacity == 0) return 1;
  uint8_t* storage = static_cast<uint8_t*>(malloc(capacity + 1));
  if (!storage) return 0;
  buffer->storage = storage;
  buffer->size = capacity + 1;
  buffer->read = storage;
  buffer->write = storage;
  return 1;
}

void RingBuffer_Free(RingBuffer* buffer) {
  if (!buffer) return;
  free(buffer->storage);
  // Zeroed fields make a second Free harmless and later calls answer 0.
  memset(buffer, 0, sizeof(*buffer));
}

size_t RingBuffer_GetCapacity(const RingBuffer* buffer) {
  return buffer && buffer->size ? buffer->size - 1 : 0;
}

size_t RingBuffer_GetDataSize(const RingBuffer* buffer) {
  if (!buffer || !buffer->storage) return 0;
  const uint8_t* read = __atomic_load_n(&buffer->read, __ATOMIC_ACQUIRE);
  const uint8_t* write = __atomic_load_n(&buffer->write, __ATOMIC_ACQUIRE);
  return DataBytes(buffer, read, write);
}

size_t RingBuffer_Write(RingBuffer* buffer, const void* data, size_t n) {
  if (!buffer || !buffer->storage || !data || n == 0) return 0;
  const uint8_t* read = __atomic_load_n(&buffer->read, __ATOMIC_ACQUIRE);
  uint8_t* write = buffer->write;  // only this thread moves it
  size_t room = buffer->size - 1 - DataBytes(buffer, read, write);
  if (n > room) n = room;
  if (n == 0) return 0;
  uint8_t* end = buffer->storage + buffer->size;
  // Size 8, read at 4, write at 6, n = 5: two bytes go to the end, three to the start, and write
  // becomes 11 - 8 = 3.
  size_t first = static_cast<size_t>(end - write);
  if (first > n) first = n;
  memcpy(write, data, first);
  if (n > first) memcpy(buffer->storage, static_cast<const uint8_t*>(data) + first, n - first);
  write += n;
  if (write >= end) write -= buffer->size;
  __atomic_store_n(&buffer->write, write, __ATOMIC_RELEASE);
  return n;
}

size_t RingBuffer_Read(RingBuffer* buffer, void* destination, size_t n, int consume) {
  if (!buffer || !buffer->storage || n == 0) return 0;
  const uint8_t* write = __atomic_load_n(&buffer->write, __ATOMIC_ACQUIRE);
  uint8_t* read = buffer->read;  // only this thread moves it
  size_t available = DataBytes(buffer, read, write);
  if (n > available) n = available;
  if (n == 0) return 0;
  uint8_t* end = buffer->storage + buffer->size;
  if (destination) {
    size_t first = static_cast<size_t>(end - read);
    if (first > n) first = n;
    memcpy(destination, read, first);
    if (n > first) memcpy(static_cast<uint8_t*>(destination) + first, buffer->storage, n - first);
  }
  if (consume) {
    read += n;
    if (read >= end) read -= buffer->size;
    // Stored only after the copy, since the writer may reuse these bytes as soon as it sees the
    // new value.
    __atomic_store_n(&buffer->read, read, __ATOMIC_RELEASE);
  }
  return n;
}
