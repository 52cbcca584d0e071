#include "engine/transport/tunnel/tunnel_text.h"

#include <cstring>
#include <vector>

namespace Norvan {
namespace Tunnel {

namespace {

const char kHex[] = "0123456789ABCDEF";

bool InAlphabet(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

int HexDigit(unsigned char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool Unreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::strchr("-_.!~*'()", c) != nullptr;
}

}  // namespace

size_t UrlEncode(const char* text, char* out, size_t size) {
    if (!out || size == 0) return 0;
    size_t n = 0;
    for (const unsigned char* p = reinterpret_cast<const unsigned char*>(text ? text : ""); *p; ++p) {
        unsigned char c = *p;
        if (Unreserved(c) || c == ' ') {
            if (n + 1 >= size) break;
            out[n++] = c == ' ' ? '+' : char(c);
        } else {
            if (n + 3 >= size) break;
            out[n++] = '%';
            out[n++] = kHex[c >> 4];
            out[n++] = kHex[c & 15];
        }
    }
    out[n] = 0;
    return n;
}

std::string UrlEncodeString(const std::string& text) {
    // Bytes, so a zero byte in the text is encoded too.
    std::string out;
    out.reserve(text.size() * 3 + 3);
    for (unsigned char c : text) {
        if (Unreserved(c)) {
            out += char(c);
        } else if (c == ' ') {
            out += '+';
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void UrlDecode(const std::string& text, std::string& out) {
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c == '+') {
            out += ' ';
        } else if (c == '%') {
            int hi = i + 1 < text.size() ? HexDigit(text[i + 1]) : -1;
            int lo = i + 2 < text.size() ? HexDigit(text[i + 2]) : -1;
            if (hi < 0 || lo < 0) {
                out += '?';
            } else {
                out += char(hi * 16 + lo);
                i += 2;
            }
        } else {
            out += c;
        }
    }
}

std::string UrlDecodeString(const std::string& text) {
    std::string out;
    UrlDecode(text, out);
    return out;
}

std::string getParameter(const std::string& text, const std::string& name) {
    if (name.empty()) return std::string();
    size_t at = text.find(name);
    if (at == std::string::npos) return std::string();
    size_t value = at + name.size();
    if (value >= text.size() || text[value] != '=') return std::string();
    ++value;
    size_t end = text.find_first_of("\n\r&,", value);
    return text.substr(value, end == std::string::npos ? std::string::npos : end - value);
}

teTunnelLine DecodeTunnelLine(const char* line, size_t length, std::string& out) {
    out.clear();
    if (length && line[length - 1] == '\r') --length;
    if (length == 0) return LINE_EMPTY;
    if (length >= 2 && line[0] == 'c' && line[1] == ':') {
        out.assign(line + 2, length - 2);
        return LINE_CONTROL;
    }
    if (length % 4 != 0) return LINE_BAD;
    size_t pad = 0;
    if (line[length - 1] == '=') ++pad;
    if (pad && line[length - 2] == '=') ++pad;
    for (size_t i = 0; i < length - pad; ++i)
        if (!InAlphabet((unsigned char)line[i])) return LINE_BAD;
    out = Base64::decode(std::string(line, length));
    return LINE_DATA;
}

}  // namespace Tunnel
}  // namespace Norvan
