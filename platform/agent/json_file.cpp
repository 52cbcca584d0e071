#include "platform/agent/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QSet>
#include <cstring>
#include <memory>
#include <vector>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

bool hasRepeatedKey(const QByteArray& text) {
  // One entry per open object (its keys) or array (null).
  std::vector<std::unique_ptr<QSet<QString>>> open;
  bool keyNext = false;
  const int n = text.size();
  for (int i = 0; i < n; ++i) {
    const char c = text[i];
    if (c == '{') {
      open.push_back(std::make_unique<QSet<QString>>());
      keyNext = true;
    } else if (c == '[') {
      open.push_back(nullptr);
      keyNext = false;
    } else if (c == '}' || c == ']') {
      if (!open.empty()) open.pop_back();
      keyNext = false;
    } else if (c == ',') {
      keyNext = !open.empty() && open.back();
    } else if (c == '"') {
      // The string as the parser reads it: escapes decoded.
      QString value;
      int run = i + 1;
      auto flush = [&](int end) { value += QString::fromUtf8(text.constData() + run, end - run); };
      for (++i; i < n && text[i] != '"'; ++i) {
        if (text[i] != '\\' || i + 1 >= n) continue;
        flush(i);
        const char e = text[++i];
        static const char kFrom[] = "\"\\/bfnrt", kTo[] = "\"\\/\b\f\n\r\t";
        if (const char* at = e ? std::strchr(kFrom, e) : nullptr) {
          value += QChar::fromLatin1(kTo[at - kFrom]);
        } else if (e == 'u' && i + 4 < n) {
          bool ok = false;
          const ushort unit = QByteArray(text.constData() + i + 1, 4).toUShort(&ok, 16);
          if (ok) value += QChar(unit);
          i += 4;
        }
        run = i + 1;
      }
      flush(qMin(i, n));
      if (keyNext && !open.empty() && open.back()) {
        if (open.back()->contains(value)) return true;
        open.back()->insert(value);
      }
      keyNext = false;
    }
  }
  return false;
}

bool readJsonFile(const QString& file, QJsonObject& root) {
  root = QJsonObject();
  QFile in(file);
  if (!in.exists()) return true;
  if (!in.open(QIODevice::ReadOnly)) return false;
  const QByteArray text = in.readAll();
  in.close();
  // Our files never repeat a key; the JSON parser loses memory on one that does.
  QJsonParseError error{};
  const QJsonDocument doc = hasRepeatedKey(text) ? QJsonDocument() : QJsonDocument::fromJson(text, &error);
  if (error.error != QJsonParseError::NoError || !doc.isObject()) {
    QFile::remove(file + ".bad");
    QFile::rename(file, file + ".bad");
    return false;
  }
  root = doc.object();
  return true;
}

namespace {

bool writeAll(int fd, const QByteArray& data) {
  const char* at = data.constData();
  qint64 left = data.size();
  while (left > 0) {
    const ssize_t n = ::write(fd, at, size_t(left));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    at += n;
    left -= n;
  }
  return true;
}

}  // namespace

bool makePrivateFolders(const QString& folder) {
  if (folder.isEmpty()) return false;
  const QString path = QDir::cleanPath(QFileInfo(folder).absoluteFilePath());
  QString made;
  for (const QString& part : path.split(QLatin1Char('/'), Qt::SkipEmptyParts)) {
    made += QLatin1Char('/') + part;
    ::mkdir(QFile::encodeName(made).constData(), 0700);  // EEXIST for what is there
  }
  return QFileInfo(path).isDir();
}

bool writeJsonFile(const QString& file, const QJsonObject& root) {
  const QString folder = QFileInfo(file).absolutePath();
  makePrivateFolders(folder);
  const QByteArray data = QJsonDocument(root).toJson();
  // A temporary file beside it, on disk before it takes the file's name:
  // a crash leaves the old file or the new one, never a torn one.
  QByteArray temp = QFile::encodeName(file) + ".XXXXXX";
  // Passwords and private conversations: readable by the owner only
  // (mkstemp makes the file 0600).
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) return false;
  const bool written = writeAll(fd, data) && ::fsync(fd) == 0;
  const bool closed = ::close(fd) == 0;
  if (!written || !closed || ::rename(temp.constData(), QFile::encodeName(file).constData()) != 0) {
    ::unlink(temp.constData());
    return false;
  }
  // The new name itself on disk.
  const int dir = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY);
  if (dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return true;
}
