#pragma once
// The engine port's contacts: the server's contact list, presence
// subscriptions and the peers' statuses.

#include <QString>

class EngineContactsEvents {
 public:
  virtual ~EngineContactsEvents() = default;
  // "subscribe", "subscribed" or "unsubscribe" from a peer.
  virtual void onSubscription(const QString& peer, const QString& type) = 0;
  // An entry of the server's contact list ("none", "to", "from", "both";
  // "remove" when it left it), asking while our request waits; then, once
  // per sign-in, the end of the whole list.
  virtual void onRosterItem(const QString&, const QString&, bool) {}
  virtual void onRosterReceived() {}
};

class EngineContactsPort {
 public:
  virtual ~EngineContactsPort() = default;
  // 0 with the status string, 8 for a peer the engine has not heard of.
  virtual int peerStatus(const QString& peer, QString& status) = 0;
  virtual int addContact(const QString& peer) = 0;
  virtual int removeContact(const QString& peer) = 0;
  virtual int answerSubscription(const QString& peer, bool allow) = 0;
  // true: requests wait for answerSubscription; false: the engine allows them.
  virtual int setSubscriptionAnswering(bool byCaller) = 0;
};
