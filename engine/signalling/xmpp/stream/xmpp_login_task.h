#pragma once

// Negotiates a client stream up to an open session: stream header, STARTTLS,
// SASL, resource binding and (when the server asks for it) the session,
// holding back every other outgoing stanza until then.

#include <list>
#include <memory>
#include <optional>
#include <string>

#include "engine/base/kelvo.h"
#include "engine/base/norvan_log.h"
#include "engine/signalling/xmpp/xml/jid.h"
#include "engine/signalling/xmpp/stream/sasl.h"
#include "engine/signalling/xmpp/xml/xml_element.h"

namespace xmpp {

class XmppEngineCore;

class XmppLoginTask {
 public:
  enum LoginState {
    LOGINSTATE_INIT = 0,
    LOGINSTATE_STREAMSTART_SENT = 1,
    LOGINSTATE_STARTED_XMPP = 2,
    LOGINSTATE_TLS_INIT = 3,
    LOGINSTATE_AUTH_INIT = 4,
    LOGINSTATE_BIND_INIT = 5,
    LOGINSTATE_TLS_REQUESTED = 6,
    LOGINSTATE_SASL_RUNNING = 7,
    LOGINSTATE_BIND_REQUESTED = 8,
    LOGINSTATE_SESSION_REQUESTED = 9,
    LOGINSTATE_DONE = 10,
  };

  XmppLoginTask(XmppEngineCore* engine, kelvo::intrusive_ptr<Norvan::tNorvanLog> log);
  ~XmppLoginTask();

  bool IsDone() const { return state_ == LOGINSTATE_DONE; }
  int state() const { return state_; }
  void IncomingStanza(const XmlElement* element, bool is_start);
  void OutgoingStanza(const XmlElement* element);

 private:
  bool Advance();
  // Login steps: a value is Advance's result, none goes on to the next state.
  std::optional<bool> ProceedTls();
  std::optional<bool> StartAuth();
  std::optional<bool> ContinueSasl();
  std::optional<bool> RequestBind();
  std::optional<bool> ReadBindResult();
  std::optional<bool> ReadSessionResult();
  const XmlElement* NextStanza();
  bool HandleStartStream(const XmlElement* element);
  bool HandleFeatures(const XmlElement* element);
  bool Failure(int error);
  bool SessionWanted() const;
  void FinishLogin();

  XmppEngineCore* engine_;
  kelvo::intrusive_ptr<Norvan::tNorvanLog> log_;
  bool auth_needed_ = true;
  int state_ = LOGINSTATE_INIT;
  const XmlElement* element_ = nullptr;
  bool is_start_ = false;
  std::string iq_id_;
  std::unique_ptr<XmlElement> features_;
  Jid full_jid_;
  std::list<std::unique_ptr<XmlElement>> pending_;
  std::unique_ptr<SaslMechanism> sasl_mech_;
};

}  // namespace xmpp
