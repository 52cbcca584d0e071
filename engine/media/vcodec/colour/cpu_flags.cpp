/*
 * Turns raw CPUID register values into the library's own flag bits, caches them, and reduces them
 * to the level that indexes registry costs. The AVX2 and AVX-512 checks are separate and ask the
 * compiler's runtime instead.
 */
#include "engine/media/vcodec/colour/cpu_flags.h"

#include <string.h>

#include <atomic>

namespace {
// Zero means not probed yet, so a processor that yields no flags is probed again on each call.
std::atomic<uint32_t> g_flags{0};
}

uint32_t ColorFormats_CpuFlagsFrom(const vcCpuRegisters& r) {
  if (r.maxLeaf == 0 || !(r.leaf1Edx & (1u << 23))) return 0;
  uint32_t f = 0x2;
  if (r.leaf1Edx & (1u << 25)) f |= 0x4 | 0x8;
  if (r.leaf1Edx & (1u << 26)) f |= 0x10;
  if (r.leaf1Ecx & (1u << 0)) f |= 0x80;
  if (r.leaf1Ecx & (1u << 9)) f |= 0x100;
  if (r.leaf1Ecx & (1u << 19)) f |= 0x200;
  if (r.leaf1Ecx & (1u << 20)) f |= 0x400;
  // Needs both bits: the processor has AVX and the operating system has enabled XSAVE.
  if ((r.leaf1Ecx & (3u << 27)) == (3u << 27)) f |= 0x2000;
  if (r.maxExtLeaf >= 0x80000001u) {
    if (r.ext1Edx & (1u << 31)) f |= 0x20;
    if (strcmp(r.vendor, "AuthenticAMD") == 0 && (r.ext1Edx & (1u << 22))) f |= 0x4;
  }
  return f;
}

extern "C" uint32_t ColorFormats_GetCpuFlags() {
  uint32_t f = g_flags.load(std::memory_order_relaxed);
  if (f) return f;
  vcCpuRegisters r;
  f = vcReadCpuRegisters(&r) ? ColorFormats_CpuFlagsFrom(r) : 0;
  g_flags.store(f, std::memory_order_relaxed);
  return f;
}

bool ColorFormats_HasAvx2() {
  static const bool avx2 = __builtin_cpu_supports("avx2");
  return avx2;
}

bool ColorFormats_HasAvx512Bw() {
  static const bool yes = __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw");
  return yes;
}

// The order matters: 0x8 comes with 0x2 from CpuFlagsFrom, so testing 0x2 first would hide level
// 4.
int ColorFormats_SimdLevel(uint32_t f) {
  if (f & 0x8) return 4;
  if (f & 0x2) return 3;
  if (f & 0x1000) return 2;
  if (f & 0x800) return 1;
  return 0;
}
