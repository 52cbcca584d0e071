/*
 * Reads CPUID leaves 0 and 1 and turns their feature bits into the flag word that the support
 * checks mask. ComputeFlags gathers the registers, CPU_FlagsFromRegisters decides on them without
 * touching the processor, and g_cpuFlags keeps the result. On processors other than x86 the word
 * is 0.
 */
#include "engine/base/system/cpu_info.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

uint64_t ReadXcr0() {
#if defined(__x86_64__) || defined(__i386__)
  uint32_t eax = 0, edx = 0;
  __asm__ volatile("xgetbv" : "=a"(eax), "=d"(edx) : "c"(0));
  return (static_cast<uint64_t>(edx) << 32) | eax;
#else
  return 0;
#endif
}

uint32_t ComputeFlags() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned int maxLeaf = 0, ebx = 0, ecx = 0, edx = 0;
  if (!__get_cpuid(0, &maxLeaf, &ebx, &ecx, &edx)) return 0;
  if (maxLeaf == 0) return 0;
  unsigned int eax = 0;
  __cpuid(1, eax, ebx, ecx, edx);
  // XGETBV exists only when the OS enabled it (leaf-1 ECX bit 27).
  uint64_t xcr0 = (ecx & (1u << 27)) ? ReadXcr0() : 0;
  return CPU_FlagsFromRegisters(maxLeaf, ecx, edx, xcr0);
#else
  return 0;
#endif
}

const uint32_t g_cpuFlags = ComputeFlags();

}  // namespace

uint32_t CPU_FlagsFromRegisters(uint32_t maxLeaf, uint32_t ecx, uint32_t edx, uint64_t xcr0) {
  if (maxLeaf == 0) return 0;
  if (!(edx & (1u << 23))) return 0;  // no MMX: nothing
  uint32_t flags = CPU_FLAG_MMX;
  if (edx & (1u << 25)) flags |= CPU_FLAG_SSE | CPU_FLAG_MMXEXT;
  if (edx & (1u << 26)) flags |= CPU_FLAG_SSE2;
  if (ecx & (1u << 0)) flags |= CPU_FLAG_SSE3;
  if (ecx & (1u << 9)) flags |= CPU_FLAG_SSSE3;
  if (ecx & (1u << 19)) flags |= CPU_FLAG_SSE41;
  if (ecx & (1u << 20)) flags |= CPU_FLAG_SSE42;
  // AVX needs the processor bit (28), the OSXSAVE bit (27) and, in XCR0, bits 1 and 2, which say
  // that the OS saves the XMM and YMM registers. An xcr0 of 0x3 therefore gives no AVX.
  const uint32_t avxBits = (1u << 27) | (1u << 28);
  if ((ecx & avxBits) == avxBits && (xcr0 & 0x6) == 0x6) flags |= CPU_FLAG_AVX;
  return flags;
}

// g_cpuFlags still reads 0 if a static initialiser elsewhere calls this before it is set, so 0
// means compute now.
uint32_t GetCPUSupportFlags() { return g_cpuFlags ? g_cpuFlags : ComputeFlags(); }

bool IsMMXSupported() { return (GetCPUSupportFlags() & CPU_FLAG_MMX) != 0; }
bool IsSSESupported() { return (GetCPUSupportFlags() & CPU_FLAG_SSE) != 0; }
bool IsSSE2Supported() { return (GetCPUSupportFlags() & CPU_FLAG_SSE2) != 0; }
bool IsAVXSupported() { return (GetCPUSupportFlags() & CPU_FLAG_AVX) != 0; }
