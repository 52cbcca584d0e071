/*
 * Drives the client login as a state machine that advances one received element at a time.
 * IncomingStanza lends an element to Advance, which runs states until one needs an element that
 * has not arrived. With TLS in use the stream header goes out three times: for STARTTLS, for SASL
 * on the encrypted stream and for resource binding after authentication. Each restart goes back to
 * LOGINSTATE_INIT, and the next phase is chosen from the engine's TLS flag and auth_needed_.
 * FinishLogin and Failure both end in LOGINSTATE_DONE, after which Advance does nothing but return
 * false.
 */
#include "engine/signalling/xmpp/stream/xmpp_login_task.h"

#include <utility>
#include <vector>

#include "engine/signalling/xmpp/xml/xmpp_constants.h"
#include "engine/signalling/xmpp/stream/xmpp_engine_core.h"
#include "engine/signalling/xmpp/base/xmpp_log.h"

namespace xmpp {

namespace {
// Built on first use and never freed, so the name does not depend on the order in which static
// objects are constructed or destroyed.
const QName& QnSessionOptional() {
  static const QName* name = new QName(true, ns_session(), "optional");
  return *name;
}
}  // namespace

XmppLoginTask::XmppLoginTask(XmppEngineCore* engine, kelvo::intrusive_ptr<Norvan::tNorvanLog> log)
    : engine_(engine), log_(log) {}

XmppLoginTask::~XmppLoginTask() = default;

// The element is borrowed for this call only, so the pointer is cleared after Advance even if no
// state took it. A null element is valid: in LOGINSTATE_INIT it sends the stream header and then
// waits.
void XmppLoginTask::IncomingStanza(const XmlElement* element, bool is_start) {
  element_ = element;
  is_start_ = is_start;
  Advance();
  element_ = nullptr;
  is_start_ = false;
}

// Queues a copy, since the queue can outlive the caller's element. FinishLogin sends the copies in
// the order they were queued.
void XmppLoginTask::OutgoingStanza(const XmlElement* element) {
  pending_.emplace_back(new XmlElement(*element));
}

// Hands out the current element once; a second call during the same Advance gets null. This keeps
// one element from answering two states and makes the loop stop to wait for input.
const XmlElement* XmppLoginTask::NextStanza() {
  const XmlElement* e = element_;
  element_ = nullptr;
  return e;
}

// Returns false so that a step can end Advance with a single return statement. The state is set
// first, so IsDone already holds while the engine handles the error.
bool XmppLoginTask::Failure(int error) {
  state_ = LOGINSTATE_DONE;
  engine_->SignalError(static_cast<XmppEngine::Error>(error), 0);
  return false;
}

bool XmppLoginTask::HandleStartStream(const XmlElement* element) {
  if (element->ElementName() != QN_STREAM_STREAM) return false;
  if (element->Attr(QN_XMLNS) != "jabber:client") return false;
  if (element->Attr(QN_VERSION) != "1.0") return false;
  if (!element->HasAttr(QN_ID)) return false;
  return true;
}

// Keeps its own copy because later states read the offers after the received element is gone:
// RequestBind looks for bind, and SessionWanted looks for session once the bind result is in.
bool XmppLoginTask::HandleFeatures(const XmlElement* element) {
  if (element->ElementName() != QN_STREAM_FEATURES) return false;
  features_.reset(new XmlElement(*element));
  return true;
}

// Session establishment is wanted when the server lists it without marking
// it optional; servers that leave it out or mark it optional skip it.
bool XmppLoginTask::SessionWanted() const {
  if (!features_) return false;
  const XmlElement* session = features_->FirstNamed(QN_SESSION_SESSION);
  return session && !session->FirstNamed(QnSessionOptional());
}

// The order matters: the task is done before the engine hears of the bound JID, and the held
// stanzas go out only after that, when the stream has its full address.
void XmppLoginTask::FinishLogin() {
  state_ = LOGINSTATE_DONE;
  engine_->SignalBound(full_jid_);
  for (auto& stanza : pending_) engine_->InternalSendStanza(stanza.get());
  pending_.clear();
}

// The answer to STARTTLS: TLS starts and the stream restarts.
std::optional<bool> XmppLoginTask::ProceedTls() {
  const XmlElement* element = nullptr;
  if (!(element = NextStanza())) return true;
  if (element->ElementName() != QN_TLS_PROCEED) return Failure(XmppEngine::ERROR_TLS);
  if (!engine_->StartTls(engine_->GetUser().Domain())) {
    state_ = LOGINSTATE_DONE;
    return false;
  }
  // With the flag cleared, the features of the restarted stream lead to authentication instead of
  // a second STARTTLS.
  engine_->ClearUseTls();
  state_ = LOGINSTATE_INIT;
  return std::nullopt;
}

// The best offered SASL mechanism sends its first message.
std::optional<bool> XmppLoginTask::StartAuth() {
  const XmlElement* mechanisms = features_->FirstNamed(QN_SASL_MECHANISMS);
  if (!mechanisms) return Failure(XmppEngine::ERROR_AUTH);
  std::vector<std::string> names;
  for (const XmlElement* m = mechanisms->FirstNamed(QN_SASL_MECHANISM); m; m = m->NextNamed(QN_SASL_MECHANISM))
    names.push_back(m->BodyText());
  // The choice depends on whether the stream is encrypted, so the same offer can give a mechanism
  // after TLS and an empty name without it. An empty name ends the login.
  std::string choice = engine_->ChooseBestSaslMechanism(names, engine_->IsEncrypted());
  if (choice.empty()) {
    XmppLog(log_, "XMPP: login refused: no usable authentication mechanism%s",
            engine_->IsEncrypted() ? "" : " on an unencrypted stream");
    return Failure(XmppEngine::ERROR_AUTH);
  }
  // The mechanism is kept in the task because ContinueSasl passes every later challenge, and the
  // final success or failure, to this same object.
  sasl_mech_.reset(engine_->GetSaslMechanism(choice));
  if (!sasl_mech_) return Failure(XmppEngine::ERROR_AUTH);
  std::unique_ptr<XmlElement> auth(sasl_mech_->StartSaslAuth());
  if (!auth) return Failure(XmppEngine::ERROR_AUTH);
  engine_->InternalSendStanza(auth.get());
  state_ = LOGINSTATE_SASL_RUNNING;
  return std::nullopt;
}

// SASL challenges, success or failure.
std::optional<bool> XmppLoginTask::ContinueSasl() {
  const XmlElement* element = nullptr;
  if (!(element = NextStanza())) return true;
  if (element->ElementName().NamespaceName() != ns_sasl()) return Failure(XmppEngine::ERROR_AUTH);
  if (element->ElementName() == QN_SASL_CHALLENGE) {
    std::unique_ptr<XmlElement> response(sasl_mech_->HandleSaslChallenge(element));
    if (!response) return Failure(XmppEngine::ERROR_AUTH);
    engine_->InternalSendStanza(response.get());
    // The state stays LOGINSTATE_SASL_RUNNING, so any number of challenge rounds can follow before
    // success or failure.
    return true;
  }
  if (element->ElementName() == QN_SASL_SUCCESS) {
    sasl_mech_->HandleSaslSuccess(element);
    // Success restarts the stream within the same Advance call; the cleared flag makes the next
    // features lead to binding.
    auth_needed_ = false;
    state_ = LOGINSTATE_INIT;
    return std::nullopt;
  }
  sasl_mech_->HandleSaslFailure(element);
  if (element->FirstNamed(QN_MISSING_USERNAME)) return Failure(XmppEngine::ERROR_MISSING_USERNAME);
  return Failure(XmppEngine::ERROR_UNAUTHORIZED);
}

// The resource binding request.
std::optional<bool> XmppLoginTask::RequestBind() {
  if (!features_->FirstNamed(QN_BIND_BIND)) return Failure(XmppEngine::ERROR_BIND);
  XmlElement iq(QN_IQ);
  iq.AddAttr(QN_TYPE, "set");
  // The id is stored to recognise the answer. The session request later replaces it, so a repeated
  // bind result no longer matches.
  iq_id_ = engine_->NextId();
  iq.AddAttr(QN_ID, iq_id_);
  auto* bind = new XmlElement(QN_BIND_BIND, true);
  if (!engine_->GetRequestedResource().empty()) {
    auto* resource = new XmlElement(QN_BIND_RESOURCE);
    resource->SetBodyText(engine_->GetRequestedResource());
    bind->AddElement(resource);
  }
  iq.AddElement(bind);
  engine_->InternalSendStanza(&iq);
  state_ = LOGINSTATE_BIND_REQUESTED;
  return std::nullopt;
}

// The bound JID; then the session request when the server wants one.
std::optional<bool> XmppLoginTask::ReadBindResult() {
  const XmlElement* element = nullptr;
  if (!(element = NextStanza())) return true;
  // Other traffic may arrive before the answer. An iq with another id, or a get or set that
  // happens to carry the same id, is a request or a stranger's reply and is passed over without
  // leaving the state.
  if (element->ElementName() != QN_IQ || element->Attr(QN_ID) != iq_id_ ||
      element->Attr(QN_TYPE) == "get" || element->Attr(QN_TYPE) == "set")
    return true;
  if (element->Attr(QN_TYPE) != "result" || element->FirstElementName() != QN_BIND_BIND)
    return Failure(XmppEngine::ERROR_BIND);
  full_jid_ = Jid(element->FirstElement()->TextNamed(QN_BIND_JID));
  // A JID without a resource does not address one connection, so it counts as a failed bind even
  // though the server answered with a result.
  if (!full_jid_.IsFull()) return Failure(XmppEngine::ERROR_BIND);
  if (!SessionWanted()) {
    FinishLogin();
    return true;
  }
  XmlElement iq(QN_IQ);
  iq.AddAttr(QN_TYPE, "set");
  iq_id_ = engine_->NextId();
  iq.AddAttr(QN_ID, iq_id_);
  iq.AddElement(new XmlElement(QN_SESSION_SESSION, true));
  engine_->InternalSendStanza(&iq);
  state_ = LOGINSTATE_SESSION_REQUESTED;
  return true;
}

// The session result ends the login.
std::optional<bool> XmppLoginTask::ReadSessionResult() {
  const XmlElement* element = nullptr;
  if (!(element = NextStanza())) return true;
  if (element->ElementName() != QN_IQ || element->Attr(QN_ID) != iq_id_ ||
      element->Attr(QN_TYPE) == "get" || element->Attr(QN_TYPE) == "set")
    return true;
  if (element->Attr(QN_TYPE) != "result") return Failure(XmppEngine::ERROR_BIND);
  FinishLogin();
  return true;
}

// True means the login waits for the next element, false that it has ended. States that only send
// break out of the switch and loop on; the receiving state after them then finds no element and
// returns true.
bool XmppLoginTask::Advance() {
  using Step = std::optional<bool> (XmppLoginTask::*)();
  static const std::pair<int, Step> kSteps[] = {
      {LOGINSTATE_TLS_REQUESTED, &XmppLoginTask::ProceedTls},
      {LOGINSTATE_AUTH_INIT, &XmppLoginTask::StartAuth},
      {LOGINSTATE_SASL_RUNNING, &XmppLoginTask::ContinueSasl},
      {LOGINSTATE_BIND_INIT, &XmppLoginTask::RequestBind},
      {LOGINSTATE_BIND_REQUESTED, &XmppLoginTask::ReadBindResult},
      {LOGINSTATE_SESSION_REQUESTED, &XmppLoginTask::ReadSessionResult},
  };
  for (;;) {
    const XmlElement* element = nullptr;
    switch (state_) {
      case LOGINSTATE_INIT: {
        engine_->RaiseReset();
        // The offers belong to the previous stream; the server lists new ones after each restart,
        // for example no STARTTLS once TLS runs.
        features_.reset();
        engine_->InternalSendStart(engine_->GetUser().Domain());
        state_ = LOGINSTATE_STREAMSTART_SENT;
        break;
      }
      case LOGINSTATE_STREAMSTART_SENT: {
        // Anything but a stream header here, such as an early stanza, ends the login with
        // ERROR_VERSION.
        bool is_start = is_start_;
        if (!(element = NextStanza())) return true;
        if (!is_start || !HandleStartStream(element)) return Failure(XmppEngine::ERROR_VERSION);
        state_ = LOGINSTATE_STARTED_XMPP;
        return true;
      }
      case LOGINSTATE_STARTED_XMPP: {
        if (!(element = NextStanza())) return true;
        if (!HandleFeatures(element)) return Failure(XmppEngine::ERROR_VERSION);
        // With TLS wanted, three successive streams take these branches in turn: TLS_INIT, then
        // AUTH_INIT once ProceedTls has cleared the flag, then BIND_INIT once auth_needed_ is
        // false. Without TLS the first stream starts at AUTH_INIT.
        if (engine_->GetUseTls())
          state_ = LOGINSTATE_TLS_INIT;
        else if (auth_needed_)
          state_ = LOGINSTATE_AUTH_INIT;
        else
          state_ = LOGINSTATE_BIND_INIT;
        break;
      }
      case LOGINSTATE_TLS_INIT: {
        // There is no fallback to plain text: when TLS is wanted and the server does not offer it,
        // the login fails before any credentials are sent.
        if (!features_->FirstNamed(QN_TLS_STARTTLS)) return Failure(XmppEngine::ERROR_TLS);
        XmlElement starttls(QN_TLS_STARTTLS, true);
        engine_->InternalSendStanza(&starttls);
        state_ = LOGINSTATE_TLS_REQUESTED;
        break;
      }
      default: {
        Step step = nullptr;
        for (const auto& s : kSteps)
          if (s.first == state_) step = s.second;
        if (!step) return false;
        if (const std::optional<bool> result = (this->*step)()) return *result;
        break;
      }
    }
  }
}

}  // namespace xmpp
