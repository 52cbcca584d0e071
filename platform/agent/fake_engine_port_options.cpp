#include "platform/agent/fake_engine_port.h"

#include <QMutexLocker>

void FakeEnginePort::setOptionValue(const QString& key, const QByteArray& value) {
  QMutexLocker hold(&lock_);
  options_[key] = value;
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
