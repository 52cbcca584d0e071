#pragma once

// Owns the call sessions, finds the session of each incoming session IQ,
// creates one for a new initiate and answers faulty ones with errors.

#include <map>
#include <string>

#include "engine/signalling/xmpp/base/sigs.h"
#include "engine/signalling/xmpp/jingle/session.h"
#include "engine/signalling/xmpp/jingle/session_client.h"
#include "engine/signalling/xmpp/stream/xmpp_thread.h"

namespace jingle {

class SessionManager : public sigs::has_slots {
 public:
  explicit SessionManager(xbase::Thread* thread);
  ~SessionManager() override;

  sigs::signal2<Session*, bool> SignalSessionCreate;
  sigs::signal1<Session*> SignalSessionDestroy;
  // The stanza belongs to the emitter and is deleted after the signal returns.
  sigs::signal1<const xmpp::XmlElement*> SignalOutgoingMessage;

  void AddClient(const std::string& ns, SessionClient* client);
  void RemoveClient(const std::string& ns);
  SessionClient* GetClient(const std::string& ns) const;

  Session* CreateSession(const std::string& name, const std::string& session_type);
  Session* CreateSession(const std::string& name, const SessionID& id, const std::string& session_type,
                         bool received_initiate);
  void DestroySession(Session* session);
  Session* GetSession(const SessionID& id) const;
  size_t session_count() const { return sessions_.size(); }

  static bool IsSessionMessage(const xmpp::XmlElement* stanza);
  void OnIncomingMessage(const xmpp::XmlElement* stanza);
  Session* FindSessionForStanza(const xmpp::XmlElement* stanza, bool incoming) const;
  std::string FindClient(const xmpp::XmlElement* session) const;

  void SendErrorMessage(const xmpp::XmlElement* stanza, const xmpp::QName& condition, const std::string& type,
                        const std::string& text, const xmpp::XmlElement* extra);
  // Acknowledges an initiate and ends it with a terminate carrying the
  // reason, without making a session.
  void RefuseInitiate(const xmpp::XmlElement* stanza, const std::string& reason);
  static xmpp::XmlElement* CreateErrorMessage(const xmpp::XmlElement* stanza, const xmpp::QName& condition,
                                              const std::string& type, const std::string& text,
                                              const xmpp::XmlElement* extra);

  void OnOutgoingMessage(Session* session, const xmpp::XmlElement* stanza);
  void OnErrorMessage(Session* session, const xmpp::XmlElement* stanza, const xmpp::QName& condition,
                      const std::string& type, const std::string& text, const xmpp::XmlElement* extra);
  void OnIncomingResponse(const xmpp::XmlElement* sent, const xmpp::XmlElement* reply);
  void OnFailedSend(const xmpp::XmlElement* sent, const xmpp::XmlElement* reply);

  xbase::Thread* thread() const { return thread_; }

 private:
  xbase::Thread* thread_;
  std::map<SessionID, Session*> sessions_;
  std::map<std::string, SessionClient*> clients_;
};

}  // namespace jingle
