#include "engine/base/text/base64.h"

#include <cstdint>

namespace Norvan {
namespace base64 {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

int Value(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
}

template <typename Out>
void Decode(const std::string& text, Out& out) {
    uint32_t bits = 0;
    int have = 0;  // characters of the current group
    for (unsigned char c : text) {
        if (c == '=') {
            if (have >= 2) break;
            continue;
        }
        int v = Value(c);
        if (v < 0) continue;
        bits = (bits << 6) | uint32_t(v);
        if (++have == 4) {
            out.push_back(char(bits >> 16));
            out.push_back(char(bits >> 8));
            out.push_back(char(bits));
            bits = 0;
            have = 0;
        }
    }
    if (have == 2) {
        out.push_back(char(bits >> 4));
    } else if (have == 3) {
        out.push_back(char(bits >> 10));
        out.push_back(char(bits >> 2));
    }
}

}  // namespace

std::string Base64::encodeFromArray(const void* data, size_t length) {
    const auto* p = static_cast<const unsigned char*>(data);
    std::string out;
    out.reserve((length + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= length; i += 3) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8) | p[i + 2];
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (length - i == 1) {
        uint32_t v = uint32_t(p[i]) << 16;
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += "==";
    } else if (length - i == 2) {
        uint32_t v = (uint32_t(p[i]) << 16) | (uint32_t(p[i + 1]) << 8);
        out += kAlphabet[v >> 18];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += '=';
    }
    return out;
}

std::string Base64::encode(const std::string& bytes) { return encodeFromArray(bytes.data(), bytes.size()); }

std::string Base64::decode(const std::string& text) {
    std::string out;
    Decode(text, out);
    return out;
}

void Base64::decodeArray(const std::string& text, std::vector<char>& out) { Decode(text, out); }

}  // namespace base64
}  // namespace Norvan
