/*
 * Bytes arrive in chunks cut at any point, and feed() turns them into finished element trees. The
 * stream's root tag only marks the stream open; elements below it grow on a stack, each joining
 * its parent when it closes, or the caller's list when it has none. A failure lasts until
 * restart().
 */
#include "platform/conference_service/stanza_reader.h"

namespace confd {

const Element* Element::child(const QString& n, const QString& space) const {
  // Looks at direct children only, in document order; an empty space matches any namespace.
  for (const Element& c : children)
    if (c.name == n && (space.isEmpty() || c.ns == space)) return &c;
  return nullptr;
}

void StanzaReader::restart() {
  reader_.clear();
  stack_.clear();
  opened_ = false;
  streamId_.clear();
  failed_ = false;
  pending_ = 0;
  error_.clear();
}

bool StanzaReader::feed(const QByteArray& bytes, QList<Element>* out) {
  if (failed_) return false;
  reader_.addData(bytes);
  // The chunk in which a top-level element begins is not counted, since the count returns to zero
  // at its start tag.
  if (!stack_.isEmpty()) pending_ += bytes.size();
  while (!reader_.atEnd()) {
    const QXmlStreamReader::TokenType token = reader_.readNext();
    if (token == QXmlStreamReader::Invalid) break;
    if (token == QXmlStreamReader::StartElement) {
      if (!opened_) {
        if (reader_.name() != QLatin1String("stream")) {
          error_ = QStringLiteral("the stream did not open");
          failed_ = true;
          return false;
        }
        opened_ = true;
        streamId_ = reader_.attributes().value(QLatin1String("id")).toString();
        continue;
      }
      // The root is not on the stack, so 16 open elements are allowed and a 17th is refused.
      if (stack_.size() >= kMaxDepth) {
        error_ = QStringLiteral("elements nested too deep");
        failed_ = true;
        return false;
      }
      if (stack_.isEmpty()) pending_ = 0;
      Element e;
      e.name = reader_.name().toString();
      e.ns = reader_.namespaceUri().toString();
      for (const QXmlStreamAttribute& a : reader_.attributes()) e.attributes.insert(a.name().toString(), a.value().toString());
      stack_.append(e);
    } else if (token == QXmlStreamReader::Characters) {
      // Text may come in pieces, hence the appending; text between top-level elements is dropped.
      if (!stack_.isEmpty()) stack_.last().text += reader_.text();
    } else if (token == QXmlStreamReader::EndElement) {
      if (stack_.isEmpty()) {  // </stream:stream>
        error_ = QStringLiteral("the server closed the stream");
        failed_ = true;
        return false;
      }
      Element done = stack_.takeLast();
      if (stack_.isEmpty())
        out->append(done);
      else
        stack_.last().children.append(done);
    }
  }
  // A premature end only means the chunk ran out; parsing resumes with the next bytes.
  if (reader_.hasError() && reader_.error() != QXmlStreamReader::PrematureEndOfDocumentError) {
    error_ = reader_.errorString();
    failed_ = true;
    return false;
  }
  if (!stack_.isEmpty() && pending_ > kMaxElementBytes) {
    error_ = QStringLiteral("an element too large");
    failed_ = true;
    return false;
  }
  return true;
}

}  // namespace confd
