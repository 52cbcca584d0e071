// Arbitrary bytes as an H.263 picture through the macroblock parser; a
// picture it accepts must give macroblocks in bitstream order.
#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "engine/media/vcodec/h263/h263_bitstream.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<H263MacroblockSpot> spots(88 * 72);
  H263PictureInfo pic;
  if (!vcParseH263Picture(data, uint32_t(size), &pic, spots.data(), uint32_t(spots.size()))) return 0;
  const uint32_t count = pic.mbWidth * pic.mbHeight;
  if (count != vcH263MacroblockCount(pic.source)) __builtin_trap();
  for (uint32_t m = 0; m < count; ++m) {
    const uint32_t end = m + 1 < count ? spots[m + 1].start : pic.bits;
    if (spots[m].start >= end || spots[m].quant < 1 || spots[m].quant > 31) __builtin_trap();
  }
  return 0;
}
