// Allocator, recursive lock, processor feature word and standard sizes.
#include <gtest/gtest.h>

#include <string.h>

#include <thread>

#include "engine/media/vcodec/codec/vc_base.h"

namespace {

// Checks the base helpers of the codecs: memory blocks that know their size, a lock one thread may
// take repeatedly, processor feature detection, thread time and the table of picture sizes. Blocks
// pass through the module's own allocate, reallocate and free calls, and the lock is initialised
// before its guards and destroyed after the threads have ended. Feature detection is split so that
// register values can be fed in by hand, which makes its results independent of the machine
// running the test.
TEST(VcAllocator, BlocksAreAlignedAndRememberTheirSize) {
  for (uint32_t size : {1u, 31u, 32u, 1000u, 65537u}) {
    void* b = vcAlloc(size, 0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(b) % 32, 0u);
    EXPECT_EQ(vcBlockSize(b), size);
    memset(b, 0xAB, size);  // the whole block is usable
    vcFree(b, 0);
  }
  uint8_t* z = static_cast<uint8_t*>(vcAllocZeroed(300, 1));
  for (int i = 0; i < 300; ++i) ASSERT_EQ(z[i], 0);
  // Takes the address of the pointer so that it can null it. A plain free of null, below, is
  // allowed as well.
  vcFreeAndClear(reinterpret_cast<void**>(&z));
  EXPECT_EQ(z, nullptr);
  vcFree(nullptr, 0);
}

TEST(VcAllocator, ReallocKeepsTheCommonBytes) {
  uint8_t* b = static_cast<uint8_t*>(vcAlloc(100, 0));
  for (int i = 0; i < 100; ++i) b[i] = uint8_t(i);
  // Shrinking to 40 gives up bytes 40 to 99, so after growing again only the first 40 are known.
  // Each call may move the block, hence only the newest pointer is used.
  uint8_t* s = static_cast<uint8_t*>(vcRealloc(b, 40, 0));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(s[i], i);
  uint8_t* g = static_cast<uint8_t*>(vcRealloc(s, 200, 0));
  for (int i = 0; i < 40; ++i) ASSERT_EQ(g[i], i);
  EXPECT_EQ(vcBlockSize(g), 200u);
  vcFree(g, 0);

  uint8_t* c = static_cast<uint8_t*>(vcAlloc(100, 0));
  for (int i = 0; i < 100; ++i) c[i] = uint8_t(i);
  uint8_t* d = static_cast<uint8_t*>(vcRealloc(c, 200, 0));
  for (int i = 0; i < 100; ++i) ASSERT_EQ(d[i], i);
  vcFree(d, 0);
}

TEST(VcMutex, IsRecursiveAndExcludesOtherThreads) {
  vcMutex m;
  ASSERT_TRUE(vcMutexInit(&m));
  int counter = 0;
  // The increment is not atomic, so a lock that let both threads in could lose counts and end
  // below 2 * 20000. A lock that is not recursive would hang at the second guard.
  auto work = [&] {
    for (int i = 0; i < 20000; ++i) {
      vcLockGuard a(&m);
      vcLockGuard b(&m);  // the same thread takes it again
      ++counter;
    }
  };
  std::thread t1(work), t2(work);
  t1.join();
  t2.join();
  EXPECT_EQ(counter, 40000);
  vcMutexDestroy(&m);
}

struct CpuCase {
  const char* name;
  uint32_t maxLeaf, ecx, edx, maxExt, extEdx;
  // xcr0 tells which registers the system saves: bit 1 for the SSE state and bit 2 for the upper
  // AVX halves, so 6 means both and 2 means no AVX.
  uint64_t xcr0;
  const char* vendor;
  uint32_t expected;
};

TEST(VcCpuFeatures, WordFromIdentification) {
  const uint32_t mmx = 1u << 23, sse = 1u << 25, sse2 = 1u << 26, cmov = 1u << 15;
  // avxBits joins OSXSAVE, bit 27, and AVX, bit 28. The AVX flag 0x400 needs both and xcr0 as
  // well. SSE alone sets 0x002 and 0x004, and without MMX the whole word is 0.
  const uint32_t ssse3 = 1u << 9, avxBits = 3u << 27;
  const CpuCase cases[] = {
      {"no leaves", 0, ~0u, ~0u, 0, 0, 6, "GenuineIntel", 0},
      {"no mmx", 1, ~0u, ~mmx, 0, 0, 6, "GenuineIntel", 0},
      {"sse2 ssse3 no avx", 1, ssse3, mmx | sse | sse2 | cmov, 0x80000008u, 0, 0, "GenuineIntel",
       0x001 | 0x002 | 0x004 | 0x008 | 0x080 | 0x800},
      {"avx saved by os", 1, avxBits, mmx | sse, 0, 0, 6, "GenuineIntel", 0x001 | 0x002 | 0x004 | 0x400},
      {"avx not saved", 1, avxBits, mmx | sse, 0, 0, 2, "GenuineIntel", 0x001 | 0x002 | 0x004},
      {"amd mmx ext and 3dnow", 1, 0, mmx, 0x80000001u, (1u << 22) | (1u << 31), 0, "AuthenticAMD",
       0x001 | 0x002 | 0x010},
      {"mmx ext bit on intel ignored", 1, 0, mmx, 0x80000001u, 1u << 22, 0, "GenuineIntel", 0x001},
      {"extended leaf missing", 1, 0, mmx, 0x80000000u, 1u << 31, 0, "AuthenticAMD", 0x001},
  };
  for (const CpuCase& c : cases) {
    vcCpuRegisters r = {};
    r.maxLeaf = c.maxLeaf;
    strcpy(r.vendor, c.vendor);
    r.leaf1Ecx = c.ecx;
    r.leaf1Edx = c.edx;
    r.maxExtLeaf = c.maxExt;
    r.ext1Edx = c.extEdx;
    r.xcr0 = c.xcr0;
    EXPECT_EQ(vcCpuFeaturesFrom(r), c.expected) << c.name;
  }
  // This machine runs x86-64: MMX, SSE and SSE2 are always there.
  EXPECT_EQ(vcGetCpuFeatures() & 0x00F, 0x00Fu);
}

TEST(VcCpuMeter, CountsThisThreadsTime) {
  NORVAN_VC_SCpuMeter m;
  vcMeterInit(&m);
  EXPECT_EQ(m.UnitsPerSecond, 1000000u);
  pthread_t self = vcEnterCodecCall();
  char name[16] = {};
  pthread_getname_np(self, name, sizeof(name));
  EXPECT_STREQ(name, "HX:VE");
  uint64_t t0, t1;
  vcGetThreadCpuTime(&m, &t0, self);
  // volatile keeps the loop from being optimised away, so that the thread really uses up time
  // between the two readings.
  volatile uint64_t x = 0;
  for (int i = 0; i < 20000000; ++i) x += i;
  vcGetThreadCpuTime(&m, &t1, self);
  EXPECT_GT(t1, t0);
}

TEST(VcStandardSizes, IndexOneToFive) {
  uint32_t w = 0, h = 0;
  EXPECT_EQ(NORVAN_VC_GetStandardPictureSize(&w, &h, 0), NORVAN_VC_ERR_ARGUMENT);
  EXPECT_EQ(NORVAN_VC_GetStandardPictureSize(&w, &h, 6), NORVAN_VC_ERR_ARGUMENT);
  // One null pointer is accepted and just not filled in, as the calls below show, but two at once
  // are an error.
  EXPECT_EQ(NORVAN_VC_GetStandardPictureSize(nullptr, nullptr, 3), NORVAN_VC_ERR_ARGUMENT);
  EXPECT_EQ(NORVAN_VC_GetStandardPictureSize(&w, &h, 3), NORVAN_VC_OK);
  EXPECT_EQ(w, 352u);
  EXPECT_EQ(h, 288u);
  h = 0;
  EXPECT_EQ(NORVAN_VC_GetStandardPictureSize(nullptr, &h, 5), NORVAN_VC_OK);
  EXPECT_EQ(h, 1152u);
  EXPECT_EQ(NORVAN_VC_GetStandardPictureSize(&w, nullptr, 1), NORVAN_VC_OK);
  EXPECT_EQ(w, 128u);
}

}  // namespace
