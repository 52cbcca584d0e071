// Arbitrary bytes as MJPEG camera frames through the camera converter: the
// first byte picks the camera size, the pool size, the turn and the mirror.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "engine/media/vcodec/colour/duck_converter.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const uint32_t cameras[][2] = {{64, 48}, {16, 16}, {320, 240}, {48, 64}};
  static const uint32_t pools[][2] = {{32, 24}, {64, 48}, {16, 32}, {352, 288}};
  const uint8_t pick = data[0];
  const uint32_t cw = cameras[pick & 3][0], ch = cameras[pick & 3][1];
  const uint32_t pw = pools[(pick >> 2) & 3][0], ph = pools[(pick >> 2) & 3][1];
  std::vector<uint8_t> bytes(data + 1, data + size);
  tPicture camera = {};
  camera.format = 21;
  camera.width = cw, camera.height = ch;
  camera.plane[0] = bytes.data();
  camera.plane[1] = bytes.data() + bytes.size();
  tPicture* pool = ColorFormats_CreatePicture(0, pw, ph, 16);
  if (!pool) return 0;
  tDuckConverter converter(nullptr);
  converter.Setup({21, cw, ch}, {0, pw, ph}, (pick >> 4) & 3, (pick >> 6) & 3);
  for (int i = 0; i < 2; ++i) converter.Convert(&camera, pool);
  ColorFormats_DestroyPicture(&pool);
  return 0;
}
