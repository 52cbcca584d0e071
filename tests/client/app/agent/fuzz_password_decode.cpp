// Scrambled passwords read back from settings files and the agent.
#include <QString>
#include <cstddef>
#include <cstdint>

#include "client/app/agent/password_scrambling.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const size_t split = data[0] % size;
  const QString key = QString::fromUtf8(reinterpret_cast<const char*>(data + 1), int(split));
  const QString text =
      QString::fromUtf8(reinterpret_cast<const char*>(data + 1 + split), int(size - 1 - split));
  const QString plain = decodePassword(text, key);
  if (!key.isEmpty() && decodePassword(encodePassword(plain, key), key) != plain) __builtin_trap();
  return 0;
}
