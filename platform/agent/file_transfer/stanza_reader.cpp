/*
 * Turns the bytes of an XMPP stream into a queue of finished top-level elements. feed() runs a
 * pull parser over whatever has come, keeps the elements still open on a stack, and puts each
 * finished one under its parent or, when it has none, in the queue that next() empties. The
 * enclosing stream element never goes on the stack, so an end tag met with an empty stack is the
 * stream's own. A failure sticks until restart().
 */
#include "platform/agent/file_transfer/stanza_reader.h"

QString XmlNode::attr(const QString& key) const {
  for (const auto& a : attributes)
    if (a.first == key) return a.second;
  return QString();
}

const XmlNode* XmlNode::child(const QString& childName, const QString& childNs) const {
  for (const XmlNode& c : children)
    if (c.name == childName && (childNs.isEmpty() || c.ns == childNs)) return &c;
  return nullptr;
}

StanzaReader::StanzaReader() { restart(); }

// Elements already cut but not yet taken by next() are dropped as well.
void StanzaReader::restart() {
  xml_.clear();
  xml_.setNamespaceProcessing(true);
  stack_.clear();
  ready_.clear();
  fed_ = 0;
  fedAtToken_ = 0;
  opened_ = false;
  closed_ = false;
  error_.clear();
}

void StanzaReader::fail(const QString& why) {
  if (error_.isEmpty()) error_ = why;
  stack_.clear();
}

bool StanzaReader::feed(const QByteArray& bytes) {
  if (failed()) return false;
  // Bytes that follow the stream's end tag are ignored, and this is not a failure.
  if (closed_) return true;
  xml_.addData(bytes);
  fed_ += bytes.size();
  while (!xml_.atEnd()) {
    const QXmlStreamReader::TokenType token = xml_.readNext();
    switch (token) {
      case QXmlStreamReader::StartElement: {
        if (!opened_) {
          if (xml_.name() != QLatin1String("stream")) {
            fail("the stream does not begin with a stream element");
            return false;
          }
          opened_ = true;
          break;
        }
        // The top-level element counts as the first, so with a limit of 32 the 33rd open element
        // fails.
        if (stack_.size() >= kMaxDepth) {
          fail("elements nested too deep");
          return false;
        }
        if (stack_.isEmpty()) stanzaStart_ = xml_.characterOffset();
        XmlNode node;
        node.name = xml_.name().toString();
        node.ns = xml_.namespaceUri().toString();
        for (const QXmlStreamAttribute& a : xml_.attributes())
          node.attributes.append({a.qualifiedName().toString(), a.value().toString()});
        stack_.append(node);
        break;
      }
      case QXmlStreamReader::EndElement: {
        if (stack_.isEmpty()) {
          closed_ = true;
          return true;
        }
        // For an iq holding a query, the query's end finds the iq still open and goes under it;
        // the iq's end empties the stack and completes the stanza.
        XmlNode done = stack_.takeLast();
        if (stack_.isEmpty())
          ready_.append(done);
        else
          stack_.last().children.append(done);
        break;
      }
      case QXmlStreamReader::Characters:
        // Whitespace between stanzas meets an empty stack and is dropped.
        if (!stack_.isEmpty()) stack_.last().text += xml_.text();
        break;
      case QXmlStreamReader::DTD:
      case QXmlStreamReader::EntityReference:
        fail("a document type or entity in the stream");
        return false;
      case QXmlStreamReader::Invalid:
        // The input ran out in mid-stream, which is normal here: the parser goes on from this
        // point once the next feed() adds data.
        if (xml_.error() == QXmlStreamReader::PrematureEndOfDocumentError) break;
        fail(xml_.errorString());
        return false;
      default:
        break;
    }
    if (!stack_.isEmpty() && xml_.characterOffset() - stanzaStart_ > kMaxStanzaBytes) {
      fail("a stanza larger than the limit");
      return false;
    }
    if (token == QXmlStreamReader::Invalid) break;
    // An unfinished token leaves the loop before this line, so the mark stays put and unparsed
    // input adds up over several calls.
    fedAtToken_ = fed_;
  }
  // Input held back unparsed (one endless token) is bounded too.
  if (fed_ - fedAtToken_ > kMaxStanzaBytes) {
    fail("a stanza larger than the limit");
    return false;
  }
  return true;
}

bool StanzaReader::next(XmlNode& out) {
  if (ready_.isEmpty()) return false;
  out = ready_.takeFirst();
  return true;
}

// Takes raw text: an ampersand of an earlier escaping would be escaped again.
QString xmlEscaped(const QString& text) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    switch (c.unicode()) {
      case '&': out += QLatin1String("&amp;"); break;
      case '<': out += QLatin1String("&lt;"); break;
      case '>': out += QLatin1String("&gt;"); break;
      case '"': out += QLatin1String("&quot;"); break;
      case '\'': out += QLatin1String("&apos;"); break;
      default:
        // Control characters are not allowed in XML 1.0.
        if (c.unicode() < 0x20 && c != '\t' && c != '\n' && c != '\r') continue;
        out += c;
    }
  }
  return out;
}
