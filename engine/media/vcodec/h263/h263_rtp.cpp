/*
 * Packs H.263 pictures into RTP payloads and takes them apart again, in the RFC 2190 and RFC 4629
 * formats. The operation tables at the end expose the create, packetize and depacketize functions;
 * the RFC 2190 packetize entry declines, and that format is built by vcH263PacketizeChunk instead.
 * That function gathers chunks in one buffer, lets Flush empty it when the next chunk would not
 * fit, and sends through SendBuffered and the sink. RFC 2190 payloads may meet inside a byte, so
 * counts of unused bits travel with the data.
 */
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
  // The first payload puts the header where the two zero bytes of the start code were, so it
  // covers as many bytes of data as it is long. Later ones add the header to the data. With a
  // maximum of 1400 and 3000 bytes, the packets are 1400, 1400 and 204 bytes.
  uint32_t first = p->maximum < length ? p->maximum : length;
  if (first < 3) return 0;
  p->packet[0] = 0x04;
  p->packet[1] = 0x00;
  memcpy(p->packet + 2, data + 2, first - 2);
  uint32_t done = first;
  // The packet buffer is reused for the next payload, so the callback must finish with the bytes
  // before it returns.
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

// The top two bits select the mode: A has a 4-byte header, B 8 and C 12.
uint32_t Rfc2190HeaderSize(const uint8_t* p) {
  if (!(p[0] & 0x80)) return 4;
  return (p[0] & 0x40) ? 12 : 8;
}

uint32_t Rfc2190OutputSize(void*, const uint8_t* payload, uint32_t length, uint32_t marker) {
  if (!payload || length < 1) return 0;
  uint32_t ebit = payload[0] & 0x07;
  // Signed, so a payload shorter than its header gives 0 rather than a huge size. The byte that
  // Rfc2190Depacketize holds back is not counted.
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
  // A payload ending inside a byte keeps that byte back, since the next one repeats it. The last
  // payload of a picture has no successor, so its byte is written.
  bool holdBack = !marker && ebit != 0;
  uint32_t out = holdBack ? n - 1 : n;
  if (out > room) return 0;
  if (out > 0) {
    memcpy(output, body, out);
    if (s->held && sbit) {
      // With sbit 3, keep is 0xE0: the top three bits come from the held byte and the lower five
      // from this payload.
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
  // PLEN is six bits split over both bytes; the V bit adds one more header byte.
  return 2 + ((p[0] & 0x02) ? 1 : 0) + *plen;
}

uint32_t Rfc4629OutputSize(void*, const uint8_t* payload, uint32_t length, uint32_t) {
  if (!payload || length < 2) return 0;
  uint32_t plen, header = Rfc4629HeaderSize(payload, &plen);
  if (length <= header) return 0;
  bool p = payload[0] & 0x04;
  // The two extra bytes are the zeros that Rfc4629Depacketize puts in front, so both must use the
  // same test.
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

void vcWriteH263ModeB(uint8_t out[8], const H263ModeBHeader& h) {
  out[0] = uint8_t(0x80 | (h.sbit & 7) << 3 | (h.ebit & 7));
  out[1] = uint8_t((h.src & 7) << 5 | (h.quant & 31));
  // The 9-bit address is split: 100 puts 1 in the low bits of this byte and 36 << 2 = 144 in the
  // next.
  out[2] = uint8_t((h.gobn & 31) << 3 | (h.mba >> 6 & 7));
  out[3] = uint8_t((h.mba & 63) << 2);
  // Vectors are cut to 7-bit two's complement, so -3 is sent as 125.
  uint32_t w = (h.inter ? 1u << 31 : 0) | (h.umv ? 1u << 30 : 0) | (h.ap ? 1u << 28 : 0) |
               (uint32_t(h.hmv1) & 127) << 21 | (uint32_t(h.vmv1) & 127) << 14 | (uint32_t(h.hmv2) & 127) << 7 |
               (uint32_t(h.vmv2) & 127);
  for (int i = 0; i < 4; ++i) out[4 + i] = uint8_t(w >> (24 - 8 * i));
}

void vcSendH263Payload(H263PayloadSink* sink, const uint8_t* data, uint32_t length, uint32_t marker) {
  sink->callback(data, length, sink->timestamp, sink->sequence++, marker, sink->context);
}

namespace {

bool AtGobStart(const H263ChunkPacketizer* p, const H263ChunkPicture& pic) {
  return p->startCode && p->startColumn == 0 && p->startRow % pic.gobRows == 0;
}

// Sends the first n buffered bytes: mode B when allowed and the packet
// does not begin a group of blocks, else mode A.
void SendBuffered(H263ChunkPacketizer* p, H263PayloadSink* sink, const H263ChunkPicture& pic, uint32_t n,
                  uint8_t ebit, uint32_t marker) {
  // The header is written into the room just before the data, so nothing is moved: mode B takes
  // all 8 bytes, mode A the last 4.
  uint8_t* body = p->packet + 8;
  if (p->modeB && !AtGobStart(p, pic)) {
    // The address counts macroblocks within the group: with 2 rows per group and 44 columns, row
    // 5, column 3 is group 2, address 47.
    H263ModeBHeader h = {p->sbit, ebit, pic.src, p->quant, uint8_t(p->startRow / pic.gobRows),
                         uint16_t(p->startRow % pic.gobRows * pic.mbWidth + p->startColumn),
                         !pic.intra, pic.umv, pic.ap, p->mv[0], p->mv[1], p->mv[2], p->mv[3]};
    vcWriteH263ModeB(body - 8, h);
    vcSendH263Payload(sink, body - 8, n + 8, marker);
  } else {
    vcWriteH263ModeA(body - 4, {p->sbit, ebit, pic.src, !pic.intra, pic.umv, pic.ap});
    vcSendH263Payload(sink, body - 4, n + 4, marker);
  }
}

// One flush of a full buffer: a mode A packet ends where the last group
// of blocks inside it began and keeps that group; otherwise the whole
// buffer goes and the next packet starts after its last macroblock.
void Flush(H263ChunkPacketizer* p, H263PayloadSink* sink, const H263ChunkPicture& pic) {
  uint8_t* body = p->packet + 8;
  if ((!p->modeB || AtGobStart(p, pic)) && p->splitOffset) {
    // When the group starts inside a byte, both packets need that byte. It is sent as the last
    // one, with splitEbit bits to ignore, and stays as the first of the remainder, so cut + 1
    // bytes go out but only cut are removed.
    const uint32_t cut = p->splitOffset;
    SendBuffered(p, sink, pic, cut + (p->splitEbit ? 1 : 0), p->splitEbit, 0);
    memmove(body, body + cut, p->length - cut);
    p->length -= cut;
    p->sbit = p->splitSbit;
    p->startColumn = 0;
    p->startRow = p->splitRow;
    // The remainder begins a group, so AtGobStart holds and it goes out in mode A, which carries
    // no quantiser or vectors; quant and mv therefore need no update.
    p->startCode = true;
    p->splitOffset = 0;
    return;
  }
  SendBuffered(p, sink, pic, p->length, p->ebit, 0);
  p->length = 0;
  p->splitOffset = 0;
  p->startColumn = p->lastColumn + 1;
  p->startRow = p->lastRow;
  if (p->startColumn >= pic.mbWidth) {
    p->startColumn = 0;
    ++p->startRow;
  }
}

}  // namespace

// Leaves modeB, payloadSize and failed as they were.
void vcH263ResetChunks(H263ChunkPacketizer* p) {
  p->length = 0;
  p->startColumn = p->startRow = 0;
  p->splitOffset = 0;
  memset(p->mv, 0, sizeof(p->mv));
  p->quant = 0;
}

void vcH263PacketizeChunk(H263ChunkPacketizer* p, H263PayloadSink* sink, const H263ChunkPicture& pic,
                          const H263Chunk& c) {
  const bool ends = c.column >= pic.mbWidth && c.row >= pic.mbHeight;
  // Steps back from the position just past the chunk to its last macroblock. With 11 columns,
  // column 0 of row 3 becomes column 10 of row 2, and the end position (11, 9) becomes (10, 8).
  uint32_t lastColumn = c.column - 1, lastRow = c.row;
  if (ends) {
    lastRow = c.row - 1;
  } else if (c.column == 0) {
    lastColumn = pic.mbWidth - 1;
    lastRow = c.row - 1;
  }
  while (p->length > 0 && p->length + c.size + 8 > p->payloadSize) Flush(p, sink, pic);
  if (p->length + c.size + 8 >= kH263ChunkBuffer + 1) {
    p->failed = 1;
    return;
  }
  const bool fresh = p->length == 0;
  // The chunk's first byte repeats the buffer's last, now complete.
  if (c.sbit && p->length > 0) --p->length;
  // The first chunk supplies the mode B header fields for the whole packet. Its start position was
  // already set by Flush or vcH263ResetChunks.
  if (fresh) {
    p->sbit = c.sbit;
    p->startCode = c.startCode;
    p->quant = c.quant;
    memcpy(p->mv, c.mv, sizeof(p->mv));
  }
  // Noted only when the chunk stops at the first macroblock of its group; a later group overwrites
  // it. With 100 bytes buffered and a chunk with sbit 3, the offset is 99, the shared byte. This
  // must run before p->ebit is replaced, as splitEbit belongs to the data before the cut.
  if (c.startCode && lastColumn == 0 && lastRow % pic.gobRows == 0 && p->length > 0) {
    p->splitOffset = p->length;
    p->splitSbit = c.sbit;
    p->splitEbit = p->ebit;
    p->splitRow = lastRow;
  }
  p->ebit = c.ebit;
  memcpy(p->packet + 8 + p->length, c.data, c.size);
  p->length += c.size;
  p->lastColumn = lastColumn;
  p->lastRow = lastRow;
  if (ends) {
    SendBuffered(p, sink, pic, p->length, p->ebit, 1);
    vcH263ResetChunks(p);
  }
}

const NORVAN_VC_SPacketizerOps kH263Rfc2190PacketizerOps = {Create, Destroy, SetMaxSize, NoPacketize, 1};
const NORVAN_VC_SPacketizerOps kH263PlusPacketizerOps = {Create, Destroy, SetMaxSize, Rfc4629Packetize, 1};
const NORVAN_VC_SDepacketizerOps kH263Rfc2190DepacketizerOps = {DCreate, DDestroy, Rfc2190OutputSize,
                                                                Rfc2190Depacketize};
const NORVAN_VC_SDepacketizerOps kH263PlusDepacketizerOps = {DCreate, DDestroy, Rfc4629OutputSize,
                                                             Rfc4629Depacketize};
