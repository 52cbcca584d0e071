#pragma once
// The agent's narrow view of the engine's call manager: the operations it
// uses and the events it follows, one interface pair per area beside this
// file; the session (sign-in, own status, stop) is here. CallManagerPort
// serves it from liblinkcore; FakeEnginePort serves the tests. Operations
// are called on the agent's thread; events may arrive on any thread.

#include <QString>

#include "platform/agent/engine_calls_port.h"
#include "platform/agent/engine_chat_port.h"
#include "platform/agent/engine_conferences_port.h"
#include "platform/agent/engine_contacts_port.h"
#include "platform/agent/engine_devices_port.h"
#include "platform/agent/engine_options_port.h"
#include "platform/agent/engine_sharing_port.h"

struct EngineSignIn {
  enum Type { Xmpp = 1, Sip = 2 };
  int type = Xmpp;
  QString user;
  QString displayName;
  QString password;
  QString domain;
  quint16 port = 0;
  // SIP: the signalling route ("Udp", "Tcp", "ssltcp"); empty leaves the
  // engine's own list of routes.
  QString route;
  // The HTTP proxy's login, when the transports go through one.
  QString proxyUser;
  QString proxyPassword;
};

class EngineEvents : public EngineCallsEvents,
                     public EngineChatEvents,
                     public EngineContactsEvents,
                     public EngineOptionsEvents,
                     public EngineConferencesEvents,
                     public EngineDevicesEvents,
                     public EngineSharingEvents {
 public:
  ~EngineEvents() override = default;
  virtual void onLoggedIn() = 0;
  virtual void onLoggedOut(int reason) = 0;
  virtual void onSelfStatus(const QString& status, bool failed) = 0;
  // Why the sign-in failed, in words for the user (a server certificate
  // that is not trusted); onLoggedOut follows.
  virtual void onSignInProblem(const QString&) {}
};

class EnginePort : public EngineOptionsPort,
                   public EngineContactsPort,
                   public EngineCallsPort,
                   public EngineChatPort,
                   public EngineConferencesPort,
                   public EngineDevicesPort,
                   public EngineSharingPort {
 public:
  ~EnginePort() override = default;
  // Result codes are the call manager's: 0 success, 6 not signed in, ...
  virtual int login(const EngineSignIn& params, const QString& statusText) = 0;
  virtual int logout() = 0;
  virtual int setSelfStatus(const QString& status) = 0;
  // Ends the engine: a sign-out asked for completes first (the server sees
  // the stream closed), then its threads end; later requests fail.
  virtual void stop() {}
};
