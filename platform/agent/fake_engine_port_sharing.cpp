/*
 * Answers window and sharing calls by handing a short name and a readable line to record(), whose
 * result becomes the return value; setWindowList() supplies what windowList() hands out.
 */
#include "platform/agent/fake_engine_port.h"

#include <QMutexLocker>

void FakeEnginePort::setWindowList(const QList<EngineWindow>& windows) {
  QMutexLocker hold(&lock_);
  windows_ = windows;
}

int FakeEnginePort::windowList(QList<EngineWindow>& out) {
  const int result = record("windows", "windows");
  // The lock is taken after record() has returned, and a nonzero result leaves out untouched.
  QMutexLocker hold(&lock_);
  if (result == 0) out = windows_;
  return result;
}

int FakeEnginePort::shareWindow(unsigned call, quint64 window) {
  return record("share", QString("share %1 %2").arg(call).arg(window));
}

int FakeEnginePort::stopSharing(unsigned call) { return record("stop sharing", QString("stop sharing %1").arg(call)); }

int FakeEnginePort::showRemoteWindow(const QString& peer, quint64 window) {
  return record("show window", QString("show window %1 %2").arg(peer).arg(window));
}

int FakeEnginePort::hideRemoteWindow(const QString& peer) { return record("hide window", "hide window " + peer); }

int FakeEnginePort::setCallOption(unsigned call, const QString& key, const QString& value) {
  return record("call option", QString("call option %1 %2=%3").arg(call).arg(key, value));
}
