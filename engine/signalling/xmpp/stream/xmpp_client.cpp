#include "engine/signalling/xmpp/stream/xmpp_client.h"

#include "engine/signalling/xmpp/base/xmpp_log.h"
#include "engine/signalling/xmpp/stream/xmpp_task.h"

namespace xmpp {

XmppClient::XmppClient(xbase::Task* parent, kelvo::intrusive_ptr<Norvan::tNorvanLog> log, xbase::Thread* thread)
    : xbase::Task(parent), log_(log), thread_(thread) {}

XmppClient::~XmppClient() {
  SignalClientGone(this);
  // Being destroyed: the socket's last close event must not reach us.
  if (socket_) socket_->SetClient(nullptr);
  socket_.reset();
  if (thread_) thread_->Clear(this, xbase::kAnyMessageId);
  engine_.reset();
}

xbase::Task* XmppClient::GetParent(int code) {
  if (code == kXmppClientCode) return this;
  return xbase::Task::GetParent(code);
}

std::string XmppClient::GetStateName(int state) const {
  if (state == STATE_START_XMPP_LOGIN) return "START_XMPP_LOGIN";
  return xbase::Task::GetStateName(state);
}

XmppStatus XmppClient::Connect(const XmppClientSettings& settings, const std::string& lang, AsyncSocket* socket,
                               xbase::Thread* thread) {
  if (!socket) return XMPP_RETURN_BADARGUMENT;
  if (socket != socket_.get()) socket_.reset(socket);
  socket_->SetClient(this);
  if (thread) thread_ = thread;
  engine_.reset(new XmppEngineCore(thread_));
  engine_->SetSessionHandler(this);
  engine_->SetOutputHandler(this);
  if (!settings.resource.empty()) engine_->SetRequestedResource(settings.resource);
  engine_->SetUseTls(settings.use_tls);
  engine_->SetLanguage(lang);
  engine_->SetUser(Jid(settings.user, settings.host, std::string()));
  pass_ = settings.pass;
  server_ = settings.server;
  allow_plain_ = settings.allow_plain;
  login_timeout_ms_ = settings.login_timeout_ms;
  XmppLog(log_, "XMPP: client connect user[%s] host[%s] server[%x:%d]", settings.user.c_str(),
          settings.host.c_str(), static_cast<unsigned>(server_.Ip()), server_.port);
  return XMPP_RETURN_OK;
}

XmppStatus XmppClient::Disconnect() {
  XmppLog(log_, "XMPP: client Disconnect");
  if (!socket_) return XMPP_RETURN_BADSTATE;
  if (engine_) engine_->Disconnect();
  socket_.reset();
  return XMPP_RETURN_OK;
}

XmppEngine::State XmppClient::GetState() const {
  return engine_ ? engine_->GetState() : XmppEngine::STATE_NONE;
}

XmppEngine::Error XmppClient::GetError(int* subcode) const {
  if (subcode) *subcode = 0;
  if (!engine_) return XmppEngine::ERROR_NONE;
  if (early_error_ != 0) {
    if (subcode) *subcode = early_subcode_;
    return static_cast<XmppEngine::Error>(early_error_);
  }
  return engine_->GetError(subcode);
}

const Jid& XmppClient::jid() const {
  static const Jid* empty = new Jid();
  return engine_ ? engine_->FullJid() : *empty;
}

std::string XmppClient::NextId() { return engine_ ? engine_->NextId() : std::string(); }

XmppStatus XmppClient::SendStanza(const XmlElement* stanza) {
  return engine_ ? engine_->SendStanza(stanza) : XMPP_RETURN_BADSTATE;
}

XmppStatus XmppClient::SendStanzaError(const XmlElement* original, XmppStanzaError code, const std::string& text) {
  return engine_ ? engine_->SendStanzaError(original, code, text) : XMPP_RETURN_BADSTATE;
}

void XmppClient::AddXmppTask(XmppTask* task, XmppEngine::HandlerLevel level) {
  if (engine_) engine_->AddStanzaHandler(task, level);
}

void XmppClient::RemoveXmppTask(XmppTask* task) {
  if (engine_) engine_->RemoveStanzaHandler(task);
}

int XmppClient::Process(int state) {
  if (state == STATE_START_XMPP_LOGIN) return ProcessStartXmppLogin();
  return xbase::Task::Process(state);
}

int XmppClient::ProcessStart() {
  XmppLog(log_, "XMPP: client ProcessStart with SaslPlainHandler");
  if (!engine_) return STATE_ERROR;
  if (allow_plain_)
    XmppLog(log_, "XMPP: client: PLAIN authentication allowed without TLS (trusted link setting)");
  engine_->SetSaslHandler(new SaslPlainHandler(engine_->GetUser(), pass_, allow_plain_));
  pass_.Clear();
  return STATE_START_XMPP_LOGIN;
}

int XmppClient::ProcessStartXmppLogin() {
  XmppLog(log_, "XMPP: client ProcessStartXmppLogin");
  if (!socket_ || !socket_->Connect(server_)) {
    early_error_ = XmppEngine::ERROR_SOCKET;
    early_subcode_ = 0;
    SignalClosedOnce();
    // Listeners read the error while the closed state is delivered.
    return STATE_ERROR;
  }
  if (login_timeout_ms_ != 0 && thread_) thread_->PostDelayed(login_timeout_ms_, this, MSG_LOGIN_TIMEOUT);
  return STATE_RESPONSE;
}

int XmppClient::ProcessResponse() {
  XmppLog(log_, "XMPP: client ProcessResponse");
  if (delivering_signal_) return STATE_BLOCKED;
  if (!engine_ || engine_->GetState() == XmppEngine::STATE_CLOSED) return STATE_DONE;
  return STATE_BLOCKED;
}

void XmppClient::SignalClosedOnce() {
  if (signal_closed_) return;
  signal_closed_ = true;
  delivering_signal_ = true;
  SignalEngineState(XmppEngine::STATE_CLOSED);
  SignalDisconnected();
  delivering_signal_ = false;
}

void XmppClient::OnStateChange(int state) {
  if (state == XmppEngine::STATE_CLOSED)
    SignalClosedOnce();
  else
    SignalEngineState(static_cast<XmppEngine::State>(state));
  Wake();
}

void XmppClient::WriteOutput(const char* bytes, size_t len) {
  if (socket_) socket_->Write(bytes, len);
}

bool XmppClient::StartTls(const std::string& domain) {
  XmppLog(log_, "XMPP: client StartTls");
  return socket_ && socket_->StartTls(domain);
}

void XmppClient::CloseConnection() {
  XmppLog(log_, "XMPP: client CloseConnection");
  if (socket_) socket_->Close();
}

void XmppClient::OnSocketState(int state, int error) {
  xbase::Message m;
  m.handler = this;
  m.message_id = MSG_SOCKET_STATE;
  m.data = new xbase::MessagePayload<StateStruct>(StateStruct{state, error});
  OnMessage(&m);
}

void XmppClient::OnSocketRead(const char* bytes, size_t len) {
  {
    xbase::CritScope lock(&input_lock_);
    input_.append(bytes, len);
  }
  xbase::Message m;
  m.handler = this;
  m.message_id = MSG_SOCKET_READ;
  OnMessage(&m);
}

void XmppClient::OnMessage(xbase::Message* message) {
  switch (message->message_id) {
    case MSG_SOCKET_READ: {
      xbase::CritScope lock(&input_lock_);
      std::string input;
      input.swap(input_);
      if (engine_) engine_->HandleInput(input.data(), input.size());
      break;
    }
    case MSG_SOCKET_STATE: {
      auto* payload = static_cast<xbase::MessagePayload<StateStruct>*>(message->data);
      StateStruct s = payload->value();
      if (s.state == AsyncSocket::STATE_CLOSED) {
        XmppLog(log_, "XMPP: client OnSocketClosed, errode %d", s.error);
        if (engine_) {
          if (s.error == kSocketErrorTlsHandshake)
            engine_->SignalTlsFailure();
          else
            engine_->ConnectionClosed(s.error);
        }
      } else if (s.state == AsyncSocket::STATE_OPEN) {
        XmppLog(log_, "XMPP: client OnSocketConnected");
        if (engine_) engine_->Connect();
      }
      break;
    }
    case MSG_LOGIN_TIMEOUT:
      if (engine_ && engine_->GetState() != XmppEngine::STATE_OPEN &&
          engine_->GetState() != XmppEngine::STATE_CLOSED) {
        XmppLog(log_, "XMPP: client login timed out after %u ms", login_timeout_ms_);
        engine_->SignalLoginTimeout();
      }
      break;
    default:
      break;
  }
  delete message->data;
  message->data = nullptr;
}

}  // namespace xmpp
