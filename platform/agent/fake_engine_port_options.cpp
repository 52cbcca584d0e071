/*
 * Stands in for the engine's option store: setOptionValue() and pinOptionValue() seed values,
 * setOption() applies a write as arranged beforehand, and getOption() reads the outcome back. The
 * maps they share are guarded by lock_.
 */
#include "platform/agent/fake_engine_port.h"

#include <QMutexLocker>

void FakeEnginePort::setOptionValue(const QString& key, const QByteArray& value) {
  QMutexLocker hold(&lock_);
  options_[key] = value;
}

void FakeEnginePort::pinOptionValue(const QString& key, const QByteArray& value) {
  QMutexLocker hold(&lock_);
  pinned_[key] = value;
  options_[key] = value;
}

void FakeEnginePort::refuseOptionLater(const QString& key, int result) {
  QMutexLocker hold(&lock_);
  lateResults_[key] = result;
}

// As the engine: a value taken is reported handled afterwards.
int FakeEnginePort::setOption(const QString& key, const QString& value) {
  int late = 0;
  {
    QMutexLocker hold(&lock_);
    late = lateResults_.value(key, 0);
    const bool refused = results_.value("option", 0) != 0;
    // A pinned value wins over the written one: with a key pinned to 1, writing 2 stores 1 and,
    // when the call returns 0, still reports the change.
    if (!refused && late == 0) options_[key] = pinned_.value(key, value.toUtf8());
  }
  const int result = record("option", QString("option %1=%2").arg(key, value));
  if (result == 0) events_->onOptionChanged(key, late);
  return result;
}

int FakeEnginePort::getOption(const QString& key, QByteArray& value) {
  QMutexLocker hold(&lock_);
  auto it = options_.constFind(key);
  if (it == options_.constEnd()) return 8;
  value = it.value();
  return 0;
}
