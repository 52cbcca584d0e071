/*
 * Routes session stanzas between the stream and the call sessions, which it owns in a map keyed by
 * initiator and id. An incoming stanza goes to the session whose key and peer both match;
 * otherwise only an initiate with an unused key and a known description can lead to a new session.
 * What the sessions send or complain about arrives through two signals and leaves through
 * SignalOutgoingMessage. Stanzas are only lent to the listeners of that signal, so a listener must
 * copy what it keeps. Clients are borrowed and have to outlive the sessions that point to them.
 */
#include "engine/signalling/xmpp/jingle/session_manager.h"

#include "engine/signalling/xmpp/base/random.h"
#include "engine/signalling/xmpp/jingle/jingle_constants.h"
#include "engine/signalling/xmpp/xml/jid.h"
#include "engine/signalling/xmpp/xml/xml_element.h"
#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace jingle {

using xmpp::XmlElement;

SessionManager::SessionManager(xbase::Thread* thread) : thread_(thread) {}

SessionManager::~SessionManager() {
  // Sessions still here go without being reported.
  std::map<SessionID, Session*> sessions;
  // The map is emptied before anything is deleted, so a call back into the manager during a
  // deletion finds no session and cannot delete one twice.
  sessions.swap(sessions_);
  for (auto& entry : sessions) delete entry.second;
}

void SessionManager::AddClient(const std::string& ns, SessionClient* client) { clients_[ns] = client; }
// This only stops new look-ups. DestroySession still calls the client that a session holds, so the
// client must stay alive until its sessions are gone.
void SessionManager::RemoveClient(const std::string& ns) { clients_.erase(ns); }

SessionClient* SessionManager::GetClient(const std::string& ns) const {
  auto it = clients_.find(ns);
  return it == clients_.end() ? nullptr : it->second;
}

// Starts an outgoing call: the local name becomes the initiator half of the key.
Session* SessionManager::CreateSession(const std::string& name, const std::string& session_type) {
  SessionID id;
  id.set_initiator(name);
  // Draws again until the whole key is free, since the other overload would destroy a session
  // already filed under it.
  do {
    id.set_id(CreateRandomId());
  } while (sessions_.count(id));
  return CreateSession(name, id, session_type, false);
}

// A session already stored under the key is destroyed and reported as such before the new one
// takes its place. OnIncomingMessage rules that case out for initiates from a peer.
Session* SessionManager::CreateSession(const std::string& name, const SessionID& id, const std::string& session_type,
                                       bool received_initiate) {
  SessionClient* client = GetClient(session_type);
  auto* session = new Session(this, name, id, session_type, client);
  auto it = sessions_.find(id);
  if (it != sessions_.end()) DestroySession(it->second);
  sessions_[id] = session;
  // Connected before the creation is announced, so that anything a listener makes the session send
  // already gets out.
  session->SignalOutgoingMessage.connect(this, &SessionManager::OnOutgoingMessage);
  session->SignalErrorMessage.connect(this, &SessionManager::OnErrorMessage);
  SignalSessionCreate(session, received_initiate);
  if (client) client->OnSessionCreate(session, received_initiate);
  return session;
}

// Does nothing for null or for a session that is not the one stored under its key. Listeners and
// the client are told while the object is still whole; afterwards each pointer to it is dead.
void SessionManager::DestroySession(Session* session) {
  if (!session) return;
  auto it = sessions_.find(session->id());
  if (it == sessions_.end() || it->second != session) return;
  SignalSessionDestroy(session);
  if (session->client()) session->client()->OnSessionDestroy(session);
  sessions_.erase(it);
  delete session;
}

Session* SessionManager::GetSession(const SessionID& id) const {
  auto it = sessions_.find(id);
  return it == sessions_.end() ? nullptr : it->second;
}

// Answers to our own requests are of type result or error and fail the first test. The three
// attributes need only be present here; their values are examined in OnIncomingMessage.
bool SessionManager::IsSessionMessage(const XmlElement* stanza) {
  if (stanza->ElementName() != xmpp::QN_IQ || stanza->Attr(xmpp::QN_TYPE) != xmpp::STR_SET) return false;
  const XmlElement* session = stanza->FirstNamed(QN_SESSION);
  return session && session->HasAttr(xmpp::QN_TYPE) && session->HasAttr(xmpp::QN_ID) &&
         session->HasAttr(QN_INITIATOR);
}

// The key alone is not enough: the other end must match too, which is "from" on a received stanza
// and "to" on one we sent. A null result thus means either an unknown key or a known key used by
// another peer.
Session* SessionManager::FindSessionForStanza(const XmlElement* stanza, bool incoming) const {
  const XmlElement* element = stanza->FirstNamed(QN_SESSION);
  if (!element) return nullptr;
  Session* session = GetSession(SessionID(element->Attr(xmpp::QN_ID), element->Attr(QN_INITIATOR)));
  if (!session) return nullptr;
  xmpp::Jid peer(stanza->Attr(incoming ? xmpp::QN_FROM : xmpp::QN_TO));
  return xmpp::Jid(session->remote_name()) == peer ? session : nullptr;
}

// Picks the first description, in document order, whose namespace has a client. Descriptions
// nobody serves are passed over, so a peer may offer several; an empty result means none fits.
std::string SessionManager::FindClient(const XmlElement* session) const {
  for (const XmlElement* e = session->FirstElement(); e; e = e->NextElement()) {
    if (e->ElementName().LocalPart() != "description") continue;
    if (GetClient(e->ElementName().NamespaceName())) return e->ElementName().NamespaceName();
  }
  return std::string();
}

// The order of the checks decides the answer: a stray action gets "unknown session", a taken key a
// conflict, an unserved description a bad request, and a client's refusal an acknowledgement plus
// a terminate. Only then is a session made.
void SessionManager::OnIncomingMessage(const XmlElement* stanza) {
  if (Session* session = FindSessionForStanza(stanza, true)) {
    session->OnIncomingMessage(stanza);
    return;
  }
  const XmlElement* element = stanza->FirstNamed(QN_SESSION);
  if (!element) return;
  SessionID id(element->Attr(xmpp::QN_ID), element->Attr(QN_INITIATOR));
  if (element->Attr(xmpp::QN_TYPE) != ACTION_INITIATE) {
    SendErrorMessage(stanza, xmpp::QN_STANZA_BAD_REQUEST, "modify", "unknown session", nullptr);
    return;
  }
  // A live session keeps its key: another peer cannot take it over.
  if (GetSession(id)) {
    SendErrorMessage(stanza, xmpp::QN_STANZA_CONFLICT, "cancel", "session id in use", nullptr);
    return;
  }
  std::string ns = FindClient(element);
  if (ns.empty()) {
    SendErrorMessage(stanza, xmpp::QN_STANZA_BAD_REQUEST, "modify", "unknown session description type", nullptr);
    return;
  }
  std::string refusal = GetClient(ns)->InitiateRefusal(element);
  if (!refusal.empty()) {
    RefuseInitiate(stanza, refusal);
    return;
  }
  Session* session = CreateSession(stanza->Attr(xmpp::QN_TO), id, ns, true);
  // The session must still exist when this returns, since its state is read next. Listeners must
  // not destroy it from within the call.
  session->OnIncomingMessage(stanza);
  if (session->state() == Session::STATE_INIT) {
    // The initiate failed the session's checks and was answered with an error.
    DestroySession(session);
    return;
  }
  // A call rejected while the initiate was being handled needs no transport.
  if (session->state() != Session::STATE_SENTREJECT) session->ChooseTransport(stanza);
}

void SessionManager::RefuseInitiate(const XmlElement* stanza, const std::string& reason) {
  // The initiate is acknowledged, then ended with the reason: no session
  // is made, so nothing rings.
  const XmlElement* element = stanza->FirstNamed(QN_SESSION);
  // Both stanzas live on the stack and are gone when this method returns. The first repeats the
  // peer's id so that the peer can match it to its initiate.
  XmlElement ack(xmpp::QN_IQ);
  ack.AddAttr(xmpp::QN_TO, stanza->Attr(xmpp::QN_FROM));
  ack.AddAttr(xmpp::QN_ID, stanza->Attr(xmpp::QN_ID));
  ack.AddAttr(xmpp::QN_TYPE, xmpp::STR_RESULT);
  SignalOutgoingMessage(&ack);
  // This is a new request and gets no id here; SessionSendTask::Send fills one in.
  XmlElement iq(xmpp::QN_IQ);
  iq.AddAttr(xmpp::QN_TO, stanza->Attr(xmpp::QN_FROM));
  iq.AddAttr(xmpp::QN_TYPE, xmpp::STR_SET);
  auto* session = new XmlElement(QN_SESSION, true);
  session->AddAttr(xmpp::QN_TYPE, ACTION_TERMINATE);
  session->AddAttr(xmpp::QN_ID, element->Attr(xmpp::QN_ID));
  session->AddAttr(QN_INITIATOR, element->Attr(QN_INITIATOR));
  // The reason becomes the name of an empty element in the session namespace, so it must be a
  // valid XML name.
  session->AddElement(new XmlElement(xmpp::QName(NS_SESSION, reason)));
  iq.AddElement(session);
  SignalOutgoingMessage(&iq);
}

// Returns a new stanza that the caller owns. It goes back to the sender with the id of the request
// and copies of its children, followed by the error element.
XmlElement* SessionManager::CreateErrorMessage(const XmlElement* stanza, const xmpp::QName& condition,
                                               const std::string& type, const std::string& text,
                                               const XmlElement* extra) {
  auto* iq = new XmlElement(xmpp::QN_IQ);
  iq->AddAttr(xmpp::QN_TO, stanza->Attr(xmpp::QN_FROM));
  iq->AddAttr(xmpp::QN_ID, stanza->Attr(xmpp::QN_ID));
  iq->AddAttr(xmpp::QN_TYPE, xmpp::STR_ERROR);
  for (const XmlElement* e = stanza->FirstElement(); e; e = e->NextElement()) iq->AddElement(new XmlElement(*e));
  auto* error = new XmlElement(xmpp::QN_ERROR);
  error->AddAttr(xmpp::QN_TYPE, type);
  // A condition from another namespace is preceded by the generic undefined-condition, so a peer
  // that knows only the standard conditions still finds one.
  if (condition.NamespaceName() != xmpp::ns_stanza())
    error->AddElement(new XmlElement(xmpp::QN_STANZA_UNDEFINED_CONDITION, true));
  error->AddElement(new XmlElement(condition, true));
  if (extra) error->AddElement(new XmlElement(*extra));
  if (!text.empty()) {
    auto* t = new XmlElement(xmpp::QN_STANZA_TEXT, true);
    t->AddAttr(xmpp::QN_XML_LANG, "en");
    t->SetBodyText(text);
    error->AddElement(t);
  }
  iq->AddElement(error);
  return iq;
}

void SessionManager::SendErrorMessage(const XmlElement* stanza, const xmpp::QName& condition, const std::string& type,
                                      const std::string& text, const XmlElement* extra) {
  // The reply is deleted when this method ends, after all listeners have run.
  std::unique_ptr<XmlElement> error(CreateErrorMessage(stanza, condition, type, text, extra));
  SignalOutgoingMessage(error.get());
}

// Funnels the stanzas of all sessions into the manager's one signal, so the stream side connects
// only once.
void SessionManager::OnOutgoingMessage(Session*, const XmlElement* stanza) { SignalOutgoingMessage(stanza); }

void SessionManager::OnErrorMessage(Session*, const XmlElement* stanza, const xmpp::QName& condition,
                                    const std::string& type, const std::string& text, const XmlElement* extra) {
  SendErrorMessage(stanza, condition, type, text, extra);
}

void SessionManager::OnIncomingResponse(const XmlElement*, const XmlElement*) {}
void SessionManager::OnFailedSend(const XmlElement* sent, const XmlElement* reply) {
  // An initiate the server could not deliver (the peer is offline) ends the
  // call; other failures change nothing.
  if (!sent || !reply) return;
  const XmlElement* element = sent->FirstNamed(QN_SESSION);
  if (!element || element->Attr(xmpp::QN_TYPE) != ACTION_INITIATE) return;
  // False compares the peer with "to", because this is our own stanza. The session may be gone by
  // the time the error arrives, hence the null check.
  Session* session = FindSessionForStanza(sent, false);
  if (session) session->OnInitiateFailed();
}

}  // namespace jingle
