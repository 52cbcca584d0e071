#include "platform/agent/call_manager_port_private.h"

namespace call_manager_port {

int CallManagerPort::sendText(const QString& peer, const QString& message) {
  if (!manager_) return kStopped;
  return manager_->SendTextMessage(peer.toUtf8().constData(), message.toUtf8().constData());
}

int CallManagerPort::sendChatState(const QString& peer, int state) {
  if (!manager_ || !chatStates_) return kStopped;
  return chatStates_->SendChatState(peer.toUtf8().constData(), state);
}

int CallManagerPort::enterRoom(const QString& room, bool history) {
  if (!manager_) return kStopped;
  return manager_->EnterChatRoom(room.toUtf8().constData(), history ? 1 : 0);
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
