#include "engine/signalling/xmpp/stream/xmpp_engine_core.h"

#include "engine/signalling/xmpp/base/random.h"
#include "engine/signalling/xmpp/xml/xml_printer.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"
#include "engine/signalling/xmpp/base/xmpp_log.h"
#include "engine/signalling/xmpp/stream/xmpp_login_task.h"

namespace xmpp {

const std::string XMPP_CLIENT_NAMESPACES[4] = {"stream", "http://etherx.jabber.org/streams", "",
                                                "jabber:client"};

XmppEngine* XmppEngine::Create(xbase::Thread* thread) { return new XmppEngineCore(thread); }

XmppEngineCore::EnterExit::EnterExit(XmppEngineCore* engine) : engine_(engine), state_(engine->state_) {
  ++engine_->engine_entered_;
}

XmppEngineCore::EnterExit::~EnterExit() {
  XmppEngineCore* e = engine_;
  --e->engine_entered_;
  bool closed_now = e->state_ == STATE_CLOSED && state_ != STATE_CLOSED;
  if (e->output_handler_ && (e->engine_entered_ == 0 || closed_now)) {
    e->FlushOutput();
    if (closed_now) {
      XmppOutputHandler* out = e->output_handler_;
      e->output_handler_ = nullptr;
      out->CloseConnection();
    }
  }
  if (e->engine_entered_ != 0) return;
  if (e->raised_reset_) {
    e->stanza_parser_.Reset();
    e->raised_reset_ = false;
  }
  if (e->session_handler_ && e->state_ != state_) e->session_handler_->OnStateChange(e->state_);
  // Nothing of the engine may be touched after the session handler ran.
}

XmppEngineCore::XmppEngineCore(xbase::Thread* thread)
    : stanza_parse_handler_(this),
      stanza_parser_(&stanza_parse_handler_, thread),
      log_(thread ? thread->log() : kelvo::intrusive_ptr<Norvan::tNorvanLog>()) {
  login_task_.reset(new XmppLoginTask(this, log_));
}

XmppEngineCore::~XmppEngineCore() = default;

void XmppEngineCore::FlushOutput() {
  xbase::CritScope lock(&output_lock_);
  std::string text = output_.str();
  if (!text.empty() && output_handler_) output_handler_->WriteOutput(text.data(), text.size());
  output_.str(std::string());
  output_.clear();
}

XmppStatus XmppEngineCore::SetOutputHandler(XmppOutputHandler* handler) {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  output_handler_ = handler;
  return XMPP_RETURN_OK;
}

XmppStatus XmppEngineCore::SetSessionHandler(XmppSessionHandler* handler) {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  session_handler_ = handler;
  return XMPP_RETURN_OK;
}

XmppStatus XmppEngineCore::SetUser(const Jid& jid) {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  user_jid_ = jid;
  return XMPP_RETURN_OK;
}

XmppStatus XmppEngineCore::SetSaslHandler(SaslHandler* handler) {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  if (handler != sasl_handler_.get()) sasl_handler_.reset(handler);
  return XMPP_RETURN_OK;
}

XmppStatus XmppEngineCore::SetUseTls(bool use_tls) {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  use_tls_ = use_tls;
  return XMPP_RETURN_OK;
}

XmppStatus XmppEngineCore::SetRequestedResource(const std::string& resource) {
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  requested_resource_ = resource;
  return XMPP_RETURN_OK;
}

XmppStatus XmppEngineCore::HandleInput(const char* bytes, size_t len) {
  if (state_ != STATE_OPENING && state_ != STATE_OPEN) return XMPP_RETURN_BADSTATE;
  stanza_parser_.Parse(bytes, len, false);
  return XMPP_RETURN_OK;
}

XmppStatus XmppEngineCore::Connect() {
  XmppLog(log_, "XMPP: engine connect");
  if (state_ != STATE_START) return XMPP_RETURN_BADSTATE;
  EnterExit ee(this);
  state_ = STATE_OPENING;
  if (login_task_) {
    login_task_->IncomingStanza(nullptr, false);
    if (login_task_->IsDone()) login_task_.reset();
  }
  return XMPP_RETURN_OK;
}

XmppStatus XmppEngineCore::ConnectionClosed(int subcode) {
  XmppLog(log_, "XMPP: engine ConnectionClosed %d", subcode);
  if (state_ == STATE_CLOSED) return XMPP_RETURN_OK;
  EnterExit ee(this);
  if (subcode != 0)
    SignalError(ERROR_SOCKET, subcode);
  else
    SignalError(ERROR_CONNECTION_CLOSED, 0);
  return XMPP_RETURN_OK;
}

XmppStatus XmppEngineCore::Disconnect() {
  XmppLog(log_, "XMPP: engine disconnect");
  if (state_ == STATE_CLOSED) return XMPP_RETURN_OK;
  EnterExit ee(this);
  if (state_ == STATE_OPEN) {
    xbase::CritScope lock(&output_lock_);
    output_ << "</stream:stream>";
  }
  state_ = STATE_CLOSED;
  return XMPP_RETURN_OK;
}

void XmppEngineCore::SignalLoginTimeout() {
  if (state_ == STATE_CLOSED || state_ == STATE_OPEN) return;
  EnterExit ee(this);
  login_task_.reset();
  SignalError(ERROR_NETWORK_TIMEOUT, 0);
}

void XmppEngineCore::SignalTlsFailure() {
  if (state_ == STATE_CLOSED) return;
  EnterExit ee(this);
  login_task_.reset();
  SignalError(ERROR_TLS, 0);
}

XmppEngine::Error XmppEngineCore::GetError(int* subcode) {
  if (subcode) *subcode = subcode_;
  return error_code_;
}

XmppStatus XmppEngineCore::AddStanzaHandler(XmppStanzaHandler* handler, HandlerLevel level) {
  if (state_ == STATE_CLOSED) return XMPP_RETURN_BADSTATE;
  if (level < HL_NONE || level > HL_ALL) return XMPP_RETURN_BADARGUMENT;
  stanza_handlers_[level].push_back(handler);
  return XMPP_RETURN_OK;
}

XmppStatus XmppEngineCore::RemoveStanzaHandler(XmppStanzaHandler* handler) {
  bool found = false;
  for (auto& list : stanza_handlers_) {
    for (auto it = list.begin(); it != list.end();) {
      if (*it == handler) {
        it = list.erase(it);
        found = true;
      } else {
        ++it;
      }
    }
  }
  return found ? XMPP_RETURN_OK : XMPP_RETURN_BADARGUMENT;
}

XmppStatus XmppEngineCore::SendStanza(const XmlElement* stanza) {
  if (state_ == STATE_CLOSED) return XMPP_RETURN_BADSTATE;
  if (!stanza) return XMPP_RETURN_BADARGUMENT;
  EnterExit ee(this);
  if (login_task_) {
    login_task_->OutgoingStanza(stanza);
  } else {
    InternalSendStanza(stanza);
  }
  return XMPP_RETURN_OK;
}

void XmppEngineCore::InternalSendStanza(const XmlElement* element) {
  xbase::CritScope lock(&output_lock_);
  XmlPrinter::PrintXml(&output_, element, XMPP_CLIENT_NAMESPACES, 4);
}

void XmppEngineCore::InternalSendStart(const std::string& domain) {
  XmppLog(log_, "XMPP: engine InternalSendStart");
  xbase::CritScope lock(&output_lock_);
  output_ << "<stream:stream to=\"" << domain << "\" "
          << "xml:lang=\"" << (lang_.empty() ? std::string("en") : lang_) << "\" "
          << "version=\"1.0\" "
          << "xmlns:stream=\"http://etherx.jabber.org/streams\" "
          << "xmlns=\"jabber:client\">\r\n";
}

bool XmppEngineCore::StartTls(const std::string& domain) {
  XmppLog(log_, "XMPP: engine StartTls");
  if (output_handler_) {
    if (!output_handler_->StartTls(domain)) {
      SignalError(ERROR_TLS, 0);
      return false;
    }
    encrypted_ = true;
    return true;
  }
  SignalError(ERROR_TLS, 0);
  return false;
}

void XmppEngineCore::SignalBound(const Jid& full_jid) {
  if (state_ == STATE_OPENING) {
    bound_jid_ = full_jid;
    state_ = STATE_OPEN;
  }
}

void XmppEngineCore::SignalError(Error error, int subcode) {
  XmppLog(log_, "XMPP: engine SignalError %d", subcode);
  if (state_ == STATE_CLOSED) return;
  error_code_ = error;
  subcode_ = subcode;
  state_ = STATE_CLOSED;
}

std::string XmppEngineCore::ChooseBestSaslMechanism(const std::vector<std::string>& mechanisms, bool encrypted) {
  return sasl_handler_ ? sasl_handler_->ChooseBestSaslMechanism(mechanisms, encrypted) : std::string();
}

SaslMechanism* XmppEngineCore::GetSaslMechanism(const std::string& name) {
  return sasl_handler_ ? sasl_handler_->CreateSaslMechanism(name) : nullptr;
}

std::string XmppEngineCore::NextId() {
  // Unpredictable, so that a peer cannot forge answers to our requests.
  return jingle::SecureRandomHexId();
}

void XmppEngineCore::IncomingStart(const XmlElement* element) {
  if (error_code_ != ERROR_NONE || raised_reset_) return;
  // Its own entry, so a rejected header also flushes, closes the connection
  // and tells the session handler.
  EnterExit ee(this);
  if (login_task_) {
    login_task_->IncomingStanza(element, true);
    if (login_task_->IsDone()) login_task_.reset();
  } else {
    XmppLog(log_, "XMPP: engine SignalError %d", 0);
    SignalError(ERROR_XML, 0);
  }
}

void XmppEngineCore::IncomingStanza(const XmlElement* element) {
  if (error_code_ != ERROR_NONE || raised_reset_) return;
  EnterExit ee(this);
  if (element->ElementName() == QN_STREAM_ERROR) {
    XmppLog(log_, "XMPP: engine SignalStreamError");
    const bool conflict = element->FirstNamed(QN_XSTREAM_CONFLICT) != nullptr;
    if (state_ != STATE_CLOSED) SignalError(ERROR_STREAM, conflict ? kStreamConflict : 0);
    return;
  }
  if (login_task_) {
    login_task_->IncomingStanza(element, false);
    if (login_task_->IsDone()) login_task_.reset();
    return;
  }
  DeliverStanza(element);
}

void XmppEngineCore::DeliverStanza(const XmlElement* stanza) {
  // Level 1 peeks at everything; the lists are re-read after each call.
  for (size_t i = 0; i < stanza_handlers_[HL_PEEK].size(); ++i) stanza_handlers_[HL_PEEK][i]->HandleStanza(stanza);
  for (int level = HL_SINGLE; level <= HL_ALL; ++level) {
    for (size_t i = 0; i < stanza_handlers_[level].size(); ++i) {
      if (stanza_handlers_[level][i]->HandleStanza(stanza)) return;
    }
  }
  if (stanza->ElementName() == QN_IQ) {
    const std::string& type = stanza->Attr(QN_TYPE);
    if (type != STR_ERROR && type != STR_RESULT) SendStanzaError(stanza, XSE_FEATURE_NOT_IMPLEMENTED, std::string());
  }
}

void XmppEngineCore::IncomingEnd(bool is_error) {
  if (error_code_ != ERROR_NONE || raised_reset_) return;
  EnterExit ee(this);
  XmppLog(log_, "XMPP: engine SignalError %d", 0);
  if (state_ != STATE_CLOSED) SignalError(is_error ? ERROR_XML : ERROR_DOCUMENT_CLOSED, 0);
}

XmlElement* XmppEngineCore::BuildStanzaError(const XmlElement* original, XmppStanzaError code) {
  struct Row {
    const QName* condition;
    const char* type;
    const char* code;
  };
  static const Row rows[] = {
      {&QN_STANZA_BAD_REQUEST, "modify", "400"},
      {&QN_STANZA_CONFLICT, "cancel", "409"},
      {&QN_STANZA_FEATURE_NOT_IMPLEMENTED, "cancel", "501"},
      {&QN_STANZA_FORBIDDEN, "auth", "403"},
      {&QN_STANZA_GONE, "modify", "302"},
      {&QN_STANZA_INTERNAL_SERVER_ERROR, "wait", "500"},
      {&QN_STANZA_ITEM_NOT_FOUND, "cancel", "404"},
      {&QN_STANZA_JID_MALFORMED, "modify", "400"},
      {&QN_STANZA_NOT_ACCEPTABLE, "cancel", "406"},
      {&QN_STANZA_NOT_ALLOWED, "cancel", "405"},
      {&QN_STANZA_PAYMENT_REQUIRED, "auth", "402"},
      {&QN_STANZA_RECIPIENT_UNAVAILABLE, "wait", "404"},
      {&QN_STANZA_REDIRECT, "modify", "302"},
      {&QN_STANZA_REGISTRATION_REQUIRED, "auth", "407"},
      {&QN_STANZA_REMOTE_SERVER_NOT_FOUND, "cancel", "404"},
      {&QN_STANZA_REMOTE_SERVER_TIMEOUT, "wait", "502"},
      {&QN_STANZA_RESOURCE_CONSTRAINT, "wait", "500"},
      {&QN_STANZA_SERVICE_UNAVAILABLE, "cancel", "503"},
      {&QN_STANZA_SUBSCRIPTION_REQUIRED, "auth", "407"},
      {&QN_STANZA_UNDEFINED_CONDITION, "wait", "500"},
      {&QN_STANZA_UNEXPECTED_REQUEST, "wait", "400"},
  };
  if (code < XSE_BAD_REQUEST || code > XSE_UNEXPECTED_REQUEST) code = XSE_UNDEFINED_CONDITION;
  const Row& row = rows[code];
  auto* reply = new XmlElement(original->ElementName());
  reply->AddAttr(QN_TYPE, "error");
  for (XmlAttribute* a = original->FirstAttr(); a; a = a->NextAttr()) {
    if (a->Name() == QN_TO || a->Name() == QN_TYPE) continue;
    if (a->Name() == QN_FROM)
      reply->AddAttr(QN_TO, a->Value());
    else
      reply->AddAttr(a->Name(), a->Value());
  }
  for (XmlChild* c = original->FirstChild(); c; c = c->NextChild()) {
    if (c->IsText())
      reply->AddText(c->AsText()->Content());
    else
      reply->AddElement(new XmlElement(*c->AsElement()));
  }
  auto* error = new XmlElement(QN_ERROR);
  error->AddAttr(QN_CODE, row.code);
  error->AddAttr(QN_TYPE, row.type);
  error->AddElement(new XmlElement(*row.condition, true));
  reply->AddElement(error);
  return reply;
}

XmppStatus XmppEngineCore::SendStanzaError(const XmlElement* original, XmppStanzaError code, const std::string&) {
  if (state_ == STATE_CLOSED) return XMPP_RETURN_BADSTATE;
  std::unique_ptr<XmlElement> reply(BuildStanzaError(original, code));
  return SendStanza(reply.get());
}

}  // namespace xmpp
