#include "platform/agent/json_file.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <errno.h>
#include <fcntl.h>
#include <stdlib.h>
#include <unistd.h>

bool readJsonFile(const QString& file, QJsonObject& root) {
  root = QJsonObject();
  QFile in(file);
  if (!in.exists()) return true;
  if (!in.open(QIODevice::ReadOnly)) return false;
  QJsonParseError error;
  const QJsonDocument doc = QJsonDocument::fromJson(in.readAll(), &error);
  in.close();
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

bool writeJsonFile(const QString& file, const QJsonObject& root) {
  const QString folder = QFileInfo(file).absolutePath();
  QDir().mkpath(folder);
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
