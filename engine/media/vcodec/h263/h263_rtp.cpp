#include "engine/media/vcodec/h263/h263_rtp.h"

#include <string.h>

#include "engine/media/vcodec/codec/vc_base.h"

namespace {

struct Payloader {
  NORVAN_VC_PacketCallback callback;
  void* context;
  uint32_t maximum;
  uint32_t sequence;
  uint32_t flags;
  uint8_t packet[1500];  // 2-byte payload header, then 1498 bytes
};

void* Create(NORVAN_VC_PacketCallback callback, void* context, uint32_t maxSize, uint32_t flags) {
  if (maxSize > 1500) return nullptr;
  Payloader* p = static_cast<Payloader*>(vcAllocZeroed(sizeof(Payloader), 3));
  if (!p) return nullptr;
  p->callback = callback;
  p->context = context;
  p->maximum = maxSize;
  p->flags = flags;
  return p;
}

void Destroy(void* instance) { vcFree(instance, 3); }

int32_t SetMaxSize(void* instance, uint32_t size) {
  if (!instance || size < 32 || size > 1500) return 0;
  static_cast<Payloader*>(instance)->maximum = size;
  return 1;
}

int32_t NoPacketize(void*, const uint8_t*, uint32_t, uint32_t, uint32_t) { return 0; }

int32_t Rfc4629Packetize(void* instance, const uint8_t* data, uint32_t length, uint32_t timestamp, uint32_t) {
  Payloader* p = static_cast<Payloader*>(instance);
  if (!p) return 0;
  if (length == 0) return 1;
  if (!data || !p->callback) return 0;
  uint32_t first = p->maximum < length ? p->maximum : length;
  if (first < 3) return 0;
  p->packet[0] = 0x04;
  p->packet[1] = 0x00;
  memcpy(p->packet + 2, data + 2, first - 2);
  uint32_t done = first;
  p->callback(p->packet, first, timestamp, p->sequence++, done == length, p->context);
  while (done < length) {
    uint32_t n = length - done;
    if (n > p->maximum - 2) n = p->maximum - 2;
    p->packet[0] = p->packet[1] = 0;
    memcpy(p->packet + 2, data + done, n);
    done += n;
    p->callback(p->packet, n + 2, timestamp, p->sequence++, done == length, p->context);
  }
  return 1;
}

// RFC 2190 ---------------------------------------------------------------

struct HeldByte {
  uint8_t held;
  uint8_t byte;
};

void* DCreate() { return vcAllocZeroed(sizeof(HeldByte), 1); }
void DDestroy(void* instance) { vcFree(instance, 1); }

uint32_t Rfc2190HeaderSize(const uint8_t* p) {
  if (!(p[0] & 0x80)) return 4;
  return (p[0] & 0x40) ? 12 : 8;
}

uint32_t Rfc2190OutputSize(void*, const uint8_t* payload, uint32_t length, uint32_t marker) {
  if (!payload || length < 1) return 0;
  uint32_t ebit = payload[0] & 0x07;
  int64_t n = int64_t(length) - Rfc2190HeaderSize(payload) - ((ebit && !marker) ? 1 : 0);
  return n > 0 ? uint32_t(n) : 0;
}

int32_t Rfc2190Depacketize(void* instance, uint8_t* output, const uint8_t* payload, uint32_t* written,
                           uint32_t length, uint32_t marker) {
  HeldByte* s = static_cast<HeldByte*>(instance);
  if (!s || !output || !payload || !written || !length) return 0;
  uint32_t room = *written;
  *written = 0;
  uint32_t header = Rfc2190HeaderSize(payload);
  if (length <= header) return 0;
  uint32_t sbit = (payload[0] >> 3) & 0x07, ebit = payload[0] & 0x07;
  const uint8_t* body = payload + header;
  uint32_t n = length - header;
  bool holdBack = !marker && ebit != 0;
  uint32_t out = holdBack ? n - 1 : n;
  if (out > room) return 0;
  if (out > 0) {
    memcpy(output, body, out);
    if (s->held && sbit) {
      uint8_t keep = uint8_t(0xFF << (8 - sbit));
      output[0] = uint8_t((s->byte & keep) | (body[0] & ~keep));
    }
  }
  s->held = 0;
  if (holdBack) {
    s->held = 1;
    s->byte = body[n - 1];
  }
  *written = out;
  return marker ? 2 : 1;
}

// RFC 4629 ---------------------------------------------------------------

uint32_t Rfc4629HeaderSize(const uint8_t* p, uint32_t* plen) {
  *plen = ((p[0] & 1u) << 5) | (p[1] >> 3);
  return 2 + ((p[0] & 0x02) ? 1 : 0) + *plen;
}

uint32_t Rfc4629OutputSize(void*, const uint8_t* payload, uint32_t length, uint32_t) {
  if (!payload || length < 2) return 0;
  uint32_t plen, header = Rfc4629HeaderSize(payload, &plen);
  if (length <= header) return 0;
  bool p = payload[0] & 0x04;
  return length - header + ((p || plen) ? 2 : 0);
}

int32_t Rfc4629Depacketize(void*, uint8_t* output, const uint8_t* payload, uint32_t* written, uint32_t length,
                           uint32_t marker) {
  if (!output || !payload || !written || length < 2) return 0;
  uint32_t room = *written;
  *written = 0;
  uint32_t plen, header = Rfc4629HeaderSize(payload, &plen);
  if (length <= header) return 0;
  bool p = payload[0] & 0x04;
  uint32_t lead = (p || plen) ? 2 : 0, n = length - header;
  if (lead + n > room) return 0;
  if (lead) output[0] = output[1] = 0;
  memcpy(output + lead, payload + header, n);
  *written = lead + n;
  return marker ? 2 : 1;
}

}  // namespace

void vcWriteH263ModeA(uint8_t out[4], const H263ModeAHeader& h) {
  out[0] = uint8_t(((h.sbit & 7) << 3) | (h.ebit & 7));
  out[1] = uint8_t(((h.src & 7) << 5) | (h.inter ? 0x10 : 0) | (h.umv ? 0x08 : 0) | (h.ap ? 0x02 : 0));
  out[2] = out[3] = 0;
}

const NORVAN_VC_SPacketizerOps kH263Rfc2190PacketizerOps = {Create, Destroy, SetMaxSize, NoPacketize, 1};
const NORVAN_VC_SPacketizerOps kH263PlusPacketizerOps = {Create, Destroy, SetMaxSize, Rfc4629Packetize, 1};
const NORVAN_VC_SDepacketizerOps kH263Rfc2190DepacketizerOps = {DCreate, DDestroy, Rfc2190OutputSize,
                                                                Rfc2190Depacketize};
const NORVAN_VC_SDepacketizerOps kH263PlusDepacketizerOps = {DCreate, DDestroy, Rfc4629OutputSize,
                                                             Rfc4629Depacketize};
