// The code-strip reader over any luma plane: the first two bytes give the
// width and height.

#include <stddef.h>
#include <stdint.h>

#include "platform/avfoundation/camera_pattern.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint32_t width = uint32_t(data[0]) + 1, height = uint32_t(data[1]) + 1;
  if (size - 2 < size_t(width) * height) return 0;
  uint32_t camera = 0, frame = 0;
  CameraPattern_ReadCode(data + 2, width, width, height, &camera, &frame);
  return 0;
}
