/*
 * Collects bytes in a fixed buffer and passes them to the stream in blocks. m_bufferFilePos is the
 * file position of the buffer's first byte, so Tell and Seek work from it plus m_pos. A seek back
 * inside the buffer moves m_pos and leaves a mark so that the bytes ahead still get written.
 * Failures are remembered until the next Open.
 */
#include "engine/media/record/byte_writer.h"

#include <stdio.h>
#include <string.h>

void tByteWriter::Open(tiOutputStream* stream) {
  m_stream = stream;
  m_pos = m_mark = 0;
  m_bufferFilePos = 0;
  m_seeked = m_failed = false;
}

int tByteWriter::WriteBlock(const uint8_t* data, uint32_t count) {
  uint32_t written = 0;
  const int r = m_stream ? m_stream->Write(data, count, &written) : -1;
  if (r != 0 || written != count) m_failed = true;
  return r;
}

int tByteWriter::SeekStream(uint64_t position) {
  uint64_t at = 0;
  const int r = m_stream ? m_stream->Seek(int64_t(position), SEEK_SET, &at) : -1;
  if (r != 0) m_failed = true;
  return r;
}

// Runs as soon as the buffer fills, so between calls there is room for at least one byte.
void tByteWriter::Full() {
  m_mark = 0;
  WriteBlock(m_buffer, kBufferBytes);
  m_bufferFilePos += kBufferBytes;
  m_pos = 0;
}

void tByteWriter::PutByte(uint8_t value) {
  m_buffer[m_pos++] = value;
  if (m_pos == kBufferBytes) Full();
}

void tByteWriter::PutBE16(uint16_t v) {
  PutByte(uint8_t(v >> 8));
  PutByte(uint8_t(v));
}

void tByteWriter::PutBE32(uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) PutByte(uint8_t(v >> shift));
}

void tByteWriter::PutBE64(uint64_t v) {
  PutBE32(uint32_t(v >> 32));
  PutBE32(uint32_t(v));
}

void tByteWriter::PutBuffer(const void* data, uint64_t count) {
  const uint8_t* in = static_cast<const uint8_t*>(data);
  while (count) {
    const uint32_t room = kBufferBytes - m_pos;
    const uint32_t n = count < room ? uint32_t(count) : room;
    memcpy(m_buffer + m_pos, in, n);
    m_pos += n;
    in += n;
    count -= n;
    if (m_pos == kBufferBytes) Full();
  }
}

void tByteWriter::Flush() {
  // After a seek back this reaches to the mark: with m_pos at 4 and the mark at 100, 100 bytes are
  // written and Tell then answers the end of those bytes.
  const uint32_t held = Held();
  if (held) WriteBlock(m_buffer, held);
  m_bufferFilePos += held;
  m_pos = m_mark = 0;
}

void tByteWriter::FlushAndReset() {
  Flush();
  m_seeked = false;
}

void tByteWriter::Seek(uint64_t position) {
  const uint32_t held = Held();
  // The end of the held bytes is outside this range, so seeking there flushes. Once the stream
  // itself has been moved, further seeks also go to it until FlushAndReset or Open.
  if (!m_seeked && position >= m_bufferFilePos && position < m_bufferFilePos + held) {
    // Within the buffer: the furthest byte is kept as the mark.
    m_mark = held;
    m_pos = uint32_t(position - m_bufferFilePos);
    return;
  }
  Flush();
  m_seeked = true;
  SeekStream(position);
  m_bufferFilePos = position;
}
