/*
 * Handles contacts, subscriptions and profiles for the agent. Contact requests go straight to the
 * engine's manager; profile requests need the separate profiles_ interface as well, which is null
 * when the library does not offer it. Without it, or after stop(), profile requests return 0
 * instead of kStopped.
 */
#include "platform/agent/call_manager_port_private.h"

#include <vector>

namespace call_manager_port {

int CallManagerPort::peerStatus(const QString& peer, QString& status) {
  if (!manager_) return kStopped;
  // Zeroed so that it reads as an empty text if the engine writes nothing; status changes only on
  // success.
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

unsigned CallManagerPort::requestProfile(const QString& peer) {
  if (!manager_ || !profiles_) return 0;
  return profiles_->RequestProfile(peer.toUtf8().constData());
}

unsigned CallManagerPort::storeProfile(const EngineProfile& profile) {
  if (!manager_ || !profiles_) return 0;
  // Owns the UTF-8 bytes that the fields point into, so it must outlive the StoreProfile call.
  // Each field takes two entries, key then value: three fields reserve six.
  std::vector<QByteArray> texts;
  texts.reserve(size_t(profile.fields.size()) * 2);
  std::vector<Tandemo::tProfileField> fields;
  for (auto it = profile.fields.cbegin(); it != profile.fields.cend(); ++it) {
    texts.push_back(it.key().toUtf8());
    texts.push_back(it.value().toUtf8());
    fields.push_back({texts[texts.size() - 2].constData(), texts.back().constData()});
  }
  // Kept in a named variable because the card holds a bare pointer to it; a temporary would be
  // gone before the card is sent.
  const QByteArray type = profile.photoType.toUtf8();
  Tandemo::tProfileCard card;
  card.fields = fields.data();
  card.count = fields.size();
  card.photo = profile.photo.constData();
  card.photoSize = static_cast<unsigned long>(profile.photo.size());
  card.photoType = type.constData();
  return profiles_->StoreProfile(card);
}

}  // namespace call_manager_port
