// An account file of the agent (contacts and histories), which the user or
// a crash may have damaged.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdint>

#include "platform/agent/account_store.h"

namespace {
// In memory when it can: the store syncs its file on every write.
QString Root() { return QFileInfo("/dev/shm").isWritable() ? QStringLiteral("/dev/shm") : QDir::tempPath(); }
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const QTemporaryDir dir(Root() + "/fuzz_account_store-XXXXXX");
  static const QString folder = dir.path();
  const QString file = AccountStore::fileFor(folder, "a@b");
  // Copies of damaged files from the last input.
  for (const QString& kept : QFileInfo(file).dir().entryList({QFileInfo(file).fileName() + ".bad-*"}, QDir::Files))
    QFile::remove(QFileInfo(file).dir().filePath(kept));
  {
    QFile out(file);
    if (!out.open(QIODevice::WriteOnly)) return 0;
    out.write(reinterpret_cast<const char*>(data), qint64(size));
  }
  AccountStore store(folder, "a@b");
  if (!store.load()) return 0;
  for (const gui::ContactInfo& c : store.contacts()) store.messages(c.jid).size();
  for (const QString& s : store.strangers()) store.messages(s).size();
  store.calls().size();
  store.save();
  return 0;
}
