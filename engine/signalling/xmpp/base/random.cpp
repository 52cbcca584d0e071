#include "engine/signalling/xmpp/base/random.h"

#include "engine/base/system_random.h"
#include "engine/signalling/xmpp/base/time_utils.h"

namespace jingle {
namespace {

uint64_t g_seed = 1;
bool g_seeded = false;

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

std::string SecureRandomHexId() { return Norvan::SystemRandomHex(16); }

std::string CreateRandomString(int length) {
  if (length <= 0) return std::string();
  return Norvan::SystemRandomBase64Text(static_cast<size_t>(length));
}

uint32_t CreateRandomId() { return Norvan::SystemRandom32(); }

bool IsBase64Char(char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
}

bool IsBase64Encoded(const std::string& text) {
  for (char c : text)
    if (!IsBase64Char(c)) return false;
  return true;
}

}  // namespace jingle
