#include "platform/agent/fake_engine_port.h"

int FakeEnginePort::showLocalVideo(quint64 window) {
  return record("preview", window ? QString("preview %1").arg(window) : QString("preview end"));
}
