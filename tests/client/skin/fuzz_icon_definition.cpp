// Feeds arbitrary bytes to the icon definition reader as "icondef.xml" of a
// set directory that also holds a few small pictures.

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QTemporaryDir>
#include <cstddef>
#include <cstdlib>
#include <cstdint>

#include "client/skin/icon_collection.h"

namespace {
// The static initialiser runs once, on the first input. Later inputs reuse the same application,
// directory and pictures, and just icondef.xml is rewritten.
QTemporaryDir* setDir() {
  static QTemporaryDir* dir = [] {
    // QGuiApplication keeps using argc and argv after its constructor returns, so they are static
    // rather than plain locals of the lambda.
    static int argc = 1;
    static char name[] = "fuzz_icon_definition";
    static char* argv[] = {name, nullptr};
    qputenv("QT_QPA_PLATFORM", "offscreen");
    new QGuiApplication(argc, argv);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    auto* d = new QTemporaryDir(QFileInfo("/dev/shm").isWritable() ? "/dev/shm/fuzz_icon_definition-XXXXXX"
                                                                   : QDir::tempPath() + "/fuzz_icon_definition-XXXXXX");
    // The directory object is not deleted, so its destructor cannot clean up; this handler removes
    // the files when the process exits.
    std::atexit([] { setDir()->remove(); });
    QImage(16, 16, QImage::Format_ARGB32).save(d->path() + "/a.png");
    QImage(64, 16, QImage::Format_ARGB32).save(d->path() + "/strip.png");
    return d;
  }();
  return dir;
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  QTemporaryDir* dir = setDir();
  QFile def(dir->path() + "/icondef.xml");
  if (!def.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
  def.write(reinterpret_cast<const char*>(data), qint64(size));
  // Closing flushes the bytes to disk before load() opens the file by its path.
  def.close();
  IconCollection set;
  // The result is ignored because a load that reports failure can still leave icons in the set,
  // and those are walked below too.
  set.load(dir->path());
  QListIterator<SkinIcon*> it = set.iterator();
  while (it.hasNext()) {
    const SkinIcon* icon = it.next();
    icon->defaultText();
    icon->regExp().indexIn(QStringLiteral(":-) text"));
  }
  return 0;
}
