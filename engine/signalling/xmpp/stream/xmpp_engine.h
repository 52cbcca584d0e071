#pragma once

// The client side of one XMPP stream: states, errors, handler levels and the
// interfaces the engine talks to.

#include <string>

#include "engine/signalling/xmpp/xml/jid.h"
#include "engine/signalling/xmpp/xml/xml_element.h"

namespace xbase {
class Thread;
}

namespace xmpp {

class SaslHandler;

enum XmppReturnStatus {
  XMPP_RETURN_OK = 0,
  XMPP_RETURN_BADARGUMENT = 1,
  XMPP_RETURN_BADSTATE = 2,
};
typedef int XmppStatus;

enum XmppStanzaError {
  XSE_BAD_REQUEST = 0,
  XSE_CONFLICT,
  XSE_FEATURE_NOT_IMPLEMENTED,
  XSE_FORBIDDEN,
  XSE_GONE,
  XSE_INTERNAL_SERVER_ERROR,
  XSE_ITEM_NOT_FOUND,
  XSE_JID_MALFORMED,
  XSE_NOT_ACCEPTABLE,
  XSE_NOT_ALLOWED,
  XSE_PAYMENT_REQUIRED,
  XSE_RECIPIENT_UNAVAILABLE,
  XSE_REDIRECT,
  XSE_REGISTRATION_REQUIRED,
  XSE_SERVER_NOT_FOUND,
  XSE_SERVER_TIMEOUT,
  XSE_RESOURCE_CONSTRAINT,
  XSE_SERVICE_UNAVAILABLE,
  XSE_SUBSCRIPTION_REQUIRED,
  XSE_UNDEFINED_CONDITION,
  XSE_UNEXPECTED_REQUEST,
};

class XmppOutputHandler {
 public:
  virtual ~XmppOutputHandler() = default;
  virtual void WriteOutput(const char* bytes, size_t len) = 0;
  virtual bool StartTls(const std::string& domain) = 0;
  virtual void CloseConnection() = 0;
};

class XmppSessionHandler {
 public:
  virtual ~XmppSessionHandler() = default;
  virtual void OnStateChange(int state) = 0;
};

class XmppStanzaHandler {
 public:
  virtual ~XmppStanzaHandler() = default;
  virtual bool HandleStanza(const XmlElement* stanza) = 0;
};

class XmppEngine {
 public:
  enum State {
    STATE_NONE = 0,
    STATE_START = 1,
    STATE_OPENING = 2,
    STATE_OPEN = 3,
    STATE_CLOSED = 4,
  };

  enum Error {
    ERROR_NONE = 0,
    ERROR_XML = 1,
    ERROR_STREAM = 2,
    ERROR_VERSION = 3,
    ERROR_UNAUTHORIZED = 4,
    ERROR_TLS = 5,
    ERROR_AUTH = 6,
    ERROR_BIND = 7,
    ERROR_CONNECTION_CLOSED = 8,
    ERROR_DOCUMENT_CLOSED = 9,
    ERROR_SOCKET = 10,
    ERROR_NETWORK_TIMEOUT = 11,
    ERROR_MISSING_USERNAME = 12,
  };
  // Subcode of ERROR_STREAM: the server ended the stream because the same
  // resource signed in elsewhere.
  static constexpr int kStreamConflict = 1;

  enum HandlerLevel {
    HL_NONE = 0,
    HL_PEEK = 1,
    HL_SINGLE = 2,
    HL_SENDER = 3,
    HL_TYPE = 4,
    HL_ALL = 5,
  };

  static XmppEngine* Create(xbase::Thread* thread);

  virtual ~XmppEngine() = default;

  virtual XmppStatus SetOutputHandler(XmppOutputHandler* handler) = 0;
  virtual XmppStatus HandleInput(const char* bytes, size_t len) = 0;
  virtual XmppStatus ConnectionClosed(int subcode) = 0;
  virtual XmppStatus SetUser(const Jid& jid) = 0;
  virtual const Jid& GetUser() = 0;
  virtual XmppStatus SetSaslHandler(SaslHandler* handler) = 0;
  virtual XmppStatus SetUseTls(bool use_tls) = 0;
  virtual XmppStatus SetRequestedResource(const std::string& resource) = 0;
  virtual void SetLanguage(const std::string& lang) = 0;
  virtual XmppStatus SetSessionHandler(XmppSessionHandler* handler) = 0;
  virtual XmppStatus Connect() = 0;
  virtual State GetState() = 0;
  virtual bool IsEncrypted() = 0;
  virtual Error GetError(int* subcode) = 0;
  virtual XmppStatus Disconnect() = 0;
  virtual XmppStatus AddStanzaHandler(XmppStanzaHandler* handler, HandlerLevel level) = 0;
  virtual XmppStatus RemoveStanzaHandler(XmppStanzaHandler* handler) = 0;
  virtual XmppStatus SendStanza(const XmlElement* stanza) = 0;
  virtual XmppStatus SendStanzaError(const XmlElement* original, XmppStanzaError code,
                                     const std::string& text) = 0;
  virtual const Jid& FullJid() = 0;
  virtual std::string NextId() = 0;
};

}  // namespace xmpp
