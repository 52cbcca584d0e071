// Arbitrary payloads through the decoder handles' input preparation: frame
// assembly with resync and markers, then the codecs.
#include <stddef.h>
#include <stdint.h>

#include "engine/media/vcodec/codec/video_codec.h"

namespace {

struct Decoders {
  NORVAN_VC_HVideoDecoder h[4] = {};
  Decoders() {
    const NORVAN_VC_SCodecDescriptor* d[] = {NORVAN_VC_GetH264DecoderDescriptor(),
                                             NORVAN_VC_GetH263Rfc2190DecoderDescriptor(),
                                             NORVAN_VC_GetH263PlusDecoderDescriptor(),
                                             NORVAN_VC_GetVP8DecoderDescriptor()};
    uint32_t packets = 0x2;
    NORVAN_VC_SImageFormat rgb = {6, 0, 0, {0, 0}};
    for (int i = 0; i < 4; ++i) {
      NORVAN_VC_CreateVideoDecoder(&h[i], d[i]);
      NORVAN_VC_SetVideoDecoderSettings(h[i], &packets);
      NORVAN_VC_SetVideoDecoderDestFormat(h[i], &rgb);
      NORVAN_VC_OpenVideoDecoder(h[i]);
    }
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Decoders dec;
  if (size < 1) return 0;
  NORVAN_VC_HVideoDecoder h = dec.h[data[0] & 3];
  size_t off = 1;
  while (off + 2 <= size) {
    size_t n = (size_t(data[off]) << 8 | data[off + 1]) % 1600;
    uint32_t flags = data[off] >> 4;
    off += 2;
    if (n > size - off) n = size - off;
    const NORVAN_VC_SPicture* pic = nullptr;
    uint32_t ts = 0, consumed = 0, tsIn = uint32_t(off);
    NORVAN_VC_DecodeVideoFrame(h, &pic, &ts, &flags, data + off, uint32_t(n), &tsIn, &consumed);
    off += n;
  }
  NORVAN_VC_ResetVideoDecoder(h);
  return 0;
}
