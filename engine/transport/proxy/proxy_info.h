#pragma once

// Records of the proxy layer: the kinds of proxy, the password holder that
// never shows its content in logs, and one known proxy.

#include <memory>
#include <string>

#include "engine/transport/transport_channel.h"

namespace Norvan {
namespace Proxy {

enum ProxyType { PT_NONE = 0, PT_HTTP = 1, PT_SOCKS5 = 2, PT_UNKNOWN = 3 };

class SecretTextImpl {
public:
    virtual ~SecretTextImpl() = default;
    virtual size_t GetLength() const = 0;
    // Writes every character and, when terminate, a zero byte.
    virtual void CopyTo(char* destination, bool terminate) const = 0;
    virtual std::string UrlEncode() const = 0;
    virtual std::unique_ptr<SecretTextImpl> Copy() const = 0;
};

class EmptySecretTextImpl : public SecretTextImpl {
public:
    size_t GetLength() const override { return 0; }
    void CopyTo(char* destination, bool terminate) const override {
        if (terminate) *destination = 0;
    }
    std::string UrlEncode() const override { return std::string(); }
    std::unique_ptr<SecretTextImpl> Copy() const override { return std::make_unique<EmptySecretTextImpl>(); }
};

class PlainSecretTextImpl : public SecretTextImpl {
public:
    explicit PlainSecretTextImpl(std::string text) : mText(std::move(text)) {}
    size_t GetLength() const override { return mText.size(); }
    void CopyTo(char* destination, bool terminate) const override;
    std::string UrlEncode() const override { return mText; }
    std::unique_ptr<SecretTextImpl> Copy() const override { return std::make_unique<PlainSecretTextImpl>(mText); }

private:
    std::string mText;
};

// A password. Copies copy the holder through Copy().
class SecretText {
public:
    SecretText() : mImpl(std::make_unique<EmptySecretTextImpl>()) {}
    explicit SecretText(std::unique_ptr<SecretTextImpl> impl) : mImpl(std::move(impl)) {}
    SecretText(const SecretText& o) : mImpl(o.mImpl->Copy()) {}
    SecretText& operator=(const SecretText& o) {
        if (this != &o) mImpl = o.mImpl->Copy();
        return *this;
    }
    size_t GetLength() const { return mImpl->GetLength(); }
    void CopyTo(char* destination, bool terminate) const { mImpl->CopyTo(destination, terminate); }
    std::string UrlEncode() const { return mImpl->UrlEncode(); }
    // The characters, for building a message; never for a log line.
    std::string Reveal() const;

private:
    std::unique_ptr<SecretTextImpl> mImpl;
};

struct ProxyInfo {
    ProxyType type = PT_NONE;
    tsSockAddress address;
    std::string userName;
    SecretText password;
};

}  // namespace Proxy
}  // namespace Norvan
