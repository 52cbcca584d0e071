#pragma once

// Byte ring buffer for one writing and one reading thread, without locks.
// The storage holds capacity + 1 bytes; one always stays free.

#include <stddef.h>
#include <stdint.h>

typedef struct RingBuffer {
  uint8_t* storage;  // null for capacity 0
  size_t size;       // capacity + 1, or 0
  uint8_t* read;     // owned by the reader
  uint8_t* write;    // owned by the writer
} RingBuffer;

// Clears the record and, for a capacity above 0, allocates the storage;
// 0 when the allocation failed (the buffer then has capacity 0).
int RingBuffer_Init(RingBuffer* buffer, size_t capacity);
void RingBuffer_Free(RingBuffer* buffer);
// Writes as much as fits; answers the bytes written.
size_t RingBuffer_Write(RingBuffer* buffer, const void* data, size_t n);
// Copies up to n bytes; a null destination skips; the bytes leave the buffer
// only when consume is set. Answers the bytes read or skipped.
size_t RingBuffer_Read(RingBuffer* buffer, void* destination, size_t n, int consume);
size_t RingBuffer_GetDataSize(const RingBuffer* buffer);
size_t RingBuffer_GetCapacity(const RingBuffer* buffer);
