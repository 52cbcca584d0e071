#pragma once

// Processor identification of the KDL_ family: feature tests (computed on
// each call), vendor, processor kind, processor counts, the raw CPUID data
// and cache descriptors. The call manager builds its processor description
// from these.

#include <stddef.h>
#include <stdint.h>

enum {
  KDL_CPU_MMX = 0x1,
  KDL_CPU_P6 = 0x2,
  KDL_CPU_AMD3DNow = 0x4,
  KDL_CPU_MMX2 = 0x8,
  KDL_CPU_AMD3DNowEx = 0x10,
  KDL_CPU_SSE1 = 0x20,
  KDL_CPU_SSE2 = 0x40,
  KDL_CPU_SSE3 = 0x80,
  KDL_CPU_PNI = 0x100,
  KDL_CPU_64BIT = 0x200,
  KDL_CPU_HYPERTHREADING = 0x400,
  KDL_CPU_SSE2_MMX = 0x800,
  KDL_CPU_SSSE3 = 0x1000,
  KDL_CPU_SSSE3_MMX = 0x2000,
  KDL_CPU_SSE4_1 = 0x4000,
  KDL_CPU_SSE4_1_MMX = 0x8000,
  KDL_CPU_SSE4_2 = 0x10000,
  KDL_CPU_POPCNT = 0x40000,
  KDL_CPU_CRC32 = 0x80000
};

enum KDL_CPUVendor {
  KDL_VENDOR_INTEL = 0,
  KDL_VENDOR_AMD = 1,
  KDL_VENDOR_CYRIX = 2,
  KDL_VENDOR_CENTAUR = 3,
  KDL_VENDOR_TRANSMETA = 4,
  KDL_VENDOR_NSC = 5,
  KDL_VENDOR_UMC = 6,
  KDL_VENDOR_SIS = 7,
  KDL_VENDOR_NEXGEN = 8,
  KDL_VENDOR_RISE = 9,
  KDL_VENDOR_UNKNOWN = 10
};

// Processor kinds of KDL_GetCPULUTIndex and their printed names.
enum KDL_CPUKind {
  KDL_CPU_GENERIC = 0, KDL_CPU_PPRO, KDL_CPU_PMMX, KDL_CPU_K6MMX, KDL_CPU_K6_3DNOW, KDL_CPU_PII,
  KDL_CPU_M2, KDL_CPU_PIII, KDL_CPU_PIV, KDL_CPU_PM, KDL_CPU_PIV_PLUS, KDL_CPU_PM_PLUS,
  KDL_CPU_PIV_64K7, KDL_CPU_A64, KDL_CPU_ITANIUM, KDL_CPU_CORE2, KDL_CPU_ATOM, KDL_CPU_CORE_I5,
  KDL_CPU_CORE_I7
};
const char* KDL_GetCPUKindName(uint32_t kind);

// One CPUID result.
struct KDL_CPUIdData {
  uint32_t valid;  // 1
  uint32_t leaf;
  uint32_t subLeaf;
  uint32_t eax, ebx, ecx, edx;
};

enum KDL_CacheType {
  KDL_CACHE_NONE = 0,
  KDL_CACHE_DATA = 1,
  KDL_CACHE_CODE = 2,
  KDL_CACHE_TRACE = 3,
  KDL_CACHE_UNIFIED = 4
};

struct KDL_CacheDescriptor {
  uint8_t type;         // KDL_CacheType
  uint8_t level;
  uint8_t ways;         // 255 = fully associative
  uint8_t exclusive;
  uint8_t speed;        // 1 processor, 2 half processor, 3 memory bus
  uint8_t linesPerTag;
  uint32_t size;        // bytes; for a trace cache, micro-operations
  uint32_t lineSize;
  uint32_t sectorSize;  // 0 = not sectored
};

bool KDL_ExecuteCPUId(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx);
bool KDL_ExecuteCPUIdECX(uint32_t leaf, uint32_t subLeaf, uint32_t* eax, uint32_t* ebx,
                         uint32_t* ecx, uint32_t* edx);
// ECX of leaf 0x80000001 (EDX to the out), 0 when the extended leaves stop short.
uint32_t KDL_GetCPUIdExtendedFeatures(uint32_t* edx);

uint32_t KDL_GetCPUSupportFlags();
// The flag word of given registers: leaf-1 ECX and EDX, extended EDX of
// leaf 0x80000001, and whether a package has more than one logical processor.
uint32_t KDL_CPUFlagsFromRegisters(uint32_t ecx1, uint32_t edx1, uint32_t extEdx,
                                   bool hyperThreading);

bool KDL_MMX_SupportCheck();
bool KDL_P6_SupportCheck();
bool KDL_AMD3DNow_SupportCheck();
bool KDL_MMX2_SupportCheck();
bool KDL_AMD3DNowEx_SupportCheck();
bool KDL_SSE1_SupportCheck();
bool KDL_SSE2_SupportCheck();
bool KDL_SSE3_SupportCheck();
bool KDL_PNI_SupportCheck();
bool KDL_SSE2_MMX_SupportCheck();
bool KDL_SSSE3_SupportCheck();
bool KDL_SSSE3_MMX_SupportCheck();
bool KDL_SSE4_1_SupportCheck();
bool KDL_SSE4_1_MMX_SupportCheck();
bool KDL_SSE4_2_SupportCheck();
bool KDL_POPCNT_SupportCheck();
bool KDL_CRC32_SupportCheck();

uint32_t KDL_GetCPUBrand();
// Vendor of leaf 0's registers (the text is EBX, EDX, ECX).
uint32_t KDL_GetCPUBrandFromRegisters(uint32_t ebx, uint32_t ecx, uint32_t edx);
uint32_t KDL_GetCPULUTIndex();

// Status 0 not capable, 1 enabled, 2 disabled, 3 capable but not enabled,
// 4 cannot be detected.
int KDL_CPUCount(uint32_t* logicalPerPackage, uint32_t* packages);
const char* KDL_GetHyperThreadingStatusText(int status);
int32_t KDL_GetPIV64KAliasingMask();

// Fills *data with every CPUID result worth keeping; the allocator gives
// room for that many records (the caller frees it). Answers the count.
typedef void* (*KDL_CPUIdAllocator)(size_t bytes);
uint32_t KDL_InterrogateCPUId(KDL_CPUIdData** data, KDL_CPUIdAllocator allocator);

uint32_t KDL_GetCPUBrandStringLength(const KDL_CPUIdData* data, uint32_t count);
uint32_t KDL_GetCPUBrandString(char* out, const KDL_CPUIdData* data, uint32_t count);
uint32_t KDL_GetCPUBrandFromCPUInterrogationData(const KDL_CPUIdData* data, uint32_t count);
uint32_t KDL_GetMaxCPUIdFunctionFromCPUInterrogationData(const KDL_CPUIdData* data, uint32_t count);
uint32_t KDL_GetCacheDescriptorsNumberFromCPUInterrogationData(const KDL_CPUIdData* data,
                                                               uint32_t count);
uint32_t KDL_GetCacheDescriptorsFromCPUInterrogationData(KDL_CacheDescriptor* out,
                                                         const KDL_CPUIdData* data, uint32_t count);

uint32_t KDL_GetCacheDescriptorsNumber();
// Writes KDL_GetCacheDescriptorsNumber() records; answers how many carry a size.
uint32_t KDL_GetCacheDescriptors(KDL_CacheDescriptor* out);

// Sorting weight of a cache type, and leaf 4's cache type as a record type.
uint32_t CacheOrder(uint32_t type);
uint32_t CacheTypeCPUId4FieldToCACHE_TYPE(uint32_t field);
void SortCacheDescriptorsOnPlace(KDL_CacheDescriptor* descriptors, uint32_t count);
