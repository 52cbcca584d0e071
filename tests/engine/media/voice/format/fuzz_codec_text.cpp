// Codec description texts from the peer: parsed, packed, written back and
// parsed again.
#include <cstddef>
#include <cstdint>
#include <string>

#include "engine/media/voice/format/codec_desc.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The input may contain a zero byte; the parser then sees only the text before it.
  std::string text(reinterpret_cast<const char*>(data), size);
  tsCodecEntry entry;
  if (!CodecText_Parse(text.c_str(), &entry)) return 0;
  tsCodecDesc desc;
  if (!CodecDesc_Pack(&entry, &desc)) return 0;
  char out[512];
  for (bool video : {false, true}) {
    uint32_t n = CodecText_FromCompact(&desc, out, sizeof(out), video);
    // The length counts the closing zero and may equal the capacity, but not exceed it.
    if (n > sizeof(out)) __builtin_trap();
    tsCodecEntry again;
    if (n) CodecText_Parse(out, &again);
  }
  tsCompactMap map;
  CompactMap_SetDefaults(&map, true);
  CompactMap_Set(&map, 96, &desc);
  // Any payload type is accepted as the answer, even a default one; only 255, no match, is a
  // failure.
  if (CompactMap_Find(&map, &desc) == 255) __builtin_trap();
  return 0;
}
