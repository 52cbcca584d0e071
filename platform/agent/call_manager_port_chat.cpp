/*
 * Sends messages and enters or leaves rooms through the engine's manager, while chat states take a
 * separate interface; text goes over as UTF-8 in temporaries that live just until the engine call
 * returns.
 */
#include "platform/agent/call_manager_port_private.h"

#include <limits>

namespace call_manager_port {

int CallManagerPort::sendText(const QString& peer, const QString& message) {
  if (!manager_) return kStopped;
  return manager_->SendTextMessage(peer.toUtf8().constData(), message.toUtf8().constData());
}

int CallManagerPort::sendChatState(const QString& peer, int state) {
  // chatStates_ is null when the library has no such entry, so chat states can answer kStopped
  // while sendText still works.
  if (!manager_ || !chatStates_) return kStopped;
  return chatStates_->SendChatState(peer.toUtf8().constData(), state);
}

int CallManagerPort::enterRoom(const QString& room, bool history) {
  if (!manager_) return kStopped;
  return manager_->EnterChatRoom(room.toUtf8().constData(), history ? 1 : 0);
}

// The engine takes a negative history as the seconds to go back.
int CallManagerPort::enterRoomSince(const QString& room, const QDateTime& since) {
  if (!manager_) return kStopped;
  const qint64 back = since.isValid() ? since.secsTo(QDateTime::currentDateTimeUtc()) : 0;
  // A time 90 seconds ago gives -90. An invalid or future time is raised to 1 and gives -1,
  // because 0 and 1 are what enterRoom sends for its two choices.
  const int history = -int(qBound<qint64>(1, back, std::numeric_limits<int>::max()));
  return manager_->EnterChatRoom(room.toUtf8().constData(), history);
}

int CallManagerPort::leaveRoom(const QString& room) {
  if (!manager_) return kStopped;
  return manager_->LeaveChatRoom(room.toUtf8().constData());
}

int CallManagerPort::sendRoomText(const QString& room, const QString& message) {
  if (!manager_) return kStopped;
  return manager_->SendChatMessage(room.toUtf8().constData(), message.toUtf8().constData());
}

}  // namespace call_manager_port
