#include "engine/signalling/xmpp/base/secret_text.h"

#include <openssl/crypto.h>

#include <cstring>

namespace xbase {

void SecureZero(void* p, size_t n) {
  if (p && n) OPENSSL_cleanse(p, n);
}

PlainSecretTextImpl::~PlainSecretTextImpl() {
  if (!text_.empty()) SecureZero(&text_[0], text_.size());
}

void PlainSecretTextImpl::CopyTo(char* dest, bool terminate) const {
  std::memcpy(dest, text_.data(), text_.size());
  if (terminate) dest[text_.size()] = '\0';
}

FormatSecretText::FormatSecretText() : buffer_(new char[32]) { buffer_[0] = '\0'; }

FormatSecretText::~FormatSecretText() {
  SecureZero(buffer_, capacity_);
  delete[] buffer_;
}

void FormatSecretText::EnsureStorage(size_t n) {
  if (capacity_ >= n) return;
  size_t capacity = capacity_;
  while (capacity < n) capacity *= 2;
  char* fresh = new char[capacity];
  std::memcpy(fresh, buffer_, length_ + 1);
  SecureZero(buffer_, capacity_);
  delete[] buffer_;
  buffer_ = fresh;
  capacity_ = capacity;
}

void FormatSecretText::Append(const char* text) { Append(text, std::strlen(text)); }

void FormatSecretText::Append(const char* bytes, size_t length) {
  EnsureStorage(length_ + length + 1);
  if (length) std::memcpy(buffer_ + length_, bytes, length);
  length_ += length;
  buffer_[length_] = '\0';
}

void FormatSecretText::Append(const SecretText& secret) {
  size_t n = secret.GetLength();
  EnsureStorage(length_ + n + 1);
  secret.impl().CopyTo(buffer_ + length_, true);
  length_ += n;
}

}  // namespace xbase
