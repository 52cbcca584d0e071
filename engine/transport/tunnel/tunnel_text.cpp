#include "engine/transport/tunnel/tunnel_text.h"

#include <cstring>

namespace Norvan {
namespace Tunnel {

namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
const char kHex[] = "0123456789ABCDEF";

// 0..63, or -1 outside the alphabet.
int Sextet(unsigned char c) {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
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

namespace Base64 {

std::string encodeFromArray(const void* bytes, size_t count) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    std::string out;
    out.reserve((count + 2) / 3 * 4);
    size_t i = 0;
    for (; i + 3 <= count; i += 3) {
        unsigned v = (unsigned(p[i]) << 16) | (unsigned(p[i + 1]) << 8) | p[i + 2];
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += kAlphabet[(v >> 6) & 63];
        out += kAlphabet[v & 63];
    }
    if (i < count) {
        unsigned v = unsigned(p[i]) << 16;
        if (i + 1 < count) v |= unsigned(p[i + 1]) << 8;
        out += kAlphabet[(v >> 18) & 63];
        out += kAlphabet[(v >> 12) & 63];
        out += i + 1 < count ? kAlphabet[(v >> 6) & 63] : '=';
        out += '=';
    }
    return out;
}

std::string encode(const std::string& text) { return encodeFromArray(text.data(), text.size()); }

void decodeArray(const std::string& text, std::vector<unsigned char>& out) {
    unsigned value = 0;
    int have = 0;
    for (unsigned char c : text) {
        if (c == '=') {
            // Padding ends the data in the third or fourth place of a group.
            if (have >= 2) break;
            continue;
        }
        int s = Sextet(c);
        if (s < 0) continue;
        value = (value << 6) | unsigned(s);
        if (++have == 4) {
            out.push_back((unsigned char)(value >> 16));
            out.push_back((unsigned char)(value >> 8));
            out.push_back((unsigned char)value);
            value = 0;
            have = 0;
        }
    }
    if (have == 2) {
        out.push_back((unsigned char)(value >> 4));
    } else if (have == 3) {
        out.push_back((unsigned char)(value >> 10));
        out.push_back((unsigned char)(value >> 2));
    }
}

std::string decode(const std::string& text) {
    std::vector<unsigned char> bytes;
    decodeArray(text, bytes);
    return std::string(bytes.begin(), bytes.end());
}

}  // namespace Base64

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
        if (Sextet((unsigned char)line[i]) < 0) return LINE_BAD;
    std::vector<unsigned char> bytes;
    bytes.reserve(length / 4 * 3);
    Base64::decodeArray(std::string(line, length), bytes);
    out.assign(bytes.begin(), bytes.end());
    return LINE_DATA;
}

}  // namespace Tunnel
}  // namespace Norvan
