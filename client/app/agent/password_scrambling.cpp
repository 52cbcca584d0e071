/*
 * Scrambles text by XOR with a repeating key, written as hex, and keeps the two random keys used
 * for proxy and SIP passwords. Both key getters go through loadKeys(), which reads the key file
 * each time and makes a new one when it is absent or does not parse. Text decodes only with the
 * key that encoded it, so losing the file loses the stored passwords.
 */
#include "client/app/agent/password_scrambling.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QMutex>
#include <QMutexLocker>
#include <QRandomGenerator>

namespace {

const char kKeyFileName[] = "password-keys";
// parseKeys() demands these exact lengths. Changing one makes existing files invalid, so new keys
// replace them and older passwords no longer decode.
const int kProxyKeySize = 64;
const int kSipKeySize = 62;

struct KeyPair {
  QString proxy;
  QString sip;
};

bool printable(const QByteArray& key, int size) {
  if (key.size() != size) return false;
  for (char c : key)
    if (c < 0x21 || c > 0x7e) return false;
  return true;
}

// "proxy=<key>\nsip=<key>\n"; false unless both keys are there and sound.
bool parseKeys(const QByteArray& data, KeyPair& out) {
  QByteArray proxy, sip;
  for (const QByteArray& line : data.split('\n')) {
    if (line.startsWith("proxy=")) proxy = line.mid(6);
    if (line.startsWith("sip=")) sip = line.mid(4);
  }
  // out is written only after both keys pass, so a failed parse leaves it untouched.
  if (!printable(proxy, kProxyKeySize) || !printable(sip, kSipKeySize)) return false;
  out.proxy = QString::fromLatin1(proxy);
  out.sip = QString::fromLatin1(sip);
  return true;
}

// Printable ASCII without the blank, from the system random source.
QByteArray randomKey(int size) {
  QByteArray key(size, '\0');
  // bounded() excludes its limit, hence the + 1: it yields 0 to 93, giving 0x21 to 0x7e. No line
  // break can occur, which the line format relies on.
  for (char& c : key) c = char(0x21 + QRandomGenerator::system()->bounded(0x7e - 0x21 + 1));
  return key;
}

QByteArray readAll(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) return QByteArray();
  return file.readAll();
}

// Writes `data` to a new file beside `path` with mode 0600, then puts it in
// place: linked only when `path` is absent (another process may be making
// its own), renamed over it when `replace`. True when it is in place.
bool writeKeyFile(const QString& path, const QByteArray& data, bool replace) {
  const QByteArray target = QFile::encodeName(path);
  QByteArray temp = target + ".XXXXXX";
  const int fd = mkstemp(temp.data());
  if (fd < 0) return false;
  fchmod(fd, 0600);
  // A short write counts as failure, and the data is flushed before the file gets its final name.
  bool ok = ::write(fd, data.constData(), size_t(data.size())) == ssize_t(data.size()) && fsync(fd) == 0;
  ::close(fd);
  if (ok) ok = replace ? ::rename(temp.constData(), target.constData()) == 0
                       : ::link(temp.constData(), target.constData()) == 0;
  ::unlink(temp.constData());
  return ok;
}

KeyPair loadKeys(const QString& folder) {
  // Keys made where no file could be written serve this process alone.
  static QMutex lock;
  static QHash<QString, KeyPair> unsaved;
  // Held through reading, making and writing, so two threads cannot each make their own keys.
  QMutexLocker hold(&lock);
  const QString path = passwordKeyFile(folder);
  KeyPair keys;
  const QByteArray existing = readAll(path);
  if (parseKeys(existing, keys)) {
    // Only the user reads it.
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner);
    return keys;
  }
  auto it = unsaved.constFind(path);
  if (it != unsaved.constEnd()) return it.value();
  const QByteArray made = "proxy=" + randomKey(kProxyKeySize) + "\nsip=" + randomKey(kSipKeySize) + "\n";
  QDir().mkpath(QFileInfo(path).absolutePath());
  // A file that exists at this point did not parse, so it is replaced.
  const bool replace = QFileInfo::exists(path);
  if (!writeKeyFile(path, made, replace)) {
    // Lost a race with another process: its keys hold.
    if (parseKeys(readAll(path), keys)) return keys;
    qWarning("cannot write the password key file %s: stored passwords will not be readable after a restart",
             qPrintable(path));
    parseKeys(made, keys);
    unsaved.insert(path, keys);
    return keys;
  }
  parseKeys(made, keys);
  return keys;
}

int hexDigit(QChar c) {
  const ushort u = c.unicode();
  if (u >= '0' && u <= '9') return u - '0';
  if (u >= 'a' && u <= 'f') return u - 'a' + 10;
  if (u >= 'A' && u <= 'F') return u - 'A' + 10;
  return 0;
}

}  // namespace

// Each UTF-16 unit becomes four hex digits: "A" (0x41) with key "b" (0x62) gives "0023". An empty
// key returns the text unchanged.
QString encodePassword(const QString& text, const QString& key) {
  if (key.isEmpty()) return text;
  static const char digits[] = "0123456789abcdef";
  QString out;
  out.reserve(text.size() * 4);
  for (int i = 0; i < text.size(); ++i) {
    const ushort v = text.at(i).unicode() ^ key.at(i % key.size()).unicode();
    out.append(QChar(digits[(v >> 12) & 0xf]));
    out.append(QChar(digits[(v >> 8) & 0xf]));
    out.append(QChar(digits[(v >> 4) & 0xf]));
    out.append(QChar(digits[v & 0xf]));
  }
  return out;
}

QString decodePassword(const QString& text, const QString& key) {
  if (key.isEmpty()) return text;
  QString out;
  // One to three leftover digits are dropped: 10 characters make 2 groups.
  const int groups = text.size() / 4;
  out.reserve(groups);
  for (int g = 0; g < groups; ++g) {
    ushort v = 0;
    for (int d = 0; d < 4; ++d) v = static_cast<ushort>((v << 4) | hexDigit(text.at(g * 4 + d)));
    out.append(QChar(static_cast<ushort>(v ^ key.at(g % key.size()).unicode())));
  }
  return out;
}

QString passwordKeyFile(const QString& folder) {
  const QString dir = folder.isEmpty() ? QDir::homePath() + "/.parlavo" : folder;
  return QDir(dir).filePath(QLatin1String(kKeyFileName));
}

QString proxyPasswordKey(const QString& folder) { return loadKeys(folder).proxy; }

QString sipPasswordKey(const QString& folder) { return loadKeys(folder).sip; }
