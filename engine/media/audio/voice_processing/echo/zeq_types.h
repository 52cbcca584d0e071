#pragma once

// Shared plain types of the echo canceller: the caller's allocator, the
// module's last-error word and the module numbers of its messages.

#include <stddef.h>
#include <stdint.h>

extern "C" {

typedef struct {
  void* (*alloc)(size_t bytes, int32_t zero);
  void (*free)(void* block);
} ZEQ_tAllocator;

enum {
  ZEQ_ERR_NONE = 0,
  ZEQ_ERR_NO_MEMORY = 1,
  ZEQ_ERR_BAD_ARGUMENT = 2,
};

enum {
  ZEQ_MODULE_FULL = 0,
  ZEQ_MODULE_GEN = 1,
  ZEQ_MODULE_PCM_TRACING = 2,
  ZEQ_MODULE_AEC = 3,
  ZEQ_MODULE_AGC = 4,
  ZEQ_MODULE_AUTO_MODE = 5,
  ZEQ_MODULE_REINIT = 6,
  ZEQ_MODULE_MONITOR = 7,
};

// The error word of the calling thread (see zeq.cpp).
int32_t ZEQ_GetLastError(void);
void ZEQ_SetLastError(int32_t error);
}
