#pragma once
// The agent's narrow view of the engine's call manager: the operations it
// uses and the events it follows. CallManagerPort serves it from
// liblinkcore; FakeEnginePort serves the tests. Operations are called on
// the agent's thread; events may arrive on any thread.

#include <QByteArray>
#include <QString>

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
};

struct EngineCall {
  unsigned id = 0;
  QString peer;
  QString displayName;
  unsigned status = 0;  // 1 calling, 2 ringing, 3 talking, 4 held, 5 muted
};

class EngineEvents {
 public:
  virtual ~EngineEvents() = default;
  virtual void onLoggedIn() = 0;
  virtual void onLoggedOut(int reason) = 0;
  virtual void onCallCreated(unsigned id) = 0;
  virtual void onCallIncoming(unsigned id) = 0;
  virtual void onIncomingCallCancelled(unsigned id) = 0;
  // status: the SIP status code that refused the call, 0 when none.
  virtual void onCallFailed(unsigned id, unsigned reason, int status = 0) = 0;
  virtual void onCallConnected(unsigned id) = 0;
  virtual void onCallEnded(unsigned id) = 0;
  virtual void onMessageReceived(const QString& from, const QString& text) = 0;
  virtual void onTextMessageResult(const QString& peer, const QString& text, int result) = 0;
  virtual void onSelfStatus(const QString& status, bool failed) = 0;
  // The outcome of mute() and of a hold, with the call manager's result code.
  virtual void onMuteResult(unsigned id, bool mute, int result) = 0;
  virtual void onHoldResult(unsigned id, bool hold, int result) = 0;
  // "subscribe", "subscribed" or "unsubscribe" from a peer.
  virtual void onSubscription(const QString& peer, const QString& type) = 0;
  // An entry of the server's contact list ("none", "to", "from", "both";
  // "remove" when it left it), asking while our request waits; then, once
  // per sign-in, the end of the whole list.
  virtual void onRosterItem(const QString&, const QString&, bool) {}
  virtual void onRosterReceived() {}
  // Why the sign-in failed, in words for the user (a server certificate
  // that is not trusted); onLoggedOut follows.
  virtual void onSignInProblem(const QString&) {}
};

class EnginePort {
 public:
  virtual ~EnginePort() = default;
  // Result codes are the call manager's: 0 success, 6 not signed in, ...
  virtual int login(const EngineSignIn& params, const QString& statusText) = 0;
  virtual int logout() = 0;
  virtual int call(const QString& peer, bool video) = 0;
  virtual int accept(unsigned id) = 0;
  virtual int close(unsigned id) = 0;
  // Stops (or resumes) sending the call's own sound and picture.
  virtual int mute(unsigned id, bool on) = 0;
  virtual bool callInfo(unsigned id, EngineCall& out) = 0;
  virtual int setSelfStatus(const QString& status) = 0;
  // 0 with the status string, 8 for a peer the engine has not heard of.
  virtual int peerStatus(const QString& peer, QString& status) = 0;
  virtual int sendText(const QString& peer, const QString& text) = 0;
  // The bit rate the call's voice stream sends, in bit/s.
  virtual int voiceBitrate(unsigned id, unsigned& bitsPerSecond) = 0;
  virtual int setOption(const QString& key, const QString& value) = 0;
  // The raw value: a text, or a name list (names ended by NUL, then a NUL).
  virtual int getOption(const QString& key, QByteArray& value) = 0;
  // The server's contact list and presence subscriptions.
  virtual int addContact(const QString& peer) = 0;
  virtual int removeContact(const QString& peer) = 0;
  virtual int answerSubscription(const QString& peer, bool allow) = 0;
  // true: requests wait for answerSubscription; false: the engine allows them.
  virtual int setSubscriptionAnswering(bool byCaller) = 0;
  // Ends the engine: a sign-out asked for completes first (the server sees
  // the stream closed), then its threads end; later requests fail.
  virtual void stop() {}
};
