// The agent's settings file, which the user or a crash may have damaged.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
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
  // Copies of damaged files from the last input.
  for (const QString& kept : QFileInfo(file).dir().entryList({QFileInfo(file).fileName() + ".bad-*"}, QDir::Files))
    QFile::remove(QFileInfo(file).dir().filePath(kept));
  {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return 0;
    out.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  OptionStore store(file);
  store.load();
  const QStringList keys = store.keys();
  // Each key read from the file, then one that falls back to the defaults
  // (the defaults are built afresh on every such read). The keys read come
  // back from the store's own save.
  QFile saved(file);
  if (!store.save() || !saved.open(QIODevice::ReadOnly)) __builtin_trap();
  const QJsonObject options = QJsonDocument::fromJson(saved.readAll()).object().value("options").toObject();
  for (const QString& key : options.keys()) store.value(key).toString();
  for (const QString& key : keys)
    if (!options.contains(key)) {
      store.value(key).toString();
      break;
    }
  store.logins();
  return 0;
}
