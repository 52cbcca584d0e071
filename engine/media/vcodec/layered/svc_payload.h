#pragma once

// The layered video payload: the plan of up to four spatial layers for a
// frame size and bit rate, the packing of the layers' RTP payloads into
// packets of sub-packets, and the reading of those packets.

#include <stddef.h>
#include <stdint.h>

#include <vector>

enum : uint32_t {
  kSvcMaxLayers = 4,
  kSvcPacketHead = 4,
  kSvcSubHead = 9,
  kSvcDescription = 13,
  kSvcMinPayload = 64,  // below it a piece that does not fit whole could never move on
  kSvcMaxPayload = 1200,
};

// Byte 2 of the packet head.
enum : uint8_t {
  kSvcKey = 0x1,
  kSvcOther = 0x2,
  kSvcDroppable = 0x4,
  kSvcFirst = 0x8,
  kSvcPreviousDroppable = 0x10,
};

// Byte 0 of a sub-packet head.
enum : uint8_t {
  kSvcLayerBits = 0x3F,
  kSvcSubKey = 0x40,
  kSvcSubMarker = 0x80,
  kSvcPadding = 0x20,
};

struct tSvcLayerPlan {
  uint32_t sizeLayers;  // layers the frame size allows
  uint32_t layers;  // layers the bit rate allows
  uint32_t mask;  // layers in use
  uint32_t storedMask;  // the stored layer mask with the bits added when none was in use
  uint32_t total;  // bit rate shared out
  uint32_t width[kSvcMaxLayers], height[kSvcMaxLayers], bitRate[kSvcMaxLayers];  // 0 for a layer not in use
  uint32_t outWidth, outHeight;  // the top layer's size from the target
};

// Plans the layers for a target size and bit rate; baseBitRate 0 is none.
void SvcPlanLayers(uint32_t maxLayers, uint32_t width, uint32_t height, uint32_t bitRate, uint32_t baseBitRate,
                   uint32_t storedMask, tSvcLayerPlan* out);

// One RTP payload of a layer's encoder.
struct tSvcLayerPacket {
  uint8_t head;  // layer index, key-frame flag, marker
  uint16_t sequence;  // the layer encoder's packet number
  std::vector<uint8_t> payload;
};

struct tSvcPictureHead {
  uint8_t layerCount;
  uint8_t layerMask;
  uint8_t flags;  // byte 2 without the first-packet bit
  uint8_t codec;  // 1 VP8, 0 H.264
  bool description;
  uint16_t outWidth, outHeight;
};

class tiSvcPacketOutput {
 public:
  virtual void OnSvcPacket(const uint8_t* data, uint32_t length, bool last) = 0;

 protected:
  ~tiSvcPacketOutput() = default;
};

// Packs one picture's layer packets into packets of at most maxPayload bytes
// (kSvcMinPayload..kSvcMaxPayload); false, sending nothing, outside that.
bool SvcPack(const tSvcPictureHead& head, const std::vector<tSvcLayerPacket>& layers, uint32_t maxPayload,
             tiSvcPacketOutput* out);

struct tSvcPacketHead {
  uint8_t layerCount, layerMask, flags, codec;
};

struct tSvcSubPacket {
  uint8_t head;
  uint8_t piece, lastPiece;
  uint16_t length, pieceLength, sequence;
  const uint8_t* data;
};

// False for a payload of 12 bytes or less.
bool SvcReadHead(const uint8_t* data, size_t size, tSvcPacketHead* out);

// Walks the sub-packets after the packet head.
class tSvcSubPacketReader {
 public:
  tSvcSubPacketReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  // False when no whole head is left or the piece runs past the end.
  bool Next(tSvcSubPacket* out);
  size_t Offset() const { return m_at; }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_at = kSvcPacketHead;
};

// Layers announced by the head: its count, at most four.
inline uint32_t SvcUsableLayers(const tSvcPacketHead& h) { return h.layerCount < 4 ? h.layerCount : 4; }

// The first packet of a picture of one layer that holds a key-frame piece.
bool SvcIsKeyPacket(const uint8_t* data, size_t size);
