/*
 * Reads and writes JSON files so that damage or a crash costs as little as possible.
 * readJsonFile() looks for repeated keys, then tries the strict parser, and turns to salvageJson()
 * when either finds fault; the outcome travels in a JsonFileRead. A caller that means to replace
 * the file passes that record to keepIfDamaged(), which fills `keptAs`, and only then calls
 * writeJsonFile(), which itself checks nothing about damage. damageMessage() words the same record
 * for the user, so it belongs after the attempt to copy.
 */
#include "platform/agent/json_file.h"
#include "platform/agent/json_salvage.h"

#include <QCoreApplication>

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

// Walks the text once without validating it, so broken JSON is scanned too. Each object has its
// own key set: {"a":1,"b":{"a":2}} has no repeat, {"a":1,"a":2} has one.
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
      // In an array the string after a comma is an element, not a key; the null entry on top of
      // the stack tells the two apart.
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
      // The string after a key is its value: in {"a":"a"} the second one must not be checked as a
      // key.
      keyNext = false;
    }
  }
  return false;
}

JsonFileRead readJsonFile(const QString& file) {
  JsonFileRead read;
  QFile in(file);
  // A missing file is no damage: no problem is noted, so replaceable() holds and the file may be
  // created.
  if (!in.exists()) return read;
  read.exists = true;
  if (!in.open(QIODevice::ReadOnly)) {
    read.readable = false;
    read.problems << QStringLiteral("cannot be read: %1").arg(in.errorString());
    return read;
  }
  read.text = in.readAll();
  in.close();
  // Our files never repeat a key; the JSON parser loses memory on one that does.
  QJsonParseError error{};
  const bool repeated = hasRepeatedKey(read.text);
  const QJsonDocument doc = repeated ? QJsonDocument() : QJsonDocument::fromJson(read.text, &error);
  if (!repeated && error.error == QJsonParseError::NoError && doc.isObject()) {
    read.root = doc.object();
    return read;
  }
  // The main reason goes in before salvageJson() appends its own notes, because damageMessage()
  // shows only the first problem.
  if (repeated)
    read.problems << QStringLiteral("a key is given twice");
  else if (error.error != QJsonParseError::NoError)
    read.problems << QStringLiteral("%1 at byte %2").arg(error.errorString()).arg(error.offset);
  else
    read.problems << QStringLiteral("no JSON object");
  read.root = salvageJson(read.text, &read.problems);
  return read;
}

namespace {

// write() may take only part of the data, so the loop goes on from where it stopped. A result of
// zero counts as failure, or the loop could spin forever.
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
    // For "/a/b" this tries "/a", then "/a/b". Failures are not looked at here; the folder check
    // at the end decides.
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
  // close() runs even after a failed write, so the descriptor is released on every path; the
  // rename needs both to have succeeded.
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
  // A folder that could not be opened or synced does not count as failure, since the new file is
  // already in place.
  return true;
}

bool keepIfDamaged(const QString& file, JsonFileRead& read) {
  if (!read.damaged() || !read.keptAs.isEmpty()) return true;
  if (!read.readable) return false;  // nothing to copy
  for (int n = 1; n < 10000; ++n) {
    const QString name = QStringLiteral("%1.bad-%2").arg(file).arg(n);
    // O_EXCL: an earlier copy is never replaced.
    const int fd = ::open(QFile::encodeName(name).constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    // Only a taken name moves on to the next number: with .bad-1 and .bad-2 present the copy
    // becomes .bad-3. After .bad-9999 the search gives up.
    if (fd < 0 && errno == EEXIST) continue;
    if (fd < 0) return false;
    const bool written = writeAll(fd, read.text) && ::fsync(fd) == 0;
    if (::close(fd) != 0 || !written) {
      ::unlink(QFile::encodeName(name).constData());
      return false;
    }
    // Set only once the copy is synced and closed, because replaceable() takes a name here as
    // leave to overwrite the file.
    read.keptAs = name;
    return true;
  }
  return false;
}

QString damageMessage(const QString& what, const QString& file, const JsonFileRead& read) {
  if (!read.damaged()) return QString();
  const QString why = read.problems.first();
  if (!read.keptAs.isEmpty())
    return QCoreApplication::translate("Agent",
                                       "The %1 file %2 was damaged (%3). It is kept as %4; "
                                       "everything that could be read from it is in use.")
        .arg(what, file, why, read.keptAs);
  return QCoreApplication::translate("Agent",
                                     "The %1 file %2 is damaged (%3) and no copy of it could be kept, "
                                     "so it is left as it is; everything that could be read from it is in use, "
                                     "and changes are not saved.")
      .arg(what, file, why);
}
