#pragma once

// Proxy authentication: splitting a challenge into its parameters and
// answering it. Only the Basic scheme is answered.

#include <string>
#include <utility>
#include <vector>

#include "engine/transport/proxy/proxy_info.h"

namespace Norvan {
namespace Proxy {

typedef std::vector<std::pair<std::string, std::string>> HttpAttributes;

// "Basic realm=\"x\", a=b" -> (Basic, ""), (realm, x), (a, b). A token
// ending in "=" or "==" keeps those signs.
void ParseAuthParams(const char* text, size_t length, HttpAttributes& list);
// The n-th pair (from 0); false past the end.
bool HttpHasNthAttribute(const HttpAttributes& list, size_t n, std::string& name, std::string& value);

// The scheme of the first answer given on one connection attempt.
struct ProxyAuthContext {
    std::string scheme;
};

enum AuthResult { AUTH_ANSWER = 0, AUTH_IGNORE = 1, AUTH_BAD_CREDENTIALS = 2 };

AuthResult BuildProxyAuth(const char* challenge, size_t length, const tsSockAddress& proxy, const char* method,
                          const char* uri, const std::string& userName, const SecretText& password,
                          std::unique_ptr<ProxyAuthContext>& context, std::string& response, std::string& scheme);

// RFC 4648 Base64 with padding.
std::string Base64Encode(const void* bytes, size_t length);

}  // namespace Proxy
}  // namespace Norvan
