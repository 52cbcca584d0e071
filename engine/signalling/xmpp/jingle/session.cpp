/*
 * Runs one call session as a state machine. Local calls and incoming stanzas check state_, send or
 * parse XML and move on through SetState, which signals listeners at once and posts MSG_STATE.
 * OnMessage then takes the follow-up step: accepted becomes in progress, refused becomes
 * terminated, and terminated has the manager destroy the session. Candidates gather in
 * pending_transport_ under lock_ until a posted flush sends them as one transport-info. Stanzas
 * leave through SignalOutgoingMessage and SignalErrorMessage.
 */
#include "engine/signalling/xmpp/jingle/session.h"

#include <strings.h>

#include "engine/signalling/xmpp/jingle/jingle_constants.h"
#include "engine/signalling/xmpp/jingle/session_manager.h"
#include "engine/signalling/xmpp/xml/xml_element.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace jingle {

using xmpp::QName;
using xmpp::XmlElement;

namespace {

const char kNotAllowedInState[] = "message not allowed in current state";

XmlElement* NewTransport() { return new XmlElement(kQnP2pTransport, true); }

void StrAttribToXmlEnum(void* context, const Norvan::tiStrAttributes*, const char* name, const char* value) {
  // Pairs without a name or value are skipped, so the list may end up empty; StrAttribToXml checks
  // for that.
  if (!name || !value || !*name) return;
  auto* parent = static_cast<XmlElement*>(context);
  auto* attribute = new XmlElement(QN_ATTRIBUTE);
  attribute->AddAttr(QN_ATTR_NAME, name);
  attribute->AddAttr(QN_ATTR_VALUE, value);
  parent->AddElement(attribute);
}

}  // namespace

Session::Session(SessionManager* manager, const std::string& name, const SessionID& id, const std::string& type,
                 SessionClient* client)
    : manager_(manager), name_(name), id_(id), session_type_(type), client_(client) {}

Session::~Session() {
  state_ = STATE_DEINIT;
  // Removes queued state, timer and flush messages, which would otherwise reach a deleted object.
  if (thread()) thread()->Clear(this, xbase::kAnyMessageId);
  for (auto& list : sent_) list.clear();
}

// Null without a manager, so callers test it; timers and posted follow-up steps are then simply
// left out.
xbase::Thread* Session::thread() const { return manager_ ? manager_->thread() : nullptr; }

void Session::SetLocalDescription(SessionDescription* description) {
  // OnModify and ChooseTransport pass the session's own description back through Accept. Resetting
  // the pointer to the object it already holds would delete that object and leave it dangling.
  if (description != local_description_.get()) local_description_.reset(description);
}

void Session::SetRemoteDescription(SessionDescription* description) {
  if (description != remote_description_.get()) remote_description_.reset(description);
}

// A null result is fine for callers, because SendSessionMessage skips null elements.
XmlElement* Session::TranslateLocal() {
  if (!client_ || !local_description_) return nullptr;
  return client_->TranslateSessionDescription(local_description_.get());
}

// Takes over the elements: they become children of the stanza and are freed with it, so callers
// pass new objects or copies.
void Session::SendSessionMessage(const std::string& action, const XmlElements& elements) {
  std::unique_ptr<XmlElement> iq(new XmlElement(xmpp::QN_IQ));
  iq->AddAttr(xmpp::QN_TO, remote_name_);
  iq->AddAttr(xmpp::QN_TYPE, xmpp::STR_SET);
  auto* session = new XmlElement(QN_SESSION, true);
  session->AddAttr(xmpp::QN_TYPE, action);
  session->AddAttr(xmpp::QN_ID, id_.id_str());
  session->AddAttr(QN_INITIATOR, id_.initiator());
  for (XmlElement* e : elements)
    if (e) session->AddElement(e);
  iq->AddElement(session);
  // The stanza is only lent for the duration of the signal; a listener that needs it later must
  // copy it.
  SignalOutgoingMessage(this, iq.get());
}

void Session::SendAcknowledgementMessage(const XmlElement* stanza) {
  std::unique_ptr<XmlElement> iq(new XmlElement(xmpp::QN_IQ));
  iq->AddAttr(xmpp::QN_TO, remote_name_);
  // The result repeats the request's id so that the peer can pair the two.
  iq->AddAttr(xmpp::QN_ID, stanza->Attr(xmpp::QN_ID));
  iq->AddAttr(xmpp::QN_TYPE, xmpp::STR_RESULT);
  SignalOutgoingMessage(this, iq.get());
}

void Session::SetState(State state) {
  // Setting the current state again neither signals nor posts.
  if (state == state_) return;
  state_ = state;
  // state_ is already updated, so a handler may change it again from inside the signal.
  // PhoneSessionClient does so when it rejects: received-initiate becomes sent-reject and two
  // messages are queued. The first moves to sent-terminate, and the second, seeing that state,
  // destroys the session.
  SignalState(this, state);
  // Posted rather than handled here, so the session is not destroyed while its own methods are
  // still on the stack.
  if (thread()) thread()->Post(this, MSG_STATE);
}

// A mismatch also sends the error to the peer, so a caller that gets false must not answer the
// stanza again.
bool Session::CheckState(const XmlElement* stanza, State expected) {
  if (state_ == expected) return true;
  SignalErrorMessage(this, stanza, xmpp::QN_STANZA_NOT_ALLOWED, "modify", kNotAllowedInState, nullptr);
  return false;
}

void Session::BadRequest(const XmlElement* stanza, const std::string& text, const XmlElement* extra) {
  SignalErrorMessage(this, stanza, xmpp::QN_STANZA_BAD_REQUEST, "modify", text, extra);
}

const XmlElement* Session::FindRequiredElement(const XmlElement* stanza, const XmlElement* parent,
                                               const QName& name) {
  // As in CheckState, the error has already gone out when this returns null.
  const XmlElement* child = parent->FirstNamed(name);
  if (!child)
    BadRequest(stanza,
               "element '" + parent->ElementName().Merged() + "' missing required child '" + name.Merged() + "'",
               nullptr);
  return child;
}

bool Session::FindRequiredAttribute(const XmlElement* stanza, const XmlElement* element, const QName& name,
                                    std::string* value) {
  if (!element->HasAttr(name)) {
    BadRequest(stanza,
               "element '" + element->ElementName().Merged() + "' missing required attribute '" + name.Merged() +
                   "'",
               nullptr);
    return false;
  }
  *value = element->Attr(name);
  return true;
}

bool Session::FindRemoteSessionDescription(const XmlElement* stanza, const XmlElement* session) {
  // The description is looked up in the namespace given by the session type.
  const XmlElement* description = FindRequiredElement(stanza, session, QName(session_type_, "description"));
  if (!description || !client_) return false;
  // Finding the element is enough here: a description without a usable codec is still stored, and
  // refusing it is left to listeners of the state change.
  SetRemoteDescription(client_->CreateRemoteSessionDescription(description));
  return true;
}

void Session::InitExtraXmlRoot(const XmlElement* session) {
  // Extras from an earlier message are dropped first. Without new ones the root stays null, which
  // GetCallAttributes checks before reading.
  extra_root_.reset();
  for (const XmlElement* e = session->FirstElement(); e; e = e->NextElement()) {
    // Compared by local name only, so a description or transport from any namespace is left out.
    const std::string& local = e->ElementName().LocalPart();
    if (local == "description" || local == "transport") continue;
    if (!extra_root_) extra_root_.reset(new XmlElement(xmpp::QN_EMPTY));
    extra_root_->AddElement(new XmlElement(*e));
  }
}

void Session::StrAttribToXml(const Norvan::tiStrAttributes* attributes, XmlElements* elements) {
  if (!attributes || attributes->IsEmpty()) return;
  auto* element = new XmlElement(QN_ATTRIBUTES, true);
  attributes->Enum(&StrAttribToXmlEnum, element);
  // The callback may have skipped every pair; an empty attributes element is not sent.
  if (!element->FirstElement()) {
    delete element;
    return;
  }
  elements->push_back(element);
}

// Needs a non-null extra_root_, which GetCallAttributes ensures. True means at least one attribute
// was stored.
bool Session::StrAttribFromXml(Norvan::tiStrAttributes* attributes) const {
  const XmlElement* list = extra_root_->FirstNamed(QN_ATTRIBUTES);
  if (!list) return false;
  bool any = false;
  for (const XmlElement* a = list->FirstNamed(QN_ATTRIBUTE); a; a = a->NextNamed(QN_ATTRIBUTE)) {
    if (!a->HasAttr(QN_ATTR_NAME)) continue;
    const std::string& value = a->Attr(QN_ATTR_VALUE);
    if (attributes->Set(a->Attr(QN_ATTR_NAME).c_str(), value.c_str())) any = true;
  }
  return any;
}

bool Session::GetCallAttributes(Norvan::tiStrAttributes* attributes) const {
  if (!attributes || !extra_root_) return false;
  return StrAttribFromXml(attributes);
}

void Session::CancelRingTimeout() {
  if (thread()) thread()->Clear(this, MSG_RING_TIMEOUT);
}

bool Session::Initiate(const std::string& to, const Norvan::tiStrAttributes* attributes,
                       SessionDescription* description, uint32_t ring_timeout_ms) {
  if (state_ != STATE_INIT) {
    // The session owns the description from the call on, so a refused call frees it, except when
    // it is the one already held.
    if (description != local_description_.get()) delete description;
    return false;
  }
  remote_name_ = to;
  initiator_ = true;
  SetLocalDescription(description);
  XmlElements children{TranslateLocal(), NewTransport()};
  StrAttribToXml(attributes, &children);
  SendSessionMessage(ACTION_INITIATE, children);
  SetState(STATE_SENTINITIATE);
  // Clears a leftover timer so that the new one runs alone. A timeout of 0 selects the default.
  CancelRingTimeout();
  if (thread())
    thread()->PostDelayed(ring_timeout_ms ? ring_timeout_ms : kDefaultRingTimeoutMs, this, MSG_RING_TIMEOUT);
  return true;
}

bool Session::Accept(SessionDescription* description, const Norvan::tiStrAttributes* attributes) {
  // Valid for a first offer and for a re-offer during the call.
  if (state_ != STATE_RECEIVEDINITIATE && state_ != STATE_RECEIVEDMODIFY) {
    if (description != local_description_.get()) delete description;
    return false;
  }
  // Answering a re-offer does not make this side the answerer of the call.
  if (state_ == STATE_RECEIVEDINITIATE) initiator_ = false;
  SetLocalDescription(description);
  XmlElements children{TranslateLocal()};
  StrAttribToXml(attributes, &children);
  SendSessionMessage(ACTION_ACCEPT, children);
  // A passing state: the posted MSG_STATE moves the session on to in progress.
  SetState(STATE_SENTACCEPT);
  return true;
}

bool Session::Reject() {
  if (state_ != STATE_RECEIVEDINITIATE && state_ != STATE_RECEIVEDMODIFY) return false;
  initiator_ = false;
  SendSessionMessage(ACTION_REJECT, XmlElements());
  SetState(STATE_SENTREJECT);
  return true;
}

bool Session::Redirect(const std::string& target) {
  if (state_ != STATE_RECEIVEDINITIATE) return false;
  initiator_ = false;
  auto* to = new XmlElement(QN_REDIRECT_TARGET);
  to->AddAttr(xmpp::QN_NAME, target);
  // The cookie tells the new target which session the redirected call came from; OnRedirect on the
  // caller's side copies it into the next initiate.
  auto* cookie = new XmlElement(QN_REDIRECT_COOKIE);
  auto* regarding = new XmlElement(QN_REDIRECT_REGARDING);
  regarding->AddAttr(xmpp::QN_NAME, name_);
  cookie->AddElement(regarding);
  SendSessionMessage(ACTION_REDIRECT, XmlElements{to, cookie});
  SetState(STATE_SENTREDIRECT);
  return true;
}

bool Session::Modify(const XmlElements* extra, SessionDescription* description) {
  // A second re-offer is refused until the first has been answered and the session is back in
  // progress.
  if (state_ != STATE_INPROGRESS) {
    if (description != local_description_.get()) delete description;
    return false;
  }
  SetLocalDescription(description);
  XmlElements children{TranslateLocal(), NewTransport()};
  // Copied because sending frees the elements it is given, while these stay with the caller.
  if (extra)
    for (const XmlElement* e : *extra)
      if (e) children.push_back(new XmlElement(*e));
  SendSessionMessage(ACTION_MODIFY, children);
  SetState(STATE_SENTMODIFY);
  return true;
}

bool Session::Terminate() {
  switch (state_) {
    // The reject or redirect has already told the peer that the call is over, so only the state
    // changes and no terminate stanza is sent.
    case STATE_SENTREJECT:
    case STATE_RECEIVEDREJECT:
    case STATE_SENTREDIRECT:
      SetState(STATE_SENTTERMINATE);
      return true;
    // Already ending, so a repeated call sends nothing and returns false.
    case STATE_SENTTERMINATE:
    case STATE_RECEIVEDTERMINATE:
    case STATE_DEINIT:
      return false;
    default:
      SendSessionMessage(ACTION_TERMINATE, XmlElements());
      SetState(STATE_SENTTERMINATE);
      return true;
  }
}

void Session::SendInfoMessage(const XmlElements& elements) {
  XmlElements copies;
  // Copies again, so the caller keeps its own elements.
  for (const XmlElement* e : elements)
    if (e) copies.push_back(new XmlElement(*e));
  SendSessionMessage(ACTION_INFO, copies);
}

bool Session::ChooseTransport(const XmlElement* stanza) {
  const XmlElement* session = stanza->FirstNamed(QN_SESSION);
  const XmlElement* found = nullptr;
  // Stops at the first transport that matches in both name and namespace; others in the offer are
  // passed over.
  for (const XmlElement* e = session ? session->FirstElement() : nullptr; e && !found; e = e->NextElement())
    if (e->ElementName().LocalPart() == "transport" && e->ElementName() == kQnP2pTransport) found = e;
  if (!found) {
    SignalErrorMessage(this, stanza, xmpp::QN_STANZA_NOT_ACCEPTABLE, "modify", "no supported transport in offer",
                       nullptr);
    return false;
  }
  SendSessionMessage(ACTION_TRANSPORT_ACCEPT, XmlElements{NewTransport()});
  // With a local description ready the call is accepted at once; otherwise the session waits for a
  // separate Accept.
  if (local_description_) Accept(local_description_.get(), nullptr);
  return true;
}

void Session::SendZuvMessage(const std::string& type) {
  std::unique_ptr<XmlElement> iq(new XmlElement(xmpp::QN_IQ));
  iq->AddAttr(xmpp::QN_TO, remote_name_);
  iq->AddAttr(xmpp::QN_TYPE, xmpp::STR_SET);
  auto* query = new XmlElement(QN_ZUV_QUERY, true);
  query->AddAttr(xmpp::QN_TYPE, type);
  iq->AddElement(query);
  SignalOutgoingMessage(this, iq.get());
}

void Session::OnInitiateFailed() {
  // Applies only while the initiate is unanswered. The session then ends as if the peer had
  // terminated it, without sending a terminate stanza.
  if (state_ != STATE_SENTINITIATE) return;
  CancelRingTimeout();
  SetState(STATE_RECEIVEDTERMINATE);
}

void Session::OnIncomingMessage(const XmlElement* stanza) {
  // Results and errors are ignored here and never acknowledged.
  if (stanza->Attr(xmpp::QN_TYPE) != xmpp::STR_SET) return;
  const XmlElement* session = stanza->FirstNamed(QN_SESSION);
  if (!session) return;
  const std::string& action = session->Attr(xmpp::QN_TYPE);
  // Stays false when a handler refuses the stanza, so an error is not followed by a result.
  bool ack = false;
  if (action == ACTION_INITIATE) {
    ack = CheckState(stanza, STATE_INIT) && OnInitiate(stanza, session);
  } else if (action == ACTION_MODIFY) {
    // In any other state CheckState is bound to fail and is called just to send the error; accept
    // below works the same way.
    if (state_ == STATE_SENTMODIFY || state_ == STATE_RECEIVEDMODIFY || state_ == STATE_INPROGRESS)
      ack = OnModify(stanza, session);
    else
      CheckState(stanza, STATE_INPROGRESS);
  } else if (action == ACTION_ACCEPT) {
    // Besides answering the initiate, an accept may answer a re-offer or arrive while the call is
    // running.
    if (state_ == STATE_SENTINITIATE || state_ == STATE_SENTMODIFY || state_ == STATE_RECEIVEDMODIFY ||
        state_ == STATE_INPROGRESS)
      ack = OnAccept(stanza, session);
    else
      CheckState(stanza, STATE_SENTINITIATE);
  } else if (action == ACTION_REJECT) {
    ack = CheckState(stanza, STATE_SENTINITIATE) && OnReject(stanza);
  } else if (action == ACTION_REDIRECT) {
    ack = CheckState(stanza, STATE_SENTINITIATE) && OnRedirect(stanza, session);
  } else if (action == ACTION_INFO) {
    // Taken in every state, and always acknowledged, like transport-info and terminate below.
    OnInfo(session);
    ack = true;
  } else if (action == ACTION_TRANSPORT_ACCEPT) {
    ack = CheckState(stanza, STATE_SENTINITIATE) && OnTransportAccept(stanza, session);
  } else if (action == ACTION_TRANSPORT_INFO) {
    OnTransportInfo(stanza, session);
    ack = true;
  } else if (action == ACTION_TERMINATE) {
    OnTerminate(session);
    ack = true;
  } else {
    BadRequest(stanza, "unknown session message type", nullptr);
  }
  // The session still exists even after a terminate, because its destruction waits for the posted
  // message.
  if (ack) SendAcknowledgementMessage(stanza);
}

bool Session::OnInitiate(const XmlElement* stanza, const XmlElement* session) {
  if (!FindRemoteSessionDescription(stanza, session)) return false;
  // Extras and the remote name are stored before SetState, so listeners can already read the call
  // attributes and reply to the caller.
  InitExtraXmlRoot(session);
  initiator_ = false;
  remote_name_ = stanza->Attr(xmpp::QN_FROM);
  SetState(STATE_RECEIVEDINITIATE);
  return true;
}

bool Session::OnModify(const XmlElement* stanza, const XmlElement* session) {
  if (!FindRemoteSessionDescription(stanza, session)) return false;
  // The re-offer is answered straight away with the current local description. Listeners hear of
  // the new state first, and the call attributes stay those of the last initiate or accept.
  SetState(STATE_RECEIVEDMODIFY);
  Accept(local_description_.get(), nullptr);
  return true;
}

bool Session::OnAccept(const XmlElement* stanza, const XmlElement* session) {
  if (!FindRemoteSessionDescription(stanza, session)) return false;
  InitExtraXmlRoot(session);
  SetState(STATE_RECEIVEDACCEPT);
  // Left running, the timer would terminate the answered call.
  CancelRingTimeout();
  return true;
}

bool Session::OnReject(const XmlElement*) {
  SetState(STATE_RECEIVEDREJECT);
  CancelRingTimeout();
  return true;
}

bool Session::OnRedirect(const XmlElement* stanza, const XmlElement* session) {
  const XmlElement* target = FindRequiredElement(stanza, session, QN_REDIRECT_TARGET);
  if (!target) return false;
  std::string name;
  if (!FindRequiredAttribute(stanza, target, xmpp::QN_NAME, &name)) return false;
  // Changed only after both checks, so a malformed redirect leaves the session as it was. The
  // state stays sent-initiate and the ring timer started by Initiate keeps running.
  remote_name_ = name;
  XmlElements children{TranslateLocal()};
  if (const XmlElement* cookie = session->FirstNamed(QN_REDIRECT_COOKIE)) children.push_back(new XmlElement(*cookie));
  SendSessionMessage(ACTION_INITIATE, children);
  return true;
}

bool Session::OnTransportAccept(const XmlElement* stanza, const XmlElement* session) {
  const XmlElement* answer = nullptr;
  for (const XmlElement* e = session->FirstElement(); e; e = e->NextElement()) {
    // Transports from other namespaces are ignored; exactly one peer-to-peer transport must
    // remain.
    if (e->ElementName().LocalPart() != "transport" || e->ElementName().NamespaceName() != kNsP2pTransport)
      continue;
    if (answer) {
      BadRequest(stanza, "transport-accept has two answers", nullptr);
      return false;
    }
    // The answer must be empty, as NewTransport writes it; candidates travel in transport-info.
    if (e->FirstChild()) {
      BadRequest(stanza, "transport-accept is not acceptable", nullptr);
      return false;
    }
    answer = e;
  }
  if (!answer) {
    SignalErrorMessage(this, stanza, xmpp::QN_STANZA_NOT_ALLOWED, "modify", "no supported transport in answer",
                       nullptr);
    return false;
  }
  return true;
}

void Session::OnTransportInfo(const XmlElement* stanza, const XmlElement* session) {
  std::list<Norvan::tsSignMediaPort> lists[4];
  for (const XmlElement* t = session->FirstElement(); t; t = t->NextElement()) {
    if (t->ElementName().LocalPart() != "transport") continue;
    for (const XmlElement* c = t->FirstNamed(kQnP2pCandidate); c; c = c->NextNamed(kQnP2pCandidate)) {
      std::string name, type;
      Norvan::tsSignMediaPort port;
      // One unusable candidate is skipped and the rest are still delivered.
      if (!ParseCandidate(stanza, c, &name, &type, &port)) continue;
      for (int i = 0; i < 4; ++i) {
        // A name that is not in s_types matches no index, and the candidate is dropped.
        if (name != s_types[i]) continue;
        port.mediaType = static_cast<uint32_t>(i);
        lists[i].push_back(port);
        break;
      }
    }
  }
  // Delivers candidates in rounds, one per medium at most. With two for voice and one for video,
  // the first signal carries both media and the second only voice, with null for the rest.
  for (;;) {
    const Norvan::tsSignMediaPort* heads[4];
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      heads[i] = lists[i].empty() ? nullptr : &lists[i].front();
      any = any || heads[i];
    }
    if (!any) break;
    // The pointers refer to list nodes that are removed right after, so listeners must copy what
    // they keep.
    SignalRemoteCandidates(this, heads[0], heads[1], heads[2], heads[3]);
    for (auto& list : lists)
      if (!list.empty()) list.pop_front();
  }
}

void Session::OnInfo(const XmlElement* session) {
  XmlElements copies;
  for (const XmlElement* e = session->FirstElement(); e; e = e->NextElement()) copies.push_back(new XmlElement(*e));
  // The copies live only until the signal returns.
  SignalInfoMessage(this, copies);
  for (XmlElement* e : copies) delete e;
}

void Session::OnTerminate(const XmlElement* session) {
  for (const XmlElement* e = session->FirstElement(); e; e = e->NextElement()) {
    // Each child's name is reported as a reason before the state changes, so listeners know why
    // the call ended when they see that it did.
    SignalTerminateReason(this, e->ElementName().LocalPart());
    CancelRingTimeout();
  }
  SetState(STATE_RECEIVEDTERMINATE);
  CancelRingTimeout();
}

void Session::SendCandidates(const Ports lists[4]) {
  xbase::CritScope lock(&lock_);
  // Starts at 1 when a transport is already waiting, so its contents, such as an end marker, get a
  // flush even if this call adds no new port.
  int count = 0;
  if (!pending_transport_)
    pending_transport_.reset(NewTransport());
  else
    count = 1;
  for (int media = 0; media < 4; ++media) {
    for (const Norvan::tsSignMediaPort& port : lists[media]) {
      // Entries without a port or address are not usable candidates yet.
      if (port.rtp.port == 0 || port.rtp.Ip() == 0) continue;
      bool sent = false;
      // Compares with everything sent during the session, so repeating a list sends nothing twice.
      // The same address under another protocol counts as new.
      for (const Norvan::tsSignMediaPort& s : sent_[media])
        if (s.rtp == port.rtp && strcasecmp(s.protocol, port.protocol) == 0) sent = true;
      if (sent) continue;
      sent_[media].push_back(port);
      pending_transport_->AddElement(TranslateCandidate(s_types[media], port));
      ++count;
    }
  }
  // The posted flush gathers candidates from several calls into one message; a fresh transport
  // that stayed empty is dropped instead of being sent.
  if (count > 0) {
    if (thread()) thread()->Post(this, MSG_FLUSH_CANDIDATES);
  } else {
    pending_transport_.reset();
  }
}

void Session::SendCandidatesComplete(uint32_t media) {
  if (media > 3) return;
  // Candidates for a medium can be complete without one having been sent; the call is then
  // terminated.
  if (sent_[media].empty()) Terminate();
  xbase::CritScope lock(&lock_);
  if (!pending_transport_) pending_transport_.reset(NewTransport());
  // The marker is only queued here and leaves with the next flush.
  auto* marker = new XmlElement(kQnP2pCandidate);
  marker->AddAttr(xmpp::QN_NAME, s_types[media]);
  marker->AddAttr(QN_ENDOFCANDIDATES, "true");
  pending_transport_->AddElement(marker);
}

void Session::OnMessage(xbase::Message* message) {
  uint32_t id = message->message_id;
  // Freed before the switch because the destroy path returns early, and nulled so that it cannot
  // be freed again through the message.
  delete message->data;
  message->data = nullptr;
  switch (id) {
    case MSG_STATE:
      // Acts on the state at handling time, not at posting time, so a message queued for an
      // earlier state does the work of the current one.
      switch (state_) {
        case STATE_SENTACCEPT:
        case STATE_RECEIVEDACCEPT:
          SetState(STATE_INPROGRESS);
          // Runs on either side of the call, and again whenever a re-offer brings the session back
          // to in progress.
          if (remote_name_.find(kPeerMessengerDomain) != std::string::npos) SendZuvMessage("unmuted");
          break;
        case STATE_SENTREJECT:
        case STATE_RECEIVEDREJECT:
        case STATE_SENTREDIRECT:
          // Sends nothing in these states; it moves to sent-terminate, whose own message then
          // destroys the session.
          Terminate();
          break;
        case STATE_SENTTERMINATE:
        case STATE_RECEIVEDTERMINATE:
          // Deletes this session.
          if (manager_) manager_->DestroySession(this);
          // The object may be gone, so no member can be touched after this point.
          return;
        default:
          break;
      }
      break;
    case MSG_RING_TIMEOUT:
      // Accept, reject and terminate from the peer cancel the timer, so this normally ends a call
      // that was never answered.
      Terminate();
      break;
    case MSG_FLUSH_CANDIDATES: {
      xbase::CritScope lock(&lock_);
      // The first flush takes the whole transport; flushes still queued behind it find null and do
      // nothing.
      if (pending_transport_) SendSessionMessage(ACTION_TRANSPORT_INFO, XmlElements{pending_transport_.release()});
      break;
    }
    default:
      break;
  }
}

}  // namespace jingle
