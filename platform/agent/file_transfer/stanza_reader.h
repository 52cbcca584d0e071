#pragma once
// XMPP stream input for the file-transfer session: bytes as they come from
// the server, cut into whole top-level elements (stanzas, stream features,
// TLS and SASL answers). Bounded: a stanza larger than kMaxStanzaBytes or
// nested deeper than kMaxDepth, a document type declaration or malformed
// XML fails the stream.

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QString>
#include <QXmlStreamReader>

struct XmlNode {
  QString name;
  QString ns;
  QList<QPair<QString, QString>> attributes;
  QList<XmlNode> children;
  QString text;

  QString attr(const QString& key) const;
  // The first child with this name (and namespace, when one is given).
  const XmlNode* child(const QString& name, const QString& ns = QString()) const;
  bool isNull() const { return name.isEmpty(); }
};

class StanzaReader {
 public:
  static constexpr qint64 kMaxStanzaBytes = 1 << 20;
  static constexpr int kMaxDepth = 32;

  StanzaReader();
  // A new stream starts (after TLS and after authentication).
  void restart();
  // Adds input and cuts what is complete; false once the stream failed.
  bool feed(const QByteArray& bytes);
  // The next complete element, false when none is waiting.
  bool next(XmlNode& out);
  bool opened() const { return opened_; }
  bool closed() const { return closed_; }
  bool failed() const { return !error_.isEmpty(); }
  QString error() const { return error_; }

 private:
  void fail(const QString& why);

  QXmlStreamReader xml_;
  QList<XmlNode> stack_;
  QList<XmlNode> ready_;
  qint64 stanzaStart_ = 0;
  qint64 fed_ = 0;
  qint64 fedAtToken_ = 0;
  bool opened_ = false;
  bool closed_ = false;
  QString error_;
};

// Text as XML character data or attribute value (double quotes).
QString xmlEscaped(const QString& text);
