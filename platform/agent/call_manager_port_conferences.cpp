/*
 * Carries conference data between the agent and the engine's manager. The agent gets party ids
 * from parties() and can look each one up with party(), which turns the engine's record into text
 * attributes. Changes travel the other way as JSON.
 */
#include <cstdio>

#include "platform/agent/call_manager_port_private.h"

namespace call_manager_port {

int CallManagerPort::sendData(const QString& peer, const QString& name, const QByteArray& data) {
  if (!manager_) return kStopped;
  // The size goes along, so data may hold zero bytes; the JSON in sendPartyAttributes has no size
  // and ends at its first zero byte.
  return manager_->SendData(peer.toUtf8().constData(), name.toUtf8().constData(), data.constData(),
                            static_cast<unsigned long>(data.size()));
}

QList<unsigned> CallManagerPort::parties(unsigned call) {
  if (!manager_) return {};
  unsigned ids[256];
  unsigned long count = 256;
  // A refusal gives an empty list, which the caller cannot tell from a call without parties.
  if (manager_->ListParticipants(call, ids, &count) != 0) return {};
  QList<unsigned> out;
  // The second bound keeps the loop inside the array should the engine report more than 256.
  for (unsigned long i = 0; i < count && i < 256; ++i) out << ids[i];
  return out;
}

bool CallManagerPort::party(unsigned call, unsigned party, EngineParty& out) {
  Tandemo::tPartyInfo info;
  if (!manager_ || manager_->GetParticipant(call, party, &info) != 0) return false;
  out.jid = text(info.jid);
  out.name = text(info.name);
  out.attributes.clear();
  const Tandemo::tPartyAttr& a = info.attr;
  // Kept as a number, while the flags below become "1" for any nonzero value and "0" otherwise.
  out.attributes.insert("banned", QString::number(a.banned));
  const std::pair<const char*, uint8_t> flags[] = {
      {"speaker", a.speaker},     {"visible", a.visible},     {"hidden", a.hidden},
      {"presenter", a.presenter}, {"writer", a.writer},       {"reader", a.reader},
      {"wantspeak", a.wantspeak}, {"wantshare", a.wantshare}, {"owner", a.owner},
      {"moderator", a.moderator}, {"ra", a.ra}};
  for (const auto& f : flags) out.attributes.insert(f.first, f.second ? "1" : "0");
  return true;
}

int CallManagerPort::sendPartyAttributes(unsigned call, const QByteArray& json) {
  if (!manager_) return kStopped;
  return manager_->SendParticipantAttribute2(call, json.constData());
}

}  // namespace call_manager_port
