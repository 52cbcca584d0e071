// The agent's settings file, which the user or a crash may have damaged.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "platform/agent/option_store.h"

namespace {
// In memory when it can: the store syncs its file on every write.
QString Root() { return QFileInfo("/dev/shm").isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QTemporaryDir dir(Root() + "/fuzz_option_store-XXXXXX");
  static const QString file = dir.path() + "/parlavorc";
  QFile::remove(file + ".bad");
  {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return 0;
    out.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  OptionStore store(file);
  store.load();
  for (const QString& key : store.keys()) store.value(key).toString();
  store.logins();
  return 0;
}
