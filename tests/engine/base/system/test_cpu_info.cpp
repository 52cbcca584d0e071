/*
 * Checks the CPU feature flags in two ways: those of the running machine against what its
 * architecture guarantees, and the mapping from register values to flags against a table that
 * needs no particular processor.
 */
#include "engine/base/system/cpu_info.h"

#include <gtest/gtest.h>

namespace {

TEST(CpuFlags, AreSaneOnThisMachine) {
  uint32_t flags = GetCPUSupportFlags();
#if defined(__x86_64__)
  EXPECT_TRUE(IsMMXSupported());
  EXPECT_TRUE(IsSSESupported());
  EXPECT_TRUE(IsSSE2Supported());  // part of x86-64
  EXPECT_TRUE(flags & CPU_FLAG_MMXEXT);
#endif
  EXPECT_FALSE(flags & CPU_FLAG_NEON);
  // Only the known bits are ever set.
  const uint32_t known = 0x1 | 0x8 | 0x20 | 0x40 | 0x80 | 0x1000 | 0x4000 | 0x10000 | 0x100000;
  EXPECT_EQ(flags & ~known, 0u);
  EXPECT_EQ(IsAVXSupported(), (flags & CPU_FLAG_AVX) != 0);
  // Asking again must give the same flags.
  EXPECT_EQ(GetCPUSupportFlags(), flags);
}

TEST(CpuFlags, FromRegisters) {
  const uint32_t mmx = 1u << 23, sse = 1u << 25, sse2 = 1u << 26;
  const uint32_t sse3 = 1u << 0, ssse3 = 1u << 9, sse41 = 1u << 19, sse42 = 1u << 20;
  const uint32_t osxsave = 1u << 27, avx = 1u << 28;
  const uint32_t allEdx = mmx | sse | sse2;
  const uint32_t allEcx = sse3 | ssse3 | sse41 | sse42;
  struct Row {
    const char* what;
    uint32_t maxLeaf, ecx, edx;
    // Bits 1 and 2 tell that the system saves the XMM and YMM registers. AVX needs both along with
    // the OSXSAVE and AVX bits: 0x7 adds 0x100000 to 0x150E9, giving 0x1150E9, while 0x3 leaves
    // the flags at 0x150E9.
    uint64_t xcr0;
    uint32_t flags;
  } rows[] = {
      {"no leaves", 0, allEcx | osxsave | avx, allEdx, 0x7, 0},
      {"no MMX: nothing", 1, allEcx, sse | sse2, 0x7, 0},
      {"MMX only", 1, 0, mmx, 0, 0x1},
      {"SSE brings MMXEXT", 1, 0, mmx | sse, 0, 0x29},
      {"SSE4.2 without AVX", 1, allEcx, allEdx, 0, 0x150E9},
      {"AVX without OS state", 1, allEcx | avx, allEdx, 0x7, 0x150E9},
      {"AVX with XMM only saved", 1, allEcx | osxsave | avx, allEdx, 0x3, 0x150E9},
      {"AVX complete", 1, allEcx | osxsave | avx, allEdx, 0x7, 0x1150E9},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(CPU_FlagsFromRegisters(row.maxLeaf, row.ecx, row.edx, row.xcr0), row.flags) << row.what;
  }
}

}  // namespace
