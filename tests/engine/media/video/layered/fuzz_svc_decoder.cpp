// The layered decoder over arbitrary packets. Byte 0: bit 0 picks VP8 or
// H.264, bit 1 turns freezing off. Then records: a flags byte (bit 0 the
// marker, bit 1 a loss reported before it, bit 2 a sequence gap), a
// big-endian 16-bit length and the payload.

#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/video/layered/svc_dec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  tSVCDec* d = new tSVCDec((data[0] & 1) ? kVideoKindVP8 : kVideoKindH264, nullptr, nullptr);
  if (data[0] & 2) {
    tVideoDecoderParams p = {};
    p.mask = kVDP_Options;
    p.options = p.optionMask = kVDO_NoFreeze;
    d->SetParams(&p);
  }
  uint16_t sn = 100;
  uint32_t ts = 9000;
  for (size_t at = 1; at + 3 <= size;) {
    const uint8_t flags = data[at];
    size_t n = size_t(data[at + 1]) << 8 | data[at + 2];
    at += 3;
    if (n > size - at) n = size - at;
    std::vector<uint8_t> payload(data + at, data + at + n);
    at += n;
    if (flags & 2) d->OnPacketLost();
    if (flags & 4) ++sn;
    RTP_PacketDesc desc;
    memset(&desc, 0, sizeof desc);
    desc.payload = payload.data();
    desc.payloadSize = uint32_t(payload.size());
    desc.sequenceNumber = sn++;
    desc.rtpTimestamp = ts;
    desc.marker = flags & 1;
    if (desc.marker) ts += 6000;
    d->IsKeyFrame(&desc);
    if (d->DecodeRTP(&desc)) {
      tVideoDecoderFrame f = {};
      bool key = false;
      for (int i = 0; i < 8 && d->RetrieveFrame(&f, &key); ++i) {
      }
    }
    d->NeedsKeyFrame();
    tVideoDecoderFrameState st;
    d->GetFrameState(&st);
  }
  tVideoDecoderParams q = {};
  q.mask = kVDP_DestFormat | kVDP_LayerCount | kVDP_ActiveLayer;
  d->GetParams(&q);
  d->Reset();
  d->Destroy();
  return 0;
}
