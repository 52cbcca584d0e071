/*
 * Defines a push interface: XmlParser takes input in pieces and reports to an XmlParseHandler,
 * which uses the XmlParseContext it is handed to resolve prefixed names and raise errors. Parse,
 * Reset and Fail take the same lock; the Expat methods are public so that the C callbacks can
 * reach them, and they run inside Parse.
 */
#pragma once

// Incremental XML parser over expat's tokenizer; namespaces are resolved here.
// Document type declarations, entity declarations and processing
// instructions are refused.

#include <expat.h>

#include <string>

#include "engine/signalling/xmpp/base/critical_section.h"
#include "engine/signalling/xmpp/xml/qname.h"
#include "engine/signalling/xmpp/xml/xmlns_stack.h"

namespace xmpp {

class XmlParseContext {
 public:
  virtual ~XmlParseContext() = default;
  // The result depends on the declarations in scope at that moment, so a name must be resolved
  // during its event, not kept as text for later.
  virtual QName ResolveQName(const char* qname, bool isAttr) = 0;
  virtual void RaiseError(XML_Error code) = 0;
};

class XmlParseHandler {
 public:
  virtual void StartElement(XmlParseContext* context, const char* name, const char** atts) = 0;
  virtual void EndElement(XmlParseContext* context, const char* name) = 0;
  virtual void CharacterData(XmlParseContext* context, const char* text, int len) = 0;
  virtual void Error(XmlParseContext* context, XML_Error code) = 0;
  virtual ~XmlParseHandler() = default;
};

class XmlParser {
 public:
  explicit XmlParser(XmlParseHandler* handler);
  ~XmlParser();
  XmlParser(const XmlParser&) = delete;
  XmlParser& operator=(const XmlParser&) = delete;

  bool Parse(const char* data, size_t len, bool is_final);
  void Reset();
  // Ends parsing as if the input had been refused with this code.
  void Fail(XML_Error code);

  static bool ParseXml(XmlParseHandler* handler, const std::string& text);

  // Expat callbacks.
  void ExpatStartElement(const char* name, const char** atts);
  void ExpatEndElement(const char* name);
  void ExpatCharacterData(const char* text, int len);
  void ExpatXmlDecl(const char* version, const char* encoding, int standalone);
  void ExpatRefused();

 private:
  class ParseContext : public XmlParseContext {
   public:
    explicit ParseContext(XmlParser* parser) : parser_(parser) {}
    QName ResolveQName(const char* qname, bool isAttr) override;
    void RaiseError(XML_Error code) override;
    XML_Error RaisedError() const { return raised_; }
    void ClearError() { raised_ = XML_ERROR_NONE; }
    XmlnsStack* stack() { return &xmlns_; }

   private:
    XmlParser* parser_;
    XmlnsStack xmlns_;
    XML_Error raised_ = XML_ERROR_NONE;
  };

  void InstallHandlers();

  ParseContext context_;
  // Not owned: the destructor frees expat_ alone, so the handler must stay alive while events can
  // reach it.
  XmlParseHandler* handler_;
  XML_Parser expat_;
  // Set at the first reported error and cleared by Reset; while set, Parse returns false without
  // touching expat.
  bool failed_ = false;
  // True just while XML_Parse runs, so RaiseError knows whether there is a parse to stop.
  bool in_parse_ = false;
  xbase::CriticalSection lock_;
};

}  // namespace xmpp
