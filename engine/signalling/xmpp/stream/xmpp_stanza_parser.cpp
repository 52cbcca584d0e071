/*
 * Cuts the incoming XML stream into stanzas by element depth. The root at depth 1 is reported at
 * once as the stream start, and each child at depth 2 is built with its contents and posted to the
 * thread as one stanza. A stanza that is too large or too deep is skipped up to its end tag, and
 * the stream goes on. Input that yields no parser events is limited separately in Parse.
 */
#include "engine/signalling/xmpp/stream/xmpp_stanza_parser.h"

#include <cstring>
#include <memory>

namespace xmpp {
namespace {

constexpr size_t kMeasuredAttrs = 16;

// Owns the stanza while its message is queued, so deleting the message data also frees the
// element.
class StanzaData : public xbase::MessageData {
 public:
  explicit StanzaData(XmlElement* element) : element_(element) {}
  ~StanzaData() override { delete element_; }
  XmlElement* element() const { return element_; }

 private:
  XmlElement* element_;
};

}  // namespace

XmppStanzaParser::XmppStanzaParser(XmppStanzaParseHandler* handler, xbase::Thread* thread)
    : handler_(handler), inner_handler_(this), parser_(&inner_handler_), thread_(thread) {}

XmppStanzaParser::~XmppStanzaParser() {
  if (thread_) thread_->Clear(this, xbase::kAnyMessageId);
}

void XmppStanzaParser::Reset() {
  parser_.Reset();
  depth_ = 0;
  stanza_bytes_ = 0;
  skipping_ = false;
  unreported_bytes_ = 0;
  builder_.Reset();
}

bool XmppStanzaParser::Parse(const char* data, size_t len, bool is_final) {
  // Counts bytes since the last callback, as the callbacks set it back to zero. With a limit of
  // 1000, two chunks of 600 inside one unfinished tag make 1200 and fail the parser, although no
  // element was ever reported to count.
  unreported_bytes_ += len;
  if (!parser_.Parse(data, len, is_final)) return false;
  if (unreported_bytes_ > max_stanza_bytes_) {
    parser_.Fail(XML_ERROR_NO_MEMORY);
    return false;
  }
  return true;
}

// Adds to the total of the current stanza; going over the limit drops what was built so far. A
// false result means the caller must not touch the builder.
bool XmppStanzaParser::CountBytes(size_t n) {
  stanza_bytes_ += n;
  if (stanza_bytes_ > max_stanza_bytes_) {
    SkipStanza();
    return false;
  }
  return true;
}

void XmppStanzaParser::SkipStanza() {
  skipping_ = true;
  builder_.Reset();
}

void XmppStanzaParser::IncomingStartElement(XmlParseContext* context, const char* name, const char** atts) {
  unreported_bytes_ = 0;
  ++depth_;
  if (depth_ == 1) {
    std::unique_ptr<XmlElement> root(XmlBuilder::BuildElement(context, name, atts));
    if (!root) {
      context->RaiseError(XML_ERROR_SYNTAX);
      return;
    }
    // The root is lent for this call and freed on return, so a handler that needs it later has to
    // copy it.
    handler_->StartStream(root.get());
    return;
  }
  if (depth_ == 2) {
    stanza_bytes_ = 0;
    skipping_ = false;
  }
  if (skipping_) return;
  if (depth_ > max_depth_) {
    SkipStanza();
    return;
  }
  // The value lengths are kept for the builder: each value is measured once.
  size_t lengths[kMeasuredAttrs];
  size_t n = std::strlen(name);
  size_t count = 0;
  // Names and values count, markup does not: an element a with attribute x="12" adds 1 + 1 + 2 = 4
  // bytes. Attributes beyond the array still count, but the builder then gets no lengths.
  for (const char** a = atts; a && *a; a += 2, ++count) {
    size_t value = std::strlen(a[1]);
    if (count < kMeasuredAttrs) lengths[count] = value;
    n += std::strlen(a[0]) + value;
  }
  if (!CountBytes(n)) return;
  builder_.StartElement(context, name, atts, count <= kMeasuredAttrs ? lengths : nullptr);
}

void XmppStanzaParser::IncomingEndElement(XmlParseContext* context, const char* name) {
  unreported_bytes_ = 0;
  --depth_;
  if (depth_ == 0) {
    // After the stanzas before it (a stream error among them), which are
    // handed over through the thread.
    if (thread_)
      thread_->Post(this, kEndOfStream, nullptr);
    else
      handler_->EndStream();
    return;
  }
  if (skipping_) {
    // Skipping ends with the stanza's own end tag, which brings the depth back to 1; end tags of
    // nested elements leave it on.
    if (depth_ == 1) skipping_ = false;
    return;
  }
  builder_.EndElement(context, name);
  if (depth_ == 1) {
    XmlElement* stanza = builder_.CreateElement();
    if (stanza && thread_) {
      thread_->Post(this, 0, new StanzaData(stanza));
    } else {
      delete stanza;
    }
  }
}

void XmppStanzaParser::IncomingCharacterData(XmlParseContext* context, const char* text, int len) {
  unreported_bytes_ = 0;
  // Text directly under the root, such as white space sent between stanzas, belongs to no stanza
  // and is ignored.
  if (depth_ <= 1 || skipping_) return;
  if (!CountBytes(static_cast<size_t>(len))) return;
  builder_.CharacterData(context, text, len);
}

void XmppStanzaParser::IncomingError(XmlParseContext*, XML_Error) {
  builder_.Reset();
  handler_->XmlError();
}

void XmppStanzaParser::OnMessage(xbase::Message* message) {
  if (message->message_id == kEndOfStream) {
    handler_->EndStream();
    return;
  }
  if (message->message_id == 0 && message->data) {
    auto* data = static_cast<StanzaData*>(message->data);
    handler_->Stanza(data->element());
  }
  // Frees the stanza after the handler returns, so the handler may use the element only during its
  // call.
  delete message->data;
  message->data = nullptr;
}

void XmppStanzaParser::OnMessage(uint32_t id, xbase::MessageData* data) {
  xbase::Message m;
  m.handler = this;
  m.message_id = id;
  m.data = data;
  OnMessage(&m);
}

}  // namespace xmpp
