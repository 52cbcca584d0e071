/*
 * Converts between AMR payloads and storage frames. Both directions keep the same order: mode
 * request, one table entry per frame, then the speech bits of all frames. The bit counts by frame
 * type size every copy and also decide which types are valid. The bit reader and writer leave
 * bounds to their callers: Unpack asks Has first, and Pack relies on the size of the buffer it is
 * given.
 */
#include "engine/media/voice/codecs/amr_payload.h"

#include <string.h>

namespace {

// Speech bits by frame type; -1: not carried.
const int kNbBits[16] = {95, 103, 118, 134, 148, 159, 204, 244, 39, -1, -1, -1, -1, -1, -1, 0};
// Zero differs from -1: such a type is valid and just has no speech bits.
const int kWbBits[16] = {132, 177, 253, 285, 317, 365, 397, 461, 477, 40, -1, -1, -1, -1, 0, 0};

class tBitReader {
 public:
  tBitReader(const uint8_t* data, uint32_t length) : m_data(data), m_bits(uint64_t(length) * 8) {}
  bool Has(uint64_t n) const { return m_pos + n <= m_bits; }
  uint32_t Read(uint32_t n) {
    uint32_t v = 0;
    for (uint32_t i = 0; i < n; ++i, ++m_pos) v = (v << 1) | ((m_data[m_pos >> 3] >> (7 - (m_pos & 7))) & 1);
    return v;
  }
  void AlignToByte() { m_pos = (m_pos + 7) & ~uint64_t(7); }
  // Copies n bits into out, most significant first, zero padded.
  void Copy(uint8_t* out, uint32_t n) {
    // At bit position 10 the shift is 2, so each output byte joins the low 6 bits of one input
    // byte with the top 2 of the next.
    uint32_t bytes = (n + 7) / 8, shift = uint32_t(m_pos & 7);
    const uint8_t* in = m_data + (m_pos >> 3);
    uint64_t lastByte = (m_bits - 1) >> 3, first = m_pos >> 3;
    for (uint32_t i = 0; i < bytes; ++i) {
      uint32_t hi = in[i];
      // The last byte of the payload has no successor to read; zero bits take its place.
      uint32_t lo = first + i + 1 <= lastByte ? in[i + 1] : 0;
      out[i] = uint8_t(shift ? (hi << shift) | (lo >> (8 - shift)) : hi);
    }
    // Clears what follows the last bit: for n = 95 the mask is 0xFE and keeps seven bits.
    if (n & 7) out[bytes - 1] &= uint8_t(0xff00 >> (n & 7));
    m_pos += n;
  }

 private:
  const uint8_t* m_data;
  uint64_t m_bits, m_pos = 0;
};

class tBitWriter {
 public:
  explicit tBitWriter(uint8_t* out) : m_out(out) {}
  void Write(uint32_t value, uint32_t n) {
    if (n == 8 && !(m_pos & 7)) {
      m_out[m_pos >> 3] = uint8_t(value);
      m_pos += 8;
      return;
    }
    for (uint32_t i = n; i-- > 0;) Bit((value >> i) & 1);
  }
  void Copy(const uint8_t* in, uint32_t n) {
    uint32_t i = 0;
    for (; i + 8 <= n; i += 8) Write(in[i >> 3], 8);
    for (; i < n; ++i) Bit((in[i >> 3] >> (7 - (i & 7))) & 1);
  }
  void AlignToByte() {
    while (m_pos & 7) Bit(0);
  }
  uint32_t Bytes() const { return uint32_t((m_pos + 7) / 8); }

 private:
  void Bit(uint32_t b) {
    // Zeros are written as well as ones, so the output buffer needs no clearing beforehand.
    uint8_t mask = uint8_t(0x80 >> (m_pos & 7));
    if (b)
      m_out[m_pos >> 3] |= mask;
    else
      m_out[m_pos >> 3] &= uint8_t(~mask);
    ++m_pos;
  }
  uint8_t* m_out;
  uint64_t m_pos = 0;
};

}  // namespace

int Amr_FrameBits(bool wideband, uint32_t frameType) {
  if (frameType > 15) return -1;
  return wideband ? kWbBits[frameType] : kNbBits[frameType];
}

uint32_t Amr_StorageBytes(bool wideband, uint32_t frameType) {
  int bits = Amr_FrameBits(wideband, frameType);
  // For 244 bits this is 1 + 31 = 32.
  return bits < 0 ? 0 : 1 + uint32_t(bits + 7) / 8;
}

int AmrPayload_Unpack(bool wideband, bool octetAligned, const uint8_t* payload, uint32_t length, uint8_t* cmr,
                      tsAmrFrame* frames, uint32_t maxFrames) {
  if (!payload || length == 0) return AMR_UNPACK_EMPTY;
  tBitReader in(payload, length);
  // length is at least 1, so these 4 bits, or 8 when aligned, are there without asking Has.
  uint32_t request = in.Read(4);
  if (octetAligned) in.Read(4);
  // Table of contents first, then the speech bits of every frame.
  uint8_t types[16], quality[16];
  uint32_t count = 0;
  bool more = true;
  while (more) {
    if (!in.Has(octetAligned ? 8 : 6)) return AMR_UNPACK_TRUNCATED;
    // Tested before the entry is stored; the local arrays hold 16 whatever maxFrames says.
    if (count >= maxFrames || count >= 16) return AMR_UNPACK_OVERLONG;
    more = in.Read(1) != 0;
    types[count] = uint8_t(in.Read(4));
    quality[count] = uint8_t(in.Read(1));
    if (octetAligned) in.Read(2);
    // Refusing the type here keeps -1 out of the unsigned cast below.
    if (Amr_FrameBits(wideband, types[count]) < 0) return AMR_UNPACK_MALFORMED;
    ++count;
  }
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t bits = uint32_t(Amr_FrameBits(wideband, types[i]));
    if (!in.Has(bits)) return AMR_UNPACK_TRUNCATED;
    // Type 7 with the quality bit set gives 0x3C.
    frames[i].data[0] = uint8_t((types[i] << 3) | (quality[i] << 2));
    in.Copy(frames[i].data + 1, bits);
    // Bandwidth-efficient frames follow each other without padding.
    if (octetAligned) in.AlignToByte();
  }
  if (cmr) *cmr = uint8_t(request);
  return int(count);
}

uint32_t AmrPayload_Pack(bool wideband, bool octetAligned, uint8_t cmr, const tsAmrFrame* frames, uint32_t count,
                         uint8_t* out) {
  if (count == 0) return 0;
  tBitWriter w(out);
  w.Write(cmr & 0xF, 4);
  if (octetAligned) w.Write(0, 4);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t type = Amr_FrameType(frames[i]);
    if (Amr_FrameBits(wideband, type) < 0) return 0;
    // The first bit of an entry says that another follows, so it is 0 on the last.
    w.Write(i + 1 < count ? 1 : 0, 1);
    w.Write(type, 4);
    w.Write((frames[i].data[0] >> 2) & 1, 1);
    if (octetAligned) w.Write(0, 2);
  }
  for (uint32_t i = 0; i < count; ++i) {
    w.Copy(frames[i].data + 1, uint32_t(Amr_FrameBits(wideband, Amr_FrameType(frames[i]))));
    if (octetAligned) w.AlignToByte();
  }
  // Matters for the bandwidth-efficient form: one 244-bit frame takes 4 + 6 + 244 = 254 bits,
  // padded to 32 bytes.
  w.AlignToByte();
  return w.Bytes();
}
