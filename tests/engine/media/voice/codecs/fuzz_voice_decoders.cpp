// Every built speech decoder over the same outside payload.

#include <stddef.h>
#include <stdint.h>

#include <vector>

#include "tests/engine/media/voice/codecs/codec_test_util.h"

// Picks a decoder by the first byte and traps if it reports more output than its capacity. The
// decoders are built once and not reset here, so state carries over between inputs.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::vector<voice_test::Decoder> decoders = [] {
    std::vector<voice_test::Decoder> list;
    for (uint32_t type : voice_test::BuiltCodecs()) list.push_back(voice_test::MakeDecoder(type));
    return list;
  }();
  if (size < 1) return 0;
  tiAudioDecoder* dec = decoders[data[0] % decoders.size()].get();
  if (!dec) return 0;
  uint32_t capacity = dec->GetPcmSize(dec->GetClass()->GetMaxFramesPerPacket());
  std::vector<int16_t> pcm(capacity / 2);
  // Bit 7 sets the flag and also counts in the choice: 0x80 selects entry 128 % 17 = 9.
  uint32_t bytes = dec->Decode(pcm.data(), capacity, data + 1, uint32_t(size - 1), (data[0] & 0x80) != 0);
  if (bytes > capacity) __builtin_trap();
  return 0;
}
