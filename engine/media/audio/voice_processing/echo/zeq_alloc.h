#pragma once

// Objects of the canceller in memory from the caller's allocator.

#include <new>

#include "engine/media/audio/voice_processing/echo/zeq_types.h"

namespace zeq {

// A new T through the allocator; no allocator: last error 2, no memory: 1.
template <class T>
T* ZeqNew(const ZEQ_tAllocator* allocator) {
  if (!allocator || !allocator->alloc || !allocator->free) {
    ZEQ_SetLastError(ZEQ_ERR_BAD_ARGUMENT);
    return nullptr;
  }
  void* mem = allocator->alloc(sizeof(T), 0);
  if (!mem) {
    ZEQ_SetLastError(ZEQ_ERR_NO_MEMORY);
    return nullptr;
  }
  return new (mem) T();
}

// Destroys an object made by ZeqNew; the allocator is copied first, the
// object may hold it.
template <class T>
void ZeqDelete(T* object, ZEQ_tAllocator allocator) {
  if (!object) return;
  object->~T();
  allocator.free(object);
}

}  // namespace zeq
