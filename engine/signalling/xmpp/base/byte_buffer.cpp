#include "engine/signalling/xmpp/base/byte_buffer.h"

#include <algorithm>
#include <cstring>

namespace xbase {

ByteBuffer::ByteBuffer() : bytes_(new char[4096]), size_(4096) {}

ByteBuffer::ByteBuffer(const char* bytes, size_t length) : bytes_(new char[length ? length : 1]), size_(length) {
  if (length) std::memcpy(bytes_, bytes, length);
  end_ = length;
}

ByteBuffer::ByteBuffer(const char* text) : ByteBuffer(text, std::strlen(text)) {}

ByteBuffer::~ByteBuffer() { delete[] bytes_; }

bool ByteBuffer::ReadUInt8(uint8_t* val) {
  if (Length() < 1) return false;
  *val = static_cast<uint8_t>(bytes_[start_++]);
  return true;
}

bool ByteBuffer::ReadUInt16(uint16_t* val) {
  if (Length() < 2) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes_ + start_);
  *val = static_cast<uint16_t>((p[0] << 8) | p[1]);
  start_ += 2;
  return true;
}

bool ByteBuffer::ReadUInt32(uint32_t* val) {
  if (Length() < 4) return false;
  const auto* p = reinterpret_cast<const uint8_t*>(bytes_ + start_);
  *val = (static_cast<uint32_t>(p[0]) << 24) | (p[1] << 16) | (p[2] << 8) | p[3];
  start_ += 4;
  return true;
}

bool ByteBuffer::ReadBytes(char* val, size_t len) {
  if (Length() < len) return false;
  std::memcpy(val, bytes_ + start_, len);
  start_ += len;
  return true;
}

bool ByteBuffer::ReadString(std::string* val, size_t len) {
  if (Length() < len) return false;
  val->append(bytes_ + start_, len);
  start_ += len;
  return true;
}

void ByteBuffer::WriteUInt8(uint8_t val) { WriteBytes(reinterpret_cast<const char*>(&val), 1); }

void ByteBuffer::WriteUInt16(uint16_t val) {
  char b[2] = {static_cast<char>(val >> 8), static_cast<char>(val)};
  WriteBytes(b, 2);
}

void ByteBuffer::WriteUInt32(uint32_t val) {
  char b[4] = {static_cast<char>(val >> 24), static_cast<char>(val >> 16), static_cast<char>(val >> 8),
               static_cast<char>(val)};
  WriteBytes(b, 4);
}

void ByteBuffer::WriteBytes(const char* val, size_t len) {
  if (end_ + len > size_) Resize(Length() + len);
  if (len) std::memcpy(bytes_ + end_, val, len);
  end_ += len;
}

void ByteBuffer::WriteString(const std::string& val) { WriteBytes(val.data(), val.size()); }

void ByteBuffer::Resize(size_t size) {
  size_t capacity = size;
  if (size_ < size) capacity = std::max(size, size_ + size_ / 2);
  size_t keep = std::min(Length(), capacity);
  char* fresh = new char[capacity ? capacity : 1];
  if (keep) std::memcpy(fresh, bytes_ + start_, keep);
  delete[] bytes_;
  bytes_ = fresh;
  size_ = capacity;
  start_ = 0;
  end_ = keep;
}

void ByteBuffer::Shift(size_t size) {
  if (size > Length()) return;
  end_ = Length() - size;
  std::memmove(bytes_, bytes_ + start_ + size, end_);
  start_ = 0;
}

}  // namespace xbase
