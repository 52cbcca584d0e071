#pragma once

// Growable byte buffer with big-endian integer reads and writes.

#include <cstddef>
#include <cstdint>
#include <string>

namespace xbase {

class ByteBuffer {
 public:
  ByteBuffer();
  ByteBuffer(const char* bytes, size_t length);
  explicit ByteBuffer(const char* text);
  ~ByteBuffer();
  ByteBuffer(const ByteBuffer&) = delete;
  ByteBuffer& operator=(const ByteBuffer&) = delete;

  const char* Data() const { return bytes_ + start_; }
  size_t Length() const { return end_ - start_; }
  size_t Capacity() const { return size_; }

  bool ReadUInt8(uint8_t* val);
  bool ReadUInt16(uint16_t* val);
  bool ReadUInt32(uint32_t* val);
  bool ReadBytes(char* val, size_t len);
  bool ReadString(std::string* val, size_t len);

  void WriteUInt8(uint8_t val);
  void WriteUInt16(uint16_t val);
  void WriteUInt32(uint32_t val);
  void WriteBytes(const char* val, size_t len);
  void WriteString(const std::string& val);

  void Resize(size_t size);
  void Shift(size_t size);

 private:
  char* bytes_;
  size_t size_;
  size_t start_ = 0;
  size_t end_ = 0;
};

}  // namespace xbase
