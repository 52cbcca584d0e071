/*
 * Declares the state machine of one call and the data it gathers: the two descriptions, the four
 * lists of sent candidates and the state. The manager constructs a session under its SessionID,
 * connects the outgoing and error signals to itself and then passes in the stanzas whose key and
 * peer match. It reads state() after the first one to decide whether the session lives on. The
 * descriptions and the kept XML elements are owned here, while the manager and the client are
 * plain pointers that have to stay valid as long as the session uses them.
 */
#pragma once

// One call session with one peer: sends the actions the signalling engine
// asks for, checks, executes and acknowledges the peer's, batches local
// candidates and hands the peer's on. Stanzas leave only through signals.

#include <list>
#include <memory>
#include <string>
#include <vector>

#include "engine/signalling/phone/str_attributes.h"
#include "engine/signalling/xmpp/base/critical_section.h"
#include "engine/signalling/xmpp/base/sigs.h"
#include "engine/signalling/xmpp/jingle/session_client.h"
#include "engine/signalling/xmpp/stream/xmpp_thread.h"
#include "engine/signalling/xmpp/xml/qname.h"
#include "engine/transport/transport_channel.h"

namespace xmpp {
// The name alone is enough for pointers, but the unique_ptr members below delete this type, so the
// source file that defines ~Session has to see the full class.
class XmlElement;
}

namespace jingle {

class SessionManager;

// Destroying such a vector frees none of its elements, so whoever fills one must settle who
// deletes them.
typedef std::vector<xmpp::XmlElement*> XmlElements;

class Session : public xbase::MessageHandler, public sigs::has_slots {
 public:
  // STATE_INIT also serves as a verdict: the manager destroys a new session that is still in it
  // after handling its initiate. An initiate that was taken must therefore have moved the state on
  // by the time OnIncomingMessage returns.
  enum State {
    STATE_INIT = 0,
    STATE_SENTINITIATE,
    STATE_RECEIVEDINITIATE,
    STATE_SENTACCEPT,
    STATE_RECEIVEDACCEPT,
    STATE_SENTMODIFY,
    STATE_RECEIVEDMODIFY,
    STATE_SENTREJECT,
    STATE_RECEIVEDREJECT,
    STATE_SENTREDIRECT,
    STATE_SENTTERMINATE,
    STATE_RECEIVEDTERMINATE,
    STATE_INPROGRESS,
    STATE_DEINIT,
  };
  enum { MSG_STATE = 3, MSG_RING_TIMEOUT = 4, MSG_FLUSH_CANDIDATES = 5 };
  // 180000 ms is three minutes.
  static constexpr uint32_t kDefaultRingTimeoutMs = 180000;

  typedef std::vector<Norvan::tsSignMediaPort> Ports;

  // For an incoming call the manager passes the "to" address of the initiate as name; for an
  // outgoing one, the name that is also the initiator in id. The client may be null when none is
  // registered for the type, so client() needs a check before use.
  Session(SessionManager* manager, const std::string& name, const SessionID& id, const std::string& type,
          SessionClient* client);
  ~Session() override;

  // Of the signals below, the manager connects just SignalOutgoingMessage and SignalErrorMessage;
  // the others need listeners of their own.
  sigs::signal2<Session*, State> SignalState;
  sigs::signal2<Session*, const std::string&> SignalTerminateReason;
  sigs::signal2<Session*, const XmlElements&> SignalInfoMessage;
  sigs::signal5<Session*, const Norvan::tsSignMediaPort*, const Norvan::tsSignMediaPort*,
                const Norvan::tsSignMediaPort*, const Norvan::tsSignMediaPort*>
      SignalRemoteCandidates;
  // The stanza belongs to the session and is deleted when the signal returns.
  sigs::signal2<Session*, const xmpp::XmlElement*> SignalOutgoingMessage;
  // Carries the faulty stanza, the condition, the error type, the text and an optional extra
  // element, which may be null. The manager takes the address and id of its reply from that
  // stanza, so it has to be the peer's own one.
  sigs::signal6<Session*, const xmpp::XmlElement*, const xmpp::QName&, const std::string&, const std::string&,
                const xmpp::XmlElement*>
      SignalErrorMessage;

  // For the signalling engine; each answers whether the action was taken.
  // Descriptions passed in become the session's, also when it refuses.
  bool Initiate(const std::string& to, const Norvan::tiStrAttributes* attributes,
                SessionDescription* description, uint32_t ring_timeout_ms);
  bool Accept(SessionDescription* description, const Norvan::tiStrAttributes* attributes);
  bool Reject();
  bool Redirect(const std::string& target);
  bool Modify(const XmlElements* extra, SessionDescription* description);
  bool Terminate();
  void SendInfoMessage(const XmlElements& elements);
  // As a parameter the array is just a pointer and its size is not checked, so the caller must
  // really supply four lists, empty ones included.
  void SendCandidates(const Ports lists[4]);
  void SendCandidatesComplete(uint32_t media);
  bool GetCallAttributes(Norvan::tiStrAttributes* attributes) const;
  void SendZuvMessage(const std::string& type);

  // For the session manager.
  void OnIncomingMessage(const xmpp::XmlElement* stanza);
  // The manager calls this with the initiate itself, right after OnIncomingMessage has taken it,
  // but not when the session has already rejected the call. It does not look at the result.
  bool ChooseTransport(const xmpp::XmlElement* stanza);
  // The initiate came back as an error: the call ends as if the peer had.
  void OnInitiateFailed();

  void OnMessage(xbase::Message* message) override;

  // Candidate rules.
  xmpp::XmlElement* TranslateCandidate(const std::string& name, const Norvan::tsSignMediaPort& port);
  bool ParseCandidate(const xmpp::XmlElement* stanza, const xmpp::XmlElement* candidate, std::string* name,
                      std::string* type, Norvan::tsSignMediaPort* port);
  bool ParseAddress(const xmpp::XmlElement* stanza, const xmpp::XmlElement* candidate,
                    Norvan::tsSockAddress* address);

  State state() const { return state_; }
  const std::string& name() const { return name_; }
  // The manager compares this as a JID with "from" on incoming stanzas and with "to" on sent ones.
  // While it does not match, the peer's stanzas do not reach the session.
  const std::string& remote_name() const { return remote_name_; }
  bool initiator() const { return initiator_; }
  // This is the key in the manager's map, and DestroySession looks the session up by it again. It
  // must not change while the session is registered, or the session can no longer be found and
  // deleted.
  const SessionID& id() const { return id_; }
  const std::string& session_type() const { return session_type_; }
  SessionClient* client() const { return client_; }
  SessionManager* manager() const { return manager_; }
  // This and the next two accessors lend out objects the session owns. The pointer may be null and
  // is dead once the session replaces the object or goes away.
  const SessionDescription* local_description() const { return local_description_.get(); }
  const SessionDescription* remote_description() const { return remote_description_.get(); }
  const xmpp::XmlElement* extra_root() const { return extra_root_.get(); }
  // The index is not checked; it must be 0 to 3.
  const Ports& sent_candidates(int media) const { return sent_[media]; }

  int codec_version = 0;
  bool media_flags[4] = {true, true, false, false};

 private:
  void SendSessionMessage(const std::string& action, const XmlElements& elements);
  void SendAcknowledgementMessage(const xmpp::XmlElement* stanza);
  void SetState(State state);
  bool CheckState(const xmpp::XmlElement* stanza, State expected);
  void BadRequest(const xmpp::XmlElement* stanza, const std::string& text, const xmpp::XmlElement* extra);
  bool FindRemoteSessionDescription(const xmpp::XmlElement* stanza, const xmpp::XmlElement* session);
  const xmpp::XmlElement* FindRequiredElement(const xmpp::XmlElement* stanza, const xmpp::XmlElement* parent,
                                              const xmpp::QName& name);
  bool FindRequiredAttribute(const xmpp::XmlElement* stanza, const xmpp::XmlElement* element,
                             const xmpp::QName& name, std::string* value);
  void InitExtraXmlRoot(const xmpp::XmlElement* session);
  void StrAttribToXml(const Norvan::tiStrAttributes* attributes, XmlElements* elements);
  bool StrAttribFromXml(Norvan::tiStrAttributes* attributes) const;
  void SetLocalDescription(SessionDescription* description);
  void SetRemoteDescription(SessionDescription* description);
  xmpp::XmlElement* TranslateLocal();

  bool OnInitiate(const xmpp::XmlElement* stanza, const xmpp::XmlElement* session);
  bool OnAccept(const xmpp::XmlElement* stanza, const xmpp::XmlElement* session);
  bool OnModify(const xmpp::XmlElement* stanza, const xmpp::XmlElement* session);
  bool OnReject(const xmpp::XmlElement* stanza);
  bool OnRedirect(const xmpp::XmlElement* stanza, const xmpp::XmlElement* session);
  bool OnTransportAccept(const xmpp::XmlElement* stanza, const xmpp::XmlElement* session);
  void OnTransportInfo(const xmpp::XmlElement* stanza, const xmpp::XmlElement* session);
  void OnInfo(const xmpp::XmlElement* session);
  void OnTerminate(const xmpp::XmlElement* session);
  void CancelRingTimeout();
  xbase::Thread* thread() const;

  Ports sent_[4];
  std::unique_ptr<xmpp::XmlElement> extra_root_;
  std::unique_ptr<xmpp::XmlElement> pending_transport_;
  // Mutable, so that const methods can take the lock as well.
  mutable xbase::CriticalSection lock_;
  SessionManager* manager_;
  std::string name_;
  std::string remote_name_;
  bool initiator_ = false;
  SessionID id_;
  std::string session_type_;
  SessionClient* client_;
  // The descriptions are deleted through the base class, which works for a client's own subclass
  // because the base destructor is virtual.
  std::unique_ptr<SessionDescription> local_description_;
  std::unique_ptr<SessionDescription> remote_description_;
  State state_ = STATE_INIT;
};

}  // namespace jingle
