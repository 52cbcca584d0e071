#pragma once

// Cuts the incoming stream into its root element and complete stanzas; each
// stanza is handed on through the XMPP thread, not from inside the parse call.
// A stanza larger than the size limit or nested deeper than the depth limit
// is dropped: the rest of it is skipped up to its end tag and the stream
// goes on. Only a single tag longer than the size limit, which the tokenizer
// would have to hold whole, fails the stream.

#include <cstddef>

#include "engine/signalling/xmpp/xml/xml_builder.h"
#include "engine/signalling/xmpp/xml/xml_parser.h"
#include "engine/signalling/xmpp/stream/xmpp_thread.h"

namespace xmpp {

class XmppStanzaParseHandler {
 public:
  virtual ~XmppStanzaParseHandler() = default;
  virtual void StartStream(const XmlElement* element) = 0;
  virtual void Stanza(const XmlElement* element) = 0;
  virtual void EndStream() = 0;
  virtual void XmlError() = 0;
};

class XmppStanzaParser : public xbase::MessageHandler {
 public:
  static constexpr size_t kDefaultMaxStanzaBytes = 1024 * 1024;
  static constexpr int kDefaultMaxDepth = 64;

  XmppStanzaParser(XmppStanzaParseHandler* handler, xbase::Thread* thread);
  ~XmppStanzaParser() override;

  bool Parse(const char* data, size_t len, bool is_final);
  void Reset();

  void set_max_stanza_bytes(size_t n) { max_stanza_bytes_ = n; }
  void set_max_depth(int n) { max_depth_ = n; }

  void OnMessage(xbase::Message* message) override;
  void OnMessage(uint32_t id, xbase::MessageData* data);

 private:
  // The message that carries the end of the stream through the thread.
  static constexpr uint32_t kEndOfStream = 1;
  class ParseHandler : public XmlParseHandler {
   public:
    explicit ParseHandler(XmppStanzaParser* outer) : outer_(outer) {}
    void StartElement(XmlParseContext* context, const char* name, const char** atts) override {
      outer_->IncomingStartElement(context, name, atts);
    }
    void EndElement(XmlParseContext* context, const char* name) override {
      outer_->IncomingEndElement(context, name);
    }
    void CharacterData(XmlParseContext* context, const char* text, int len) override {
      outer_->IncomingCharacterData(context, text, len);
    }
    void Error(XmlParseContext* context, XML_Error code) override { outer_->IncomingError(context, code); }

   private:
    XmppStanzaParser* outer_;
  };

  void IncomingStartElement(XmlParseContext* context, const char* name, const char** atts);
  void IncomingEndElement(XmlParseContext* context, const char* name);
  void IncomingCharacterData(XmlParseContext* context, const char* text, int len);
  void IncomingError(XmlParseContext* context, XML_Error code);
  bool CountBytes(size_t n);
  void SkipStanza();

  XmppStanzaParseHandler* handler_;
  ParseHandler inner_handler_;
  XmlParser parser_;
  int depth_ = 0;
  XmlBuilder builder_;
  xbase::Thread* thread_;
  size_t stanza_bytes_ = 0;
  // The current stanza broke a limit and is read to its end unbuilt.
  bool skipping_ = false;
  // Bytes fed since the parser last reported anything: an unfinished tag
  // is held inside the tokenizer and must not grow without bound.
  size_t unreported_bytes_ = 0;
  size_t max_stanza_bytes_ = kDefaultMaxStanzaBytes;
  int max_depth_ = kDefaultMaxDepth;
};

}  // namespace xmpp
