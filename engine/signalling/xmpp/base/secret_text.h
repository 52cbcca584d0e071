#pragma once

// Password holders: the secret is copied only into buffers that are wiped
// before they are released, and is never printed.

#include <cstddef>
#include <memory>
#include <string>

namespace xbase {

class SecretTextImpl {
 public:
  virtual ~SecretTextImpl() = default;
  virtual size_t GetLength() const = 0;
  virtual void CopyTo(char* dest, bool terminate) const = 0;
  virtual std::string UrlEncode() const = 0;
  virtual SecretTextImpl* Copy() const = 0;
};

class EmptySecretTextImpl : public SecretTextImpl {
 public:
  size_t GetLength() const override { return 0; }
  void CopyTo(char* dest, bool terminate) const override {
    if (terminate) *dest = '\0';
  }
  std::string UrlEncode() const override { return std::string(); }
  SecretTextImpl* Copy() const override { return new EmptySecretTextImpl(); }
};

class PlainSecretTextImpl : public SecretTextImpl {
 public:
  explicit PlainSecretTextImpl(const std::string& text) : text_(text) {}
  ~PlainSecretTextImpl() override;
  size_t GetLength() const override { return text_.size(); }
  void CopyTo(char* dest, bool terminate) const override;
  std::string UrlEncode() const override { return text_; }
  SecretTextImpl* Copy() const override { return new PlainSecretTextImpl(text_); }

 private:
  std::string text_;
};

class SecretText {
 public:
  SecretText() : impl_(new EmptySecretTextImpl()) {}
  explicit SecretText(SecretTextImpl* impl) : impl_(impl ? impl : new EmptySecretTextImpl()) {}
  static SecretText FromPlain(const std::string& text) { return SecretText(new PlainSecretTextImpl(text)); }
  SecretText(const SecretText& other) : impl_(other.impl_->Copy()) {}
  SecretText& operator=(const SecretText& other) {
    if (this != &other) impl_.reset(other.impl_->Copy());
    return *this;
  }
  void Clear() { impl_.reset(new EmptySecretTextImpl()); }
  const SecretTextImpl& impl() const { return *impl_; }
  size_t GetLength() const { return impl_->GetLength(); }

 private:
  std::unique_ptr<SecretTextImpl> impl_;
};

class FormatSecretText {
 public:
  FormatSecretText();
  ~FormatSecretText();
  FormatSecretText(const FormatSecretText&) = delete;
  FormatSecretText& operator=(const FormatSecretText&) = delete;

  void Append(const char* text);
  void Append(const char* bytes, size_t length);
  void Append(const SecretText& secret);
  void EnsureStorage(size_t n);

  const char* Data() const { return buffer_; }
  size_t Length() const { return length_; }
  size_t Capacity() const { return capacity_; }

 private:
  char* buffer_;
  size_t capacity_ = 32;
  size_t length_ = 0;
};

// Overwrites memory in a way the compiler does not drop.
void SecureZero(void* p, size_t n);

}  // namespace xbase
