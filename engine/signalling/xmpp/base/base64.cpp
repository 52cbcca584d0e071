#include "engine/signalling/xmpp/base/base64.h"

#include <cstdint>

namespace xbase {
namespace {

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

struct ReverseTable {
  uint8_t v[256];
  ReverseTable() {
    for (auto& x : v) x = 0xFF;
    for (int i = 0; i < 64; ++i) v[static_cast<unsigned char>(kAlphabet[i])] = static_cast<uint8_t>(i);
  }
};

const ReverseTable& Reverse() {
  static const ReverseTable table;
  return table;
}

template <typename Out>
void Decode(const std::string& text, Out&& put) {
  const uint8_t* rev = Reverse().v;
  const size_t n = text.size();
  size_t i = 0;
  auto skip = [&]() {
    while (i < n && rev[static_cast<unsigned char>(text[i])] == 0xFF) ++i;
  };
  auto take = [&]() -> uint8_t {
    skip();
    return i < n ? rev[static_cast<unsigned char>(text[i])] : 0xFF;
  };
  while (true) {
    skip();
    if (i >= n) return;
    uint8_t p = rev[static_cast<unsigned char>(text[i])];
    ++i;
    if (i >= n) return;
    uint8_t q = take();
    put(static_cast<char>((p << 2) | ((q >> 4) & 3)));
    ++i;
    if (i >= n || text[i] == '=') return;
    uint8_t r = take();
    put(static_cast<char>((q << 4) | ((r >> 2) & 15)));
    ++i;
    if (i >= n || text[i] == '=') return;
    uint8_t s = take();
    put(static_cast<char>((r << 6) | s));
    ++i;
  }
}

}  // namespace

std::string Base64::encode(const std::string& bytes) { return encodeFromArray(bytes.data(), bytes.size()); }

std::string Base64::encodeFromArray(const void* data, size_t length) {
  const auto* b = static_cast<const unsigned char*>(data);
  std::string out;
  out.reserve((length + 2) / 3 * 4);
  size_t i = 0;
  for (; i + 2 < length; i += 3) {
    uint32_t v = (b[i] << 16) | (b[i + 1] << 8) | b[i + 2];
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back(kAlphabet[v & 63]);
  }
  if (i + 1 == length) {
    uint32_t v = b[i] << 16;
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out += "==";
  } else if (i + 2 == length) {
    uint32_t v = (b[i] << 16) | (b[i + 1] << 8);
    out.push_back(kAlphabet[(v >> 18) & 63]);
    out.push_back(kAlphabet[(v >> 12) & 63]);
    out.push_back(kAlphabet[(v >> 6) & 63]);
    out.push_back('=');
  }
  return out;
}

std::string Base64::decode(const std::string& text) {
  std::string out;
  Decode(text, [&out](char c) { out.push_back(c); });
  return out;
}

void Base64::decodeArray(const std::string& text, std::vector<char>* out) {
  Decode(text, [out](char c) { out->push_back(c); });
}

}  // namespace xbase
