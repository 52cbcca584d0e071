#pragma once
// The server's side of an XMPP stream read into whole top-level elements
// (stanzas and stream-level elements), one small tree each.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QXmlStreamReader>

namespace confd {

struct Element {
  QString name;  // local name
  QString ns;    // namespace URI
  QMap<QString, QString> attributes;  // by local name
  QList<Element> children;
  QString text;

  const Element* child(const QString& name, const QString& ns = QString()) const;
  QString attribute(const QString& name) const { return attributes.value(name); }
};

class StanzaReader {
 public:
  // Bounds of one element; a stream past them is refused.
  static constexpr int kMaxDepth = 16;
  static constexpr int kMaxElementBytes = 256 * 1024;

  // Reads a new stream from its header on (after connecting and after TLS
  // or authentication restart the stream).
  void restart();
  // Adds bytes; complete top-level elements are appended to `out`. False
  // once the stream is broken, closed or over the bounds.
  bool feed(const QByteArray& bytes, QList<Element>* out);
  bool opened() const { return opened_; }
  // The id the other side gave its stream header.
  QString streamId() const { return streamId_; }
  QString error() const { return error_; }

 private:
  QXmlStreamReader reader_;
  QList<Element> stack_;
  bool opened_ = false;
  QString streamId_;
  bool failed_ = false;
  int pending_ = 0;  // bytes since the current element began
  QString error_;
};

}  // namespace confd
