#include "engine/signalling/xmpp/base/random.h"

#include "engine/base/text/random_string.h"
#include "engine/base/system/system_random.h"
#include "engine/signalling/xmpp/base/time_utils.h"

namespace jingle {
namespace {

Norvan::tRandomString g_generator;

}  // namespace

int GetRandom() { return static_cast<int>(g_generator.GetRandom()); }

uint64_t GetRandomSeed() { return g_generator.GetRandomSeed(); }

void SetRandomSeed(uint64_t seed) { g_generator.SetRandomSeed(seed); }

void InitRandom(const char* bytes, int length) {
  uint32_t h = 0;
  if (bytes) {
    for (int i = 0; i < length; ++i) h = h * 5u + static_cast<uint32_t>(static_cast<int32_t>(static_cast<signed char>(bytes[i])));
  }
  g_generator.SetRandomSeed(h ^ xbase::Time());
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
