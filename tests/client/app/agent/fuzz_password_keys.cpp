// Password key files as found on disk: whatever they hold, the keys read
// back are sound (64 and 62 printable characters) and stay the same.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "client/app/agent/password_scrambling.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // In memory when it can: the key file is synced to disk when written.
  static QTemporaryDir dir(QFileInfo("/dev/shm").isWritable() ? "/dev/shm/fuzz_password_keys-XXXXXX"
                                                              : QDir::tempPath() + "/fuzz_password_keys-XXXXXX");
  QFile file(passwordKeyFile(dir.path()));
  if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  file.write(reinterpret_cast<const char*>(data), qint64(size));
  file.close();
  const QString proxy = proxyPasswordKey(dir.path());
  const QString sip = sipPasswordKey(dir.path());
  if (proxy.size() != 64 || sip.size() != 62) __builtin_trap();
  for (const QString& key : {proxy, sip})
    for (QChar c : key)
      if (c.unicode() < 0x21 || c.unicode() > 0x7e) __builtin_trap();
  if (proxyPasswordKey(dir.path()) != proxy) __builtin_trap();
  return 0;
}
