/*
 * Converts between Annex B H.264 and RTP payloads, and reads a few fields from sequence parameter
 * sets. Packetize cuts a frame at its start codes and feeds each unit to Add, which fills a small
 * state machine; Emit then drains that machine through GetPacket into the callback. Depacketize
 * goes the other way, one payload at a time, and remembers between calls just whether the current
 * fragmented unit is being skipped. The two probes share ReadSpsHead, which strips the emulation
 * bytes and stops after the frame_num length; the size probe reads on from that bit.
 */
#include "engine/media/vcodec/h264/h264_rtp.h"

#include <string.h>

#include "engine/media/vcodec/codec/vc_base.h"

namespace {

// Create sets the oversize mode every time, but Begin tests the fragment mode first, so oversize
// takes effect just when fragmenting is off.
constexpr uint32_t kModeAggregate = 0x4, kModeFragment = 0x8, kModeOversize = 0x10;
constexpr uint32_t kPacketBufferStart = 1536;
constexpr int kMaxUnits = 516;

enum State { kIdle = 0, kSingle = 1, kStap = 2, kFuA = 4 };

// payload is an owned buffer for single units and aggregates. fuNal is borrowed: it points into
// the caller's frame while a unit is being fragmented, so it must not outlive the Packetize call.
// fuPos is the next byte of that unit to send.
struct NalPacketizer {
  uint8_t* payload;
  uint32_t capacity;
  uint32_t mode;
  uint32_t reserved;
  uint32_t maximum;
  uint32_t current;
  int32_t state;
  uint32_t pending;
  uint32_t timestamp;
  const uint8_t* fuNal;
  uint32_t fuLength;
  uint32_t fuPos;
};

// sequence runs on across Packetize calls, so the receiver sees one unbroken count for the life of
// the instance.
struct Payloader {
  NORVAN_VC_PacketCallback callback;
  void* context;
  NalPacketizer nal;
  uint8_t* packet;
  uint32_t packetCapacity;
  uint32_t sequence;
};

// Offset of the first byte after the first 00 00 01 in [p, p+n), or -1.
long AfterStartCode(const uint8_t* p, uint32_t n) {
  // A four-byte start code matches at its second zero: 00 00 00 01 65 is found at i = 1 and gives
  // 4, the offset of 65.
  for (uint32_t i = 0; i + 2 < n; ++i)
    if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1) return long(i) + 3;
  return -1;
}

// The buffer grows but does not shrink. On failure the stored pointer and capacity stay as they
// were.
bool GrowPayload(NalPacketizer* s, uint32_t size) {
  if (s->capacity >= size) return true;
  void* b = vcRealloc(s->payload, size, 3);
  if (!b) return false;
  s->payload = static_cast<uint8_t*>(b);
  s->capacity = size;
  return true;
}

// Starts a new packet with this unit. The result codes are shared with Add: 0 means the unit
// cannot be taken, 1 that the pending packet must go out first and the unit be offered again, 2
// that the unit is held and more may join it, 3 that the packet is ready to send. Begin itself
// does not return 1, which is what ends the retry loop in Packetize.
int Begin(NalPacketizer* s, const uint8_t* unit, uint32_t n, uint32_t ts) {
  s->state = kIdle;
  s->pending = 0;
  s->fuNal = nullptr;
  s->fuLength = s->fuPos = 0;
  s->current = s->maximum;
  s->timestamp = ts;
  long at = AfterStartCode(unit, n);
  if (at < 0 || uint32_t(at) >= n) return 2;
  const uint8_t* nal = unit + at;
  uint32_t L = n - uint32_t(at), M = s->current;
  if (L + 1 <= M) {
    // An aggregate costs one header byte and two length bytes. With M at 1200, units of up to 1196
    // bytes open an aggregate, 1197 to 1199 go out as a single unit, and longer ones are
    // fragmented or sent oversize.
    if ((s->mode & kModeAggregate) && L + 3 < M) {
      s->payload[0] = uint8_t((nal[0] & 0xE0) | 24);
      s->payload[1] = uint8_t(L >> 8);
      s->payload[2] = uint8_t(L);
      memcpy(s->payload + 3, nal, L);
      s->pending = L + 3;
      s->state = kStap;
      return 2;
    }
    memcpy(s->payload, nal, L);
    s->pending = L;
    s->state = kSingle;
    return 3;
  }
  if (s->mode & kModeFragment) {
    // Two bytes of each fragment are headers, so at least one more is needed to make progress.
    // FragmentPayload relies on this when it subtracts 2.
    if (M < 3) return 0;
    s->state = kFuA;
    s->fuNal = nal;
    s->fuLength = L;
    // Skips the NAL header byte, which travels split over the two fragment header bytes instead.
    s->fuPos = 1;
    return 3;
  }
  if (s->mode & kModeOversize) {
    // This unit is longer than the packet limit that sized the buffer, so room is made before the
    // copy.
    if (!GrowPayload(s, L + 1)) return 0;
    memcpy(s->payload, nal, L);
    s->pending = L;
    s->state = kSingle;
    return 3;
  }
  return 0;
}

int Add(NalPacketizer* s, const uint8_t* unit, uint32_t n, uint32_t ts) {
  if (s->state == kIdle) return Begin(s, unit, n, ts);
  long at = AfterStartCode(unit, n);
  if (at < 0 || uint32_t(at) >= n) return 0;
  const uint8_t* nal = unit + at;
  uint32_t L = n - uint32_t(at);
  // Units join a pending aggregate just when they share its timestamp, since the packet carries
  // one timestamp for its whole content.
  if (!(s->state == kStap && (s->mode & kModeAggregate) && ts == s->timestamp)) return 1;
  // The first test keeps the unsigned subtraction in the second from wrapping.
  if (s->pending >= s->current || s->current - s->pending < L + 2) return 1;
  s->payload[s->pending] = uint8_t(L >> 8);
  s->payload[s->pending + 1] = uint8_t(L);
  memcpy(s->payload + s->pending + 2, nal, L);
  s->pending += L + 2;
  // With two bytes or fewer left, a further length field and data cannot fit, so the packet is
  // reported as ready.
  return s->current - s->pending <= 2 ? 3 : 2;
}

uint32_t FragmentPayload(const NalPacketizer* s) { return s->current - 2; }

uint32_t NextPacketSize(const NalPacketizer* s) {
  if (s->state == kSingle || s->state == kStap) return s->pending;
  if (s->state == kFuA) {
    if (s->fuPos >= s->fuLength) return 0;
    uint32_t left = s->fuLength - s->fuPos, n = FragmentPayload(s);
    return 2 + (left < n ? left : n);
  }
  return 0;
}

// Tells whether the next GetPacket call empties the state. It must be asked before that call,
// which moves fuPos or returns to idle.
int IsLast(const NalPacketizer* s) {
  if (s->state == kSingle || s->state == kStap) return 1;
  if (s->state == kFuA) return s->fuLength - s->fuPos <= FragmentPayload(s) ? 1 : 0;
  return 0;
}

uint32_t GetPacket(NalPacketizer* s, uint8_t* out) {
  if (s->state == kSingle || s->state == kStap) {
    memcpy(out, s->payload, s->pending);
    uint32_t n = s->pending;
    s->state = kIdle;
    s->pending = 0;
    return n;
  }
  if (s->state == kFuA) {
    uint32_t left = s->fuLength - s->fuPos, n = FragmentPayload(s);
    if (left < n) n = left;
    uint8_t hdr = s->fuNal[0];
    out[0] = uint8_t((hdr & 0xE0) | 28);
    // 0x80 marks the first fragment and 0x40 the last. A 3000-byte unit with a limit of 1200
    // leaves 2999 bytes after its header and is sent as 1198, 1198 and 603 bytes, plus two header
    // bytes each time.
    out[1] = uint8_t((s->fuPos == 1 ? 0x80 : 0) | (n == left ? 0x40 : 0) | (hdr & 0x1F));
    memcpy(out + 2, s->fuNal + s->fuPos, n);
    s->fuPos += n;
    if (s->fuPos >= s->fuLength) {
      s->state = kIdle;
      s->fuNal = nullptr;
    }
    return n + 2;
  }
  return 0;
}

// Accepts 32 to 1500 bytes. The new limit is copied into current by Begin, so it applies from the
// next packet started.
int32_t SetMaxSize(void* instance, uint32_t size) {
  Payloader* p = static_cast<Payloader*>(instance);
  if (!p || size < 32 || size > 1500) return 0;
  uint32_t m = size - p->nal.reserved;
  if (m < 2) m = 2;
  if (!GrowPayload(&p->nal, m)) return 0;
  p->nal.maximum = m;
  return 1;
}

void Destroy(void* instance) {
  Payloader* p = static_cast<Payloader*>(instance);
  if (!p) return;
  vcFree(p->packet, 3);
  vcFree(p->nal.payload, 3);
  vcFree(p, 3);
}

void* Create(NORVAN_VC_PacketCallback callback, void* context, uint32_t maxSize, uint32_t flags) {
  // A size of zero is accepted together with flag 0x80000, because that flag replaces the size
  // with 1500 below.
  if (maxSize > 1500 || !callback || (maxSize == 0 && !(flags & 0x80000))) return nullptr;
  Payloader* p = static_cast<Payloader*>(vcAllocZeroed(sizeof(Payloader), 3));
  if (!p) return nullptr;
  p->callback = callback;
  p->context = context;
  // Flag 0x40000 turns aggregation on; flag 0x80000 turns fragmenting off.
  p->nal.mode = kModeOversize | ((flags & 0x40000) ? kModeAggregate : 0) | ((flags & 0x80000) ? 0 : kModeFragment);
  if (flags & 0x80000) maxSize = 1500;
  p->packet = static_cast<uint8_t*>(vcAlloc(kPacketBufferStart, 3));
  p->packetCapacity = p->packet ? kPacketBufferStart : 0;
  if (!p->packet) {
    Destroy(p);
    return nullptr;
  }
  SetMaxSize(p, maxSize);
  return p;
}

void Emit(Payloader* p, bool lastUnit, int r) {
  NalPacketizer* s = &p->nal;
  while (uint32_t size = NextPacketSize(s)) {
    // Packet limits end at 1500 and the buffer starts at 1536, so just an oversize unit gets here.
    // The new block is obtained before the old one is freed, and nothing is copied because
    // GetPacket fills it afresh.
    if (p->packetCapacity < size) {
      void* b = vcAlloc(size, 3);
      if (!b) {
        // The pending data may point into the caller's frame: never keep it.
        s->state = kIdle;
        s->pending = 0;
        s->fuNal = nullptr;
        return;
      }
      vcFree(p->packet, 3);
      p->packet = static_cast<uint8_t*>(b);
      p->packetCapacity = size;
    }
    // The marker belongs on the final packet of the frame. When r is 1, the packet going out holds
    // earlier units and the last one is still to come, so it gets no marker.
    uint32_t marker = (lastUnit && (r == 2 || r == 3)) ? uint32_t(IsLast(s)) : 0;
    uint32_t n = GetPacket(s, p->packet);
    if (!n) return;
    p->callback(p->packet, n, s->timestamp, p->sequence, marker, p->context);
    ++p->sequence;
  }
}

int32_t Packetize(void* instance, const uint8_t* data, uint32_t length, uint32_t timestamp, uint32_t) {
  Payloader* p = static_cast<Payloader*>(instance);
  if (!p || !data || length < 4) return 0;
  uint32_t starts[kMaxUnits];
  int count = 1;
  starts[0] = 0;
  for (uint32_t i = 1; i + 2 < length && count < kMaxUnits; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      // The extra zero of a four-byte start code goes with the unit that follows, not with the one
      // before.
      uint32_t first = (data[i - 1] == 0) ? i - 1 : i;
      // A frame that opens with 00 00 00 01 matches at i = 1 with first = 0, which is already
      // recorded; this test stops a second, empty entry.
      if (first > starts[count - 1]) starts[count++] = first;
      i += 2;
    }
  }
  for (int u = 0; u < count; ++u) {
    const uint8_t* unit = data + starts[u];
    uint32_t n = (u + 1 < count ? starts[u + 1] : length) - starts[u];
    bool last = u + 1 == count;
    // At most two rounds: a result of 1 sends the pending packet, and the second try then starts
    // from idle.
    for (;;) {
      int r = Add(&p->nal, unit, n, timestamp);
      if (r == 0) break;
      if (!last && r == 2) break;
      Emit(p, last, r);
      if (r != 1) break;
    }
  }
  // Nothing may outlive the call: the last unit always flushes.
  p->nal.state = kIdle;
  p->nal.fuNal = nullptr;
  return 1;
}

// Depacketizer ------------------------------------------------------------

struct Depacketizer {
  // Set when a fragmented unit starts with a type that is filtered out, so that its later pieces,
  // which do not pass the type test themselves, are dropped too.
  uint32_t skip;
};

void* DCreate() { return vcAllocZeroed(sizeof(Depacketizer), 1); }
void DDestroy(void* instance) { vcFree(instance, 1); }

uint32_t GetOutputSize(void*, const uint8_t* payload, uint32_t length, uint32_t) {
  // An aggregate grows most when its units are empty, as each two-byte length becomes a four-byte
  // start code. 1500 bytes therefore stay below 3000.
  return (payload && length >= 3 && length <= 1500) ? 3008 : 0;
}

bool Passes(uint8_t type) { return vcH264NalPasses(type); }

void StartCode(uint8_t* out) {
  out[0] = out[1] = out[2] = 0;
  out[3] = 1;
}

int32_t Depacketize(void* instance, uint8_t* output, const uint8_t* payload, uint32_t* written,
                    uint32_t length, uint32_t) {
  Depacketizer* d = static_cast<Depacketizer*>(instance);
  if (!d || !output || !payload || !written || length < 1) return 0;
  // written carries the room in output on entry and the bytes produced on return. A result of 1
  // with zero bytes means the packet was accepted but has nothing for the decoder.
  uint32_t room = *written;
  *written = 0;
  uint8_t t = payload[0] & 0x1F;
  if (t == 28) {
    if (length < 2) return 0;
    uint8_t fu = payload[1];
    if (fu & 0x80) {
      d->skip = 0;
      uint8_t type = fu & 0x1F;
      if (!Passes(type)) {
        d->skip = 1;
        return 1;
      }
      // Two header bytes are replaced by a four-byte start code and one rebuilt NAL header, so the
      // output is three bytes longer than the payload.
      if (length + 3 > room) return 0;
      StartCode(output);
      output[4] = uint8_t((payload[0] & 0xE0) | type);
      memcpy(output + 5, payload + 2, length - 2);
      *written = length + 3;
      return 1;
    }
    if (d->skip) return 1;
    if (length - 2 > room) return 0;
    // Later pieces carry no start code: they are meant to be appended directly to the output of
    // the piece before.
    memcpy(output, payload + 2, length - 2);
    *written = length - 2;
    return 1;
  }
  if (t == 24) {
    d->skip = 0;
    uint32_t off = 1, out = 0;
    while (off < length) {
      // A malformed aggregate fails as a whole. written is still zero here, even if earlier units
      // were already copied to output.
      if (off + 2 > length) return 0;
      uint32_t n = (uint32_t(payload[off]) << 8) | payload[off + 1];
      off += 2;
      if (n > length - off || out + 4 + n > room) return 0;
      StartCode(output + out);
      memcpy(output + out + 4, payload + off, n);
      out += 4 + n;
      off += n;
    }
    *written = out;
    return 1;
  }
  if (t >= 1 && t <= 23) {
    d->skip = 0;
    if (!Passes(t)) return 1;
    if (length + 4 > room) return 0;
    StartCode(output);
    memcpy(output + 4, payload, length);
    *written = length + 4;
    return 1;
  }
  return 0;
}

// SPS probe ------------------------------------------------------------------

class BitReader {
 public:
  // Reads bits from the highest of each byte down. Reads past the end return false, and callers
  // must check this before using the value.
  BitReader(const uint8_t* p, uint32_t n) : p_(p), n_(n) {}
  bool Bit(uint32_t* v) {
    if (pos_ >= n_ * 8) return false;
    *v = (p_[pos_ >> 3] >> (7 - (pos_ & 7))) & 1;
    ++pos_;
    return true;
  }
  bool Bits(int count, uint32_t* v) {
    uint32_t r = 0, b;
    for (int i = 0; i < count; ++i) {
      if (!Bit(&b)) return false;
      r = (r << 1) | b;
    }
    *v = r;
    return true;
  }
  // Reads an unsigned Exp-Golomb code: count zeros up to a one, then read that many bits. 00101
  // has two zeros and the rest 01, giving 3 + 1 = 4.
  bool Ue(uint32_t* v) {
    int zeros = 0;
    uint32_t b;
    for (;;) {
      if (!Bit(&b)) return false;
      if (b) break;
      if (++zeros > 32) return false;
    }
    if (zeros == 0) {
      *v = 0;
      return true;
    }
    uint32_t rest;
    // Handled apart because shifting a 32-bit one by 32 is undefined.
    if (zeros == 32) {
      if (!Bits(32, &rest)) return false;
      *v = 0xFFFFFFFFu;  // saturates: 2^32 - 1 + rest cannot be held
      return true;
    }
    if (!Bits(zeros, &rest)) return false;
    *v = ((1u << zeros) - 1) + rest;
    return true;
  }
  bool Se(int32_t* v) {
    uint32_t u;
    if (!Ue(&u)) return false;
    *v = (u & 1) ? int32_t((u >> 1) + 1) : -int32_t(u >> 1);
    return true;
  }
  uint32_t Position() const { return pos_; }
  void Skip(uint32_t bits) { pos_ += bits; }

 private:
  const uint8_t* p_;
  uint32_t n_;
  uint32_t pos_ = 0;
};

// The list has no stored length, so its values must be decoded to find where it ends. Once next
// becomes 0, the remaining entries take no bits: a first delta of -8 gives (8 - 8 + 256) % 256 = 0
// and ends the reading.
bool SkipScalingList(BitReader& br, int size) {
  int32_t last = 8, next = 8;
  for (int j = 0; j < size; ++j) {
    if (next != 0) {
      int32_t delta;
      if (!br.Se(&delta)) return false;
      next = (last + delta + 256) % 256;
    }
    last = next == 0 ? last : next;
  }
  return true;
}

}  // namespace

const NORVAN_VC_SPacketizerOps kH264PacketizerOps = {Create, Destroy, SetMaxSize, Packetize, 0};
const NORVAN_VC_SDepacketizerOps kH264DepacketizerOps = {DCreate, DDestroy, GetOutputSize, Depacketize};

// 1 is a non-IDR slice, 5 an IDR slice, 7 a sequence and 8 a picture parameter set. Both
// depacketizing and the frame assembler use this test.
bool vcH264NalPasses(uint8_t type) { return type == 1 || type == 5 || type == 7 || type == 8; }

namespace {

// The first sequence parameter set of an Annex B stream as RBSP (no header
// byte, no emulation prevention bytes), read up to and with
// log2_max_frame_num_minus4; false when there is none or it is cut short.
bool ReadSpsHead(const uint8_t* data, uint32_t length, uint8_t (&rbsp)[65536], uint32_t* size, uint32_t* bitsRead,
                 uint32_t* chroma, uint32_t* frameNumBits) {
  if (!data || length <= 4) return false;
  const uint8_t* sps = nullptr;
  uint32_t spsEnd = length;
  // The bound keeps the NAL header at i + 3 inside the data.
  for (uint32_t i = 0; i + 4 < length; ++i) {
    if (data[i] == 0 && data[i + 1] == 0 && data[i + 2] == 1) {
      uint32_t nal = i + 3;
      if (sps) {
        spsEnd = (i > 0 && data[i - 1] == 0) ? i - 1 : i;
        break;
      }
      if ((data[nal] & 0x1F) == 7) sps = data + nal;
      i += 2;
    }
  }
  if (!sps) return false;
  uint32_t spsLen = uint32_t(data + spsEnd - sps);
  if (spsLen < 1) return false;
  // The mask holds the length to 65535, so the loop cannot write past rbsp.
  uint32_t rawLen = (spsLen - 1) & 0xFFFF;
  uint32_t n = 0, zeros = 0;
  for (uint32_t i = 0; i < rawLen; ++i) {
    uint8_t b = sps[1 + i];
    // Drops the 3 that the encoder put after two zeros: 00 00 03 01 becomes 00 00 01. The zero
    // count restarts after it.
    if (zeros >= 2 && b == 3) {
      zeros = 0;
      continue;
    }
    zeros = b == 0 ? zeros + 1 : 0;
    rbsp[n++] = b;
  }
  *size = n;
  BitReader br(rbsp, n);
  uint32_t profile, v;
  *chroma = 1;
  if (!br.Bits(8, &profile) || !br.Bits(8, &v) || !br.Bits(8, &v) || !br.Ue(&v)) return false;
  // These profiles carry chroma format, bit depths and scaling lists here. For others chroma keeps
  // its default of 1, which is 4:2:0.
  if (profile == 100 || profile == 110 || profile == 122 || profile == 144) {
    if (!br.Ue(chroma)) return false;
    if (*chroma == 3 && !br.Bit(&v)) return false;
    if (!br.Ue(&v) || !br.Ue(&v) || !br.Bit(&v)) return false;
    uint32_t matrix;
    if (!br.Bit(&matrix)) return false;
    if (matrix) {
      int lists = *chroma != 3 ? 8 : 12;
      for (int i = 0; i < lists; ++i) {
        uint32_t present;
        if (!br.Bit(&present)) return false;
        if (present && !SkipScalingList(br, i < 6 ? 16 : 64)) return false;
      }
    }
  }
  // The limit of 12 keeps the resulting length between 4 and 16 bits. It is stored after the last
  // check, so a failed read leaves the caller's value untouched.
  if (!br.Ue(&v) || v > 12) return false;
  *frameNumBits = v + 4;
  *bitsRead = br.Position();
  return true;
}

}  // namespace

int vcProbeH264FrameNumBits(const uint8_t* data, uint32_t length, uint32_t* bits) {
  uint8_t rbsp[65536];
  uint32_t n = 0, at = 0, chroma = 1;
  return ReadSpsHead(data, length, rbsp, &n, &at, &chroma, bits) ? 1 : 0;
}

int vcProbeH264CroppedSize(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) {
  uint8_t rbsp[65536];
  uint32_t n = 0, at = 0, chroma = 1, frameNumBits = 0;
  if (!ReadSpsHead(data, length, rbsp, &n, &at, &chroma, &frameNumBits)) return 0;
  BitReader br(rbsp, n);
  br.Skip(at);
  uint32_t v;
  uint32_t pocType;
  if (!br.Ue(&pocType)) return 0;
  if (pocType == 0) {
    if (!br.Ue(&v)) return 0;
  } else if (pocType == 1) {
    int32_t s;
    uint32_t cycle;
    if (!br.Bit(&v) || !br.Se(&s) || !br.Se(&s) || !br.Ue(&cycle)) return 0;
    // Bounds the loop below by the largest count the standard allows.
    if (cycle > 255) return 0;
    for (uint32_t i = 0; i < cycle; ++i)
      if (!br.Se(&s)) return 0;
  }
  uint32_t wMbs, hMaps, frameMbsOnly, crop;
  if (!br.Ue(&v) || !br.Bit(&v) || !br.Ue(&wMbs) || !br.Ue(&hMaps) || !br.Bit(&frameMbsOnly)) return 0;
  if (!frameMbsOnly && !br.Bit(&v)) return 0;
  if (!br.Bit(&v) || !br.Bit(&crop)) return 0;
  uint32_t cl = 0, cr = 0, ct = 0, cb = 0;
  if (crop && (!br.Ue(&cl) || !br.Ue(&cr) || !br.Ue(&ct) || !br.Ue(&cb))) return 0;
  if (!br.Bit(&v)) return 0;
  // Sizes come from outside: bound them before any arithmetic can wrap.
  uint64_t fullW = 16ull * (uint64_t(wMbs) + 1);
  // When frame_mbs_only is 0, a map unit covers two macroblock rows, so the height doubles.
  uint64_t fullH = 16ull * (uint64_t(hMaps) + 1) * (2 - frameMbsOnly);
  if (fullW > kH264MaxPictureWidth || fullH > kH264MaxPictureHeight) return 0;
  // Crop offsets count in chroma sample steps, doubled vertically for field coding. For 1080 lines
  // in 4:2:0, 68 rows give 1088, and a bottom offset of 4 times 2 takes off 8.
  uint64_t unitX = 1, unitY = 2 - frameMbsOnly;
  if (chroma == 1) unitX = 2, unitY *= 2;
  else if (chroma == 2) unitX = 2;
  uint64_t cropW = unitX * (uint64_t(cl) + cr), cropH = unitY * (uint64_t(ct) + cb);
  if (cropW >= fullW || cropH >= fullH) return 0;
  int32_t w = int32_t(fullW - cropW), h = int32_t(fullH - cropH);
  if (uint64_t(w) == fullW && uint64_t(h) == fullH) w = h = 0;
  *width = w;
  *height = h;
  return 1;
}
