/*
 * Logs where video would be shown and answers party places from the test's table; no window is
 * touched. For the preview and the remote video, window 0 is logged as "end".
 */
#include "platform/agent/fake_engine_port.h"

#include <QMutexLocker>

int FakeEnginePort::showLocalVideo(quint64 window) {
  return record("preview", window ? QString("preview %1").arg(window) : QString("preview end"));
}

int FakeEnginePort::showRemoteVideo(unsigned call, quint64 window) {
  return record("remote", window ? QString("remote %1 %2").arg(call).arg(window) : QString("remote %1 end").arg(call));
}

void FakeEnginePort::setParticipantRect(unsigned call, unsigned party, const QRect& rect) {
  QMutexLocker hold(&lock_);
  partyRects_[qMakePair(call, party)] = rect;
}

int FakeEnginePort::participantRect(unsigned call, unsigned party, QRect& out) {
  QMutexLocker hold(&lock_);
  auto it = partyRects_.constFind(qMakePair(call, party));
  // A place not set for this very call and party answers 8, with out unchanged.
  if (it == partyRects_.constEnd()) return 8;
  out = it.value();
  return 0;
}

// Window 0 has no "end" form here: it is logged as the number, "party 7 2 0".
int FakeEnginePort::showParticipant(unsigned call, unsigned party, quint64 window) {
  return record("party", QString("party %1 %2 %3").arg(call).arg(party).arg(window));
}
