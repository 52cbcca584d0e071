/*
 * Logs outgoing texts and chat states, such as "chatstate ann 2"; nothing comes back as an event.
 */
#include "platform/agent/fake_engine_port.h"

int FakeEnginePort::sendText(const QString& peer, const QString& text) {
  return record("text", QString("text %1 %2").arg(peer, text));
}

int FakeEnginePort::sendChatState(const QString& peer, int state) {
  return record("chatstate", QString("chatstate %1 %2").arg(peer).arg(state));
}
