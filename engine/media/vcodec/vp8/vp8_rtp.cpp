/*
 * Cuts an encoded VP8 frame into RTP payloads, each led by a 4-byte descriptor, and strips such
 * descriptors on the way back. The payloader keeps the picture identifier and packet sequence
 * across frames and hands each packet to its callback. The depacketizer has no state and relies on
 * vcVp8DescriptorLength, which also accepts descriptors of other lengths than the one written
 * here.
 */
#include "engine/media/vcodec/vp8/vp8_rtp.h"

#include <string.h>

#include "engine/media/vcodec/codec/vc_base.h"

namespace {

struct Payloader {
  NORVAN_VC_PacketCallback callback;
  void* context;
  uint32_t maximum;
  uint32_t pictureId;
  uint32_t sequence;
  // Reused for each packet, so the callback may use the data only during its call.
  uint8_t packet[4 + 1500];
};

bool SizeOk(uint32_t size) { return size >= 2 && size <= 1500; }

void* Create(NORVAN_VC_PacketCallback callback, void* context, uint32_t maxSize, uint32_t) {
  if (!callback || !SizeOk(maxSize)) return nullptr;
  // Zeroed memory starts the picture identifier and the sequence at 0.
  Payloader* p = static_cast<Payloader*>(vcAllocZeroed(sizeof(Payloader), 3));
  if (!p) return nullptr;
  p->callback = callback;
  p->context = context;
  p->maximum = maxSize;
  return p;
}

void Destroy(void* instance) { vcFree(instance, 3); }

int32_t SetMaxSize(void* instance, uint32_t size) {
  if (!instance || !SizeOk(size)) return 0;
  static_cast<Payloader*>(instance)->maximum = size;
  return 1;
}

int32_t Packetize(void* instance, const uint8_t* data, uint32_t length, uint32_t timestamp, uint32_t) {
  Payloader* p = static_cast<Payloader*>(instance);
  if (!p) return 0;
  if (length == 0 || !data) return 1;
  // A maximum of 4 or less leaves no room after the descriptor.
  uint32_t chunk = p->maximum > 4 ? p->maximum - 4 : 0;
  if (!chunk) return 1;
  uint32_t done = 0;
  bool first = true;
  // With a maximum of 1200, a chunk is 1196 bytes, so a frame of 3000 goes out as 1196, 1196 and
  // 608, each with 4 bytes in front.
  while (done < length) {
    uint32_t n = length - done < chunk ? length - done : chunk;
    bool last = done + n == length;
    // 0x80 announces the extension byte, and 0x10 marks the start of the partition, set on the
    // frame's first packet only.
    p->packet[0] = first ? 0x90 : 0x80;
    p->packet[1] = 0x80;
    // The top bit says the identifier takes 15 bits. Identifier 300 is written as 0x81 0x2C.
    p->packet[2] = uint8_t(0x80 | ((p->pictureId >> 8) & 0x7F));
    p->packet[3] = uint8_t(p->pictureId & 0xFF);
    // Moves on only after the last packet's descriptor is written, so all packets of a frame share
    // one identifier. It wraps from 0x7FFF to 0.
    if (last) p->pictureId = (p->pictureId + 1) & 0x7FFF;
    memcpy(p->packet + 4, data + done, n);
    done += n;
    first = false;
    p->callback(p->packet, n + 4, timestamp, p->sequence++, last ? 1 : 0, p->context);
  }
  return 1;
}

// There is no state to hold, so all handles share the address of one static byte, which is merely
// not null; DDestroy has nothing to free.
void* DCreate() {
  static uint8_t token;
  return &token;
}
void DDestroy(void*) {}

uint32_t GetOutputSize(void*, const uint8_t* payload, uint32_t length, uint32_t) {
  uint32_t d = vcVp8DescriptorLength(payload, length);
  return (d && length > d) ? length - d : 0;
}

int32_t Depacketize(void*, uint8_t* output, const uint8_t* payload, uint32_t* written, uint32_t length,
                    uint32_t marker) {
  if (!written) return 0;
  // On entry *written is the room in output, on return the bytes stored, 0 on failure. The result
  // is 2 for a packet with the marker and 1 for one without.
  uint32_t room = *written;
  *written = 0;
  uint32_t d = vcVp8DescriptorLength(payload, length);
  if (!output || !d || length <= d || length - d > room) return 0;
  memcpy(output, payload + d, length - d);
  *written = length - d;
  return marker ? 2 : 1;
}

}  // namespace

uint32_t vcVp8DescriptorLength(const uint8_t* p, uint32_t length) {
  if (!p || length == 0) return 0;
  if (!(p[0] & 0x80)) return 1;
  if (length < 2) return 0;
  uint32_t n = 2;
  uint8_t x = p[1];
  if (x & 0x80) {
    if (length < 3) return 0;
    n += (p[2] & 0x80) ? 2 : 1;
  }
  // The TL0PICIDX byte has its own flag, while TID and KEYIDX share one byte, present if either
  // flag is set. The longest descriptor is therefore 6 bytes.
  if (x & 0x40) n += 1;
  if (x & 0x30) n += 1;
  return n <= length ? n : 0;
}

const NORVAN_VC_SPacketizerOps kVp8PacketizerOps = {Create, Destroy, SetMaxSize, Packetize, 0};
const NORVAN_VC_SDepacketizerOps kVp8DepacketizerOps = {DCreate, DDestroy, GetOutputSize, Depacketize};
