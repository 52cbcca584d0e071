/*
 * Keeps the log and the result table that the fake's operations share. record() appends one line
 * and answers from the table under a single lock, so a test may read the log while another thread
 * calls.
 */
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

// The line is logged even when the answer is a failure; a name without an entry answers 0,
// success.
int FakeEnginePort::record(const QString& operation, const QString& line) {
  QMutexLocker hold(&lock_);
  operations_ << line;
  return results_.value(operation, 0);
}

int FakeEnginePort::login(const EngineSignIn& p, const QString& statusText) {
  {
    // This lock must end before record() takes it again: QMutex is not recursive by default, so
    // one scope would deadlock.
    QMutexLocker hold(&lock_);
    signIn_ = p;
  }
  return record("login", QString("login %1 %2@%3:%4 %5").arg(p.type).arg(p.user, p.domain).arg(p.port).arg(statusText));
}

int FakeEnginePort::logout() { return record("logout", "logout"); }

int FakeEnginePort::setSelfStatus(const QString& status) { return record("status", "status " + status); }
