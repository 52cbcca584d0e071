// Arbitrary bytes as one MJPEG camera frame, decoded into a planar and a
// packed picture of the size the first byte picks.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "engine/media/vcodec/colour/picture_conversions.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t sizes[][2] = {{64, 48}, {16, 16}, {320, 240}, {8, 8}};
  const uint32_t w = sizes[data[0] & 3][0], h = sizes[data[0] & 3][1];
  std::vector<uint8_t> bytes(data + 1, data + size);
  tPicture src = {};
  src.format = 21;
  src.plane[0] = bytes.data();
  src.plane[1] = bytes.data() + bytes.size();
  for (int32_t code : {0, 8}) {
    tPicture* dst = ColorFormats_CreatePicture(code, w, h, 4);
    ColorFormats_MjpegToPicture(&src, dst);
    ColorFormats_DestroyPicture(&dst);
  }
  return 0;
}
