/*
 * Answers peer statuses from the test's table and logs contact, subscription and profile requests.
 * Profile requests and stores share one counter and the result name "profile", so one setResult()
 * refuses both.
 */
#include "platform/agent/fake_engine_port.h"

#include <QMutexLocker>

void FakeEnginePort::setPeerStatus(const QString& peer, const QString& status) {
  QMutexLocker hold(&lock_);
  peers_[peer] = status;
}

int FakeEnginePort::peerStatus(const QString& peer, QString& status) {
  QMutexLocker hold(&lock_);
  auto it = peers_.constFind(peer);
  // A peer without a set status answers 8, as the port's contract has it, and status is not
  // written.
  if (it == peers_.constEnd()) return 8;
  status = it.value();
  return 0;
}

int FakeEnginePort::addContact(const QString& peer) { return record("add", "add " + peer); }

int FakeEnginePort::removeContact(const QString& peer) { return record("remove", "remove " + peer); }

int FakeEnginePort::answerSubscription(const QString& peer, bool allow) {
  return record("answer", QString("answer %1 %2").arg(peer, allow ? "allow" : "deny"));
}

int FakeEnginePort::setSubscriptionAnswering(bool byCaller) {
  return record("answering", QString("answering %1").arg(byCaller ? "user" : "engine"));
}

unsigned FakeEnginePort::requestProfile(const QString& peer) {
  // A refusal puts the counter back to 0, so two accepted requests, a refused one and another
  // accepted give 1, 2, 0, 1.
  lastProfileRequest_ = record("profile", "profile " + peer) == 0 ? lastProfileRequest_ + 1 : 0;
  return lastProfileRequest_;
}

unsigned FakeEnginePort::storeProfile(const EngineProfile& profile) {
  QStringList fields;
  // QMap iterates by key, so the line does not depend on insertion order: "store
  // FN=Ann;N/GIVEN=Ann photo 0".
  for (auto it = profile.fields.cbegin(); it != profile.fields.cend(); ++it)
    fields << it.key() + "=" + it.value();
  const int r = record(
      "profile", QString("store %1 photo %2").arg(fields.join(';')).arg(profile.photo.size()));
  lastProfileRequest_ = r == 0 ? lastProfileRequest_ + 1 : 0;
  return lastProfileRequest_;
}
