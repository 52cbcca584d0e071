#include "engine/signalling/xmpp/tasks/roster_fetch_task.h"

#include "engine/signalling/xmpp/xml/xmpp_constants.h"

namespace xmpp {

namespace {
const QName& QnMucUserX() {
  static const QName* q = new QName(true, "http://jabber.org/protocol/muc#user", "x");
  return *q;
}
const QName& QnMucUserItem() {
  static const QName* q = new QName(true, "http://jabber.org/protocol/muc#user", "item");
  return *q;
}
const QName& QnRole() {
  static const QName* q = new QName(true, std::string(), "role");
  return *q;
}
}  // namespace

int RosterFetchTask::ProcessStart() {
  std::unique_ptr<XmlElement> iq(MakeIq(STR_GET, JID_EMPTY, task_id()));
  iq->AddElement(new XmlElement(QN_ROSTER_QUERY, true));
  if (SendStanza(iq.get()) != XMPP_RETURN_OK) return STATE_ERROR;
  return STATE_RESPONSE;
}

bool RosterFetchTask::HandleStanza(const XmlElement* stanza) {
  if (!MatchResponseIq(stanza, JID_EMPTY, task_id())) return false;
  const std::string& type = stanza->Attr(QN_TYPE);
  if (type != STR_RESULT && type != STR_ERROR) return false;
  answered_ = true;
  Wake();
  return true;
}

bool RoomRoleTask::HandleStanza(const XmlElement* stanza) {
  if (stanza->ElementName() != QN_PRESENCE) return false;
  const XmlElement* x = stanza->FirstNamed(QnMucUserX());
  const std::string& from = stanza->Attr(QN_FROM);
  if (!x || from.empty()) return false;
  // Only occupants of a room we are in speak for their role.
  Jid member(from);
  if (member.Resource().empty() || !rooms_.count(member.BareJid().Str())) return false;
  const XmlElement* item = x->FirstNamed(QnMucUserItem());
  bool moderator = item && item->Attr(QnRole()) == "moderator" && stanza->Attr(QN_TYPE) != STR_UNAVAILABLE;
  moderators_[member.Str()] = moderator;
  // Only looks: the presence goes on to the other handlers.
  return false;
}

void RoomRoleTask::Join(const Jid& room) { rooms_.insert(room.BareJid().Str()); }

void RoomRoleTask::Leave(const Jid& room) {
  const std::string bare = room.BareJid().Str();
  rooms_.erase(bare);
  for (auto it = moderators_.begin(); it != moderators_.end();)
    it = Jid(it->first).BareJid().Str() == bare ? moderators_.erase(it) : std::next(it);
}

bool RoomRoleTask::IsModerator(const Jid& member) const {
  if (!rooms_.count(member.BareJid().Str())) return false;
  auto it = moderators_.find(member.Str());
  return it != moderators_.end() && it->second;
}

}  // namespace xmpp
