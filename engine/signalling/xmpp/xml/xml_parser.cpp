/*
 * Feeds bytes to expat and turns its callbacks into handler events. The C callbacks reach the
 * Expat methods through the user-data pointer; a start tag first records its namespace
 * declarations on the stack, so that the handler can resolve names through the context. The first
 * error, whether from a callback, the handler or expat, ends the run: the handler's Error is
 * called, and Parse refuses further input until Reset.
 */
#include "engine/signalling/xmpp/xml/xml_parser.h"

#include <cctype>
#include <climits>
#include <cstring>

#include "engine/signalling/xmpp/xml/xml_element.h"

namespace xmpp {
namespace {

void XMLCALL StartElementCallback(void* user, const XML_Char* name, const XML_Char** atts) {
  static_cast<XmlParser*>(user)->ExpatStartElement(name, atts);
}
void XMLCALL EndElementCallback(void* user, const XML_Char* name) {
  static_cast<XmlParser*>(user)->ExpatEndElement(name);
}
void XMLCALL CharacterDataCallback(void* user, const XML_Char* text, int len) {
  static_cast<XmlParser*>(user)->ExpatCharacterData(text, len);
}
void XMLCALL XmlDeclCallback(void* user, const XML_Char* version, const XML_Char* encoding,
                             int standalone) {
  static_cast<XmlParser*>(user)->ExpatXmlDecl(version, encoding, standalone);
}
void XMLCALL DoctypeCallback(void* user, const XML_Char*, const XML_Char*, const XML_Char*, int) {
  static_cast<XmlParser*>(user)->ExpatRefused();
}
void XMLCALL EntityDeclCallback(void* user, const XML_Char*, int, const XML_Char*, int,
                                const XML_Char*, const XML_Char*, const XML_Char*,
                                const XML_Char*) {
  static_cast<XmlParser*>(user)->ExpatRefused();
}
void XMLCALL ProcessingInstructionCallback(void* user, const XML_Char*, const XML_Char*) {
  static_cast<XmlParser*>(user)->ExpatRefused();
}

}  // namespace

QName XmlParser::ParseContext::ResolveQName(const char* qname, bool isAttr) {
  // One pass finds the first colon and the end.
  const char* colon = nullptr;
  const char* end = qname;
  for (; *end; ++end)
    if (*end == ':' && !colon) colon = end;
  if (colon) {
    // Splits at the first colon: stream:features looks up the prefix stream by its 6 bytes and
    // keeps features as the local part.
    const std::string* ns = xmlns_.FindNs(qname, static_cast<size_t>(colon - qname));
    // An undeclared prefix yields QN_EMPTY, which the caller must test for; no error is raised
    // here.
    if (!ns) return QN_EMPTY;
    return QName(*ns, colon + 1, static_cast<size_t>(end - colon - 1));
  }
  size_t length = static_cast<size_t>(end - qname);
  // Unprefixed attributes have no namespace; the default namespace applies to element names alone.
  if (isAttr) return QName(XmlConstants::str_empty(), qname, length);
  const std::string* ns = xmlns_.FindNs(qname, 0);
  return QName(*ns, qname, length);
}

void XmlParser::ParseContext::RaiseError(XML_Error code) {
  // Keeps the first error, so a later one that follows from it can't hide the cause.
  if (raised_ != XML_ERROR_NONE) return;
  raised_ = code;
  // Stops expat for good, with no resuming. Outside XML_Parse there is nothing to stop; Parse then
  // picks the code up after its next chunk.
  if (parser_->in_parse_) XML_StopParser(parser_->expat_, XML_FALSE);
}

XmlParser::XmlParser(XmlParseHandler* handler)
    : context_(this), handler_(handler), expat_(XML_ParserCreate(nullptr)) {
  InstallHandlers();
}

XmlParser::~XmlParser() {
  xbase::CritScope lock(&lock_);
  XML_ParserFree(expat_);
}

void XmlParser::InstallHandlers() {
  XML_SetUserData(expat_, this);
  XML_SetElementHandler(expat_, StartElementCallback, EndElementCallback);
  XML_SetCharacterDataHandler(expat_, CharacterDataCallback);
  XML_SetXmlDeclHandler(expat_, XmlDeclCallback);
  XML_SetStartDoctypeDeclHandler(expat_, DoctypeCallback);
  XML_SetEntityDeclHandler(expat_, EntityDeclCallback);
  XML_SetProcessingInstructionHandler(expat_, ProcessingInstructionCallback);
}

void XmlParser::Reset() {
  xbase::CritScope lock(&lock_);
  if (!XML_ParserReset(expat_, nullptr)) {
    XML_ParserFree(expat_);
    expat_ = XML_ParserCreate(nullptr);
  }
  // A reset expat parser has lost its handlers and user data, and a new one has none yet, so both
  // cases need this.
  InstallHandlers();
  context_.stack()->Reset();
  context_.ClearError();
  failed_ = false;
}

bool XmlParser::Parse(const char* data, size_t len, bool is_final) {
  xbase::CritScope lock(&lock_);
  if (failed_) return false;
  XML_Error code = XML_ERROR_NONE;
  // Expat takes int lengths; feed large inputs in pieces.
  do {
    int chunk = len > static_cast<size_t>(INT_MAX / 2) ? INT_MAX / 2 : static_cast<int>(len);
    // Just the last piece may be marked final: 2,000,000,000 bytes go as 1,073,741,823 and then
    // 926,258,177. Zero bytes still make one call, so an empty final call can close the document.
    bool last = is_final && static_cast<size_t>(chunk) == len;
    in_parse_ = true;
    XML_Status status = XML_Parse(expat_, data, chunk, last ? XML_TRUE : XML_FALSE);
    in_parse_ = false;
    // A raised code takes precedence, because after XML_StopParser expat itself reports only that
    // it was aborted.
    if (status == XML_STATUS_OK)
      code = context_.RaisedError();
    else
      code = context_.RaisedError() != XML_ERROR_NONE ? context_.RaisedError() : XML_GetErrorCode(expat_);
    data += chunk;
    len -= static_cast<size_t>(chunk);
  } while (code == XML_ERROR_NONE && len > 0);
  if (code == XML_ERROR_NONE) return true;
  failed_ = true;
  handler_->Error(&context_, code);
  return false;
}

// Shares failed_ with Parse, so a run that has already failed does not report a second error.
void XmlParser::Fail(XML_Error code) {
  xbase::CritScope lock(&lock_);
  if (failed_) return;
  failed_ = true;
  handler_->Error(&context_, code);
}

bool XmlParser::ParseXml(XmlParseHandler* handler, const std::string& text) {
  XmlParser parser(handler);
  return parser.Parse(text.data(), text.size(), true);
}

void XmlParser::ExpatStartElement(const char* name, const char** atts) {
  // Expat may still make some callbacks after being stopped; this check, repeated in the other
  // event methods, drops them.
  if (context_.RaisedError() != XML_ERROR_NONE) return;
  XmlnsStack* ns = context_.stack();
  ns->PushFrame();
  // Declarations are read before the handler runs, since an element's own name and attributes may
  // use prefixes declared later in the same tag.
  for (const char** a = atts; a && *a; a += 2) {
    if ((*a)[0] != 'x') continue;  // most attributes declare nothing
    if (std::strcmp(*a, "xmlns") == 0) {
      ns->AddXmlns(std::string(), a[1]);
    } else if (std::strncmp(*a, "xmlns:", 6) == 0) {
      // A prefix can't be bound to an empty namespace, while an empty xmlns is accepted for the
      // default one.
      if (a[1][0] == '\0') {
        context_.RaiseError(XML_ERROR_SYNTAX);
        return;
      }
      ns->AddXmlns(std::string(*a + 6), a[1]);
    }
  }
  handler_->StartElement(&context_, name, atts);
}

void XmlParser::ExpatEndElement(const char* name) {
  if (context_.RaisedError() != XML_ERROR_NONE) return;
  // Pops the frame that ExpatStartElement pushes for each element, even one without declarations;
  // the handler hears of the end after that scope is gone.
  context_.stack()->PopFrame();
  handler_->EndElement(&context_, name);
}

void XmlParser::ExpatCharacterData(const char* text, int len) {
  if (context_.RaisedError() != XML_ERROR_NONE) return;
  handler_->CharacterData(&context_, text, len);
}

void XmlParser::ExpatXmlDecl(const char* version, const char* encoding, int standalone) {
  if (context_.RaisedError() != XML_ERROR_NONE) return;
  if (version && std::strcmp(version, "1.0") != 0) {
    context_.RaiseError(XML_ERROR_SYNTAX);
    return;
  }
  // Expat passes -1 when standalone is absent, 0 for no and 1 for yes; an explicit no is refused.
  if (standalone == 0) {
    context_.RaiseError(XML_ERROR_SYNTAX);
    return;
  }
  if (encoding) {
    // The length test guards the indexing. UTF-8 passes in upper or lower case; UTF-16 fails at
    // its fifth character.
    bool utf8 = std::strlen(encoding) >= 5 && std::tolower(static_cast<unsigned char>(encoding[0])) == 'u' &&
                std::tolower(static_cast<unsigned char>(encoding[1])) == 't' &&
                std::tolower(static_cast<unsigned char>(encoding[2])) == 'f' && encoding[3] == '-' &&
                encoding[4] == '8';
    if (!utf8) context_.RaiseError(XML_ERROR_INCORRECT_ENCODING);
  }
}

void XmlParser::ExpatRefused() { context_.RaiseError(XML_ERROR_SYNTAX); }

}  // namespace xmpp
