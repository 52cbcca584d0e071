#include "client/communication/chat/received_file.h"

#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QStandardPaths>

#include "client/communication/chat/chat_html.h"

namespace received_file {

namespace {

const int kMaxBytes = 255;

// Paths given out: taken, whether or not the file is there yet.
QSet<QString>& reserved() {
  static QSet<QString> paths;
  return paths;
}

bool take(const QString& path) {
  const QString key = QFileInfo(path).absoluteFilePath();
  if (QFileInfo::exists(path) || reserved().contains(key)) return false;
  reserved().insert(key);
  return true;
}

// Cuts the stem so that stem + suffix fits, never splitting a character.
QString fit(QString stem, const QString& suffix) {
  while (!stem.isEmpty() && (stem + suffix).toUtf8().size() > kMaxBytes) {
    stem.chop(1);
    if (!stem.isEmpty() && QChar(stem.back()).isHighSurrogate()) stem.chop(1);
  }
  return stem + suffix;
}

void split(const QString& name, QString* stem, QString* suffix) {
  const int dot = name.lastIndexOf(QLatin1Char('.'));
  if (dot > 0 && name.size() - dot <= 16) {
    *stem = name.left(dot);
    *suffix = name.mid(dot);
  } else {
    *stem = name;
    suffix->clear();
  }
}

}  // namespace

QString safeName(const QString& offered) {
  QString name = offered;
  const int slash = std::max(name.lastIndexOf(QLatin1Char('/')), name.lastIndexOf(QLatin1Char('\\')));
  if (slash >= 0) name = name.mid(slash + 1);
  name = chat_html::clean(name);
  name.remove(QLatin1Char('\n'));
  name.remove(QLatin1Char('\t'));
  name.remove(QLatin1String(".."));
  // Any kind of space may hide a leading dot.
  while (!name.isEmpty() && (name.front() == QLatin1Char('.') || name.front().isSpace())) name.remove(0, 1);
  name = name.trimmed();
  if (name.isEmpty()) return QStringLiteral("temp.file");
  QString stem, suffix;
  split(name, &stem, &suffix);
  return fit(stem, suffix);
}

QString targetPath(const QString& folder, const QString& offered) {
  QString dir = folder;
  if (dir.isEmpty()) dir = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
  if (dir.isEmpty()) dir = QDir::homePath();
  const QString name = safeName(offered);
  QString path = QDir(dir).filePath(name);
  if (take(path)) return path;
  QString stem, suffix;
  split(name, &stem, &suffix);
  for (int n = 1;; ++n) {
    path = QDir(dir).filePath(fit(stem, QStringLiteral(" (%1)").arg(n) + suffix));
    if (take(path)) return path;
  }
}

}  // namespace received_file
