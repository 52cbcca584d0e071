/*
 * Identifies the processor from CPUID: vendor, kind, feature flags, cache descriptors, brand
 * string and logical processor counts. The decoding helpers read through tCpuIdSource, so the same
 * code serves the live processor and an array of records. KDL_InterrogateCPUId makes such an
 * array, and the functions named for interrogation data take it back, on this or another machine.
 * The vendor is decided first, as it selects how the kind and the caches are decoded. Nothing is
 * cached between calls, so each live query executes CPUID again.
 */
#include "engine/base/system/kdl_cpu_info.h"

#include <string.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

// Where CPUID results come from: the live processor or recorded data.
class tCpuIdSource {
 public:
  // Fills regs in the order EAX, EBX, ECX, EDX. Both sources zero them and answer false for a leaf
  // they do not have.
  virtual bool Query(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]) const = 0;

  uint32_t MaxLeaf() const { return Reg(0, 0, 0); }
  uint32_t MaxExtendedLeaf() const {
    uint32_t r[4];
    // The answer must itself lie in the extended range, because a processor without extended
    // leaves may answer this query with unrelated data.
    return Query(0x80000000u, 0, r) && r[0] >= 0x80000000u ? r[0] : 0;
  }
  // One register of a leaf (0 EAX, 1 EBX, 2 ECX, 3 EDX); 0 when missing.
  uint32_t Reg(uint32_t leaf, uint32_t subLeaf, int index) const {
    uint32_t r[4];
    return Query(leaf, subLeaf, r) ? r[index] : 0;
  }
  // Judges by the highest leaf number the source reports, not by the leaf itself. With recorded
  // data a leaf can therefore count as present while its record is absent and Reg answers 0.
  bool Has(uint32_t leaf) const {
    if (leaf >= 0x80000000u) return MaxExtendedLeaf() >= leaf;
    uint32_t r[4];
    return Query(0, 0, r) && r[0] >= leaf;
  }

 protected:
  // Protected and not virtual: a source cannot be deleted through this base, and the classes
  // derived from it are final.
  ~tCpuIdSource() {}
};

class tLiveSource final : public tCpuIdSource {
 public:
  bool Query(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]) const override {
    return KDL_ExecuteCPUIdECX(leaf, subLeaf, &regs[0], &regs[1], &regs[2], &regs[3]);
  }
};

class tDataSource final : public tCpuIdSource {
 public:
  // Keeps the pointer without copying, so the records must outlive the source. A null array counts
  // as empty whatever count says.
  tDataSource(const KDL_CPUIdData* data, uint32_t count) : m_data(data), m_count(data ? count : 0) {}
  bool Query(uint32_t leaf, uint32_t subLeaf, uint32_t regs[4]) const override {
    for (uint32_t i = 0; i < m_count; ++i) {
      const KDL_CPUIdData& d = m_data[i];
      // The first valid record with both numbers equal wins; later duplicates are not looked at.
      if (d.valid && d.leaf == leaf && d.subLeaf == subLeaf) {
        regs[0] = d.eax;
        regs[1] = d.ebx;
        regs[2] = d.ecx;
        regs[3] = d.edx;
        return true;
      }
    }
    regs[0] = regs[1] = regs[2] = regs[3] = 0;
    return false;
  }

 private:
  const KDL_CPUIdData* m_data;
  uint32_t m_count;
};

inline bool Bit(uint32_t value, int bit) { return (value >> bit) & 1u; }

bool HyperThreadingOf(const tCpuIdSource& cpu) {
  uint32_t ebx = cpu.Reg(1, 0, 1), edx = cpu.Reg(1, 0, 3);
  // Bit 28 of EDX makes the logical processor count in EBX bits 23-16 meaningful, so the count is
  // trusted only together with it.
  return Bit(edx, 28) && ((ebx >> 16) & 0xff) > 1;
}

uint32_t FlagsOf(const tCpuIdSource& cpu) {
  if (!cpu.Has(1)) return 0;
  // Extended leaves are optional; a 0 here leaves the 64-bit and 3DNow! flags unset.
  uint32_t extEdx = cpu.Has(0x80000001u) ? cpu.Reg(0x80000001u, 0, 3) : 0;
  return KDL_CPUFlagsFromRegisters(cpu.Reg(1, 0, 2), cpu.Reg(1, 0, 3), extEdx, HyperThreadingOf(cpu));
}

uint32_t VendorOf(const tCpuIdSource& cpu) {
  uint32_t r[4];
  if (!cpu.Query(0, 0, r)) return KDL_VENDOR_UNKNOWN;
  return KDL_GetCPUBrandFromRegisters(r[1], r[2], r[3]);
}

// Sorts the processor into a kind by vendor and then by feature flags; the family number is used
// only to split the Intel SSE2 kinds. An unknown vendor or a source without leaf 0 gives
// KDL_CPU_GENERIC.
uint32_t KindOf(const tCpuIdSource& cpu) {
  uint32_t r[4];
  if (!cpu.Query(0, 0, r)) return KDL_CPU_GENERIC;
  const uint32_t vendor = KDL_GetCPUBrandFromRegisters(r[1], r[2], r[3]);
  const uint32_t eax1 = cpu.Reg(1, 0, 0), edx1 = cpu.Reg(1, 0, 3);
  const uint32_t flags = FlagsOf(cpu);
  const bool cmov = Bit(edx1, 15);
  const bool mmx = flags & KDL_CPU_MMX;
  const bool sse = flags & KDL_CPU_SSE1;
  const bool sse2 = flags & KDL_CPU_SSE2;
  const bool amd3dnow = flags & KDL_CPU_AMD3DNow;
  const bool amd3dnowEx = flags & KDL_CPU_AMD3DNowEx;
  switch (vendor) {
    case KDL_VENDOR_INTEL:
      // The Intel tests run from the oldest feature to the newest, so each line may rely on the
      // ones before it: below this line CMOV is present, and below the next one MMX is too.
      if (!cmov) return mmx ? KDL_CPU_PMMX : KDL_CPU_GENERIC;
      if (!mmx) return KDL_CPU_PPRO;
      if (sse2) {
        // Tested before the arithmetic below, so an Intel processor with SSSE3 gets this kind
        // whatever its family.
        if (flags & KDL_CPU_SSSE3) return KDL_CPU_ATOM;
        // The sums rely on the enum order that kNames shows: PIV, then PM (+1, family 6), PIV_Plus
        // (+2, SSE3) and PM_Plus (+3, both). Inserting a kind between them would break this.
        uint32_t kind = KDL_CPU_PIV;
        if (((eax1 >> 8) & 0xf) == 6) kind += 1;
        if (flags & KDL_CPU_SSE3) kind += 2;
        return kind;
      }
      return sse ? KDL_CPU_PIII : KDL_CPU_PII;
    case KDL_VENDOR_AMD:
      if (cpu.Has(0x80000001u)) {
        if (cmov && mmx) {
          if (!amd3dnow) return KDL_CPU_K6MMX;
          return amd3dnowEx ? KDL_CPU_A64 : KDL_CPU_K6_3DNOW;
        }
        if (cmov) return KDL_CPU_GENERIC;
        if (mmx) return amd3dnow ? KDL_CPU_K6_3DNOW : KDL_CPU_K6MMX;
        return KDL_CPU_GENERIC;
      }
      if (cmov && mmx) return sse2 ? KDL_CPU_ITANIUM : KDL_CPU_K6MMX;
      return mmx ? KDL_CPU_K6MMX : KDL_CPU_GENERIC;
    case KDL_VENDOR_CYRIX:
      if (cmov && mmx) return sse2 ? KDL_CPU_PIV : (sse ? KDL_CPU_PIII : KDL_CPU_M2);
      return KDL_CPU_GENERIC;
    default:
      return KDL_CPU_GENERIC;
  }
}

// ---- Cache descriptors ---------------------------------------------------

struct tLeaf2Cache {
  uint8_t code;
  uint8_t type;
  uint8_t level;
  uint8_t ways;
  uint32_t sizeKb;  // K micro-operations for trace caches
  uint16_t lineSize;
  // 0 when the cache is not sectored.
  uint16_t sectorSize;
};

// Cache descriptors of leaf 2, as the processor vendor publishes them.
const tLeaf2Cache kLeaf2Caches[] = {
    {0x06, KDL_CACHE_CODE, 1, 4, 8, 32, 0},        {0x08, KDL_CACHE_CODE, 1, 4, 16, 32, 0},
    {0x09, KDL_CACHE_CODE, 1, 4, 32, 64, 0},       {0x0A, KDL_CACHE_DATA, 1, 2, 8, 32, 0},
    {0x0C, KDL_CACHE_DATA, 1, 4, 16, 32, 0},       {0x0D, KDL_CACHE_DATA, 1, 4, 16, 64, 0},
    {0x0E, KDL_CACHE_DATA, 1, 6, 24, 64, 0},       {0x1D, KDL_CACHE_UNIFIED, 2, 2, 128, 64, 0},
    {0x21, KDL_CACHE_UNIFIED, 2, 8, 256, 64, 0},   {0x22, KDL_CACHE_UNIFIED, 3, 4, 512, 64, 128},
    {0x23, KDL_CACHE_UNIFIED, 3, 8, 1024, 64, 128}, {0x24, KDL_CACHE_UNIFIED, 2, 16, 1024, 64, 0},
    {0x25, KDL_CACHE_UNIFIED, 3, 8, 2048, 64, 128}, {0x29, KDL_CACHE_UNIFIED, 3, 8, 4096, 64, 128},
    {0x2C, KDL_CACHE_DATA, 1, 8, 32, 64, 0},       {0x30, KDL_CACHE_CODE, 1, 8, 32, 64, 0},
    {0x41, KDL_CACHE_UNIFIED, 2, 4, 128, 32, 0},   {0x42, KDL_CACHE_UNIFIED, 2, 4, 256, 32, 0},
    {0x43, KDL_CACHE_UNIFIED, 2, 4, 512, 32, 0},   {0x44, KDL_CACHE_UNIFIED, 2, 4, 1024, 32, 0},
    {0x45, KDL_CACHE_UNIFIED, 2, 4, 2048, 32, 0},  {0x46, KDL_CACHE_UNIFIED, 3, 4, 4096, 64, 0},
    {0x47, KDL_CACHE_UNIFIED, 3, 8, 8192, 64, 0},  {0x48, KDL_CACHE_UNIFIED, 2, 12, 3072, 64, 0},
    {0x49, KDL_CACHE_UNIFIED, 3, 16, 4096, 64, 0}, {0x4A, KDL_CACHE_UNIFIED, 3, 12, 6144, 64, 0},
    {0x4B, KDL_CACHE_UNIFIED, 3, 16, 8192, 64, 0}, {0x4C, KDL_CACHE_UNIFIED, 3, 12, 12288, 64, 0},
    {0x4D, KDL_CACHE_UNIFIED, 3, 16, 16384, 64, 0}, {0x4E, KDL_CACHE_UNIFIED, 2, 24, 6144, 64, 0},
    {0x60, KDL_CACHE_DATA, 1, 8, 16, 64, 0},       {0x66, KDL_CACHE_DATA, 1, 4, 8, 64, 0},
    {0x67, KDL_CACHE_DATA, 1, 4, 16, 64, 0},       {0x68, KDL_CACHE_DATA, 1, 4, 32, 64, 0},
    {0x70, KDL_CACHE_TRACE, 1, 8, 12, 0, 0},       {0x71, KDL_CACHE_TRACE, 1, 8, 16, 0, 0},
    {0x72, KDL_CACHE_TRACE, 1, 8, 32, 0, 0},       {0x78, KDL_CACHE_UNIFIED, 2, 4, 1024, 64, 0},
    {0x79, KDL_CACHE_UNIFIED, 2, 8, 128, 64, 128}, {0x7A, KDL_CACHE_UNIFIED, 2, 8, 256, 64, 128},
    {0x7B, KDL_CACHE_UNIFIED, 2, 8, 512, 64, 128}, {0x7C, KDL_CACHE_UNIFIED, 2, 8, 1024, 64, 128},
    {0x7D, KDL_CACHE_UNIFIED, 2, 8, 2048, 64, 0},  {0x7F, KDL_CACHE_UNIFIED, 2, 2, 512, 64, 0},
    {0x80, KDL_CACHE_UNIFIED, 2, 8, 512, 64, 0},   {0x82, KDL_CACHE_UNIFIED, 2, 8, 256, 32, 0},
    {0x83, KDL_CACHE_UNIFIED, 2, 8, 512, 32, 0},   {0x84, KDL_CACHE_UNIFIED, 2, 8, 1024, 32, 0},
    {0x85, KDL_CACHE_UNIFIED, 2, 8, 2048, 32, 0},  {0x86, KDL_CACHE_UNIFIED, 2, 4, 512, 64, 0},
    {0x87, KDL_CACHE_UNIFIED, 2, 8, 1024, 64, 0},  {0xD0, KDL_CACHE_UNIFIED, 3, 4, 512, 64, 0},
    {0xD1, KDL_CACHE_UNIFIED, 3, 4, 1024, 64, 0},  {0xD2, KDL_CACHE_UNIFIED, 3, 4, 2048, 64, 0},
    {0xD6, KDL_CACHE_UNIFIED, 3, 8, 1024, 64, 0},  {0xD7, KDL_CACHE_UNIFIED, 3, 8, 2048, 64, 0},
    {0xD8, KDL_CACHE_UNIFIED, 3, 8, 4096, 64, 0},  {0xDC, KDL_CACHE_UNIFIED, 3, 12, 1536, 64, 0},
    {0xDD, KDL_CACHE_UNIFIED, 3, 12, 3072, 64, 0}, {0xDE, KDL_CACHE_UNIFIED, 3, 12, 6144, 64, 0},
    {0xE2, KDL_CACHE_UNIFIED, 3, 16, 2048, 64, 0}, {0xE3, KDL_CACHE_UNIFIED, 3, 16, 4096, 64, 0},
    {0xE4, KDL_CACHE_UNIFIED, 3, 16, 8192, 64, 0}, {0xEA, KDL_CACHE_UNIFIED, 3, 24, 12288, 64, 0},
    {0xEB, KDL_CACHE_UNIFIED, 3, 24, 18432, 64, 0}, {0xEC, KDL_CACHE_UNIFIED, 3, 24, 24576, 64, 0},
};

// TLB descriptors of leaf 2: recognised, and not cache records.
const uint8_t kLeaf2Tlbs[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x0B, 0x4F, 0x50, 0x51, 0x52, 0x55,
                              0x56, 0x57, 0x59, 0x5A, 0x5B, 0x5C, 0x5D, 0x61, 0x63, 0x64, 0x6A,
                              0x6B, 0x6C, 0x6D, 0x76, 0xA0, 0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5,
                              0xB6, 0xBA, 0xC0, 0xC1, 0xC2, 0xC3, 0xC4, 0xCA};

const tLeaf2Cache* FindLeaf2Cache(uint8_t code) {
  for (const tLeaf2Cache& entry : kLeaf2Caches) {
    if (entry.code == code) return &entry;
  }
  return nullptr;
}

bool IsCacheDescriptor(uint8_t code) { return FindLeaf2Cache(code) != nullptr; }

bool IsTLBDescriptor(uint8_t code) {
  return std::find(std::begin(kLeaf2Tlbs), std::end(kLeaf2Tlbs), code) != std::end(kLeaf2Tlbs);
}

// An unknown code gives an all-zero descriptor, whose size of 0 makes the sort put it last.
KDL_CacheDescriptor GetCacheParameters(uint8_t code) {
  KDL_CacheDescriptor d = {};
  const tLeaf2Cache* entry = FindLeaf2Cache(code);
  if (!entry) return d;
  d.type = entry->type;
  d.level = entry->level;
  d.ways = entry->ways;
  d.speed = 1;
  // Example: code 0x22 has 128-byte sectors of 64-byte lines, so 2 lines share a tag. Unsectored
  // caches and trace caches, which have a line size of 0, get 1; the test also avoids dividing by
  // 0.
  d.linesPerTag = entry->sectorSize && entry->lineSize ? entry->sectorSize / entry->lineSize : 1;
  d.size = entry->sizeKb * 1024;
  d.lineSize = entry->lineSize;
  d.sectorSize = entry->sectorSize;
  return d;
}

// Ways by the 4-bit associativity code of leaf 0x80000006: 0 means the cache is off, 255 fully
// associative, and -1 marks codes that give no number of ways.
const int AMDL2CacheAndTLBAssocDecodingTable[16] = {0, 1, 2, -1, 4, -1, 8, -1, 16, 24, 32, 48, 64, 96, 128, 255};

// Decodes one level 1 register of leaf 0x80000005. Example: 0x40020140 is 0x40 = 64 KB, 2 ways, 1
// line per tag and 0x40 = 64-byte lines. A ways value of 255 means fully associative, as elsewhere
// in these descriptors.
KDL_CacheDescriptor AmdLevel1(uint32_t reg, uint8_t type) {
  KDL_CacheDescriptor d = {};
  d.type = type;
  d.level = 1;
  uint32_t ways = (reg >> 16) & 0xff;
  d.ways = static_cast<uint8_t>(ways == 0xff ? 255 : ways);
  d.speed = 1;
  d.linesPerTag = static_cast<uint8_t>((reg >> 8) & 0xff);
  d.size = ((reg >> 24) & 0xff) * 1024;
  d.lineSize = reg & 0xff;
  return d;
}

// Collects the caches in the way the vendor reports them, then sorts them. Vendors without a case
// here give an empty list.
std::vector<KDL_CacheDescriptor> DescriptorsOf(const tCpuIdSource& cpu) {
  std::vector<KDL_CacheDescriptor> out;
  switch (VendorOf(cpu)) {
    case KDL_VENDOR_INTEL:
      // Leaf 4 describes each cache in full and is preferred for the kinds that come after
      // KDL_CPU_CORE2; the others use the one-byte codes of leaf 2. The comparison depends on the
      // order of the kind values.
      if (KindOf(cpu) > KDL_CPU_CORE2 && cpu.Has(4)) {
        // Each sub-leaf is one cache, and type 0 ends the list. The limit of 64 stops the loop if
        // a source never reports that end.
        for (uint32_t sub = 0; sub < 64; ++sub) {
          uint32_t r[4];
          if (!cpu.Query(4, sub, r)) break;
          uint32_t field = r[0] & 0x1f;
          if (field == 0) break;
          // Type values above 3 are not known here; they are skipped without ending the list.
          if (field > 3) continue;
          KDL_CacheDescriptor d = {};
          d.type = static_cast<uint8_t>(CacheTypeCPUId4FieldToCACHE_TYPE(field));
          d.level = static_cast<uint8_t>((r[0] >> 5) & 7);
          uint32_t ways = ((r[1] >> 22) & 0x3ff) + 1;
          // 255 is reserved for fully associative caches, so a real count is capped at 254 in this
          // byte. The size below uses the uncapped count.
          d.ways = static_cast<uint8_t>(Bit(r[0], 9) ? 255 : std::min<uint32_t>(ways, 254));
          d.speed = 1;
          d.linesPerTag = 1;
          d.lineSize = (r[1] & 0xfff) + 1;
          // The fields are stored minus one. Example: EBX 0x01C0003F and ECX 63 give 8 ways x 1
          // partition x 64-byte lines x 64 sets = 32768 bytes.
          d.size = ways * (((r[1] >> 12) & 0x3ff) + 1) * d.lineSize * (r[2] + 1);
          out.push_back(d);
        }
      } else if (cpu.Has(2)) {
        // The low byte of EAX tells how often leaf 2 must be asked. Recorded data holds the
        // answers under sub-leaves 0, 1 and so on, which is why the call number is passed as the
        // sub-leaf.
        uint32_t calls = cpu.Reg(2, 0, 0) & 0xff;
        for (uint32_t call = 0; call < std::max<uint32_t>(calls, 1); ++call) {
          uint32_t r[4];
          if (!cpu.Query(2, call, r)) break;
          for (int reg = 0; reg < 4; ++reg) {
            if (Bit(r[reg], 31)) continue;  // no descriptors in this register
            // Byte 0 of EAX is the call count and not a descriptor, so EAX starts at byte 1.
            // Example: EAX 0x00307D01 means one call and the codes 0x7D (2048 KB, level 2), 0x30
            // (32 KB code, level 1) and 0, which is skipped.
            for (int byte = reg == 0 ? 1 : 0; byte < 4; ++byte) {
              uint8_t code = static_cast<uint8_t>(r[reg] >> (8 * byte));
              if (code == 0 || IsTLBDescriptor(code) || !IsCacheDescriptor(code)) continue;
              out.push_back(GetCacheParameters(code));
            }
          }
        }
      }
      break;
    case KDL_VENDOR_AMD:
      if (cpu.Has(0x80000005u)) {
        out.push_back(AmdLevel1(cpu.Reg(0x80000005u, 0, 2), KDL_CACHE_DATA));
        out.push_back(AmdLevel1(cpu.Reg(0x80000005u, 0, 3), KDL_CACHE_CODE));
      }
      if (cpu.Has(0x80000006u)) {
        // Example: 0x02006140 is 0x200 = 512 KB, associativity code 6 = 8 ways, 1 line per tag and
        // 64-byte lines.
        uint32_t ecx = cpu.Reg(0x80000006u, 0, 2);
        int ways = AMDL2CacheAndTLBAssocDecodingTable[(ecx >> 12) & 0xf];
        if (ways != 0 && (ecx >> 16) != 0) {
          KDL_CacheDescriptor d = {};
          d.type = KDL_CACHE_UNIFIED;
          d.level = 2;
          // An associativity code without a number keeps the cache in the list, with 0 ways.
          d.ways = static_cast<uint8_t>(ways < 0 ? 0 : ways);
          d.exclusive = 1;
          d.speed = 1;
          d.linesPerTag = static_cast<uint8_t>((ecx >> 8) & 0xf);
          d.size = (ecx >> 16) * 1024;
          d.lineSize = ecx & 0xff;
          out.push_back(d);
        }
      }
      break;
    case KDL_VENDOR_CYRIX: {
      // The MMX-capable parts carry the 64 KB cache.
      KDL_CacheDescriptor d = {};
      d.type = KDL_CACHE_UNIFIED;
      d.level = 1;
      d.ways = 4;
      d.speed = 1;
      d.linesPerTag = 1;
      d.lineSize = 32;
      d.size = Bit(cpu.Reg(1, 0, 3), 23) ? 64 * 1024 : 16 * 1024;
      out.push_back(d);
      break;
    }
    default:
      break;
  }
  // For an empty list data() may be null, which the sort accepts.
  SortCacheDescriptorsOnPlace(out.data(), static_cast<uint32_t>(out.size()));
  return out;
}

// Copies the whole list but answers only how many entries have a size. The array must therefore
// have room for the full number that the matching Number function answers. As unsized entries sort
// last, the counted ones come first.
uint32_t CopyDescriptors(const std::vector<KDL_CacheDescriptor>& list, KDL_CacheDescriptor* out) {
  if (!out) return 0;
  uint32_t sized = 0;
  for (size_t i = 0; i < list.size(); ++i) {
    out[i] = list[i];
    if (list[i].size) ++sized;
  }
  return sized;
}

}  // namespace

// ---- Raw identification --------------------------------------------------

bool KDL_ExecuteCPUIdECX(uint32_t leaf, uint32_t subLeaf, uint32_t* eax, uint32_t* ebx,
                         uint32_t* ecx, uint32_t* edx) {
  // The outputs are optional and are written on failure too, as 0, so a caller may ignore the
  // result and read zeros.
  uint32_t r[4] = {0, 0, 0, 0};
  bool ok = false;
#if defined(__x86_64__) || defined(__i386__)
  // The top bit selects the standard or the extended range, and each has its own highest leaf. The
  // check is needed because a processor may answer a leaf beyond its range with the data of
  // another leaf.
  unsigned int max = __get_cpuid_max(leaf & 0x80000000u, nullptr);
  if (max != 0 && leaf <= max) {
    __cpuid_count(leaf, subLeaf, r[0], r[1], r[2], r[3]);
    ok = true;
  }
#else
  (void)leaf;
  (void)subLeaf;
#endif
  if (eax) *eax = r[0];
  if (ebx) *ebx = r[1];
  if (ecx) *ecx = r[2];
  if (edx) *edx = r[3];
  return ok;
}

bool KDL_ExecuteCPUId(uint32_t leaf, uint32_t* eax, uint32_t* ebx, uint32_t* ecx, uint32_t* edx) {
  return KDL_ExecuteCPUIdECX(leaf, 0, eax, ebx, ecx, edx);
}

// Answers ECX of leaf 0x80000001 and hands out EDX; both are 0 when the leaf is absent.
uint32_t KDL_GetCPUIdExtendedFeatures(uint32_t* edx) {
  tLiveSource cpu;
  if (edx) *edx = 0;
  if (!cpu.Has(0x80000001u)) return 0;
  uint32_t r[4];
  cpu.Query(0x80000001u, 0, r);
  if (edx) *edx = r[3];
  return r[2];
}

// ---- Feature flags -------------------------------------------------------

uint32_t KDL_CPUFlagsFromRegisters(uint32_t ecx1, uint32_t edx1, uint32_t extEdx,
                                   bool hyperThreading) {
  // Builds the flags as a ladder: after MMX, SSE, SSE2, SSSE3 and SSE4.1 the function returns as
  // soon as a step is missing. A higher bit without the lower ones, such as SSE4.2 without SSSE3,
  // is thus not reported.
  uint32_t flags = 0;
  if (Bit(edx1, 0) && Bit(edx1, 15)) flags |= KDL_CPU_P6;
  if (Bit(extEdx, 29)) flags |= KDL_CPU_64BIT;
  if (hyperThreading) flags |= KDL_CPU_HYPERTHREADING;
  if (!Bit(edx1, 23)) return flags;  // the SIMD sets build on MMX
  flags |= KDL_CPU_MMX;
  const bool sse = Bit(edx1, 25);
  // Two sources for the same instructions: AMD's own extension bit, or SSE, which includes them.
  if (Bit(extEdx, 22) || sse) flags |= KDL_CPU_MMX2;
  if (Bit(extEdx, 31)) {
    flags |= KDL_CPU_AMD3DNow;
    if (Bit(extEdx, 30)) flags |= KDL_CPU_AMD3DNowEx;
  }
  // The same bit also sets KDL_CPU_SSE3 further down, but only once SSE2 is established; this flag
  // needs no more than MMX.
  if (Bit(ecx1, 0)) flags |= KDL_CPU_PNI;
  if (Bit(ecx1, 23)) flags |= KDL_CPU_POPCNT;
  // FXSR (bit 24) is the support for saving the SSE registers, so SSE does not count without it.
  if (!(sse && Bit(edx1, 24))) return flags;  // SSE without FXSR: MMX2 only
  flags |= KDL_CPU_SSE1;
  if (!Bit(edx1, 26)) return flags;
  flags |= KDL_CPU_SSE2 | KDL_CPU_SSE2_MMX;
  if (Bit(ecx1, 0)) flags |= KDL_CPU_SSE3;
  if (!Bit(ecx1, 9)) return flags;
  flags |= KDL_CPU_SSSE3 | KDL_CPU_SSSE3_MMX;
  if (!Bit(ecx1, 19)) return flags;
  flags |= KDL_CPU_SSE4_1 | KDL_CPU_SSE4_1_MMX;
  if (Bit(ecx1, 20)) flags |= KDL_CPU_SSE4_2 | KDL_CPU_CRC32;
  return flags;
}

uint32_t KDL_GetCPUSupportFlags() { return FlagsOf(tLiveSource()); }

// Defines one check function per flag. Each call reads CPUID afresh, so keep the answer instead of
// asking in a hot loop.
#define LC_KDL_CHECK(name, bit) \
  bool KDL_##name##_SupportCheck() { return (KDL_GetCPUSupportFlags() & (bit)) != 0; }
LC_KDL_CHECK(MMX, KDL_CPU_MMX)
LC_KDL_CHECK(P6, KDL_CPU_P6)
LC_KDL_CHECK(AMD3DNow, KDL_CPU_AMD3DNow)
LC_KDL_CHECK(MMX2, KDL_CPU_MMX2)
LC_KDL_CHECK(AMD3DNowEx, KDL_CPU_AMD3DNowEx)
LC_KDL_CHECK(SSE1, KDL_CPU_SSE1)
LC_KDL_CHECK(SSE2, KDL_CPU_SSE2)
LC_KDL_CHECK(SSE3, KDL_CPU_SSE3)
LC_KDL_CHECK(PNI, KDL_CPU_PNI)
LC_KDL_CHECK(SSE2_MMX, KDL_CPU_SSE2_MMX)
LC_KDL_CHECK(SSSE3, KDL_CPU_SSSE3)
LC_KDL_CHECK(SSSE3_MMX, KDL_CPU_SSSE3_MMX)
LC_KDL_CHECK(SSE4_1, KDL_CPU_SSE4_1)
LC_KDL_CHECK(SSE4_1_MMX, KDL_CPU_SSE4_1_MMX)
LC_KDL_CHECK(SSE4_2, KDL_CPU_SSE4_2)
LC_KDL_CHECK(POPCNT, KDL_CPU_POPCNT)
LC_KDL_CHECK(CRC32, KDL_CPU_CRC32)
#undef LC_KDL_CHECK

// ---- Vendor, kind and counts ---------------------------------------------

uint32_t KDL_GetCPUBrandFromRegisters(uint32_t ebx, uint32_t ecx, uint32_t edx) {
  // The position is the vendor number that is returned, so the order must match the KDL_VENDOR_
  // values that KindOf and DescriptorsOf switch on.
  static const char* const kVendors[] = {"GenuineIntel", "AuthenticAMD", "CyrixInstead",
                                         "CentaurHauls", "GenuineTMx86", "Geode by NSC",
                                         "UMC UMC UMC ", "SiS SiS SiS ", "NexGenDriven",
                                         "RiseRiseRise"};
  char text[12];
  // The vendor text lies in EBX, EDX, ECX, not in register order: "Genu", "ineI", "ntel". It has
  // 12 bytes and no terminating zero, hence memcmp.
  memcpy(text, &ebx, 4);
  memcpy(text + 4, &edx, 4);
  memcpy(text + 8, &ecx, 4);
  for (uint32_t i = 0; i < 10; ++i) {
    if (memcmp(text, kVendors[i], 12) == 0) return i;
  }
  return KDL_VENDOR_UNKNOWN;
}

uint32_t KDL_GetCPUBrand() { return VendorOf(tLiveSource()); }

uint32_t KDL_GetCPULUTIndex() { return KindOf(tLiveSource()); }

const char* KDL_GetCPUKindName(uint32_t kind) {
  // Indexed by kind, so it has to follow the order of the kind values; a number past the end gives
  // an empty string.
  static const char* const kNames[] = {"GENERIC", "PPro",     "PMMX", "K6MMX",    "K6-3DNow",
                                       "PII",     "M2",       "PIII", "PIV",      "PM",
                                       "PIV_Plus", "PM_Plus", "PIV_64K7", "A64",  "Itanium",
                                       "Core-2",  "Atom",     "Core-i5", "Core-i7"};
  return kind < sizeof(kNames) / sizeof(kNames[0]) ? kNames[kind] : "";
}

// Answers a status that KDL_GetHyperThreadingStatusText puts into words, and hands out the two
// counts, each of which is optional. Without the hyper-threading bit the status is 0, perPackage
// is 1 and packages is the configured processor count.
int KDL_CPUCount(uint32_t* logicalPerPackage, uint32_t* packages) {
  long configured = sysconf(_SC_NPROCESSORS_CONF);
  // sysconf answers -1 on failure; one processor is then assumed.
  uint32_t total = configured > 0 ? static_cast<uint32_t>(configured) : 1u;
  uint32_t perPackage = 1, packageCount = total;
  int status = 0;
  tLiveSource cpu;
  uint32_t ebx1 = cpu.Reg(1, 0, 1), edx1 = cpu.Reg(1, 0, 3);
  if (Bit(edx1, 28)) {
    perPackage = (ebx1 >> 16) & 0xff;
    // Leaf 4 EAX bits 31-26 hold the core count minus one. Dividing by it leaves the logical
    // processors per core: 16 with a field of 7 gives 16 / 8 = 2.
    if (cpu.Has(4)) perPackage /= ((cpu.Reg(4, 0, 0) >> 26) & 0x3f) + 1;
    // The field can be 0, or smaller than the core count, and the division then gives 0. The value
    // must be at least 1 because it divides total below.
    if (perPackage < 1) perPackage = 1;
    if (perPackage == 1) {
      status = 2;
    } else if (total < perPackage) {
      // The system has fewer processors configured than one group should hold, so the reported
      // figure is not used.
      perPackage = 1;
      status = 3;
    } else {
      packageCount = total / perPackage;
      // Grows to the smallest power of two that is not below perPackage, so that mask - 1 covers
      // the low bits of the APIC id in EBX bits 31-24: 2 tests bit 0, 3 tests bits 0 and 1.
      uint32_t mask = 1;
      while (mask < perPackage) mask <<= 1;
      status = ((ebx1 >> 24) & (mask - 1)) ? 1 : 3;
    }
  }
  if (logicalPerPackage) *logicalPerPackage = perPackage;
  if (packages) *packages = packageCount;
  return status;
}

const char* KDL_GetHyperThreadingStatusText(int status) {
  // KDL_CPUCount answers 0 to 3; the last text has no status there.
  static const char* const kTexts[] = {"not capable", "enabled", "disabled",
                                       "capable but not enabled", "cannot be detected"};
  return status >= 0 && status <= 4 ? kTexts[status] : "";
}

// Applies to family 15 only; others get -1. Model 0 gives a mask of address bits 6-15, later
// models one of bits 6-21. Both leave out the low 6 bits, the offset within a 64-byte line.
int32_t KDL_GetPIV64KAliasingMask() {
  uint32_t eax = tLiveSource().Reg(1, 0, 0);
  if (((eax >> 8) & 0xf) != 0xf) return -1;
  return ((eax >> 4) & 0xf) != 0 ? 0x3fffc0 : 0xffc0;
}

// ---- Recorded identification ---------------------------------------------

uint32_t KDL_InterrogateCPUId(KDL_CPUIdData** data, KDL_CPUIdAllocator allocator) {
  // Records the leaves in a local vector first, because their number is known only at the end, and
  // then copies them into one block from the caller's allocator. No reference to the block is
  // kept, so it is the caller's to free. On failure the answer is 0, with *data null if data was
  // given.
  if (!data || !allocator) return 0;
  *data = nullptr;
  std::vector<KDL_CPUIdData> records;
  // Stores a leaf under reportedSub, which can differ from the sub-leaf asked for. The returned
  // pointer goes into the vector and is good only until the next add, which may move the records;
  // callers read what they need at once.
  auto add = [&records](uint32_t leaf, uint32_t sub, uint32_t reportedSub) -> KDL_CPUIdData* {
    KDL_CPUIdData d = {1, leaf, reportedSub, 0, 0, 0, 0};
    if (!KDL_ExecuteCPUIdECX(leaf, sub, &d.eax, &d.ebx, &d.ecx, &d.edx)) return nullptr;
    records.push_back(d);
    return &records.back();
  };
  KDL_CPUIdData* leaf0 = add(0, 0, 0);
  if (!leaf0) return 0;
  const uint32_t maxLeaf = leaf0->eax;
  uint32_t edx1 = 0;
  if (maxLeaf >= 1) edx1 = add(1, 0, 0)->edx;
  if (maxLeaf >= 2) {
    // Leaf 2 answers its next part on each call; the sub-leaf numbers the call.
    uint32_t calls = std::max<uint32_t>(add(2, 0, 0)->eax & 0xff, 1);
    for (uint32_t call = 1; call < calls; ++call) add(2, 0, call);
  }
  // Leaf 3 holds the processor serial number and is recorded only when EDX bit 18 of leaf 1
  // announces it.
  if (maxLeaf >= 3 && Bit(edx1, 18)) add(3, 0, 0);
  if (maxLeaf >= 4) {
    for (uint32_t sub = 0; sub < 64; ++sub) {
      uint32_t eax = 0;
      // Asks before recording, so the type 0 entry that ends the list is not stored. Readers then
      // find no record at that sub-leaf and stop there.
      KDL_ExecuteCPUIdECX(4, sub, &eax, nullptr, nullptr, nullptr);
      if ((eax & 0x1f) == 0) break;
      add(4, sub, sub);
    }
  }
  for (uint32_t leaf = 5; leaf <= std::min<uint32_t>(maxLeaf, 10); ++leaf) add(leaf, 0, 0);
  if (maxLeaf >= 11) {
    for (uint32_t sub = 0; sub < 64; ++sub) {
      uint32_t ecx = 0;
      KDL_ExecuteCPUIdECX(11, sub, nullptr, nullptr, &ecx, nullptr);
      // Bits 15-8 are the topology level type; 0 marks the end of the levels.
      if (((ecx >> 8) & 0xff) == 0) break;
      add(11, sub, sub);
    }
  }
  if (maxLeaf >= 12) add(12, 0, 0);
  if (maxLeaf >= 13) {
    KDL_CPUIdData* state = add(13, 0, 0);
    // EDX:EAX has one bit for each saved register state component. Components from 2 up have a
    // sub-leaf of their own, so bit 2 set records sub-leaf 2. It must be read before the next add.
    uint64_t bitmap = state ? (static_cast<uint64_t>(state->edx) << 32) | state->eax : 0;
    add(13, 1, 1);
    for (uint32_t sub = 2; sub < 64; ++sub) {
      if ((bitmap >> sub) & 1) add(13, sub, sub);
    }
  }
  uint32_t maxExt = 0;
  if (KDL_ExecuteCPUId(0x80000000u, &maxExt, nullptr, nullptr, nullptr) && maxExt >= 0x80000000u) {
    // Stops after 64 leaves even if the processor reports a higher maximum.
    for (uint32_t leaf = 0x80000000u; leaf <= maxExt && leaf < 0x80000040u; ++leaf) add(leaf, 0, 0);
  }
  KDL_CPUIdData* room =
      static_cast<KDL_CPUIdData*>(allocator(records.size() * sizeof(KDL_CPUIdData)));
  if (!room) return 0;
  memcpy(room, records.data(), records.size() * sizeof(KDL_CPUIdData));
  *data = room;
  return static_cast<uint32_t>(records.size());
}

// Joins the 3 x 16 bytes of leaves 0x80000002 to 0x80000004 and drops leading spaces. The length
// answered excludes the terminating zero, so out needs up to 49 bytes. If one of the leaves is
// missing, the text is empty and the answer 0.
uint32_t KDL_GetCPUBrandString(char* out, const KDL_CPUIdData* data, uint32_t count) {
  tDataSource cpu(data, count);
  // One byte more than the 48 that are filled, so the text ends even when the processor uses them
  // all.
  char text[49] = {0};
  for (uint32_t i = 0; i < 3; ++i) {
    uint32_t r[4];
    if (!cpu.Query(0x80000002u + i, 0, r)) {
      if (out) out[0] = 0;
      return 0;
    }
    memcpy(text + 16 * i, r, 16);
  }
  const char* start = text;
  while (*start == ' ') ++start;
  uint32_t length = static_cast<uint32_t>(strlen(start));
  if (out) memcpy(out, start, length + 1);
  return length;
}

uint32_t KDL_GetCPUBrandStringLength(const KDL_CPUIdData* data, uint32_t count) {
  // A null output only measures; add 1 for the terminating zero when allocating.
  return KDL_GetCPUBrandString(nullptr, data, count);
}

uint32_t KDL_GetCPUBrandFromCPUInterrogationData(const KDL_CPUIdData* data, uint32_t count) {
  return VendorOf(tDataSource(data, count));
}

uint32_t KDL_GetMaxCPUIdFunctionFromCPUInterrogationData(const KDL_CPUIdData* data, uint32_t count) {
  return tDataSource(data, count).MaxLeaf();
}

uint32_t KDL_GetCacheDescriptorsNumberFromCPUInterrogationData(const KDL_CPUIdData* data,
                                                               uint32_t count) {
  // Counts all descriptors, including those without a size, and is therefore the capacity the
  // copying function needs.
  return static_cast<uint32_t>(DescriptorsOf(tDataSource(data, count)).size());
}

uint32_t KDL_GetCacheDescriptorsFromCPUInterrogationData(KDL_CacheDescriptor* out,
                                                         const KDL_CPUIdData* data, uint32_t count) {
  return CopyDescriptors(DescriptorsOf(tDataSource(data, count)), out);
}

uint32_t KDL_GetCacheDescriptorsNumber() {
  return static_cast<uint32_t>(DescriptorsOf(tLiveSource()).size());
}

uint32_t KDL_GetCacheDescriptors(KDL_CacheDescriptor* out) {
  return CopyDescriptors(DescriptorsOf(tLiveSource()), out);
}

// ---- Ordering ------------------------------------------------------------

uint32_t CacheOrder(uint32_t type) {
  // Rank within one cache level. The values stay below 5, the factor the sort gives to the level.
  switch (type) {
    case KDL_CACHE_DATA: return 0;
    case KDL_CACHE_UNIFIED: return 1;
    case KDL_CACHE_CODE: return 2;
    case KDL_CACHE_TRACE: return 3;
    default: return 4;
  }
}

uint32_t CacheTypeCPUId4FieldToCACHE_TYPE(uint32_t field) {
  switch (field) {
    case 1: return KDL_CACHE_DATA;
    case 2: return KDL_CACHE_CODE;
    case 3: return KDL_CACHE_UNIFIED;
    default: return KDL_CACHE_NONE;
  }
}

void SortCacheDescriptorsOnPlace(KDL_CacheDescriptor* descriptors, uint32_t count) {
  if (!descriptors) return;
  std::stable_sort(descriptors, descriptors + count,
                   [](const KDL_CacheDescriptor& a, const KDL_CacheDescriptor& b) {
                     // Two unsized entries compare as equal, which keeps this a valid ordering for
                     // the sort.
                     if (!a.size || !b.size) return a.size && !b.size;  // unsized last
                     // The level outweighs the type: level 1 code is 1 x 5 + 2 = 7 and level 2
                     // data is 2 x 5 + 0 = 10. Equal keys keep their order, as the sort is stable.
                     return a.level * 5u + CacheOrder(a.type) < b.level * 5u + CacheOrder(b.type);
                   });
}
