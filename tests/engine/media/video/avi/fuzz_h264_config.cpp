// H.264 configuration records of AVI video formats and length-prefixed
// frames: the parameter sets read, the frame walked.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "engine/media/video/avi/h264_config.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<std::vector<uint8_t>> sets;
  if (H264Config_ReadParameterSets(data, size, &sets)) {
    size_t total = 0;
    for (const auto& s : sets) total += s.size() + 2;
    if (total > size) __builtin_trap();
  }
  std::vector<uint8_t> frame(data, data + size);
  H264_HasStartCode(frame.data(), frame.size());
  H264_LengthsToStartCodes(frame.data(), frame.size());
  return 0;
}
