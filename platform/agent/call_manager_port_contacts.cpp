#include "platform/agent/call_manager_port_private.h"

namespace call_manager_port {

int CallManagerPort::peerStatus(const QString& peer, QString& status) {
  if (!manager_) return kStopped;
  char buffer[512] = {};
  const int result = manager_->GetPeerStatus(peer.toUtf8().constData(), buffer, sizeof buffer);
  if (result == 0) status = text(buffer);
  return result;
}

int CallManagerPort::addContact(const QString& peer) {
  return manager_ ? manager_->AddContact(peer.toUtf8().constData()) : kStopped;
}

int CallManagerPort::removeContact(const QString& peer) {
  return manager_ ? manager_->RemoveContact(peer.toUtf8().constData()) : kStopped;
}

int CallManagerPort::answerSubscription(const QString& peer, bool allow) {
  return manager_ ? manager_->AnswerSubscription(peer.toUtf8().constData(), allow) : kStopped;
}

int CallManagerPort::setSubscriptionAnswering(bool byCaller) {
  return manager_ ? manager_->SetSubscriptionAnswering(byCaller) : kStopped;
}

}  // namespace call_manager_port
