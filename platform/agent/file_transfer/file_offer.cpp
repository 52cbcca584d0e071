/*
 * Turns the XML a peer sends for a file transfer into checked values, and builds and measures the
 * SOCKS5 messages. The functions keep no state between calls. A parser that returns false may
 * already have written part of its output, so the output counts only after true. Names, sizes,
 * ports and block lengths are bounded here, before the transfer code stores them.
 */
#include "platform/agent/file_transfer/file_offer.h"

#include <QCryptographicHash>
#include <QRegularExpression>

namespace ft {

QString safeFileName(const QString& offered) {
  QString name = offered;
  // Either separator counts, whatever the platform, so both a/b.txt and a\b.txt become b.txt.
  const int cut = qMax(name.lastIndexOf('/'), name.lastIndexOf('\\'));
  if (cut >= 0) name = name.mid(cut + 1);
  QString clean;
  for (const QChar c : name)
    if (c.unicode() >= 0x20 && c != QChar(0x7f)) clean += c;
  clean = clean.trimmed();
  if (clean.isEmpty() || clean == "." || clean == "..") clean = QStringLiteral("file");
  // The prefix goes on before the cut, so it counts towards the 255 characters; .profile becomes
  // _.profile.
  if (clean.startsWith('.')) clean.prepend('_');
  return clean.left(255);
}

bool parseFileOffer(const XmlNode& iq, FileOffer& out) {
  if (iq.name != "iq" || iq.attr("type") != "set") return false;
  const XmlNode* si = iq.child("si", kNsSi);
  if (!si || si->attr("profile") != kNsFile) return false;
  const XmlNode* file = si->child("file", kNsFile);
  if (!file) return false;
  out = FileOffer();
  out.sid = si->attr("id");
  if (out.sid.isEmpty() || out.sid.size() > 128) return false;
  bool ok = false;
  out.size = file->attr("size").toLongLong(&ok);
  if (!ok || out.size < 0) return false;
  out.name = safeFileName(file->attr("name"));
  static const QRegularExpression md5("^[0-9a-fA-F]{32}$");
  const QString hash = file->attr("hash");
  // A hash that fails the pattern is left empty instead of failing the offer. Lower case matches
  // toHex(), which the received file's hash comes from.
  if (md5.match(hash).hasMatch()) out.hash = hash.toLower();
  const XmlNode* feature = si->child("feature", kNsFeature);
  const XmlNode* form = feature ? feature->child("x", kNsData) : nullptr;
  if (!form) return false;
  for (const XmlNode& field : form->children) {
    if (field.name != "field" || field.attr("var") != "stream-method") continue;
    for (const XmlNode& option : field.children) {
      if (option.name != "option") continue;
      if (const XmlNode* value = option.child("value")) out.methods.append(value->text.trimmed());
    }
  }
  return !out.methods.isEmpty();
}

QString chosenMethod(const XmlNode& result) {
  const XmlNode* si = result.child("si", kNsSi);
  const XmlNode* feature = si ? si->child("feature", kNsFeature) : nullptr;
  const XmlNode* form = feature ? feature->child("x", kNsData) : nullptr;
  if (!form) return QString();
  for (const XmlNode& field : form->children)
    if (field.name == "field" && field.attr("var") == "stream-method")
      if (const XmlNode* value = field.child("value")) return value->text.trimmed();
  return QString();
}

QList<StreamHost> parseStreamHosts(const XmlNode& query) {
  QList<StreamHost> hosts;
  for (const XmlNode& c : query.children) {
    if (c.name != "streamhost" || hosts.size() >= 16) continue;
    StreamHost h;
    h.jid = c.attr("jid");
    h.host = c.attr("host");
    bool ok = false;
    const uint port = c.attr("port").toUInt(&ok);
    if (h.jid.isEmpty() || h.host.isEmpty() || !ok || port == 0 || port > 65535) continue;
    h.port = quint16(port);
    hosts.append(h);
  }
  return hosts;
}

bool parseIbbData(const XmlNode& data, int blockSize, quint16& seq, QByteArray& bytes) {
  bool ok = false;
  const uint n = data.attr("seq").toUInt(&ok);
  if (!ok || n > 65535) return false;
  seq = quint16(n);
  const QByteArray text = data.text.trimmed().toLatin1();
  // Base64 grows by a third: a block can be no longer than this.
  if (text.size() > (blockSize + 2) / 3 * 4 + 4) return false;
  const auto decoded = QByteArray::fromBase64Encoding(text, QByteArray::AbortOnBase64DecodingErrors);
  if (!decoded || decoded.decoded.size() > blockSize) return false;
  bytes = decoded.decoded;
  return true;
}

QString socks5Destination(const QString& sid, const QString& initiator, const QString& target) {
  return QString::fromLatin1(
      QCryptographicHash::hash((sid + initiator + target).toUtf8(), QCryptographicHash::Sha1).toHex());
}

QByteArray socks5ConnectRequest(const QString& destination) {
  const QByteArray name = destination.toLatin1().left(255);
  QByteArray r;
  // Version 5, command connect, a reserved zero, and address type 3: a name preceded by its length
  // in one byte, hence the cut to 255.
  r.append(char(5)).append(char(1)).append(char(0)).append(char(3)).append(char(name.size()));
  r.append(name);
  r.append(char(0)).append(char(0));
  return r;
}

int socks5ReplyLength(const QByteArray& head) {
  if (head.size() < 2) return 0;
  // A refusal shows in the second byte, so it is reported before the rest has arrived.
  if (head[0] != char(5) || head[1] != char(0)) return -1;
  if (head.size() < 5) return 0;
  switch (uchar(head[3])) {
    case 1: return 4 + 4 + 2;
    // The length byte sits at index 4: a 40-character name gives 4 + 1 + 40 + 2 = 47. The result
    // can exceed head.size(), so the caller has to wait for that many bytes.
    case 3: return 4 + 1 + uchar(head[4]) + 2;
    case 4: return 4 + 16 + 2;
    default: return -1;
  }
}

}  // namespace ft
