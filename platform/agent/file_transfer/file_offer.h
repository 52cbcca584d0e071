#pragma once
// The file-transfer stanzas as they come from peers: a stream-initiation
// file offer (XEP-0095, XEP-0096) with its stream methods, the method a
// receiver chose, SOCKS5 bytestream hosts (XEP-0065), in-band bytestream
// blocks (XEP-0047), and the SOCKS5 proxy's replies.

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/agent/file_transfer/stanza_reader.h"

namespace ft {

inline const QString kNsSi = QStringLiteral("http://jabber.org/protocol/si");
inline const QString kNsFile = QStringLiteral("http://jabber.org/protocol/si/profile/file-transfer");
inline const QString kNsFeature = QStringLiteral("http://jabber.org/protocol/feature-neg");
inline const QString kNsData = QStringLiteral("jabber:x:data");
inline const QString kNsSocks5 = QStringLiteral("http://jabber.org/protocol/bytestreams");
inline const QString kNsIbb = QStringLiteral("http://jabber.org/protocol/ibb");
inline const QString kNsDiscoInfo = QStringLiteral("http://jabber.org/protocol/disco#info");
inline const QString kNsDiscoItems = QStringLiteral("http://jabber.org/protocol/disco#items");
inline const QString kNsPing = QStringLiteral("urn:xmpp:ping");

// The largest in-band block this side takes.
constexpr int kMaxIbbBlock = 65535;

struct FileOffer {
  QString sid;
  QString name;  // a plain file name, never a path
  QString hash;  // MD5, lower-case hexadecimal; empty when not given
  qint64 size = -1;
  QStringList methods;
};

// A name from a peer reduced to a file name of the receiver's folder.
QString safeFileName(const QString& offered);
// An iq set carrying a file offer; false when it is none or is malformed.
bool parseFileOffer(const XmlNode& iq, FileOffer& out);
// The stream method of a receiver's answer, empty when it names none.
QString chosenMethod(const XmlNode& result);

struct StreamHost {
  QString jid;
  QString host;
  quint16 port = 0;
};
// The stream hosts of a bytestream query (at most 16).
QList<StreamHost> parseStreamHosts(const XmlNode& query);

// One in-band block: its sequence number and bytes (strict Base64, at most
// blockSize bytes); false when malformed.
bool parseIbbData(const XmlNode& data, int blockSize, quint16& seq, QByteArray& bytes);

// The SOCKS5 destination name of a bytestream: SHA-1 of the stream id, the
// initiator's and the target's full addresses, in hexadecimal.
QString socks5Destination(const QString& sid, const QString& initiator, const QString& target);
// The SOCKS5 connect request for that name (port 0).
QByteArray socks5ConnectRequest(const QString& destination);
// How long the proxy's connect reply in `head` is: 0 while more bytes are
// needed to tell, -1 when it is a refusal or malformed.
int socks5ReplyLength(const QByteArray& head);

}  // namespace ft
