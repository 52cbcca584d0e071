#include "manifest.h"

#include <QFileInfo>
#include <QRegularExpression>

QStringList expandPath(const QString& path) {
  const int open = path.indexOf('{');
  if (open < 0) return {path};
  const int close = path.indexOf('}', open);
  if (close < 0) return {path};
  QStringList out;
  const QString head = path.left(open);
  const QString tail = path.mid(close + 1);
  for (const QString& word : path.mid(open + 1, close - open - 1).split(',')) {
    out += expandPath(head + word + tail);
  }
  return out;
}

bool parseManifest(const QString& text, QVector<PictureEntry>* entries, QString* error) {
  const QStringList lines = text.split('\n');
  for (int i = 0; i < lines.size(); ++i) {
    const QString line = lines[i].trimmed();
    if (line.isEmpty() || line.startsWith('#')) continue;
    const QStringList fields = line.split(QRegularExpression("\\s+"));
    if (fields.size() < 3) {
      *error = QString("line %1: expected path, size and kind").arg(i + 1);
      return false;
    }
    const QStringList wh = fields[1].split('x');
    bool okW = false, okH = false;
    const QSize size(wh.value(0).toInt(&okW), wh.value(1).toInt(&okH));
    if (wh.size() != 2 || !okW || !okH || size.width() <= 0 || size.height() <= 0) {
      *error = QString("line %1: bad size '%2'").arg(i + 1).arg(fields[1]);
      return false;
    }
    for (const QString& path : expandPath(fields[0])) {
      PictureEntry e;
      e.path = path;
      e.size = size;
      e.kind = fields[2];
      e.argument = fields.mid(3).join(' ');
      e.line = i + 1;
      const QStringList words = QFileInfo(path).completeBaseName().split('_');
      e.words = QSet<QString>(words.begin(), words.end());
      entries->append(e);
    }
  }
  return true;
}
