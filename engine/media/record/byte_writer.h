#pragma once

// A buffered writer of a file's bytes over an output stream: 65535 bytes
// gathered before one stream write, with seeks back into the buffer (to fill
// in a size) that cost no stream call.

#include <stdint.h>

#include "engine/media/record/media_container.h"

class tByteWriterBase {
 public:
  virtual ~tByteWriterBase() = default;

 protected:
  virtual int WriteBlock(const uint8_t* data, uint32_t count) = 0;
  virtual int SeekStream(uint64_t position) = 0;
};

class tByteWriter : public tByteWriterBase {
 public:
  enum : uint32_t { kBufferBytes = 65535 };

  void Open(tiOutputStream* stream);
  void PutByte(uint8_t value);
  void PutBE16(uint16_t value);
  void PutBE32(uint32_t value);
  void PutBE64(uint64_t value);
  void PutBuffer(const void* data, uint64_t count);
  uint64_t Tell() const { return m_bufferFilePos + m_pos; }
  void Flush();
  void FlushAndReset();
  void Seek(uint64_t position);
  // A stream write or seek failed since Open.
  bool Failed() const { return m_failed; }

 protected:
  int WriteBlock(const uint8_t* data, uint32_t count) override;
  int SeekStream(uint64_t position) override;

 private:
  uint32_t Held() const { return m_mark > m_pos ? m_mark : m_pos; }
  void Full();

  tiOutputStream* m_stream = nullptr;
  uint8_t m_buffer[kBufferBytes];
  uint32_t m_pos = 0;
  uint32_t m_mark = 0;  // the furthest byte written before a seek back; 0 for none
  uint64_t m_bufferFilePos = 0;
  bool m_seeked = false;
  bool m_failed = false;
};
