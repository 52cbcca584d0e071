#pragma once
// The engine port's contacts: the server's contact list, presence
// subscriptions and the peers' statuses.

#include <QByteArray>
#include <QMap>
#include <QString>

// A profile as the server keeps it (a vcard-temp card): texts by vCard path
// ("FN", "N/GIVEN", "EMAIL/USERID" ...) and the photo.
struct EngineProfile {
  QMap<QString, QString> fields;
  QByteArray photo;
  QString photoType;
};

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
  // The answer to requestProfile (peer empty for the user's own), null
  // when the server refused; and to storeProfile.
  virtual void onProfile(unsigned, const QString&, const EngineProfile*) {}
  virtual void onProfileStored(unsigned, bool) {}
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
  // The number the answer will carry, 0 when the request cannot go (not
  // signed in). peer empty: the user's own profile.
  virtual unsigned requestProfile(const QString& peer) = 0;
  virtual unsigned storeProfile(const EngineProfile& profile) = 0;
};
