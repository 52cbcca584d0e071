#pragma once

// The stream engine: writes the stream header, prints outgoing stanzas,
// feeds incoming bytes to the stanza parser, lets the login task run the
// negotiation and then dispatches stanzas to handlers by level.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/signalling/xmpp/base/critical_section.h"
#include "engine/signalling/xmpp/stream/sasl.h"
#include "engine/signalling/xmpp/stream/xmpp_engine.h"
#include "engine/signalling/xmpp/stream/xmpp_stanza_parser.h"

namespace xmpp {

class XmppLoginTask;

// Namespaces in scope for every stanza: the stream prefix and jabber:client.
extern const std::string XMPP_CLIENT_NAMESPACES[4];

class XmppEngineCore : public XmppEngine {
 public:
  explicit XmppEngineCore(xbase::Thread* thread);
  ~XmppEngineCore() override;

  XmppStatus SetOutputHandler(XmppOutputHandler* handler) override;
  XmppStatus HandleInput(const char* bytes, size_t len) override;
  XmppStatus ConnectionClosed(int subcode) override;
  XmppStatus SetUser(const Jid& jid) override;
  const Jid& GetUser() override { return user_jid_; }
  XmppStatus SetSaslHandler(SaslHandler* handler) override;
  XmppStatus SetUseTls(bool use_tls) override;
  XmppStatus SetRequestedResource(const std::string& resource) override;
  void SetLanguage(const std::string& lang) override { lang_ = lang; }
  XmppStatus SetSessionHandler(XmppSessionHandler* handler) override;
  XmppStatus Connect() override;
  State GetState() override { return state_; }
  bool IsEncrypted() override { return encrypted_; }
  Error GetError(int* subcode) override;
  XmppStatus Disconnect() override;
  XmppStatus AddStanzaHandler(XmppStanzaHandler* handler, HandlerLevel level) override;
  XmppStatus RemoveStanzaHandler(XmppStanzaHandler* handler) override;
  XmppStatus SendStanza(const XmlElement* stanza) override;
  XmppStatus SendStanzaError(const XmlElement* original, XmppStanzaError code, const std::string& text) override;
  const Jid& FullJid() override { return bound_jid_; }
  std::string NextId() override;

  // Ends a login that did not finish in time with a network time-out.
  void SignalLoginTimeout();
  // The TLS handshake failed after it was started.
  void SignalTlsFailure();
  // Limits of the incoming stream.
  void SetMaxStanzaBytes(size_t n) { stanza_parser_.set_max_stanza_bytes(n); }

  // Steps used by the login task.
  void InternalSendStart(const std::string& domain);
  void InternalSendStanza(const XmlElement* element);
  bool StartTls(const std::string& domain);
  void SignalBound(const Jid& full_jid);
  void SignalError(Error error, int subcode);
  void RaiseReset() { raised_reset_ = true; }
  std::string ChooseBestSaslMechanism(const std::vector<std::string>& mechanisms, bool encrypted);
  SaslMechanism* GetSaslMechanism(const std::string& name);
  const std::string& GetRequestedResource() const { return requested_resource_; }
  bool GetUseTls() const { return use_tls_; }
  void ClearUseTls() { use_tls_ = false; }
  const kelvo::intrusive_ptr<Norvan::tNorvanLog>& log() const { return log_; }

  // Builds the error reply to a received stanza (exposed for tests).
  static XmlElement* BuildStanzaError(const XmlElement* original, XmppStanzaError code);

 private:
  class StanzaParseHandler : public XmppStanzaParseHandler {
   public:
    explicit StanzaParseHandler(XmppEngineCore* outer) : outer_(outer) {}
    void StartStream(const XmlElement* element) override { outer_->IncomingStart(element); }
    void Stanza(const XmlElement* element) override { outer_->IncomingStanza(element); }
    void EndStream() override { outer_->IncomingEnd(false); }
    void XmlError() override { outer_->IncomingEnd(true); }

   private:
    XmppEngineCore* outer_;
  };

  class EnterExit {
   public:
    explicit EnterExit(XmppEngineCore* engine);
    ~EnterExit();

   private:
    XmppEngineCore* engine_;
    State state_;
  };
  friend class EnterExit;

  void IncomingStart(const XmlElement* element);
  void IncomingStanza(const XmlElement* element);
  void IncomingEnd(bool is_error);
  void DeliverStanza(const XmlElement* stanza);
  void FlushOutput();

  StanzaParseHandler stanza_parse_handler_;
  XmppStanzaParser stanza_parser_;
  int engine_entered_ = 0;
  Jid user_jid_;
  std::string requested_resource_;
  bool use_tls_ = true;
  std::unique_ptr<XmppLoginTask> login_task_;
  std::string lang_;
  Jid bound_jid_;
  State state_ = STATE_START;
  bool encrypted_ = false;
  Error error_code_ = ERROR_NONE;
  int subcode_ = 0;
  bool raised_reset_ = false;
  XmppOutputHandler* output_handler_ = nullptr;
  XmppSessionHandler* session_handler_ = nullptr;
  std::vector<XmppStanzaHandler*> stanza_handlers_[HL_ALL + 1];
  std::unique_ptr<SaslHandler> sasl_handler_;
  std::ostringstream output_;
  xbase::CriticalSection output_lock_;
  kelvo::intrusive_ptr<Norvan::tNorvanLog> log_;
};

}  // namespace xmpp
