#pragma once

// Internal foundation of the codec library: aligned allocator, recursive
// locks, processor feature word and per-thread CPU time.

#include <pthread.h>
#include <stdint.h>

#include "engine/media/vcodec/codec/vc_types.h"

// Blocks start on a 32-byte boundary; the requested size sits 12 bytes and
// the underlying pointer 8 bytes below the block.
void* vcAlloc(uint32_t size, int kind);
void* vcAllocZeroed(uint32_t size, int kind);
void* vcRealloc(void* block, uint32_t size, int kind);
void vcFree(void* block, int kind);
void vcFreeAndClear(void** block);
uint32_t vcBlockSize(const void* block);

struct vcMutex {
  pthread_mutex_t m;
};
bool vcMutexInit(vcMutex* mutex);
void vcMutexDestroy(vcMutex* mutex);
void vcMutexLock(vcMutex* mutex);
void vcMutexUnlock(vcMutex* mutex);

class vcLockGuard {
 public:
  explicit vcLockGuard(vcMutex* m) : m_(m) { vcMutexLock(m_); }
  ~vcLockGuard() { vcMutexUnlock(m_); }
  vcLockGuard(const vcLockGuard&) = delete;
  vcLockGuard& operator=(const vcLockGuard&) = delete;

 private:
  vcMutex* m_;
};

// Raw identification results the feature word is computed from.
struct vcCpuRegisters {
  uint32_t maxLeaf;
  char vendor[13];
  uint32_t leaf1Ecx, leaf1Edx;
  uint32_t maxExtLeaf;
  uint32_t ext1Edx;
  uint64_t xcr0;
};
enum : uint32_t {
  VC_CPU_MMX = 0x001,
  VC_CPU_MMXEXT = 0x002,
  VC_CPU_SSE = 0x004,
  VC_CPU_SSE2 = 0x008,
  VC_CPU_3DNOW = 0x010,
  VC_CPU_SSE3 = 0x040,
  VC_CPU_SSSE3 = 0x080,
  VC_CPU_SSE41 = 0x100,
  VC_CPU_SSE42 = 0x200,
  VC_CPU_AVX = 0x400,
  VC_CPU_CMOV = 0x800,
};
uint32_t vcCpuFeaturesFrom(const vcCpuRegisters& r);
bool vcReadCpuRegisters(vcCpuRegisters* r);
uint32_t vcGetCpuFeatures();
void vcLeaveSimdState(uint32_t word);

void vcMeterInit(NORVAN_VC_SCpuMeter* meter);
// Names the calling thread "HX:VE" and returns its identity.
pthread_t vcEnterCodecCall();
void vcGetThreadCpuTime(const NORVAN_VC_SCpuMeter* meter, uint64_t* out, pthread_t thread);
