/*
 * Hands out 32-byte-aligned blocks that carry their own bookkeeping, and wraps recursive mutexes,
 * processor feature detection and thread CPU time. A block's size and malloc pointer sit just
 * below it, so resizing and freeing need only the block. Feature detection has two steps: one
 * function reads the raw registers, another turns them into a bit word without touching the
 * processor, so it also works on made-up register values.
 */
#include "engine/media/vcodec/codec/vc_base.h"

#include <stdlib.h>
#include <string.h>
#include <time.h>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#define VC_X86 1
#endif

void* vcAlloc(uint32_t size, int) {
  uint8_t* raw = static_cast<uint8_t*>(malloc(static_cast<size_t>(size) + 43));
  if (!raw) return nullptr;
  // The 43 extra bytes are 12 for the header plus up to 31 for alignment. If malloc returns
  // 0x1010, adding 43 gives 0x103B, which rounds down to 0x1020 and leaves 16 bytes below the
  // block.
  uintptr_t at = (reinterpret_cast<uintptr_t>(raw) + 12 + 31) & ~uintptr_t(31);
  uint8_t* block = reinterpret_cast<uint8_t*>(at);
  memcpy(block - 12, &size, 4);
  memcpy(block - 8, &raw, 8);
  return block;
}

void* vcAllocZeroed(uint32_t size, int kind) {
  void* b = vcAlloc(size, kind);
  if (b) memset(b, 0, size);
  return b;
}

uint32_t vcBlockSize(const void* block) {
  if (!block) return 0;
  uint32_t size;
  memcpy(&size, static_cast<const uint8_t*>(block) - 12, 4);
  return size;
}

void* vcRealloc(void* block, uint32_t size, int kind) {
  // Contents always move to a new block. If that allocation fails, the old block is untouched and
  // still the caller's; bytes past the old size start uninitialised.
  void* fresh = vcAlloc(size, kind);
  if (!fresh) return nullptr;
  uint32_t old = vcBlockSize(block);
  if (block && old && size) memcpy(fresh, block, old < size ? old : size);
  vcFree(block, kind);
  return fresh;
}

void vcFree(void* block, int) {
  if (!block) return;
  void* raw;
  memcpy(&raw, static_cast<uint8_t*>(block) - 8, 8);
  free(raw);
}

void vcFreeAndClear(void** block) {
  if (!block) return;
  vcFree(*block, 0);
  *block = nullptr;
}

bool vcMutexInit(vcMutex* mutex) {
  pthread_mutexattr_t attr;
  if (pthread_mutexattr_init(&attr) != 0) return false;
  // A thread that holds the lock may take it again, and must unlock once for each lock.
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  bool ok = pthread_mutex_init(&mutex->m, &attr) == 0;
  pthread_mutexattr_destroy(&attr);
  return ok;
}
void vcMutexDestroy(vcMutex* mutex) { pthread_mutex_destroy(&mutex->m); }
void vcMutexLock(vcMutex* mutex) { pthread_mutex_lock(&mutex->m); }
void vcMutexUnlock(vcMutex* mutex) { pthread_mutex_unlock(&mutex->m); }

uint32_t vcCpuFeaturesFrom(const vcCpuRegisters& r) {
  if (r.maxLeaf == 0) return 0;
  // Without MMX the whole word is zero, whatever the other bits say.
  if (!(r.leaf1Edx & (1u << 23))) return 0;
  uint32_t w = VC_CPU_MMX;
  if (r.leaf1Edx & (1u << 25)) w |= VC_CPU_SSE | VC_CPU_MMXEXT;
  if (r.leaf1Edx & (1u << 26)) w |= VC_CPU_SSE2;
  if (r.leaf1Edx & (1u << 15)) w |= VC_CPU_CMOV;
  if (r.leaf1Ecx & (1u << 0)) w |= VC_CPU_SSE3;
  if (r.leaf1Ecx & (1u << 9)) w |= VC_CPU_SSSE3;
  if (r.leaf1Ecx & (1u << 19)) w |= VC_CPU_SSE41;
  if (r.leaf1Ecx & (1u << 20)) w |= VC_CPU_SSE42;
  // Bits 27 and 28 are OSXSAVE and AVX; XCR0 bits 1 and 2 show that the system saves XMM and YMM
  // state.
  if ((r.leaf1Ecx & (3u << 27)) == (3u << 27) && (r.xcr0 & 6) == 6) w |= VC_CPU_AVX;
  if (r.maxExtLeaf >= 0x80000001u) {
    if (r.ext1Edx & (1u << 31)) w |= VC_CPU_3DNOW;
    if (strcmp(r.vendor, "AuthenticAMD") == 0 && (r.ext1Edx & (1u << 22))) w |= VC_CPU_MMXEXT;
  }
  return w;
}

bool vcReadCpuRegisters(vcCpuRegisters* r) {
  memset(r, 0, sizeof(*r));
#ifdef VC_X86
  unsigned a, b, c, d;
  if (!__get_cpuid(0, &a, &b, &c, &d)) return false;
  r->maxLeaf = a;
  // CPUID gives the vendor text in EBX, EDX, ECX order; the memset above supplies the terminating
  // zero that strcmp needs.
  memcpy(r->vendor, &b, 4);
  memcpy(r->vendor + 4, &d, 4);
  memcpy(r->vendor + 8, &c, 4);
  if (a >= 1) {
    __cpuid(1, a, b, c, d);
    r->leaf1Ecx = c;
    r->leaf1Edx = d;
    if ((c & (3u << 27)) == (3u << 27)) {
      uint32_t lo, hi;
      // This instruction faults unless OSXSAVE is set, hence the test around it.
      __asm__ volatile("xgetbv" : "=a"(lo), "=d"(hi) : "c"(0));
      r->xcr0 = (uint64_t(hi) << 32) | lo;
    }
  }
  r->maxExtLeaf = __get_cpuid_max(0x80000000u, nullptr);
  if (r->maxExtLeaf >= 0x80000001u) {
    __cpuid(0x80000001u, a, b, c, d);
    r->ext1Edx = d;
  }
  return true;
#else
  return false;
#endif
}

uint32_t vcGetCpuFeatures() {
  vcCpuRegisters r;
  if (!vcReadCpuRegisters(&r)) return 0;
  return vcCpuFeaturesFrom(r);
}

void vcLeaveSimdState(uint32_t word) {
#ifdef VC_X86
  // Clears the MMX state so that later x87 floating-point code works.
  if (word & 0x33) __asm__ volatile("emms");
#else
  (void)word;
#endif
}

void vcMeterInit(NORVAN_VC_SCpuMeter* meter) {
  meter->UnitsPerSecond = 1000000;
  meter->Word = 1;
}

pthread_t vcEnterCodecCall() {
  pthread_t self = pthread_self();
  pthread_setname_np(self, "HX:VE");
  return self;
}

// Yields microseconds, matching the meter's UnitsPerSecond: 1 s plus 500000000 ns gives 1500000. A
// failed clock lookup leaves 0.
void vcGetThreadCpuTime(const NORVAN_VC_SCpuMeter*, uint64_t* out, pthread_t thread) {
  *out = 0;
  clockid_t cid;
  if (pthread_getcpuclockid(thread, &cid) != 0) return;
  timespec ts;
  if (clock_gettime(cid, &ts) != 0) return;
  *out = uint64_t(ts.tv_sec) * 1000000u + uint64_t(ts.tv_nsec) / 1000u;
}

extern "C" uint32_t NORVAN_VC_GetStandardPictureSize(uint32_t* width, uint32_t* height, uint32_t index) {
  static const uint32_t kSizes[5][2] = {{128, 96}, {176, 144}, {352, 288}, {704, 576}, {1408, 1152}};
  // The index counts from 1, so 2 gives 176x144; either pointer may be null, but not both.
  if (index < 1 || index > 5 || (!width && !height)) return NORVAN_VC_ERR_ARGUMENT;
  if (width) *width = kSizes[index - 1][0];
  if (height) *height = kSizes[index - 1][1];
  return NORVAN_VC_OK;
}
