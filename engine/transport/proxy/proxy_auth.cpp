#include "engine/transport/proxy/proxy_auth.h"

#include "engine/base/text/base64.h"

#include <strings.h>

namespace Norvan {
namespace Proxy {

namespace {

bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

void ParseAuthParams(const char* text, size_t length, HttpAttributes& list) {
    size_t i = 0;
    while (i < length) {
        while (i < length && IsBlank(text[i])) ++i;
        if (i >= length) break;
        std::string name, value;
        bool hasValue = false;
        while (i < length && !IsBlank(text[i]) && text[i] != ',') {
            // "=" before a value; one before a blank, a comma or another "=" ends a token.
            if (text[i] == '=' && i + 1 < length && !IsBlank(text[i + 1]) && text[i + 1] != '=' &&
                text[i + 1] != ',') {
                ++i;
                hasValue = true;
                break;
            }
            name += text[i++];
        }
        if (hasValue) {
            if (i < length && text[i] == '"') {
                ++i;
                while (i < length && text[i] != '"') {
                    if (text[i] == '\\' && i + 1 < length) ++i;
                    value += text[i++];
                }
                if (i < length) ++i;
            } else {
                while (i < length && !IsBlank(text[i]) && text[i] != ',') value += text[i++];
            }
        }
        if (!name.empty()) list.emplace_back(name, value);
        while (i < length && IsBlank(text[i])) ++i;
        if (i < length && text[i] == ',') ++i;
    }
}

bool HttpHasNthAttribute(const HttpAttributes& list, size_t n, std::string& name, std::string& value) {
    if (n >= list.size()) return false;
    name = list[n].first;
    value = list[n].second;
    return true;
}

std::string Base64Encode(const void* bytes, size_t length) {
    return base64::Base64::encodeFromArray(bytes, length);
}

AuthResult BuildProxyAuth(const char* challenge, size_t length, const tsSockAddress& proxy, const char* method,
                          const char* uri, const std::string& userName, const SecretText& password,
                          std::unique_ptr<ProxyAuthContext>& context, std::string& response, std::string& scheme) {
    (void)proxy;
    (void)method;
    (void)uri;
    HttpAttributes list;
    ParseAuthParams(challenge, length, list);
    std::string value;
    scheme.clear();
    if (!HttpHasNthAttribute(list, 0, scheme, value)) return AUTH_IGNORE;
    if (context && strcasecmp(context->scheme.c_str(), scheme.c_str()) != 0) return AUTH_IGNORE;
    if (strcasecmp(scheme.c_str(), "basic") != 0) return AUTH_IGNORE;
    // A second Basic challenge: the proxy refused what was just sent.
    if (context || userName.empty()) return AUTH_BAD_CREDENTIALS;
    context.reset(new ProxyAuthContext{scheme});
    std::string pair = userName + ":" + password.Reveal();
    response = scheme + " " + Base64Encode(pair.data(), pair.size());
    return AUTH_ANSWER;
}

}  // namespace Proxy
}  // namespace Norvan
