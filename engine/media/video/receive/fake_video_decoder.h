#pragma once

// A decoder object for tests of the receive path. Payload of every packet:
// frame number (32-bit big-endian), key flag, width and height (16-bit
// big-endian each, 0 for 64 x 48). The frame ends at the marker and becomes
// a 4:2:0 picture whose Y samples hold the frame number's low byte and whose
// U samples hold 0x80 + key flag. A frame that does not follow the last
// decoded one, and every frame after it up to a key frame, is dropped and
// asks for a key frame.

#include <stdint.h>
#include <string.h>

#include <vector>

#include "engine/media/rtp/packet/rtp_packet_desc.h"
#include "engine/media/video/decoder/video_decoder_object.h"

class tFakeVideoDecoder : public tiVideoDecoder {
 public:
  enum : uint32_t { kHeader = 9, kDefaultWidth = 64, kDefaultHeight = 48 };

  // Payload of one packet of a frame.
  static std::vector<uint8_t> Payload(uint32_t frame, bool key, uint32_t size = kHeader, uint16_t width = 0,
                                      uint16_t height = 0) {
    std::vector<uint8_t> p(size < kHeader ? kHeader : size, 0);
    p[0] = uint8_t(frame >> 24), p[1] = uint8_t(frame >> 16), p[2] = uint8_t(frame >> 8), p[3] = uint8_t(frame);
    p[4] = key ? 1 : 0;
    p[5] = uint8_t(width >> 8), p[6] = uint8_t(width), p[7] = uint8_t(height >> 8), p[8] = uint8_t(height);
    return p;
  }

  static bool Create(tiVideoDecoder** object, const tVideoCodecInfo*, tElapsedTimer*, tLog*) {
    if (object) *object = new tFakeVideoDecoder;
    return true;
  }

  void Destroy() override { delete this; }
  bool GetCodecInfo(tVideoCodecInfo*) override { return false; }
  bool OnPacketLost() override {
    m_broken = true;
    return true;
  }
  bool NeedsKeyFrame() override { return m_broken; }
  bool IsKeyFrame(const RTP_PacketDesc* packet) override {
    return packet && packet->payloadSize >= kHeader && packet->payload[4] != 0;
  }
  void DropCurrentFrame() override { m_inFrame = false; }
  void Reset() override {
    m_inFrame = m_ready = false;
    m_haveLast = false;
  }
  bool GetParams(tVideoDecoderParams* p) override {
    if (p->mask & kVDP_DestFormat) p->destFormat = m_format;
    if (p->mask & kVDP_Options) p->options = 0, p->optionMask = 0;
    if (p->mask & kVDP_ActiveLayer) p->activeLayer = 0;
    return true;
  }
  bool SetParams(const tVideoDecoderParams*) override { return true; }
  bool DecodeRTP(RTP_PacketDesc* packet) override {
    if (packet->payloadSize < kHeader) return false;
    const uint8_t* b = packet->payload;
    const uint32_t frame = uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3];
    if (!m_inFrame || frame != m_frame) {
      m_inFrame = true;
      m_frame = frame;
      m_key = b[4] != 0;
      m_width = uint16_t(b[5] << 8 | b[6]);
      m_height = uint16_t(b[7] << 8 | b[8]);
      if (!m_width || !m_height) m_width = kDefaultWidth, m_height = kDefaultHeight;
    }
    if (packet->marker) {
      m_inFrame = false;
      const bool follows = m_haveLast && frame == m_last + 1;
      if (m_key || (follows && !m_broken)) {
        if (m_key) m_broken = false;
        Paint(frame, packet->rtpTimestamp);
        m_last = frame;
        m_haveLast = true;
      } else {
        m_broken = true;
      }
    }
    return true;
  }
  bool RetrieveFrame(tVideoDecoderFrame* out, bool* keyFrame) override {
    *keyFrame = m_ready && m_readyKey;
    if (!m_ready) return false;
    m_ready = false;
    *out = m_picture;
    return true;
  }
  bool GetFrameState(tVideoDecoderFrameState* out) override {
    out->valid = 1;
    out->keyFrame = m_key;
    return true;
  }

 private:
  void Paint(uint32_t frame, uint64_t rtpTs) {
    const uint32_t w = m_width, h = m_height, cw = (w + 1) / 2, ch = (h + 1) / 2;
    const uint32_t pitchY = (w + 3) & ~3u, pitchC = (cw + 3) & ~3u;
    m_bytes.assign(size_t(pitchY) * h + 2 * size_t(pitchC) * ch, 0);
    memset(m_bytes.data(), int(frame & 0xFF), size_t(pitchY) * h);
    memset(m_bytes.data() + size_t(pitchY) * h, 0x80 + (m_key ? 1 : 0), size_t(pitchC) * ch);
    memset(m_bytes.data() + size_t(pitchY) * h + size_t(pitchC) * ch, 0x80, size_t(pitchC) * ch);
    m_format = tPictureFormat{0, w, h, {pitchY, pitchC, pitchC}};
    m_picture = {};
    static_cast<tPictureFormat&>(m_picture.picture) = m_format;
    m_picture.picture.plane[0] = m_bytes.data();
    m_picture.picture.plane[1] = m_bytes.data() + size_t(pitchY) * h;
    m_picture.picture.plane[2] = m_picture.picture.plane[1] + size_t(pitchC) * ch;
    m_picture.decoderTimestamp = frame;
    m_picture.rtpTimestamp = uint32_t(rtpTs);
    m_ready = true;
    m_readyKey = m_key;
  }

  bool m_inFrame = false, m_key = false, m_ready = false, m_readyKey = false, m_broken = false, m_haveLast = false;
  uint32_t m_frame = 0, m_last = 0;
  uint16_t m_width = 0, m_height = 0;
  tPictureFormat m_format = {};
  std::vector<uint8_t> m_bytes;
  tVideoDecoderFrame m_picture = {};
};
