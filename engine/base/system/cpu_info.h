#pragma once

// Processor identification through CPUID.
// Media family: one flag word computed once at library load.

#include <stdint.h>

enum {
  CPU_FLAG_MMX = 0x1,
  CPU_FLAG_NEON = 0x4,
  CPU_FLAG_MMXEXT = 0x8,
  CPU_FLAG_SSE = 0x20,
  CPU_FLAG_SSE2 = 0x40,
  CPU_FLAG_SSE3 = 0x80,
  CPU_FLAG_SSSE3 = 0x1000,
  CPU_FLAG_SSE41 = 0x4000,
  CPU_FLAG_SSE42 = 0x10000,
  CPU_FLAG_AVX = 0x100000
};

uint32_t GetCPUSupportFlags();
bool IsMMXSupported();
bool IsSSESupported();
bool IsSSE2Supported();
bool IsAVXSupported();

// The flag word of given CPUID results: leaf-0 EAX (highest standard leaf),
// leaf-1 ECX and EDX, and extended control register 0 (read only when the
// OS saves AVX state).
uint32_t CPU_FlagsFromRegisters(uint32_t maxLeaf, uint32_t ecx, uint32_t edx, uint64_t xcr0);
