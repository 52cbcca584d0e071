/*
 * Serves conference parties from a table per call and logs what is sent to the conference. Log and
 * table have a lock of their own, apart from the base class's, so clearOperations() leaves these
 * lines in place and setResult() does not change the answers here.
 */
#include "platform/agent/fake_engine_port_conferences.h"

#include <QMutexLocker>

void FakeConferencePort::setParty(unsigned call, unsigned party, const EngineParty& p) {
  QMutexLocker hold(&conferenceLock_);
  parties_[call][party] = p;
}

void FakeConferencePort::removeParty(unsigned call, unsigned party) {
  QMutexLocker hold(&conferenceLock_);
  // For an unknown call, operator[] adds an empty table, which parties() reports just like no
  // call: an empty list.
  parties_[call].remove(party);
}

QStringList FakeConferencePort::conferenceOperations() const {
  QMutexLocker hold(&conferenceLock_);
  return conferenceOperations_;
}

int FakeConferencePort::sendData(const QString& peer, const QString& name, const QByteArray& data) {
  QMutexLocker hold(&conferenceLock_);
  conferenceOperations_ << QString("data %1 %2 %3").arg(peer, name, QString::fromUtf8(data));
  return 0;
}

QList<unsigned> FakeConferencePort::parties(unsigned call) {
  QMutexLocker hold(&conferenceLock_);
  // QMap keeps its keys sorted, so the numbers come in ascending order, not in the order they were
  // set.
  return parties_.value(call).keys();
}

bool FakeConferencePort::party(unsigned call, unsigned party, EngineParty& out) {
  QMutexLocker hold(&conferenceLock_);
  // value() gives an empty table for an unknown call without adding one; out stays untouched on
  // false.
  if (!parties_.value(call).contains(party)) return false;
  out = parties_.value(call).value(party);
  return true;
}

int FakeConferencePort::sendPartyAttributes(unsigned call, const QByteArray& json) {
  QMutexLocker hold(&conferenceLock_);
  conferenceOperations_ << QString("attributes %1 %2").arg(call).arg(QString::fromUtf8(json));
  return 0;
}
