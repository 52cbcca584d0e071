/*
 * Splits a picture size and bit rate among up to four spatial layers, each weighted three times
 * the one below, and turns the layers' encoded payloads into numbered pieces that fill packets of
 * a limited size. SvcPlanLayers works from its arguments alone. SvcPack writes a 4-byte packet
 * head followed by sub-packets, each a 9-byte head and a piece, and tSvcSubPacketReader walks the
 * same layout on the receiving side. SvcReadHead and the reader check lengths before they touch
 * the data, and SvcIsKeyPacket combines the two to find where decoding can start.
 */
#include "engine/media/vcodec/layered/svc_payload.h"

#include <string.h>

namespace {

uint32_t Pow3(uint32_t i) {
  uint32_t r = 1;
  while (i--) r *= 3;
  return r;
}

uint32_t EvenUp(uint32_t v) { return v + (v & 1); }

void Put16(uint8_t* p, uint32_t v) {
  p[0] = uint8_t(v >> 8);
  p[1] = uint8_t(v);
}

uint16_t Get16(const uint8_t* p) { return uint16_t((p[0] << 8) | p[1]); }

}  // namespace

void SvcPlanLayers(uint32_t maxLayers, uint32_t width, uint32_t height, uint32_t bitRate, uint32_t baseBitRate,
                   uint32_t storedMask, tSvcLayerPlan* out) {
  memset(out, 0, sizeof *out);
  if (maxLayers == 0) maxLayers = 1;
  if (maxLayers > kSvcMaxLayers) maxLayers = kSvcMaxLayers;
  uint32_t s = 1;
  if (maxLayers >= 2) {
    // Counts one more layer for each doubling of 256x144 that still fits both sides. 640x360 holds
    // 256x144 and 512x288 but not 1024x576, so s is 3.
    for (uint32_t k = 0; k < 31 && (256ull << k) <= width && (144ull << k) <= height; ++k) ++s;
    if (s > maxLayers) s = maxLayers;
  }
  uint32_t n = 1;
  // Takes the largest count whose base layer still gets 30000 bit/s at weights 1, 3, 9, 27. Two
  // layers need 120000, three 390000, four 1200000; below that n stays 1.
  for (uint32_t c = s; c >= 2; --c) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < c; ++i) sum += Pow3(i);
    if (bitRate / sum > 29999) {
      n = c;
      break;
    }
  }
  const uint32_t all = (1u << n) - 1;
  uint32_t m = storedMask & all;
  // With no stored layer left among the allowed ones, all allowed layers are used. So m is never
  // 0, and weights below never divides by zero.
  if (!m) {
    m = all;
    storedMask |= all;
  }
  uint32_t total = bitRate;
  if (baseBitRate) {
    uint32_t sum = 0;
    for (uint32_t i = 0; i < kSvcMaxLayers; ++i)
      if (m & (1u << i)) sum += baseBitRate * Pow3(i);
    if (sum && sum < total) total = sum;
  }
  uint32_t weights = 0;
  for (uint32_t i = 0; i < kSvcMaxLayers; ++i)
    if (m & (1u << i)) weights += Pow3(i);
  // At 640x360 with three layers and a total of 1300000, the layers become 160x90, 320x180 and
  // 640x360 with 100000, 300000 and 900000 bit/s. The 64-bit product keeps the share from
  // overflowing.
  for (uint32_t i = 0; i < s; ++i) {
    if (!(m & (1u << i))) continue;
    const uint32_t shift = s - 1 - i;
    out->width[i] = shift ? EvenUp(width >> shift) : width;
    out->height[i] = shift ? EvenUp(height >> shift) : height;
    out->bitRate[i] = uint32_t(uint64_t(total) * Pow3(i) / weights);
  }
  out->sizeLayers = s;
  out->layers = n;
  out->mask = m;
  out->storedMask = storedMask;
  out->total = total;
  const uint32_t shift = s - n;
  out->outWidth = shift ? EvenUp(width >> shift) : width;
  out->outHeight = shift ? EvenUp(height >> shift) : height;
}

bool SvcPack(const tSvcPictureHead& head, const std::vector<tSvcLayerPacket>& layers, uint32_t maxPayload,
             tiSvcPacketOutput* out) {
  if (maxPayload < kSvcMinPayload || maxPayload > kSvcMaxPayload || !out) return false;
  uint8_t buffer[kSvcMaxPayload + kSvcSubHead + 3];
  memset(buffer, 0, sizeof buffer);
  buffer[0] = head.layerCount;
  buffer[1] = head.layerMask;
  buffer[2] = uint8_t(head.flags | kSvcFirst);
  buffer[3] = head.codec;
  uint32_t used = kSvcPacketHead;
  if (head.description) {
    // The description has the form of a sub-packet with a 4-byte piece, so a reader steps over it
    // like any other. The top layer's bit stands where the sequence number would be, and the piece
    // holds width and height.
    static const uint8_t kHead[7] = {kSvcPadding, 0x00, 0x01, 0x00, 0x04, 0x00, 0x04};
    memcpy(buffer + used, kHead, sizeof kHead);
    buffer[used + 7] = uint8_t(1u << (head.layerCount ? head.layerCount - 1 : 0));
    buffer[used + 8] = 0;
    Put16(buffer + used + 9, head.outWidth);
    Put16(buffer + used + 11, head.outHeight);
    used += kSvcDescription;
  }
  // Rounds the packet up to a multiple of 4 with at most 3 zero bytes, too few for the reader to
  // take as another sub-packet. The buffer is reused for the next packet, so the receiver may use
  // the data only during the call.
  auto send = [&](bool last) {
    const uint32_t length = (used + 3) & ~3u;
    memset(buffer + used, 0, length - used);
    out->OnSvcPacket(buffer, length, last);
    buffer[2] = uint8_t(buffer[2] & ~kSvcFirst);
    memset(buffer + kSvcPacketHead, 0, sizeof buffer - kSvcPacketHead);
    used = kSvcPacketHead;
  };
  auto write = [&](const tSvcLayerPacket& lp, uint32_t piece, uint32_t lastPiece, uint32_t at, uint32_t n) {
    uint8_t* p = buffer + used;
    p[0] = lp.head;
    p[1] = uint8_t(piece);
    p[2] = uint8_t(lastPiece);
    Put16(p + 3, uint32_t(lp.payload.size()));
    Put16(p + 5, n);
    Put16(p + 7, lp.sequence);
    if (n) memcpy(p + kSvcSubHead, lp.payload.data() + at, n);
    used += kSvcSubHead + n;
  };
  for (const tSvcLayerPacket& lp : layers) {
    const uint32_t size = uint32_t(lp.payload.size());
    uint32_t at = 0, piece = 0, lastPiece = 0;
    for (;;) {
      const uint32_t rest = size - at;
      const uint32_t room = maxPayload - used;
      if (rest + kSvcSubHead <= room) {
        write(lp, piece, lastPiece, at, rest);
        break;
      }
      // A piece is started only if it can carry at least 10 bytes. Otherwise the packet goes out
      // first, and the fresh one has room for at least 60.
      if (room > 18) {
        // Number of further pieces, rounded up, at maxPayload - 13 bytes each. For 3000 bytes, a
        // maximum of 1200 and a room of 1196, the first piece takes 1187, 1813 remain and
        // lastPiece is 2.
        if (piece == 0) lastPiece = (size + kSvcSubHead - room - 1) / (maxPayload - 13) + 1;
        const uint32_t n = room - kSvcSubHead;
        write(lp, piece, lastPiece, at, n);
        at += n;
        ++piece;
      }
      send(false);
    }
  }
  send(true);
  return true;
}

bool SvcReadHead(const uint8_t* data, size_t size, tSvcPacketHead* out) {
  // The packet head and one sub-packet head take 13 bytes, so anything shorter carries no
  // sub-packet.
  if (!data || size <= 12) return false;
  out->layerCount = data[0];
  out->layerMask = data[1];
  out->flags = data[2];
  out->codec = data[3];
  return true;
}

bool tSvcSubPacketReader::Next(tSvcSubPacket* out) {
  if (m_at + kSvcSubHead > m_size) return false;
  const uint8_t* p = m_data + m_at;
  out->head = p[0];
  out->piece = p[1];
  out->lastPiece = p[2];
  out->length = Get16(p + 3);
  out->pieceLength = Get16(p + 5);
  out->sequence = Get16(p + 7);
  m_at += kSvcSubHead;
  // A piece past the end moves the position to the end, so later calls fail too instead of reading
  // from the middle of a broken packet.
  if (out->pieceLength > m_size - m_at) {
    m_at = m_size;
    return false;
  }
  out->data = p + kSvcSubHead;
  m_at += out->pieceLength;
  return true;
}

bool SvcIsKeyPacket(const uint8_t* data, size_t size) {
  tSvcPacketHead h;
  if (!SvcReadHead(data, size, &h) || h.layerCount == 0) return false;
  const uint32_t bits = h.layerMask & ((1u << SvcUsableLayers(h)) - 1);
  // bits & (bits - 1) is nonzero when more than one layer bit is set, so exactly one layer in use
  // passes.
  if (!bits || (bits & (bits - 1)) || !(h.flags & kSvcFirst)) return false;
  tSvcSubPacketReader r(data, size);
  tSvcSubPacket s;
  while (r.Next(&s))
    if (s.head != kSvcPadding && (s.head & kSvcSubKey)) return true;
  return false;
}
