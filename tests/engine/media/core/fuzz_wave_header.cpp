// WAVE headers from files the application names.
#include <stddef.h>
#include <stdint.h>

#include "engine/media/core/sound/sound_files.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  uint32_t rate = 0, offset = 0, bytes = 0;
  if (Wave_ParseHeader(data, uint32_t(size > 1 << 20 ? 1 << 20 : size), &rate, &offset, &bytes)) {
    // An accepted header must place its offset no later than the end of the whole input; an offset
    // equal to size passes.
    if (offset > size) __builtin_trap();
  }
  return 0;
}
