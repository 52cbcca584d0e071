// Draws every picture that the manifest lists, copies the icon set
// definitions beside their pictures and writes the resource collection
// file that names them all under the prefix "/qml".
//
//   make_images MANIFEST ICONSETS_DIR OUT_DIR QRC_FILE

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QTextStream>
#include <cstdio>

#include "drawing.h"
#include "manifest.h"

namespace {

// Returns the exit code, so main can report and stop in one statement.
int fail(const QString& message) {
  std::fprintf(stderr, "make_images: %s\n", qPrintable(message));
  return 1;
}

// Creates missing parent folders first. If that fails, the open below fails and reports it.
bool writeFile(const QString& path, const QByteArray& bytes) {
  QDir().mkpath(QFileInfo(path).absolutePath());
  QFile f(path);
  if (!f.open(QIODevice::WriteOnly)) return false;
  return f.write(bytes) == bytes.size();
}

}  // namespace

int main(int argc, char* argv[]) {
  QGuiApplication app(argc, argv);
  const QStringList args = app.arguments();
  // The program name counts as the first argument, hence five for four parameters.
  if (args.size() != 5) return fail("usage: make_images MANIFEST ICONSETS_DIR OUT_DIR QRC_FILE");
  const QString manifestPath = args[1], iconsets = args[2], outDir = args[3], qrcPath = args[4];

  QFile manifest(manifestPath);
  if (!manifest.open(QIODevice::ReadOnly)) return fail("cannot read " + manifestPath);
  QVector<PictureEntry> entries;
  QString error;
  if (!parseManifest(QString::fromUtf8(manifest.readAll()), &entries, &error)) return fail(error);

  QStringList files;
  QSet<QString> seen;
  for (const PictureEntry& e : entries) {
    // Entries are drawn as the loop goes, so a failure here leaves the earlier pictures on disk
    // but no new collection file, which is written last.
    if (seen.contains(e.path)) return fail(QString("line %1: %2 listed twice").arg(e.line).arg(e.path));
    seen.insert(e.path);
    const QString target = outDir + "/" + e.path;
    // QImage::save does not create folders, so the still pictures need this.
    QDir().mkpath(QFileInfo(target).absolutePath());
    if (e.kind == "spinner") {
      if (!writeFile(target, drawAnimation(e))) return fail("cannot write " + target);
    } else {
      const QImage img = drawPicture(e, &error);
      if (img.isNull()) return fail(error);
      if (!img.save(target, "PNG")) return fail("cannot write " + target);
    }
    // Kept relative to the output folder, because this same path becomes the resource name under
    // the prefix.
    files << e.path;
  }

  // Icon set definitions: iconsets/<set>/icondef.xml -> icons/<set>/default/icondef.xml
  for (const QString& set : QDir(iconsets).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name)) {
    QFile def(iconsets + "/" + set + "/icondef.xml");
    // Every folder found here must hold a definition; one without it stops the run.
    if (!def.open(QIODevice::ReadOnly)) return fail("no icondef.xml in " + set);
    const QString rel = "icons/" + set + "/default/icondef.xml";
    if (!writeFile(outDir + "/" + rel, def.readAll())) return fail("cannot write " + rel);
    files << rel;
  }

  QByteArray qrc;
  QTextStream out(&qrc);
  out << "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/qml\">\n";
  for (const QString& f : files) out << "  <file>" << f << "</file>\n";
  out << "</qresource>\n</RCC>\n";
  // The stream buffers its text, so without the flush the byte array could be written out
  // incomplete.
  out.flush();
  if (!writeFile(qrcPath, qrc)) return fail("cannot write " + qrcPath);
  return 0;
}
