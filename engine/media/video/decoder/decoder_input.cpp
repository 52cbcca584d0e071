/*
 * Cuts a coded stream into units with a libavcodec parser and decodes them, handing out at most
 * one picture per call. Prepare copies the input, runs the parser and passes a finished unit to
 * DecodeUnit, which sends it to the decoder and collects a picture through Receive. Empty input
 * with kNoData drains the decoder over repeated calls instead. Wherever bytes held by the parser
 * must be forgotten, the parser is closed and created anew. The bit-copy functions at the end
 * stand apart from the class.
 */
#include "engine/media/video/decoder/decoder_input.h"

#include <string.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/frame.h>
}

namespace {

AVCodecID CodecId(tDecoderInputCodec c) {
  switch (c) {
    case tDecoderInputCodec::kH264:
      return AV_CODEC_ID_H264;
    case tDecoderInputCodec::kH263:
      return AV_CODEC_ID_H263;
    case tDecoderInputCodec::kMpeg4:
      return AV_CODEC_ID_MPEG4;
  }
  return AV_CODEC_ID_NONE;
}

}  // namespace

// Closes first, so an open object can be opened again for another codec. After a failure nothing
// stays allocated and Prepare answers kError.
bool tDecoderInput::Open(tDecoderInputCodec codec) {
  Close();
  m_codec = codec;
  const AVCodec* c = avcodec_find_decoder(CodecId(codec));
  if (!c) return false;
  m_ctx = avcodec_alloc_context3(c);
  m_parser = av_parser_init(CodecId(codec));
  m_frame = av_frame_alloc();
  m_packet = av_packet_alloc();
  // The four allocations are checked together, since Close copes with a partly filled set.
  if (!m_ctx || !m_parser || !m_frame || !m_packet) {
    Close();
    return false;
  }
  // Must be set before avcodec_open2. Frame threading would hold pictures back by additional
  // units.
  m_ctx->thread_count = 1;
  // No configuration data: the decoder takes start-code input.
  if (avcodec_open2(m_ctx, c, nullptr) != 0) {
    Close();
    return false;
  }
  return true;
}

// May be called repeatedly. The libavcodec free functions clear the pointers they are given, but
// av_parser_close does not, hence the explicit null.
void tDecoderInput::Close() {
  if (m_parser) av_parser_close(m_parser);
  m_parser = nullptr;
  avcodec_free_context(&m_ctx);
  av_frame_free(&m_frame);
  av_packet_free(&m_packet);
  m_delayed = 0;
  m_draining = false;
}

// The decoder context stays open and keeps its skip setting; only buffered data and the counters
// go.
void tDecoderInput::Reset() {
  if (!m_ctx) return;
  avcodec_flush_buffers(m_ctx);
  if (m_parser) av_parser_close(m_parser);
  m_parser = av_parser_init(CodecId(m_codec));
  m_delayed = 0;
  m_draining = false;
}

void tDecoderInput::SetSkipNonReference(bool on) {
  // Has no effect before Open, and a later Open starts again from the default because it makes a
  // new context.
  if (m_ctx) m_ctx->skip_frame = on ? AVDISCARD_NONREF : AVDISCARD_DEFAULT;
}

// A unit opens a picture when one of its NAL units is a slice, or it ends
// the sequence. H.263 and MPEG-4 units always begin at a picture start code.
bool tDecoderInput::StartsPicture(const uint8_t* unit, uint32_t size) const {
  if (m_codec != tDecoderInputCodec::kH264) return true;
  // Looks for the start code 00 00 01; the loop bound leaves room for the type byte behind it. A
  // four-byte start code matches through its last three bytes.
  for (uint32_t i = 0; i + 3 < size; ++i) {
    if (unit[i] != 0 || unit[i + 1] != 0 || unit[i + 2] != 1) continue;
    // The low five bits are the NAL unit type: 0x65 gives 5, a slice, and ends the search, while
    // 0x67 gives 7, a parameter set, and the search goes on.
    const uint8_t type = unit[i + 3] & 0x1f;
    if ((type >= 1 && type <= 5) || type == 10) return true;
    // Together with the loop's increment this moves on to the type byte.
    i += 2;
  }
  return false;
}

// Any answer without a picture counts as kTaken, including a decoder that wants more input or has
// been drained. The count stops at zero and cannot wrap.
tDecoderInput::tResult tDecoderInput::Receive() {
  if (avcodec_receive_frame(m_ctx, m_frame) != 0) return tResult::kTaken;
  if (m_delayed) --m_delayed;
  return tResult::kPicture;
}

tDecoderInput::tResult tDecoderInput::DecodeUnit(const uint8_t* unit, uint32_t size) {
  if (!StartsPicture(unit, size)) {
    // A unit that starts no picture never reaches the decoder. It is quietly taken while
    // non-reference pictures are skipped, or when it begins with the bytes "Z264"; otherwise it is
    // an error.
    if (m_ctx->skip_frame >= AVDISCARD_NONREF) return tResult::kTaken;
    if (size >= 4 && memcmp(unit, "Z264", 4) == 0) return tResult::kTaken;
    return tResult::kError;
  }
  // The packet carries no buffer reference, so libavcodec copies the bytes when it accepts them
  // and the pointers can be cleared after sending.
  m_packet->data = const_cast<uint8_t*>(unit);
  m_packet->size = int(size);
  int r = avcodec_send_packet(m_ctx, m_packet);
  // A full output queue: the waiting picture is handed out first, and the
  // unit goes in behind it.
  const bool full = r == AVERROR(EAGAIN);
  const tResult waiting = full ? Receive() : tResult::kTaken;
  if (full) r = avcodec_send_packet(m_ctx, m_packet);
  m_packet->data = nullptr;
  m_packet->size = 0;
  // A picture already collected is still reported when the second send fails; the error is then
  // not passed on.
  if (r < 0) return waiting == tResult::kPicture ? waiting : tResult::kError;
  // Counted before Receive, which subtracts one per picture, so a unit whose picture comes out at
  // once leaves the count unchanged. Receive must not run again over a waiting picture, as
  // avcodec_receive_frame releases the frame first.
  ++m_delayed;
  return waiting == tResult::kPicture ? waiting : Receive();
}

tDecoderInput::tResult tDecoderInput::Prepare(const uint8_t* data, uint32_t length, uint32_t flags,
                                              uint32_t* taken) {
  if (taken) *taken = 0;
  if (!m_ctx) return tResult::kError;
  // Releases the previous picture, which is why Picture() is valid only until the next call.
  av_frame_unref(m_frame);
  if (!data || !length) {
    if (!(flags & kNoData)) return tResult::kTaken;
    // The first draining call flushes the parser's last unit into the decoder, then sends a null
    // packet to begin the drain. Later calls go straight to Receive until no picture is left.
    if (!m_draining) {
      uint8_t* unit = nullptr;
      int size = 0;
      av_parser_parse2(m_parser, m_ctx, &unit, &size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE,
                       0);
      if (size > 0 && StartsPicture(unit, uint32_t(size))) {
        m_packet->data = unit;
        m_packet->size = size;
        if (avcodec_send_packet(m_ctx, m_packet) == 0) ++m_delayed;
        m_packet->data = nullptr;
        m_packet->size = 0;
      }
      avcodec_send_packet(m_ctx, nullptr);
      m_draining = true;
    }
    if (Receive() == tResult::kPicture) return tResult::kPicture;
    // Drained: the decoder takes new input again.
    avcodec_flush_buffers(m_ctx);
    av_parser_close(m_parser);
    m_parser = av_parser_init(CodecId(m_codec));
    m_draining = false;
    m_delayed = 0;
    return tResult::kTaken;
  }
  // New input during a drain drops the pictures not yet handed out.
  if (m_draining) Reset();
  uint8_t* unit = nullptr;
  int size = 0;
  // The parsers read past the end of their input: a padded copy.
  m_input.resize(size_t(length) + AV_INPUT_BUFFER_PADDING_SIZE);
  memcpy(m_input.data(), data, length);
  memset(m_input.data() + length, 0, AV_INPUT_BUFFER_PADDING_SIZE);
  const int n = av_parser_parse2(m_parser, m_ctx, &unit, &size, m_input.data(), int(length),
                                 AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
  if (n < 0) {
    // Claims the whole input, so a caller looping over the rest does not offer the same bytes
    // again.
    if (taken) *taken = length;
    return tResult::kError;
  }
  if (taken) *taken = uint32_t(n);
  // A unit can end inside the input. With 1500 bytes and *taken at 900, the caller passes the
  // remaining 600 next.
  if (size > 0) return DecodeUnit(unit, uint32_t(size));
  if ((flags & kEndOfFrame) && uint32_t(n) >= length) {
    // The frame ends here: take what the parser still holds.
    av_parser_parse2(m_parser, m_ctx, &unit, &size, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
    tResult r = size > 0 ? DecodeUnit(unit, uint32_t(size)) : tResult::kTaken;
    // Empty input has told the parser that the stream ended, so the next frame gets a fresh one.
    av_parser_close(m_parser);
    m_parser = av_parser_init(CodecId(m_codec));
    return r;
  }
  return tResult::kTaken;
}

namespace {

// Bit i of a run, numbered from the most or the least significant bit.
inline bool GetBit(const uint8_t* p, uint32_t i, bool msb) {
  // Bit 10 lies in byte 1; its shift is 5 when counted from the top and 2 when counted from the
  // bottom.
  const uint32_t s = msb ? 7 - (i & 7) : (i & 7);
  return (p[i >> 3] >> s) & 1;
}
inline void PutBit(uint8_t* p, uint32_t i, bool v, bool msb) {
  const uint8_t m = uint8_t(1u << (msb ? 7 - (i & 7) : (i & 7)));
  p[i >> 3] = v ? uint8_t(p[i >> 3] | m) : uint8_t(p[i >> 3] & ~m);
}

// Whole bytes can be moved only if both positions have the same offset within a byte; otherwise
// every bit is copied singly. With dstBit 3, srcBit 11 and count 20, five bits reach the boundary,
// one byte is moved and seven bits remain for the tail.
void BitCopy(uint8_t* dst, uint32_t dstBit, const uint8_t* src, uint32_t srcBit, uint32_t count,
             bool msb) {
  if (!count || !dst || !src) return;
  if ((dstBit & 7) == (srcBit & 7)) {
    // Bits up to the byte boundary, whole bytes, then the tail.
    while (count && (dstBit & 7)) {
      PutBit(dst, dstBit++, GetBit(src, srcBit++, msb), msb);
      --count;
    }
    const uint32_t bytes = count >> 3;
    memmove(dst + (dstBit >> 3), src + (srcBit >> 3), bytes);
    dstBit += bytes * 8, srcBit += bytes * 8, count -= bytes * 8;
  }
  while (count--) PutBit(dst, dstBit++, GetBit(src, srcBit++, msb), msb);
}

}  // namespace

void BitCopyMsbFirst(uint8_t* dst, uint32_t dstBit, const uint8_t* src, uint32_t srcBit,
                     uint32_t count) {
  BitCopy(dst, dstBit, src, srcBit, count, true);
}

void BitCopyLsbFirst(uint8_t* dst, uint32_t dstBit, const uint8_t* src, uint32_t srcBit,
                     uint32_t count) {
  BitCopy(dst, dstBit, src, srcBit, count, false);
}

// The table is filled on the first call and maps, for example, 0x16 to 0x68. Each byte is read
// before it is written, so dst may equal src.
void ReverseBitsInBytes(uint8_t* dst, const uint8_t* src, uint32_t count) {
  static const struct tTable {
    uint8_t v[256];
    tTable() {
      for (int i = 0; i < 256; ++i) {
        uint8_t r = 0;
        for (int b = 0; b < 8; ++b)
          if (i & (1 << b)) r = uint8_t(r | (0x80 >> b));
        v[i] = r;
      }
    }
  } kTable;
  if (!dst || !src) return;
  for (uint32_t i = 0; i < count; ++i) dst[i] = kTable.v[src[i]];
}
