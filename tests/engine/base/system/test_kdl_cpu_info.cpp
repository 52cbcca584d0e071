/*
 * Tests processor identification mostly on hand-written CPUID leaves, so that processors of
 * several vendors can be covered on one machine. A test builds an array of KDL_CPUIdData that
 * starts with leaf 0, whose vendor text decides how the caches are read. The cache tests ask for
 * the number of descriptors, size a buffer by it, fill it and expect the entries sorted by level
 * and type. Two further tests query the real processor and compare the answers of functions that
 * should agree.
 */
#include "engine/base/system/kdl_cpu_info.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

namespace {

// Copying avoids an unaligned read. On a little-endian machine the first character lands in the
// lowest byte, as CPUID delivers it.
uint32_t Text4(const char* four) {
  uint32_t value;
  memcpy(&value, four, 4);
  return value;
}

// Leaf 0 of a vendor: highest leaf, then the text in EBX, EDX, ECX.
KDL_CPUIdData Leaf0(uint32_t maxLeaf, const char* vendor) {
  // After the leading 1 the fields are leaf, sub-leaf, EAX, EBX, ECX and EDX. The text runs
  // through EBX, EDX, ECX, so its last four characters go before the middle four: "Genu", "ntel",
  // "ineI".
  return {1, 0, 0, maxLeaf, Text4(vendor), Text4(vendor + 8), Text4(vendor + 4)};
}

// Bit positions in EDX of leaf 1.
const uint32_t kFpu = 1u << 0, kCmov = 1u << 15, kMmx = 1u << 23, kFxsr = 1u << 24,
               kSse = 1u << 25, kSse2 = 1u << 26;

TEST(KdlCpu, VendorsFromRegisters) {
  // The twelve characters must match exactly, trailing blanks and case included. 10 is the answer
  // for an unlisted vendor, so "genuineintel" gives 10 and not 0.
  struct Row {
    const char* text;
    uint32_t vendor;
  } rows[] = {{"GenuineIntel", 0}, {"AuthenticAMD", 1}, {"CyrixInstead", 2}, {"CentaurHauls", 3},
              {"GenuineTMx86", 4}, {"Geode by NSC", 5}, {"UMC UMC UMC ", 6}, {"SiS SiS SiS ", 7},
              {"NexGenDriven", 8}, {"RiseRiseRise", 9}, {"HygonGenuine", 10}, {"genuineintel", 10}};
  for (const Row& row : rows) {
    KDL_CPUIdData leaf0 = Leaf0(1, row.text);
    EXPECT_EQ(KDL_GetCPUBrandFromRegisters(leaf0.ebx, leaf0.ecx, leaf0.edx), row.vendor) << row.text;
    EXPECT_EQ(KDL_GetCPUBrandFromCPUInterrogationData(&leaf0, 1), row.vendor) << row.text;
  }
  // Without data the vendor is unknown too.
  EXPECT_EQ(KDL_GetCPUBrandFromCPUInterrogationData(nullptr, 0), 10u);
}

TEST(KdlCpu, FlagsFromRegisters) {
  const uint32_t sse3 = 1u << 0, ssse3 = 1u << 9, sse41 = 1u << 19, sse42 = 1u << 20,
                 popcnt = 1u << 23;
  // These bits belong to EDX of the extended leaf 0x80000001, not to leaf 1.
  const uint32_t ext3dnow = 1u << 31, ext3dnowEx = 1u << 30, extMmx2 = 1u << 22, ext64 = 1u << 29;
  struct Row {
    const char* what;
    uint32_t ecx, edx, extEdx;
    bool ht;
    uint32_t flags;
  } rows[] = {
      {"nothing", 0, 0, 0, false, 0},
      {"P6 without MMX", sse3 | popcnt, kFpu | kCmov | kSse | kFxsr, ext64, true, 0x2 | 0x200 | 0x400},
      {"MMX", 0, kMmx, 0, false, 0x1},
      {"SSE without FXSR: MMX2 only", 0, kMmx | kSse | kSse2, 0, false, 0x1 | 0x8},
      {"AMD extensions", 0, kMmx, ext3dnow | ext3dnowEx | extMmx2, false, 0x1 | 0x4 | 0x8 | 0x10},
      {"3DNowEx needs 3DNow", 0, kMmx, ext3dnowEx, false, 0x1},
      {"SSE2", 0, kMmx | kSse | kFxsr | kSse2, 0, false, 0x1 | 0x8 | 0x20 | 0x40 | 0x800},
      {"SSE3 without SSE2 is PNI only", sse3, kMmx, 0, false, 0x1 | 0x100},
      {"SSE4.2 line", sse3 | ssse3 | sse41 | sse42 | popcnt, kFpu | kCmov | kMmx | kSse | kFxsr | kSse2,
       ext64, false, 0xDFBEBu},  // everything but 3DNow, hyper-threading and 0x20000
      {"SSE4.1 needs SSSE3", sse41 | sse42, kMmx | kSse | kFxsr | kSse2, 0, false,
       0x1 | 0x8 | 0x20 | 0x40 | 0x800},
  };
  for (const Row& row : rows) {
    EXPECT_EQ(KDL_CPUFlagsFromRegisters(row.ecx, row.edx, row.extEdx, row.ht), row.flags) << row.what;
  }
  EXPECT_EQ(KDL_CPUFlagsFromRegisters(~0u, ~0u, ~0u, true) & 0x20000u, 0u);
}

TEST(KdlCpu, ThisMachine) {
  uint32_t flags = KDL_GetCPUSupportFlags();
#if defined(__x86_64__)
  EXPECT_TRUE(KDL_MMX_SupportCheck());
  EXPECT_TRUE(KDL_SSE1_SupportCheck());
  EXPECT_TRUE(KDL_SSE2_SupportCheck());
  EXPECT_TRUE(KDL_SSE2_MMX_SupportCheck());
  EXPECT_TRUE(KDL_P6_SupportCheck());
  EXPECT_TRUE(flags & KDL_CPU_64BIT);
  uint32_t vendor = KDL_GetCPUBrand();
  EXPECT_TRUE(vendor == KDL_VENDOR_INTEL || vendor == KDL_VENDOR_AMD) << vendor;
  EXPECT_LE(KDL_GetCPULUTIndex(), 18u);
#endif
  // The CRC32 instruction came with SSE4.2, so the two checks must agree.
  EXPECT_EQ(KDL_SSE4_2_SupportCheck(), KDL_CRC32_SupportCheck());
  uint32_t edx = 1;
  uint32_t ecx = KDL_GetCPUIdExtendedFeatures(&edx);
  // Leaf 1 is passed as zeros: the 64-bit flag follows from the extended EDX alone and does not
  // need MMX.
  EXPECT_EQ(KDL_CPUFlagsFromRegisters(0, 0, edx, false) & KDL_CPU_64BIT, flags & KDL_CPU_64BIT);
  (void)ecx;
  uint32_t perPackage = 0, packages = 0;
  int status = KDL_CPUCount(&perPackage, &packages);
  EXPECT_GE(status, 0);
  EXPECT_LE(status, 3);
  EXPECT_GE(perPackage, 1u);
  EXPECT_GE(packages, 1u);
  // Status 0 goes with a single logical processor per package; for the other values no fixed count
  // can be expected.
  if (status == 0) {
    EXPECT_EQ(perPackage, 1u);
  }
  EXPECT_STREQ(KDL_GetHyperThreadingStatusText(3), "capable but not enabled");
  EXPECT_STREQ(KDL_GetCPUKindName(18), "Core-i7");
  int32_t mask = KDL_GetPIV64KAliasingMask();
  // 0xffc0 keeps address bits 6 to 15 and 0x3fffc0 keeps bits 6 to 21, both dropping the offset
  // within a 64-byte line; -1 keeps the whole address.
  EXPECT_TRUE(mask == -1 || mask == 0xffc0 || mask == 0x3fffc0);
}

TEST(KdlCpu, InterrogationOfThisMachine) {
  KDL_CPUIdData* data = nullptr;
  // The array comes from the allocator passed in, here malloc, so the test owns it and releases it
  // with free.
  uint32_t count = KDL_InterrogateCPUId(&data, &malloc);
  ASSERT_GT(count, 2u);
  ASSERT_NE(data, nullptr);
  EXPECT_EQ(data[0].leaf, 0u);
  EXPECT_EQ(data[1].leaf, 1u);
  uint32_t eax = 0;
  // Registers that are not wanted may be passed as null.
  KDL_ExecuteCPUId(0, &eax, nullptr, nullptr, nullptr);
  EXPECT_EQ(KDL_GetMaxCPUIdFunctionFromCPUInterrogationData(data, count), eax);
  EXPECT_EQ(KDL_GetCPUBrandFromCPUInterrogationData(data, count), KDL_GetCPUBrand());
  uint32_t length = KDL_GetCPUBrandStringLength(data, count);
  ASSERT_GT(length, 0u);
  // The reported length leaves out the terminator, hence the extra byte.
  std::vector<char> brand(length + 1);
  EXPECT_EQ(KDL_GetCPUBrandString(brand.data(), data, count), length);
  EXPECT_NE(brand[0], ' ');
  EXPECT_EQ(strlen(brand.data()), length);
  uint32_t n = KDL_GetCacheDescriptorsNumberFromCPUInterrogationData(data, count);
  EXPECT_EQ(n, KDL_GetCacheDescriptorsNumber());
  std::vector<KDL_CacheDescriptor> caches(n);
  EXPECT_EQ(KDL_GetCacheDescriptors(caches.data()), n);
  for (uint32_t i = 1; i < n; ++i) {
    // A level weighs five, so between entries of neighbouring levels the level comes first and the
    // type decides within one level.
    EXPECT_LE(caches[i - 1].level * 5 + CacheOrder(caches[i - 1].type),
              caches[i].level * 5 + CacheOrder(caches[i].type));
  }
  free(data);
  EXPECT_EQ(KDL_InterrogateCPUId(nullptr, &malloc), 0u);
  // data still holds the released address here, so the null check below proves that a failed
  // allocation overwrites it.
  EXPECT_EQ(KDL_InterrogateCPUId(&data, [](size_t) -> void* { return nullptr; }), 0u);
  EXPECT_EQ(data, nullptr);
}

TEST(KdlCpu, BrandStringSkipsLeadingBlanks) {
  // The 48 characters are spread over three leaves of 16 bytes. Leading blanks are removed,
  // trailing ones stay and count towards the length.
  const char text[49] = "      Example(R) CPU 1.00GHz                    ";
  std::vector<KDL_CPUIdData> data = {Leaf0(1, "GenuineIntel")};
  for (uint32_t i = 0; i < 3; ++i) {
    KDL_CPUIdData d = {1, 0x80000002u + i, 0, 0, 0, 0, 0};
    // Fills EAX, EBX, ECX and EDX in one copy, which relies on the four fields lying next to each
    // other in that order.
    memcpy(&d.eax, text + 16 * i, 16);
    data.push_back(d);
  }
  char out[49];
  uint32_t length = KDL_GetCPUBrandString(out, data.data(), static_cast<uint32_t>(data.size()));
  EXPECT_STREQ(out, "Example(R) CPU 1.00GHz                    ");
  EXPECT_EQ(length, strlen(out));
  // Two entries cover leaf 0 and the first text leaf; an incomplete brand text counts as none.
  EXPECT_EQ(KDL_GetCPUBrandStringLength(data.data(), 2), 0u);  // leaves missing
}

// A processor of the PIV line described through leaf 2:
//   EAX 0x665B5001: one call; 0x50, 0x5B TLBs; 0x66 L1 data 8 KB 4-way 64 B
//   EDX 0x007A7040: 0x40 no further cache; 0x70 12K-uop trace; 0x7A L2 256 KB 8-way sectored
TEST(KdlCpu, IntelCachesFromLeaf2) {
  KDL_CPUIdData data[] = {
      Leaf0(2, "GenuineIntel"),
      {1, 1, 0, 0x00000F29, 0, 0, kFpu | kCmov | kMmx | kFxsr | kSse | kSse2},
      {1, 2, 0, 0x665B5001, 0, 0, 0x007A7040},
  };
  // The TLB bytes and 0x40 yield no descriptor; 0x66, 0x70 and 0x7A yield one each, which makes 3.
  std::vector<KDL_CacheDescriptor> caches(KDL_GetCacheDescriptorsNumberFromCPUInterrogationData(data, 3));
  ASSERT_EQ(caches.size(), 3u);
  EXPECT_EQ(KDL_GetCacheDescriptorsFromCPUInterrogationData(caches.data(), data, 3), 3u);
  EXPECT_EQ(caches[0].type, KDL_CACHE_DATA);
  EXPECT_EQ(caches[0].size, 8u * 1024);
  EXPECT_EQ(caches[0].ways, 4);
  EXPECT_EQ(caches[0].lineSize, 64u);
  EXPECT_EQ(caches[1].type, KDL_CACHE_TRACE);
  EXPECT_EQ(caches[1].level, 1);
  EXPECT_EQ(caches[2].type, KDL_CACHE_UNIFIED);
  EXPECT_EQ(caches[2].level, 2);
  EXPECT_EQ(caches[2].size, 256u * 1024);
  // In a sectored cache two 64-byte lines share one sector, hence 128.
  EXPECT_EQ(caches[2].sectorSize, 128u);
}

// A recent processor (SSSE3) described through leaf 4.
TEST(KdlCpu, IntelCachesFromLeaf4) {
  // The counts are stored less one, and the size is the product of ways, partitions, line size and
  // sets. For the L2 row that is 4 * 1 * 64 * 1024 = 262144 bytes.
  auto leaf4 = [](uint32_t sub, uint32_t type, uint32_t level, uint32_t ways, uint32_t sets) {
    // EBX: ways-1 << 22, partitions-1 << 12, line-1; ECX: sets-1
    return KDL_CPUIdData{1, 4, sub, type | (level << 5), ((ways - 1) << 22) | 63u, sets - 1, 0};
  };
  KDL_CPUIdData data[] = {
      Leaf0(4, "GenuineIntel"),
      {1, 1, 0, 0x000906EA, 0, 1u << 9, kFpu | kCmov | kMmx | kFxsr | kSse | kSse2},
      leaf4(0, 3, 2, 4, 1024),   // L2 unified 256 KB
      leaf4(1, 2, 1, 8, 64),     // L1 code 32 KB
      leaf4(2, 1, 1, 8, 64),     // L1 data 32 KB
      leaf4(3, 3, 3, 16, 8192),  // L3 unified 8 MB
      leaf4(4, 0, 0, 1, 1),      // end
  };
  // Seven entries go in: leaf 0, leaf 1 and five sub-leaves of leaf 4. The last sub-leaf has type
  // 0, which ends the list and is not counted, so 4 remain.
  uint32_t n = KDL_GetCacheDescriptorsNumberFromCPUInterrogationData(data, 7);
  ASSERT_EQ(n, 4u);
  std::vector<KDL_CacheDescriptor> caches(n);
  KDL_GetCacheDescriptorsFromCPUInterrogationData(caches.data(), data, 7);
  // In sorted order, unlike the input, which starts with L2 and has code before data.
  struct Expected {
    uint8_t type, level, ways;
    uint32_t size;
  } expected[] = {{KDL_CACHE_DATA, 1, 8, 32768},
                  {KDL_CACHE_CODE, 1, 8, 32768},
                  {KDL_CACHE_UNIFIED, 2, 4, 262144},
                  {KDL_CACHE_UNIFIED, 3, 16, 8388608}};
  for (uint32_t i = 0; i < n; ++i) {
    EXPECT_EQ(caches[i].type, expected[i].type) << i;
    EXPECT_EQ(caches[i].level, expected[i].level) << i;
    EXPECT_EQ(caches[i].ways, expected[i].ways) << i;
    EXPECT_EQ(caches[i].size, expected[i].size) << i;
    EXPECT_EQ(caches[i].lineSize, 64u) << i;
  }
}

// AMD: 0x80000005 ECX/EDX = 64 KB, 2 ways, 1 line per tag, 64-byte lines;
// 0x80000006 ECX = 512 KB, associativity code 8 (16 ways), 1 line per tag, 64 B.
TEST(KdlCpu, AmdCaches) {
  // Leaf 0x80000000 names 0x80000006 as the highest extended leaf, which covers the two cache
  // leaves after it. In 0x40020140 the bytes are 0x40 KB, 2 ways, 1 line per tag and 0x40 bytes
  // per line; in 0x02008140 the upper half, 0x0200, is 512 KB.
  KDL_CPUIdData data[] = {
      Leaf0(1, "AuthenticAMD"),
      {1, 1, 0, 0x00000F48, 0, 0, kFpu | kCmov | kMmx | kFxsr | kSse | kSse2},
      {1, 0x80000000u, 0, 0x80000006u, 0, 0, 0},
      {1, 0x80000005u, 0, 0, 0, 0x40020140, 0x40020140},
      {1, 0x80000006u, 0, 0, 0, 0x02008140, 0},
  };
  uint32_t n = KDL_GetCacheDescriptorsNumberFromCPUInterrogationData(data, 5);
  ASSERT_EQ(n, 3u);
  std::vector<KDL_CacheDescriptor> caches(n);
  KDL_GetCacheDescriptorsFromCPUInterrogationData(caches.data(), data, 5);
  EXPECT_EQ(caches[0].type, KDL_CACHE_DATA);
  EXPECT_EQ(caches[0].size, 65536u);
  EXPECT_EQ(caches[0].ways, 2);
  EXPECT_EQ(caches[1].type, KDL_CACHE_CODE);
  EXPECT_EQ(caches[2].type, KDL_CACHE_UNIFIED);
  EXPECT_EQ(caches[2].level, 2);
  // Associativity is a code in this leaf and not a count: 8 stands for 16 ways.
  EXPECT_EQ(caches[2].ways, 16);
  EXPECT_EQ(caches[2].size, 512u * 1024);
  EXPECT_EQ(caches[2].exclusive, 1);
  EXPECT_EQ(caches[2].linesPerTag, 1);
}

// The data holds no cache leaf, so the descriptor has to follow from the vendor and leaf 1 alone.
TEST(KdlCpu, CyrixHasOneUnifiedCache) {
  KDL_CPUIdData data[] = {Leaf0(1, "CyrixInstead"), {1, 1, 0, 0x00000600, 0, 0, kMmx}};
  KDL_CacheDescriptor cache;
  ASSERT_EQ(KDL_GetCacheDescriptorsNumberFromCPUInterrogationData(data, 2), 1u);
  KDL_GetCacheDescriptorsFromCPUInterrogationData(&cache, data, 2);
  EXPECT_EQ(cache.type, KDL_CACHE_UNIFIED);
  EXPECT_EQ(cache.ways, 4);
  EXPECT_EQ(cache.lineSize, 32u);
  EXPECT_EQ(cache.size, 65536u);
}

TEST(KdlCpu, DescriptorsOfALevelSortDataUnifiedCodeTrace) {
  KDL_CacheDescriptor d[] = {
      {KDL_CACHE_TRACE, 1, 8, 0, 1, 1, 12288, 0, 0}, {KDL_CACHE_UNIFIED, 2, 8, 0, 1, 1, 1024, 64, 0},
      {KDL_CACHE_NONE, 1, 0, 0, 0, 0, 0, 0, 0},      {KDL_CACHE_CODE, 1, 4, 0, 1, 1, 8192, 64, 0},
      {KDL_CACHE_UNIFIED, 1, 4, 0, 1, 1, 4096, 32, 0}, {KDL_CACHE_DATA, 1, 4, 0, 1, 1, 8192, 64, 0},
  };
  // The empty entry has level 1 but must still end up last, behind the level 2 cache.
  SortCacheDescriptorsOnPlace(d, 6);
  const uint8_t types[] = {KDL_CACHE_DATA, KDL_CACHE_UNIFIED, KDL_CACHE_CODE, KDL_CACHE_TRACE,
                           KDL_CACHE_UNIFIED, KDL_CACHE_NONE};
  for (int i = 0; i < 6; ++i) EXPECT_EQ(d[i].type, types[i]) << i;
  // Two entries are unified, so the level is needed to tell that the level 2 one stands here.
  EXPECT_EQ(d[4].level, 2);
  EXPECT_EQ(CacheTypeCPUId4FieldToCACHE_TYPE(3), uint32_t(KDL_CACHE_UNIFIED));
  // A type number without a known meaning maps to no cache.
  EXPECT_EQ(CacheTypeCPUId4FieldToCACHE_TYPE(7), uint32_t(KDL_CACHE_NONE));
  // With a null array the call must return without touching an entry, even though the count is 3.
  SortCacheDescriptorsOnPlace(nullptr, 3);
}

}  // namespace
