// AMR payload unpacking in all four variants, and repacking what was read.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include "engine/media/voice/codecs/amr_payload.h"

// Takes the variant and the frame limit from the first byte and unpacks the rest as a payload.
// Whatever unpacks must pack again into a non-empty payload that returns the same frame count and
// frame bytes, otherwise the run traps.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  bool wideband = data[0] & 1, octet = data[0] & 2;
  // Always 1 to 12, the size of both arrays: a high nibble of 15 gives 1 + 15 % 12 = 4.
  uint32_t maxFrames = 1 + (data[0] >> 4) % 12;
  tsAmrFrame frames[12];
  uint8_t cmr = 0;
  int n = AmrPayload_Unpack(wideband, octet, data + 1, uint32_t(size - 1), &cmr, frames, maxFrames);
  if (n > 0) {
    uint8_t out[1 + 12 * (AMR_STORAGE_MAX + 1)];
    uint32_t len = AmrPayload_Pack(wideband, octet, cmr, frames, uint32_t(n), out);
    tsAmrFrame again[12];
    if (len == 0 || AmrPayload_Unpack(wideband, octet, out, len, nullptr, again, 12) != n) __builtin_trap();
    for (int i = 0; i < n; ++i)
      if (memcmp(frames[i].data, again[i].data, Amr_StorageBytes(wideband, Amr_FrameType(frames[i]))) != 0)
        __builtin_trap();
  }
  return 0;
}
