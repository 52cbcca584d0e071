/*
 * Plays the call operations from tables the test fills: each request is logged and answered with
 * its set result, and changes no call's state. What callInfo() reports therefore moves only
 * through setCall(), and events are the test's to raise.
 */
#include "platform/agent/fake_engine_port.h"

#include <QMutexLocker>

void FakeEnginePort::setCall(const EngineCall& call) {
  QMutexLocker hold(&lock_);
  calls_[call.id] = call;
}

void FakeEnginePort::whileCalling(std::function<void()> work) {
  QMutexLocker hold(&lock_);
  whileCalling_ = std::move(work);
}

// The result is fixed before the work runs, so a setResult() made inside it counts from the next
// operation on.
int FakeEnginePort::call(const QString& peer, bool video) {
  const int result = record("call", QString("call %1 %2").arg(peer).arg(video));
  std::function<void()> work;
  {
    QMutexLocker hold(&lock_);
    // Copied under the lock but run without it, so the work may use this port again without
    // deadlock.
    work = whileCalling_;
  }
  if (work) work();
  return result;
}

int FakeEnginePort::accept(unsigned id, bool video) {
  return record("accept", QString("accept %1 %2").arg(id).arg(video));
}

int FakeEnginePort::close(unsigned id) { return record("close", QString("close %1").arg(id)); }

int FakeEnginePort::mute(unsigned id, bool on) { return record("mute", QString("mute %1 %2").arg(id).arg(on)); }

bool FakeEnginePort::callInfo(unsigned id, EngineCall& out) {
  QMutexLocker hold(&lock_);
  auto it = calls_.constFind(id);
  if (it == calls_.constEnd()) return false;
  out = it.value();
  return true;
}

void FakeEnginePort::setBitrate(unsigned id, unsigned bitsPerSecond) {
  QMutexLocker hold(&lock_);
  bitrates_[id] = bitsPerSecond;
}

int FakeEnginePort::voiceBitrate(unsigned id, unsigned& bitsPerSecond) {
  QMutexLocker hold(&lock_);
  auto it = bitrates_.constFind(id);
  // An id without a rate answers 8 and leaves bitsPerSecond as it was.
  if (it == bitrates_.constEnd()) return 8;
  bitsPerSecond = it.value();
  return 0;
}
