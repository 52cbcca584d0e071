#include "engine/signalling/xmpp/base/random.h"

#include <openssl/rand.h>
#include <sys/random.h>

#include <cerrno>
#include <cstdlib>

#include "engine/signalling/xmpp/base/time_utils.h"

namespace jingle {
namespace {

uint64_t g_seed = 1;
bool g_seeded = false;

const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

void Advance() { g_seed = g_seed * 214013u + 2531011u; }

}  // namespace

int GetRandom() {
  Advance();
  return static_cast<int>((g_seed >> 16) & 0x7FFF);
}

uint64_t GetRandomSeed() { return g_seed; }

void SetRandomSeed(uint64_t seed) {
  g_seed = seed;
  g_seeded = true;
}

void InitRandom(const char* bytes, int length) {
  uint32_t h = 0;
  if (bytes) {
    for (int i = 0; i < length; ++i) h = h * 5u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i])));
  }
  g_seed = h ^ xbase::Time();
  g_seeded = true;
}

void SecureRandomBytes(void* buffer, size_t length) {
  auto* p = static_cast<unsigned char*>(buffer);
  size_t done = 0;
  while (done < length) {
    ssize_t n = getrandom(p + done, length - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (RAND_bytes(p + done, static_cast<int>(length - done)) != 1) std::abort();
      return;
    }
  }
}

std::string SecureRandomHexId() {
  unsigned char raw[8];
  SecureRandomBytes(raw, sizeof raw);
  static const char hex[] = "0123456789abcdef";
  std::string id;
  for (unsigned char c : raw) {
    id.push_back(hex[c >> 4]);
    id.push_back(hex[c & 15]);
  }
  return id;
}

std::string CreateRandomString(int length) {
  std::string out;
  if (length <= 0) return out;
  std::string raw(static_cast<size_t>(length), '\0');
  SecureRandomBytes(&raw[0], raw.size());
  for (char c : raw) out.push_back(kAlphabet[static_cast<unsigned char>(c) & 63]);
  return out;
}

uint32_t CreateRandomId() {
  uint32_t id;
  SecureRandomBytes(&id, sizeof id);
  return id;
}

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool IsBase64Encoded(const std::string& text) {
  for (char c : text)
    if (!IsBase64Char(c)) return false;
  return true;
}

}  // namespace jingle
