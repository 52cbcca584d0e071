#pragma once

// Input preparation in front of a stock libavcodec decoder: the codec's
// bitstream parser assembles whole coded pictures from the chunks it is
// given, so that every decode call sees complete pictures; and the bit
// utilities that join fields starting or ending inside a byte.

#include <stdint.h>

#include <vector>

struct AVCodecContext;
struct AVCodecParserContext;
struct AVFrame;
struct AVPacket;

enum class tDecoderInputCodec { kH264, kH263, kMpeg4 };

class tDecoderInput {
 public:
  enum : uint32_t { kEndOfFrame = 0x1, kNoData = 0x2 };
  enum class tResult { kTaken, kPicture, kError };

  tDecoderInput() = default;
  ~tDecoderInput() { Close(); }
  tDecoderInput(const tDecoderInput&) = delete;
  tDecoderInput& operator=(const tDecoderInput&) = delete;

  bool Open(tDecoderInputCodec codec);
  void Close();
  // Forgets what the parser and the decoder hold.
  void Reset();
  // Drops pictures that start no reference frame before decoding them.
  void SetSkipNonReference(bool on);

  // Takes bytes of the input (*taken; the caller calls again with the rest)
  // and answers whether a picture came out (Picture()) or decoding failed.
  // kNoData with no input hands out the next delayed picture.
  tResult Prepare(const uint8_t* data, uint32_t length, uint32_t flags, uint32_t* taken);
  // The last picture; valid until the next call.
  const AVFrame* Picture() const { return m_frame; }
  uint32_t DelayedPictures() const { return m_delayed; }

 private:
  tResult DecodeUnit(const uint8_t* unit, uint32_t size);
  tResult Receive();
  bool StartsPicture(const uint8_t* unit, uint32_t size) const;

  tDecoderInputCodec m_codec = tDecoderInputCodec::kH264;
  AVCodecContext* m_ctx = nullptr;
  AVCodecParserContext* m_parser = nullptr;
  AVFrame* m_frame = nullptr;
  AVPacket* m_packet = nullptr;
  std::vector<uint8_t> m_input;
  uint32_t m_delayed = 0;  // units sent whose pictures have not come out
  bool m_draining = false;
};

// Copies count bits, bit 0 being the most (Msb) or least (Lsb) significant
// bit of the first byte; the destination's other bits keep their values.
void BitCopyMsbFirst(uint8_t* dst, uint32_t dstBit, const uint8_t* src, uint32_t srcBit,
                     uint32_t count);
void BitCopyLsbFirst(uint8_t* dst, uint32_t dstBit, const uint8_t* src, uint32_t srcBit,
                     uint32_t count);
void ReverseBitsInBytes(uint8_t* dst, const uint8_t* src, uint32_t count);
