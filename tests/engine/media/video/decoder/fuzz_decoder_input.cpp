// Input preparation over arbitrary bytes: the first byte picks the codec
// and the chunk size, the rest is the stream; a flush ends it.

#include <stddef.h>
#include <stdint.h>

#include "engine/media/video/decoder/decoder_input.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  static const tDecoderInputCodec kCodecs[] = {tDecoderInputCodec::kH264, tDecoderInputCodec::kH263,
                                               tDecoderInputCodec::kMpeg4};
  const tDecoderInputCodec codec = kCodecs[(data[0] & 3) % 3];
  const uint32_t chunk = 1u + (uint32_t(data[0]) >> 2) * 37u;
  const bool frames = data[0] & 0x80;
  ++data, --size;
  tDecoderInput in;
  if (!in.Open(codec)) return 0;
  for (size_t at = 0; at < size;) {
    const uint32_t n = uint32_t(size - at < chunk ? size - at : chunk);
    uint32_t done = 0;
    for (int guard = 0; done < n && guard < 1024; ++guard) {
      uint32_t taken = 0;
      in.Prepare(data + at + done, n - done, frames ? tDecoderInput::kEndOfFrame : 0, &taken);
      done += taken;
    }
    at += n;
  }
  for (int i = 0; i < 32; ++i)
    if (in.Prepare(nullptr, 0, tDecoderInput::kNoData, nullptr) != tDecoderInput::tResult::kPicture)
      break;
  return 0;
}
