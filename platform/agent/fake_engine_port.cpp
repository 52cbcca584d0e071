#include "platform/agent/fake_engine_port.h"

#include <QMutexLocker>

QStringList FakeEnginePort::operations() const {
  QMutexLocker hold(&lock_);
  return operations_;
}

void FakeEnginePort::clearOperations() {
  QMutexLocker hold(&lock_);
  operations_.clear();
}

EngineSignIn FakeEnginePort::lastSignIn() const {
  QMutexLocker hold(&lock_);
  return signIn_;
}

void FakeEnginePort::setResult(const QString& operation, int result) {
  QMutexLocker hold(&lock_);
  results_[operation] = result;
}

void FakeEnginePort::setPeerStatus(const QString& peer, const QString& status) {
  QMutexLocker hold(&lock_);
  peers_[peer] = status;
}

void FakeEnginePort::setCall(const EngineCall& call) {
  QMutexLocker hold(&lock_);
  calls_[call.id] = call;
}

void FakeEnginePort::setOptionValue(const QString& key, const QByteArray& value) {
  QMutexLocker hold(&lock_);
  options_[key] = value;
}

int FakeEnginePort::record(const QString& operation, const QString& line) {
  QMutexLocker hold(&lock_);
  operations_ << line;
  return results_.value(operation, 0);
}

int FakeEnginePort::login(const EngineSignIn& p, const QString& statusText) {
  {
    QMutexLocker hold(&lock_);
    signIn_ = p;
  }
  return record("login", QString("login %1 %2@%3:%4 %5").arg(p.type).arg(p.user, p.domain).arg(p.port).arg(statusText));
}

int FakeEnginePort::logout() { return record("logout", "logout"); }
int FakeEnginePort::call(const QString& peer, bool video) {
  return record("call", QString("call %1 %2").arg(peer).arg(video));
}
int FakeEnginePort::accept(unsigned id) { return record("accept", QString("accept %1").arg(id)); }
int FakeEnginePort::close(unsigned id) { return record("close", QString("close %1").arg(id)); }
int FakeEnginePort::mute(unsigned id, bool on) { return record("mute", QString("mute %1 %2").arg(id).arg(on)); }

bool FakeEnginePort::callInfo(unsigned id, EngineCall& out) {
  QMutexLocker hold(&lock_);
  auto it = calls_.constFind(id);
  if (it == calls_.constEnd()) return false;
  out = it.value();
  return true;
}

int FakeEnginePort::setSelfStatus(const QString& status) { return record("status", "status " + status); }

int FakeEnginePort::peerStatus(const QString& peer, QString& status) {
  QMutexLocker hold(&lock_);
  auto it = peers_.constFind(peer);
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

int FakeEnginePort::sendText(const QString& peer, const QString& text) {
  return record("text", QString("text %1 %2").arg(peer, text));
}

void FakeEnginePort::setBitrate(unsigned id, unsigned bitsPerSecond) {
  QMutexLocker hold(&lock_);
  bitrates_[id] = bitsPerSecond;
}

int FakeEnginePort::voiceBitrate(unsigned id, unsigned& bitsPerSecond) {
  QMutexLocker hold(&lock_);
  auto it = bitrates_.constFind(id);
  if (it == bitrates_.constEnd()) return 8;
  bitsPerSecond = it.value();
  return 0;
}

int FakeEnginePort::setOption(const QString& key, const QString& value) {
  {
    QMutexLocker hold(&lock_);
    options_[key] = value.toUtf8();
  }
  return record("option", QString("option %1=%2").arg(key, value));
}

int FakeEnginePort::getOption(const QString& key, QByteArray& value) {
  QMutexLocker hold(&lock_);
  auto it = options_.constFind(key);
  if (it == options_.constEnd()) return 8;
  value = it.value();
  return 0;
}
