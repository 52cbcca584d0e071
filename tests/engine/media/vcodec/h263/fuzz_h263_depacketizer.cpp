// Arbitrary RTP payloads through both H.263 depacketizers.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "engine/media/vcodec/h263/h263_rtp.h"

// Both depacketizers read the same input as records of a length byte, a marker byte and a payload.
// One state lives through all records, so bits held back from one payload meet the next.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const NORVAN_VC_SDepacketizerOps* ops[] = {&kH263Rfc2190DepacketizerOps, &kH263PlusDepacketizerOps};
  for (const NORVAN_VC_SDepacketizerOps* D : ops) {
    void* d = D->Create();
    size_t off = 0;
    while (off + 2 <= size) {
      size_t n = data[off] % 200;
      uint32_t marker = data[off + 1] & 1;
      off += 2;
      // The last record may claim more than is left, and n may be 0.
      if (n > size - off) n = size - off;
      uint32_t bound = D->GetOutputSize(d, data + off, uint32_t(n), marker);
      if (bound) {
        std::vector<uint8_t> out(bound);
        uint32_t written = bound;
        D->Depacketize(d, out.data(), data + off, &written, uint32_t(n), marker);
        if (written > bound) __builtin_trap();
      }
      off += n;
    }
    D->Destroy(d);
  }
  return 0;
}
